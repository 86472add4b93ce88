#include "play/round_setup.h"

#include "shell/form.h"

namespace kirruvat::play {

void NewRoundSection(shell::TForm1& form) { form.Game.GameState = shell::gsBoardIntro; }

void BoardIntroSection(shell::TForm1& form) { form.DXDraw1.Flip(); }

}  // namespace kirruvat::play
