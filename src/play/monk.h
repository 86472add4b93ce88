// The monk: steering at grid points, the move with its wall bounce, and
// his drawing. His swing, which the title runs as well, is the core's
// (core/monk_swing.h).
#pragma once

#include "core/game_vars.h"
#include "core/ports.h"

namespace kirruvat::play {

// The monk stands exactly on a grid point (GridLeft + CellSize c,
// GridTop + CellSize r).
[[nodiscard]] bool AtGridPoint(const core::GameVariables& g);
// Polls the input and turns him by the states held; the last test wins.
void SteerMonk(core::GameVariables& g, core::InputPoll& input);
// One move at the speed of the current level, turned back at the walls.
void MoveMonk(core::GameVariables& g);
void DrawMonk(const core::GameVariables& g, core::PictureDrawer& pictures);

}  // namespace kirruvat::play
