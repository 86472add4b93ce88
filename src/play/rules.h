// The rules of a grid point: run count, eye penalty, scroll pick-up, the
// chain with its score, level and time bonus, the colour step and the
// scroll's placement; and the random flash of every frame step.
#pragma once

namespace kirruvat::shell {
class TForm1;
}

namespace kirruvat::play {

// Everything that happens when the monk reaches a grid point, steering
// included, in its fixed order.
void GridStep(shell::TForm1& form);
// Now and then all panels of one random colour flash.
void RandomFlash(shell::TForm1& form);

}  // namespace kirruvat::play
