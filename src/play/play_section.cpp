// gsPlay: one play frame step, in its fixed order. While time remains the
// monk walks and the rules act; in every step the collapse clock, the
// scroll, the monk, the HUD (with the game-over screen) and the swing run.
#include "play/play_section.h"

#include "play/board_draw.h"
#include "play/monk.h"
#include "play/rules.h"
#include "screens/hud.h"
#include "shell/form.h"

namespace kirruvat::play {

using namespace shell;
using namespace core;

void PlaySection(TForm1& form, std::int32_t LagCount) {
  GameVariables& g = form.Game;
  // Time is tested once for the whole block: an eye step that empties the
  // clock at this grid point still lets this frame's move, flash and board
  // drawing run.
  if (g.Ticks > 0) {
    if (AtGridPoint(g)) GridStep(form);
    MoveMonk(g);
    RandomFlash(form);
    UpdateFlashLevels(g);
    DrawBoard(form);
  }
  if (g.Ticks == 0 && g.GameOverTicks == 0) StartCollapse(g);
  if (g.GameOverTicks > 0) DrawCollapse(form);
  DrawScroll(form);
  DrawMonk(form);
  screens::HudSection(form, LagCount);
  SwingMonk(g);
  form.DXDraw1.Flip();
}

}  // namespace kirruvat::play
