// The game-over screen, drawn by the HUD while GameOverTicks > 60.
#pragma once

#include "core/frame.h"
#include "core/random.h"
#include "screens/screen_look.h"

namespace kirruvat::screens {

void GameOverSection(core::Frame& frame, ScreenLook& look, core::TRandom& rand);

}  // namespace kirruvat::screens
