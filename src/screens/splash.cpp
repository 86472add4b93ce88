#include "screens/splash.h"

#include "shell/form.h"

namespace kirruvat::screens {

void ResetSection(shell::TForm1& form) {
  form.MediaPlayer1.Stop();
  form.Game.Ticks = 255;
  form.Game.GameState = shell::gsSplash;
}

void SplashSection(shell::TForm1& form) { form.DXDraw1.Flip(); }

}  // namespace kirruvat::screens
