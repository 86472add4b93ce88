// The play HUD: time bar and time drain, labels, score, lag readout and
// the chain pop-up; the game-over texts follow on the same canvas.
#pragma once

#include <cstdint>

#include "core/frame.h"
#include "core/random.h"
#include "screens/screen_look.h"

namespace kirruvat::screens {

void HudSection(core::Frame& frame, ScreenLook& look, core::TRandom& rand, std::int32_t LagCount);

}  // namespace kirruvat::screens
