// The game-over screen, drawn by the HUD while GameOverTicks > 60.
#pragma once

namespace kirruvat::shell {
class TForm1;
}

namespace kirruvat::screens {

void GameOverSection(shell::TForm1& form);

}  // namespace kirruvat::screens
