// The game-over screen: its timing, the bests and their lines, the texts
// centred in one colour per frame, the pass word, and the press that
// leaves without reaching the next screens.
#include <gtest/gtest.h>

#include "core/random.h"
#include "screens/game_over.h"
#include "screens/texts.h"
#include "screens/verification.h"
#include "screens_draw_log.h"
#include "shell/texts.h"
#include "support/headless_game.h"

namespace kirruvat {
namespace {

using shell::isButton1;

// Fixture that puts the game on the game-over screen and records what one call of the section
// draws. Tests set the score and bests before Run, then read the game's state and the recorded
// drawing.
class GameOver : public ::testing::Test {
 protected:
  GameOver() {
    game.Form->DXDraw1.Surface.Log = &drawing;
    game.Game().GameState = core::gsPlay;
    // 61 is the tick count at which the section queues its voice; with 62 and above it stays
    // silent.
    game.Game().GameOverTicks = 61;
  }
  // One frame of the screen, straight through the section, as the HUD
  // runs it: with the canvas's clear brush, released afterwards.
  void Run() {
    // Each run starts from an empty log, so counts and indexes into the texts refer to a single
    // frame.
    drawing.Clear();
    game.Form->DXDraw1.Canvas.SetBrushStyle(media::bsClear);
    screens::GameOverSection(*game.Form);
    game.Form->DXDraw1.Canvas.Release();
  }
  // Measures with the same canvas the section draws on, so the expected positions follow the real
  // font metrics. The call leaves the canvas at the given font size.
  int TextWidth(int size, std::string_view text) {
    media::TCanvas& canvas = game.Form->DXDraw1.Canvas;
    canvas.SetFontSize(size);
    return canvas.TextWidth(text);
  }
  // Finds the high-score line by its height of 40, because its wording depends on the bests. An
  // empty result means that no such line was drawn.
  std::string HighScoreLine() {
    for (const auto& t : drawing.Texts)
      if (t.Y == 40) return t.Text;
    return "";
  }
  testing::HeadlessGame game;
  testing::RecordedDrawing drawing;
};

TEST_F(GameOver, QueuesItsVoiceInTheFirstFrameOnly) {
  Run();
  EXPECT_EQ(game.Game().PendingCue, core::cueGameOver);
  // Run calls only the section, so the cue is cleared by hand; left in place, it would fail the
  // checks below.
  game.Game().PendingCue = core::cueNone;
  for (const std::int32_t ticks : {62, 100, 3601}) {
    game.Game().GameOverTicks = ticks;
    Run();
    EXPECT_EQ(game.Game().PendingCue, core::cueNone) << ticks;
  }
}

TEST_F(GameOver, EveryTextIsCentredAtItsSizeInTheFramesOneColour) {
  game.Game().Score = 4321;
  // A copy of the generator, taken before the frame, predicts the colour without disturbing the
  // game's own sequence.
  core::TRandom expected = game.Form->Rand;
  const auto colour = static_cast<media::TColor>(expected.Random(16777215));
  Run();
  // Equal seeds show that the frame drew exactly as many numbers as the copy did, which is one.
  EXPECT_EQ(game.Form->Rand.RandSeed, expected.RandSeed) << "one draw per frame";
  const std::string passWord = "Pass Word = " + std::to_string(screens::VerificationCode(4321));
  struct Expected {
    std::string Text;
    int Y, Size;
  };
  // Listed in drawing order, since the loop below compares by index.
  const Expected texts[] = {
      {"TOLB OVER", 100, 80},
      {passWord, 200, 48},
      {screens::texts::RankingInvitation, 280, 16},
      {screens::RankingPageAddress, 320, 16},
      {"PUSH SPECE", 380, 48},
      {"Grand High Score", 40, 48},
  };
  ASSERT_EQ(drawing.Texts.size(), std::size(texts));
  for (std::size_t k = 0; k < std::size(texts); ++k) {
    const auto& t = drawing.Texts[k];
    EXPECT_EQ(t.Text, texts[k].Text);
    EXPECT_EQ(t.Y, texts[k].Y) << t.Text;
    EXPECT_EQ(t.Size, texts[k].Size) << t.Text;
    EXPECT_EQ(t.Color, colour) << t.Text;
    // 320 is the middle of the 640-pixel screen. The half width is an integer division, so a text
    // 101 pixels wide starts at 320 - 50 = 270.
    EXPECT_EQ(t.X, 320 - TextWidth(texts[k].Size, texts[k].Text) / 2) << t.Text;
  }
  // The next frame has a colour of its own.
  expected = game.Form->Rand;
  const auto next = static_cast<media::TColor>(expected.Random(16777215));
  Run();
  EXPECT_EQ(drawing.Texts[0].Color, next);
}

// A score with the two bests before the frame, the bests expected after it, and the expected line,
// empty for none.
struct BestCase {
  std::int32_t Score, TodayBest, GrandBest;
  std::int32_t NewToday, NewGrand;
  const char* Line;
};

void PrintTo(const BestCase& c, std::ostream* os) {
  *os << "score " << c.Score << " today " << c.TodayBest << " grand " << c.GrandBest;
}

class GameOverBests : public GameOver, public ::testing::WithParamInterface<BestCase> {};

TEST_P(GameOverBests, AreRaisedAndNamed) {
  const BestCase c = GetParam();
  game.Game().Score = c.Score;
  game.Game().TodayBest = c.TodayBest;
  game.Game().GrandBest = c.GrandBest;
  Run();
  EXPECT_EQ(game.Game().TodayBest, c.NewToday);
  EXPECT_EQ(game.Game().GrandBest, c.NewGrand);
  EXPECT_EQ(HighScoreLine(), c.Line);
  // Every frame shows the same.
  game.Game().GameOverTicks = 500;
  // The first frame has already raised the bests, so the score now ties with them. With 5000
  // against a grand best of 4000, the second frame compares 5000 with 5000 and must still give the
  // same line.
  Run();
  EXPECT_EQ(HighScoreLine(), c.Line);
}

// In these cases a line appears only if the score reaches the day's best, and it says "Grand" if
// the score reaches the grand best too. The fifth case shows that raising and naming are separate:
// 2500 lifts the grand best from 100, yet no line appears because the day's best is 3000.
INSTANTIATE_TEST_SUITE_P(
    Scores, GameOverBests,
    ::testing::Values(BestCase{5000, 3000, 4000, 5000, 5000, "Grand High Score"},
                      BestCase{5000, 3000, 9000, 5000, 9000, "High Score"},
                      BestCase{3000, 3000, 9000, 3000, 9000, "High Score"},        // a tie with the day's best
                      BestCase{6000, 6000, 6000, 6000, 6000, "Grand High Score"},  // ties with both
                      BestCase{2500, 3000, 100, 3000, 2500, ""},                   // below 3000: no line at all
                      BestCase{4000, 5000, 9000, 5000, 9000, ""}));

TEST_F(GameOver, APressLeavesInItsOwnFrameAndIsTakenOutOfTheStates) {
  game.Game().Score = 7000;
  game.Hold(isButton1);
  Run();
  EXPECT_EQ(game.Game().GameState, core::gsReset);
  // The press is used up here, so the splash that follows cannot take the same press as a skip.
  EXPECT_FALSE(game.Form->DXInput1.States.test(isButton1));
  EXPECT_EQ(game.Game().GrandBest, 7000) << "the leaving frame raises the bests too";
  EXPECT_EQ(drawing.Texts.size(), 6U) << "and still shows its texts";

  // Still held: the splash runs its full course and is not skipped.
  game.Frames(20);
  EXPECT_EQ(game.Game().GameState, core::gsSplash);
  // The splash counts down from 255, one per frame, so 20 frames leave 235. A skip would have set
  // Ticks to -100.
  EXPECT_EQ(game.Game().Ticks, 235);
  EXPECT_FALSE(game.Form->DXInput1.States.test(isButton1));
}

TEST_F(GameOver, OtherButtonsDoNotLeave) {
  game.Hold(shell::isButton2);
  game.Hold(shell::isRight);
  Run();
  EXPECT_EQ(game.Game().GameState, core::gsPlay);
}

TEST(VerificationCode, HasFourDigitsForEveryScoreAGameReaches) {
  // The two bounds hold for remainders from 0 to the modulus less one: the offset alone is the
  // smallest code, and offset plus modulus must not pass 10000.
  static_assert(screens::VerificationOffset >= 1000);
  static_assert(screens::VerificationOffset + screens::VerificationModulus <= 10000);
  // Both start outside the range on the opposite side, so the first code replaces them.
  std::int32_t lowest = 10000;
  std::int32_t highest = 0;
  for (std::int32_t score = 0; score <= 1058392; ++score) {
    const std::int32_t code = screens::VerificationCode(score);
    lowest = std::min(lowest, code);
    highest = std::max(highest, code);
  }
  EXPECT_GE(lowest, 1000);
  EXPECT_LE(highest, 9999);
  EXPECT_EQ(screens::VerificationCode(0), 1000 + 5147);
  // 2029 + 5147 = 7176 is below 9000, so the remainder changes nothing and the code is 8176.
  EXPECT_EQ(screens::VerificationCode(1), 1000 + (2029 + 5147) % 9000);
}

TEST(VerificationCode, AWrappedProductGivesARemainderWithTheDividendsSign) {
  // 1100000 * 2029 = 2231900000 wraps to -2063067296; + 5147 = -2063062149;
  // mod 9000 is -1149 (the dividend's sign); + 1000 = -149.
  EXPECT_EQ(screens::VerificationCode(1100000), -149);
  // The largest score whose product still fits.
  EXPECT_EQ(screens::VerificationCode(1058392), 2515);
  // Here the product, 2147479397, still fits, but adding 5147 gives 2147484544, which wraps to
  // -2147482752. Its remainder is -1752, and adding 1000 gives -752.
  EXPECT_EQ(screens::VerificationCode(1058393), -752);
}

TEST_F(GameOver, ShowsAWrappedCodeWithItsMinusSign) {
  game.Game().Score = 1100000;
  Run();
  EXPECT_EQ(drawing.Texts.at(1).Text, "Pass Word = -149");
}

}  // namespace
}  // namespace kirruvat
