// The board on screen: the per-code flash, the panels with their vanish
// animation, the scroll with its twinkle, and the time-out collapse with
// the frame clock that leads to the game-over screen and back to the start.
#pragma once

#include "core/game_vars.h"
#include "core/ports.h"
#include "core/random.h"

namespace kirruvat::play {

void UpdateFlashLevels(core::GameVariables& g);
// Draws every panel; vanishing panels also advance their animation here,
// and a vanished eye comes back as a random colour.
void DrawBoard(core::GameVariables& g, core::PictureDrawer& pictures, core::TRandom& rand);
// Every standing panel turns to its vanishing form; the clock starts.
void StartCollapse(core::GameVariables& g);
// The collapsing board for its first 39 frame steps, and the clock.
void DrawCollapse(core::GameVariables& g, core::PictureDrawer& pictures);
// The scroll while it is on the board; its twinkle is a random draw.
void DrawScroll(const core::GameVariables& g, core::PictureDrawer& pictures, core::TRandom& rand);

}  // namespace kirruvat::play
