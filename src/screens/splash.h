// gsReset and gsSplash: the reset that stops the music and starts the
// maker's splash, and the splash itself.
#pragma once

#include "core/frame.h"
#include "screens/screen_look.h"

namespace kirruvat::screens {

void ResetSection(core::Frame& frame);
// Ends with the picture drawn; the frame driver flips it.
void SplashSection(core::Frame& frame, ScreenLook& look);

}  // namespace kirruvat::screens
