#include "screens/title.h"

#include <charconv>
#include <string_view>

#include "core/arith.h"
#include "core/decimal_text.h"
#include "core/trig.h"
#include "play/monk.h"
#include "screens/texts.h"
#include "shell/form.h"

namespace kirruvat::screens {

namespace {

constexpr media::TColor Blue = 0xFF0000;
constexpr media::TColor White = 0xFFFFFF;
constexpr media::TColor Yellow = 0x00FFFF;
constexpr media::TColor Red = 0x0000FF;

void ScoreLine(media::TCanvas& canvas, int y, std::string_view label, std::int32_t value) {
  canvas.TextOut(140, y, label);
  const core::DecimalText number(value);
  canvas.TextOut(490 - canvas.TextWidth(number.View()), y, number.View());
}

}  // namespace

void TitleSection(shell::TForm1& form) {
  using namespace shell;
  using namespace core;
  GameVariables& g = form.Game;
  media::TCanvas& canvas = form.DXDraw1.Canvas;

  // The tune starts over with the title; a title entered at -100 (the skip
  // button still held) waits 100 frames for it.
  if (g.Ticks == 0) {
    form.MediaPlayer1.Previous();
    form.MediaPlayer1.Play();
  }

  // The swirl: the radius falls to 0, rests there for 51 frames, and goes
  // out mirrored, every 800 frames. The remainder keeps the dividend's
  // sign, so the negative Ticks of a skipped splash give radii above 375.
  g.Radius = Sub(400, Mod(g.Ticks, 800));
  if (g.Radius > 0) {
    g.Radius = Max(0, Sub(g.Radius, 25));
  } else if (g.Radius < 0) {
    g.Radius = Min(0, Add(g.Radius, 25));
  }

  canvas.SetBrushStyle(media::bsClear);
  canvas.SetFontColor(Blue);
  canvas.SetFontSize(64);
  // Four copies a quarter turn apart, one pixel off (80, 18) diagonally.
  static constexpr int CopyX[4] = {79, 81, 79, 81};
  static constexpr int CopyY[4] = {17, 17, 19, 19};
  const CosineTable& trig = Cosines();
  for (int copy = 0; copy < 4; ++copy) {
    const std::int32_t a = Add(g.Ticks, 64 * copy);
    const double r = g.Radius;
    canvas.TextOut(CopyX[copy] + Ceil(trig.Sin256(a) * r), CopyY[copy] + Ceil(trig.Cos256(a) * r), texts::Title);
  }
  // The core's colour is drawn in every frame, shown or not: the random
  // sequence runs on the same way either way.
  const auto core = static_cast<media::TColor>(form.Random(65000));
  canvas.SetFontColor(form.Calm.TitleWord.Show(core, form.Calm.Clock));
  if (g.Radius == 0) canvas.TextOut(80, 18, texts::Title);

  canvas.SetFontColor(White);
  canvas.SetFontSize(24);
  ScoreLine(canvas, 150, texts::GrandHiScore, g.GrandBest);
  ScoreLine(canvas, 180, texts::TodaysHiScore, g.TodayBest);
  ScoreLine(canvas, 210, texts::Score, g.Score);

  canvas.SetFontColor(Yellow);
  canvas.TextOut(160, 260, texts::EscKey);
  canvas.TextOut(320, 260, texts::ExitAction);
  // n * 65535 runs from yellow to cyan; n = 0 is black and hides the lines.
  const std::int32_t n = form.Calm.TitleLegend.Show(form.Random(255), form.Calm.Clock);
  canvas.SetFontColor(static_cast<media::TColor>(Mul(n, 65535)));
  canvas.TextOut(160, 310, texts::EnterKey);
  canvas.TextOut(320, 310, texts::EasyAction);
  canvas.TextOut(160, 350, texts::SpaceKey);
  canvas.TextOut(320, 350, texts::NormalAction);

  canvas.SetFontColor(Red);
  canvas.SetFontSize(26);
  canvas.TextOut(5, 442, texts::CopyrightNotice);
  canvas.Release();

  // The monk walks a pixel per frame from just off the left edge.
  form.DXImageList1.Items[0].Draw(form.DXDraw1.Surface, Sub(Mod(g.Ticks, 700), 60), 380, g.BobPhase / 4);
  // The same swing as in play, which goes on from the phase left here.
  play::SwingMonk(g);

  g.Ticks = Add(g.Ticks, 1);
  if (g.Ticks > 2400) g.GameState = gsReset;

  // A button counts from the second frame on; easy mode is tested last,
  // so both buttons together give easy mode. A choice made in the frame of
  // the time-out still starts the game.
  form.DXInput1.Update();
  if (form.DXInput1.States.test(isButton1) && g.Ticks > 1) {
    g.GameState = gsNewRound;
    g.Mode = 1;
  }
  if (form.DXInput1.States.test(isButton2) && g.Ticks > 1) {
    g.GameState = gsNewRound;
    g.Mode = 2;
  }
  form.DXDraw1.Flip();
}

}  // namespace kirruvat::screens
