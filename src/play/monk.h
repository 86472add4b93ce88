// The monk: steering at grid points, the move with its wall bounce, his
// drawing and the swing of his staff.
#pragma once

#include "core/game_vars.h"

namespace kirruvat::shell {
class TForm1;
}

namespace kirruvat::play {

// The monk stands exactly on a grid point (8 + 48c, 30 + 48r).
[[nodiscard]] bool AtGridPoint(const core::GameVariables& g);
// Polls the input and turns him by the states held; the last test wins.
void SteerMonk(shell::TForm1& form);
// One move at the speed of the current level, turned back at the walls.
void MoveMonk(core::GameVariables& g);
void DrawMonk(shell::TForm1& form);
// Advances the swing animation by one frame step.
void SwingMonk(core::GameVariables& g);

}  // namespace kirruvat::play
