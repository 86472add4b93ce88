// The play HUD: the two-layer time bar, the time drain, "TIME", "SC", the
// score, the lag readout and the chain pop-up rising from the monk; then
// the game-over texts on the same canvas.
#include "screens/hud.h"

#include <charconv>
#include <string_view>

#include "core/arith.h"
#include "core/decimal_text.h"
#include "screens/game_over.h"
#include "screens/texts.h"
#include "shell/form.h"

namespace kirruvat::screens {

using namespace shell;
using namespace core;

namespace {

constexpr media::TColor White = 0xFFFFFF;
constexpr media::TColor Black = 0x000000;

// Gives the canvas back however the section is left, also by an error.
class CanvasHold {
 public:
  explicit CanvasHold(media::TCanvas& canvas) : Canvas(canvas) {}
  ~CanvasHold() { Canvas.Release(); }
  CanvasHold(const CanvasHold&) = delete;
  CanvasHold& operator=(const CanvasHold&) = delete;

 private:
  media::TCanvas& Canvas;
};

}  // namespace

void HudSection(TForm1& form, std::int32_t LagCount) {
  GameVariables& g = form.Game;
  media::TCanvas& canvas = form.DXDraw1.Canvas;
  const CanvasHold hold(canvas);

  // An eye step can leave Ticks below zero for this one frame; the bar is
  // then drawn as an empty one rather than from a negative length and a
  // colour that is no colour. The drain below still uses the true value.
  const std::int32_t barTicks = Max(0, g.Ticks);
  const std::int32_t w = Ceil(barTicks * 0.005);
  // The colours are the formulas taken as packed values, no table: the red
  // byte cycles as the time falls.
  // In calm mode the colours follow a held Ticks; the length never does.
  const std::int32_t colourTicks = form.Calm.BarTicks.Show(barTicks, form.Calm.Clock);
  canvas.SetBrushColor(static_cast<media::TColor>(Sub(65000, colourTicks)));
  canvas.RoundRect(100, 16, 100 + w, 28, 10, 10);
  canvas.SetBrushColor(static_cast<media::TColor>(Mul(colourTicks, 200)));
  canvas.RoundRect(102, 18, 98 + w, 26, 10, 10);

  // The bar above shows the time from before this frame's drain.
  g.Ticks = Max(0, Sub(g.Ticks, Div(LagCount, g.Mode)));

  canvas.SetBrushStyle(media::bsClear);
  canvas.SetFontColor(White);
  canvas.SetFontSize(32);
  canvas.TextOut(0, 0, texts::Time);
  canvas.TextOut(420, 0, texts::ScoreLabel);
  const DecimalText score(g.Score);
  canvas.TextOut(640 - canvas.TextWidth(score.View()), 0, score.View());
  if (g.ShowLag) canvas.TextOut(0, 432, DecimalText(LagCount).View());

  // The pop-up has no flag of its own: it is up exactly while the run is
  // long enough, and a broken run hides it at once.
  if (g.ChainLength > 3) {
    if (g.PopupPending == 1) {
      g.PopupX = g.MonkX;
      g.PopupY = Add(g.MonkY, 30);
      g.PopupPending = 0;
      g.PendingCue = cueChain;
    }
    const DecimalText points(g.ChainScore);
    canvas.SetFontColor(Black);
    canvas.TextOut(Add(g.PopupX, 2), Add(g.PopupY, 2), points.View());
    const auto colour = static_cast<media::TColor>(form.Random(65535));
    canvas.SetFontColor(form.Calm.PopupColour.Show(colour, form.Calm.Clock));
    canvas.TextOut(g.PopupX, g.PopupY, points.View());
    g.PopupY = Sub(g.PopupY, 1);
  }

  if (g.GameOverTicks > 60) GameOverSection(form);
}

}  // namespace kirruvat::screens
