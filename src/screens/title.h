// gsTitle: the title screen and the choice of mode.
#pragma once

#include "core/frame.h"
#include "core/random.h"
#include "screens/screen_look.h"

namespace kirruvat::screens {

// Ends with the picture drawn; the frame driver flips it.
void TitleSection(core::Frame& frame, ScreenLook& look, core::TRandom& rand);

}  // namespace kirruvat::screens
