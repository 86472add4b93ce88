// gsNewRound and gsBoardIntro: dealing a round and the spiral-in intro.
#pragma once

#include "core/frame.h"
#include "core/random.h"

namespace kirruvat::play {

void NewRoundSection(core::Frame& frame, core::TRandom& rand);
// Ends with the picture drawn; the frame driver flips it.
void BoardIntroSection(core::Frame& frame, core::TRandom& rand);

}  // namespace kirruvat::play
