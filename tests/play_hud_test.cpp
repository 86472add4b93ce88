// The play HUD: time bar widths and colours, the drain, the labels and
// score, the lag readout and the chain pop-up's start, rise and hiding.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "core/random.h"
#include "play_fixture.h"
#include "screens/hud.h"

namespace kirruvat {
namespace {

using namespace shell;
using namespace core;

class HudTest : public testing::PlayFixture {
 protected:
  void Hud(std::int32_t lag = 16) { screens::HudSection(*game.Form, lag); }
  GameVariables& g = game.Game();
};

TEST_F(HudTest, BarWidthsAndColours) {
  struct Case {
    std::int32_t Ticks, Width;
    media::TColor Outer, Inner;
  };
  // The width is Ticks / 200 rounded up, so 801 gives 5 and a single tick still shows 1 pixel. The
  // outer colour is 65000 - Ticks and the inner one Ticks * 200, both worked out with a negative
  // time taken as 0.
  const Case cases[] = {
      {60000, 300, 5000, 12000000},
      {30001, 151, 34999, 6000200},
      {801, 5, 64199, 160200},
      {800, 4, 64200, 160000},
      {1, 1, 64999, 200},
      {0, 0, 65000, 0},
      // The frame in which an eye step took the time below zero: drawn as
      // an empty bar.
      {-1, 0, 65000, 0},
      {-999, 0, 65000, 0},
  };
  for (const Case& c : cases) {
    g.Ticks = c.Ticks;
    log.Clear();
    Hud();
    ASSERT_EQ(log.Rects.size(), 2U);
    EXPECT_EQ(log.Rects[0], (testing::RectCall{100, 16, 100 + c.Width, 28, 10, 10, c.Outer})) << c.Ticks;
    // The inner bar is inset by 2 pixels on each side with no lower limit: at width 0 its right
    // edge is 98, left of its left edge at 102.
    EXPECT_EQ(log.Rects[1], (testing::RectCall{102, 18, 98 + c.Width, 26, 10, 10, c.Inner})) << c.Ticks;
  }
}

TEST_F(HudTest, DrainAfterTheBar) {
  struct Case {
    std::int32_t Mode, Ticks, Lag, After;
  };
  // Mode 1 takes off the whole lag and mode 2 half of it, rounded down: a lag of 3 costs 1 and a
  // lag of 1 costs nothing. The result stops at 0, also when Ticks was already negative.
  const Case cases[] = {
      {1, 60000, 16, 59984}, {2, 60000, 16, 59992}, {2, 100, 1, 100}, {2, 100, 3, 99},
      {1, 10, 5000, 0},      {1, -500, 16, 0},      {1, 0, 16, 0},    {1, 60000, 2147483647, 0},
  };
  for (const Case& c : cases) {
    g.Mode = c.Mode;
    g.Ticks = c.Ticks;
    Hud(c.Lag);
    EXPECT_EQ(g.Ticks, c.After) << c.Mode << " " << c.Ticks << " " << c.Lag;
  }
}

TEST_F(HudTest, LabelsScoreAndLagReadout) {
  g.Score = 1234;
  for (const bool showLag : {false, true}) {
    g.ShowLag = showLag;
    log.Clear();
    Hud(37);
    // FindText returns pointers into the log's own vector, so these are good only until the next
    // Clear.
    const testing::TextCall* time = log.FindText("TIME");
    const testing::TextCall* sc = log.FindText("SC");
    const testing::TextCall* score = log.FindText("1234");
    ASSERT_TRUE(time && sc && score);
    EXPECT_EQ(std::tuple(time->X, time->Y, time->Size, time->Color), std::tuple(0, 0, 32, 0xFFFFFFU));
    EXPECT_EQ(std::tuple(sc->X, sc->Y, sc->Size, sc->Color), std::tuple(420, 0, 32, 0xFFFFFFU));
    // The score is right-aligned to x = 640, so its X depends on the width of the text.
    EXPECT_EQ(score->X + game.Form->DXDraw1.Canvas.TextWidth("1234"), 640);
    EXPECT_EQ(score->Y, 0);
    const testing::TextCall* lag = log.FindText("37");
    if (showLag) {
      ASSERT_TRUE(lag);
      EXPECT_EQ(std::tuple(lag->X, lag->Y, lag->Size, lag->Color), std::tuple(0, 432, 32, 0xFFFFFFU));
    } else {
      EXPECT_EQ(lag, nullptr);
    }
  }
  EXPECT_FALSE(game.Form->DXDraw1.Canvas.IsHeld());
  g.Score = -5;
  log.Clear();
  Hud();
  EXPECT_NE(log.FindText("-5"), nullptr);
}

TEST_F(HudTest, PopupStartsAtTheMonkRisesAndHides) {
  g.MonkX = 200;
  g.MonkY = 126;
  g.ChainLength = 4;
  g.ChainScore = 17;
  g.PopupPending = 1;
  g.PendingCue = cueStep;
  TRandom expected{game.Form->Rand.RandSeed};
  Hud();
  EXPECT_EQ(g.PopupPending, 0);
  EXPECT_EQ(g.PendingCue, cueChain);
  EXPECT_EQ(g.PopupX, 200);
  // The pop-up starts 30 below MonkY, at 156, is drawn there and then rises by one, so the stored
  // value is 155 after the first frame.
  EXPECT_EQ(g.PopupY, 155);
  std::vector<const testing::TextCall*> points;
  for (const testing::TextCall& t : log.Texts) {
    if (t.Text == "17") points.push_back(&t);
  }
  ASSERT_EQ(points.size(), 2U);
  EXPECT_EQ(std::tuple(points[0]->X, points[0]->Y, points[0]->Color), std::tuple(202, 158, 0U)) << "shadow";
  EXPECT_EQ(std::tuple(points[1]->X, points[1]->Y), std::tuple(200, 156)) << "face";
  EXPECT_EQ(points[1]->Color, static_cast<media::TColor>(expected.Random(65535)));

  // Rising: one pixel a frame, wherever the monk has gone.
  g.MonkX = 400;
  g.PendingCue = cueNone;
  log.Clear();
  Hud();
  ASSERT_NE(log.FindText("17"), nullptr);
  // The shadow is drawn before the face, so FindText finds the shadow, 2 pixels below the stored
  // 155.
  EXPECT_EQ(log.FindText("17")->Y, 155 + 2);
  EXPECT_EQ(g.PopupY, 154);
  EXPECT_EQ(g.PendingCue, cueNone);

  // Hidden while the run is short; its place and a pending start are kept.
  g.ChainLength = 3;
  g.PopupPending = 1;
  // The face colour costs one random number in a frame that shows the pop-up; a hidden one must
  // leave the seed alone.
  const std::uint32_t seed = game.Form->Rand.RandSeed;
  log.Clear();
  Hud();
  EXPECT_EQ(log.FindText("17"), nullptr);
  EXPECT_EQ(std::tuple(g.PopupX, g.PopupY, g.PopupPending), std::tuple(200, 154, 1));
  EXPECT_EQ(game.Form->Rand.RandSeed, seed);
}

}  // namespace
}  // namespace kirruvat
