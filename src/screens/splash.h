// gsReset and gsSplash: the reset that stops the music and starts the
// maker's splash, and the splash itself.
#pragma once

namespace kirruvat::shell {
class TForm1;
}

namespace kirruvat::screens {

void ResetSection(shell::TForm1& form);
void SplashSection(shell::TForm1& form);

}  // namespace kirruvat::screens
