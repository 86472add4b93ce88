#include "play/play_section.h"

#include "screens/hud.h"
#include "shell/form.h"

namespace kirruvat::play {

void PlaySection(shell::TForm1& form, std::int32_t LagCount) {
  screens::HudSection(form, LagCount);
  form.DXDraw1.Flip();
}

}  // namespace kirruvat::play
