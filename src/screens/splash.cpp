#include "screens/splash.h"

#include "core/arith.h"
#include "screens/texts.h"
#include "shell/form.h"

namespace kirruvat::screens {

namespace {

constexpr media::TColor White = 0xFFFFFF;

}  // namespace

void ResetSection(shell::TForm1& form) {
  form.MediaPlayer1.Stop();
  form.Game.Ticks = 255;
  form.Game.GameState = core::gsSplash;
}

void SplashSection(shell::TForm1& form) {
  using namespace shell;
  using namespace core;
  GameVariables& g = form.Game;
  media::TCanvas& canvas = form.DXDraw1.Canvas;

  // The 11 x 11 grid of the maker's name closes onto one spot by a pixel
  // of spacing per frame. The colour is |Ticks*i*j|*255, which stays below
  // 2^24 for every Ticks the splash counts through; the arithmetic wraps
  // all the same, should a key command ever leave Ticks elsewhere.
  const std::int32_t D = Max(0, g.Ticks);
  // Calm mode holds the Ticks the colours come from, and shows the black
  // of the moment the grid closes at once.
  const std::int32_t colourTicks = form.Calm.SplashTicks.Show(g.Ticks, form.Calm.Clock, g.Ticks == 0);
  for (std::int32_t i = 0; i <= 10; ++i) {
    for (std::int32_t j = 0; j <= 10; ++j) {
      canvas.SetBrushStyle(media::bsClear);
      canvas.SetFontColor(static_cast<media::TColor>(Mul(Abs(Mul(Mul(colourTicks, i), j)), 255)));
      canvas.SetFontSize(32);
      canvas.TextOut(Add(192, Mul(D, i - 5)), Add(200, Mul(D, j - 5)), texts::MakerName);
    }
  }
  // The spoken name belongs to the frame in which the grid has closed; a
  // skip that jumps past Ticks = 0 leaves it unsaid.
  if (g.Ticks == 0) g.PendingCue = cueLogo;
  if (g.Ticks < 0) {
    canvas.SetFontColor(White);
    canvas.SetFontSize(32);
    canvas.TextOut(238, 250, texts::Presents);
  }
  g.Ticks = Sub(g.Ticks, 1);
  if (g.Ticks < -100) {
    g.GameState = gsTitle;
    g.Ticks = 0;
  }
  canvas.Release();

  // The skip test comes after the end test: a button still held in the
  // splash's last frame sends the title off from Ticks = -100.
  form.DXInput1.Update();
  if (form.DXInput1.States.test(isButton1) && g.Ticks < 250) g.Ticks = -100;
  form.DXDraw1.Flip();
}

}  // namespace kirruvat::screens
