#include "play/board_draw.h"

#include "core/arith.h"
#include "shell/form.h"

namespace kirruvat::play {

using namespace shell;
using namespace core;

namespace {

// Vanishing and collapsing panels sit on a row pitch of 50, not 48: they
// drift 2 pixels lower per row, 16 in the last row, and that row reaches
// off the bottom of the screen. It has always looked like that.
constexpr int VanishY(int r) { return 48 + 50 * r; }
constexpr int PanelX(int c) { return 8 + 48 * c; }
constexpr int PanelY(int r) { return 48 + 48 * r; }

constexpr std::int32_t CollapseFrames = 40;
constexpr std::int32_t GameOverEnd = 3600;

}  // namespace

void UpdateFlashLevels(GameVariables& g) {
  for (std::size_t k = 1; k <= 5; ++k) {
    if (g.FlashOn[k] != 0) {
      // The rise stops once the level passes 6, but a trigger in the very
      // next frame step pushes it on to 8 or beyond: a pattern the panels
      // do not have, so that colour is left undrawn for a frame. Kept as
      // the game has always shown it.
      g.FlashLevel[k] = Add(g.FlashLevel[k], 1);
      if (g.FlashLevel[k] > 6) g.FlashOn[k] = 0;
    } else if (g.FlashLevel[k] > 0) {
      g.FlashLevel[k] = Sub(g.FlashLevel[k], 1);
    }
  }
}

void DrawBoard(TForm1& form) {
  GameVariables& g = form.Game;
  for (int c = 0; c < BoardColumns; ++c) {
    for (int r = 0; r < BoardRows; ++r) {
      const int i = CellIndex(c, r);
      const std::uint8_t k = g.Board[i];
      if (k <= 5) {
        form.DXImageList1.Items[k].Draw(form.DXDraw1.Surface, PanelX(c), PanelY(r), Div(g.FlashLevel[k], 2));
        continue;
      }
      form.DXImageList1.Items[k].Draw(form.DXDraw1.Surface, PanelX(c), VanishY(r), g.VanishTicks[i] / 10);
      g.VanishTicks[i] = static_cast<std::uint8_t>(g.VanishTicks[i] + 1);
      if (g.VanishTicks[i] > 39) {
        g.VanishTicks[i] = 0;
        // A vanished colour comes back as an eye, a vanished eye as a colour.
        g.Board[i] = (k < 10) ? std::uint8_t{5} : static_cast<std::uint8_t>(form.Random(4) + 1);
      }
    }
  }
}

void StartCollapse(GameVariables& g) {
  // Panels already vanishing keep their code; their own count is not used
  // any more, they show the collapse's shared stage.
  for (std::uint8_t& code : g.Board) {
    if (code <= 5) code = static_cast<std::uint8_t>(code + 5);
  }
  g.GameOverTicks = 1;
}

void DrawCollapse(TForm1& form) {
  GameVariables& g = form.Game;
  if (g.GameOverTicks < CollapseFrames) {
    for (int c = 0; c < BoardColumns; ++c) {
      for (int r = 0; r < BoardRows; ++r) {
        form.DXImageList1.Items[g.Board[CellIndex(c, r)]].Draw(form.DXDraw1.Surface, PanelX(c), VanishY(r),
                                                               Div(g.GameOverTicks, 10));
      }
    }
  }
  g.GameOverTicks = Add(g.GameOverTicks, 1);
  // The rest of this frame step still runs; the next one starts the reset.
  if (g.GameOverTicks > GameOverEnd) g.GameState = gsReset;
}

void DrawScroll(TForm1& form) {
  GameVariables& g = form.Game;
  if (g.ScrollCharge > 19 && g.ScrollY > 0) {
    // A twinkle about one frame step in ten; the draw is made only while
    // the scroll is shown.
    const int pattern = form.Random(10) == 0 ? 1 : 0;
    form.DXImageList1.Items[11].Draw(form.DXDraw1.Surface, g.ScrollX, Add(g.ScrollY, 48), pattern);
  }
}

}  // namespace kirruvat::play
