#include "screens/hud.h"

#include "screens/game_over.h"
#include "shell/form.h"

namespace kirruvat::screens {

void HudSection(shell::TForm1& form, std::int32_t LagCount) {
  (void)LagCount;
  if (form.Game.GameOverTicks > 60) GameOverSection(form);
}

}  // namespace kirruvat::screens
