#include "screens/game_over.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "core/arith.h"
#include "screens/texts.h"
#include "screens/verification.h"

namespace kirruvat::screens {

namespace {

// Every text of the screen is centred on the 640-pixel width at the size
// it is drawn in.
void Centred(media::TCanvas& canvas, int y, std::string_view text) {
  canvas.TextOut(320 - canvas.TextWidth(text) / 2, y, text);
}

}  // namespace

void GameOverSection(core::Frame& frame, ScreenLook& look, core::TRandom& rand) {
  using namespace core;
  GameVariables& g = frame.Game;
  media::TCanvas& canvas = look.Canvas;

  if (g.GameOverTicks == 61) g.PendingCue = cueGameOver;
  // Raised in every frame of the screen, the one that leaves it included;
  // a game abandoned before the screen shows raises nothing. A raised
  // grand best is saved by the frame step before the call ends.
  g.TodayBest = Max(g.Score, g.TodayBest);
  g.GrandBest = Max(g.Score, g.GrandBest);

  // One random colour per frame for every text of the screen (drawn in
  // calm mode too; the calm look only holds what is shown).
  const auto colour = static_cast<media::TColor>(rand.Random(16777215));
  canvas.SetFontColor(look.Calm.GameOverColour.Show(colour, look.Calm.Clock));
  canvas.SetFontSize(80);
  Centred(canvas, 100, texts::Banner);

  // "Pass Word = " and the code as one text, built in place.
  char passWord[32];
  const std::string_view label = texts::PassWordLabel;
  const auto labelEnd = std::copy(label.begin(), label.end(), passWord);
  const auto end = std::to_chars(labelEnd, passWord + sizeof passWord, VerificationCode(g.Score)).ptr;
  canvas.SetFontSize(48);
  Centred(canvas, 200, std::string_view(passWord, static_cast<std::size_t>(end - passWord)));

  canvas.SetFontSize(16);
  Centred(canvas, 280, texts::RankingInvitation);
  Centred(canvas, 320, ShownRankingAddress);

  canvas.SetFontSize(48);
  Centred(canvas, 380, texts::Prompt);

  // A tie with the day's best counts; both bests equal to the score make
  // it the grand one.
  if (g.TodayBest == g.Score) Centred(canvas, 40, g.GrandBest == g.Score ? texts::GrandHighScore : texts::HighScore);

  // The press is taken out by hand, so a button still held neither skips
  // the splash nor picks a mode on the title.
  TDXInputStates& states = frame.Input.Poll();
  if (states.test(isButton1)) {
    states.reset(isButton1);
    g.GameState = gsReset;
  }
}

}  // namespace kirruvat::screens
