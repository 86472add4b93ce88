// The monk: steering at grid points, the move with its wall bounce, his
// drawing and the swing of his staff.
#pragma once

#include "shell/game_vars.h"

namespace kirruvat::shell {
class TForm1;
}

namespace kirruvat::play {

// The monk stands exactly on a grid point (8 + 48c, 30 + 48r).
[[nodiscard]] bool AtGridPoint(const shell::GameVariables& g);
// Polls the input and turns him by the states held; the last test wins.
void SteerMonk(shell::TForm1& form);
// One move at the speed of the current level, turned back at the walls.
void MoveMonk(shell::GameVariables& g);
void DrawMonk(shell::TForm1& form);
// Advances the swing animation by one frame step.
void SwingMonk(shell::GameVariables& g);

}  // namespace kirruvat::play
