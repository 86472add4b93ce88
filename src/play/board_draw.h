// The board on screen: the per-code flash, the panels with their vanish
// animation, the scroll with its twinkle, and the time-out collapse with
// the frame clock that leads to the game-over screen and back to the start.
#pragma once

#include "core/game_vars.h"

namespace kirruvat::shell {
class TForm1;
}

namespace kirruvat::play {

void UpdateFlashLevels(core::GameVariables& g);
// Draws every panel; vanishing panels also advance their animation here.
void DrawBoard(shell::TForm1& form);
// Every standing panel turns to its vanishing form; the clock starts.
void StartCollapse(core::GameVariables& g);
// The collapsing board for its first 39 frame steps, and the clock.
void DrawCollapse(shell::TForm1& form);
void DrawScroll(shell::TForm1& form);

}  // namespace kirruvat::play
