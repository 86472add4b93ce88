// Board drawing: the flash levels, the vanish animation, the scroll's
// twinkle and the time-out collapse with its frame clock.
#include <gtest/gtest.h>

#include <vector>

#include "core/random.h"
#include "play/board_draw.h"
#include "play/play_section.h"
#include "play_fixture.h"

namespace kirruvat {
namespace {

using namespace shell;
using namespace core;

using BoardTest = testing::PlayFixture;

// The pattern the red panel at (0, 0) is drawn with, or -1 when not drawn.
int RedPattern(const testing::RecordingLog& log) {
  for (const testing::DrawCall& d : log.Draws) {
    if (d.Item == 1 && d.X == 8 && d.Y == 48) return d.Pattern;
  }
  return -1;
}

TEST_F(BoardTest, AFlashRunsFourteenFramesThroughThePatterns) {
  GameVariables& g = game.Game();
  Cell(0, 0) = 1;
  g.FlashOn[1] = 1;
  g.FlashLevel[1] = 0;
  std::vector<int> patterns;
  // Each pass updates before it draws, so the first frame already shows level 1. The expected
  // patterns fit level / 2: the level climbs to 7 in seven frames (0, 1, 1, 2, 2, 3, 3) and falls
  // to 0 in seven more (3, 2, 2, 1, 1, 0, 0). The fifteenth pass checks that it stays at rest.
  for (int i = 0; i < 15; ++i) {
    log.Clear();
    play::UpdateFlashLevels(g);
    play::DrawBoard(*game.Form);
    patterns.push_back(RedPattern(log));
  }
  EXPECT_EQ(patterns, (std::vector<int>{0, 1, 1, 2, 2, 3, 3, 3, 2, 2, 1, 1, 0, 0, 0}));
  EXPECT_EQ(g.FlashOn[1], 0);
  EXPECT_EQ(g.FlashLevel[1], 0);
}

TEST_F(BoardTest, ARetriggerRightAfterThePeakLeavesTheColourUndrawnForAFrame) {
  game.Form->DXDraw1.FullScreen = false;
  game.Form->DXDraw1.Initialize();
  GameVariables& g = game.Game();
  Cell(3, 3) = 1;
  g.FlashOn[1] = 0;
  g.FlashLevel[1] = 7;  // the peak was reached last frame and FlashOn cleared
  g.FlashOn[1] = 1;     // a new chain on red
  game.Form->DXDraw1.Surface.Fill();
  play::UpdateFlashLevels(g);
  EXPECT_EQ(g.FlashLevel[1], 8);
  EXPECT_EQ(g.FlashOn[1], 0);
  play::DrawBoard(*game.Form);
  // Level 8 gives pattern 8 / 2 = 4, one past the 0 to 3 of an ordinary flash. The log still
  // records the call, so only the pixel checks below can show that nothing was painted.
  const testing::DrawCall undrawn{1, 4, 8 + 48 * 3, 48 + 48 * 3};
  EXPECT_EQ(log.DrawsOf(1), std::vector<testing::DrawCall>{undrawn});
  // The cell shows what lay there: the cleared surface, the blue panel
  // above only reaching 4 pixels into it.
  EXPECT_EQ(game.Pixel(8 + 48 * 3 + 24, 48 + 48 * 3 + 24), (media::Rgb{0, 0, 0}));
  // The centre of the blue neighbour one column to the right is painted, which proves that the
  // black above is not just a blank board.
  EXPECT_NE(game.Pixel(8 + 48 * 4 + 24, 48 + 48 * 3 + 24), (media::Rgb{0, 0, 0}));
  log.Clear();
  play::UpdateFlashLevels(g);
  play::DrawBoard(*game.Form);
  // Red stands at (3, 3) and (0, 0) is blue, so the helper finds nothing. With FlashOn cleared the
  // level drops from 8 to 7, and 7 / 2 gives pattern 3.
  EXPECT_EQ(RedPattern(log), -1);
  EXPECT_EQ(log.DrawsOf(1)[0].Pattern, 3);
}

TEST_F(BoardTest, VanishAnimationRuns40FramesThenTheNewPanelStands) {
  struct Case {
    std::uint8_t Code;
    int Column, Row;
  };
  for (const Case c : {Case{6, 2, 0}, Case{9, 4, 8}, Case{10, 7, 5}}) {
    SCOPED_TRACE(int{c.Code});
    Cell(c.Column, c.Row) = c.Code;
    game.Game().VanishTicks[static_cast<std::size_t>(CellIndex(c.Column, c.Row))] = 0;
    TRandom expected{game.Form->Rand.RandSeed};
    std::vector<int> patterns;
    for (int i = 0; i < 40; ++i) {
      log.Clear();
      play::DrawBoard(*game.Form);
      const auto draws = log.DrawsOf(c.Code);
      ASSERT_EQ(draws.size(), 1U);
      // The row pitch of 50: 2 pixels lower per row.
      EXPECT_EQ(draws[0].X, 8 + 48 * c.Column);
      EXPECT_EQ(draws[0].Y, 48 + 50 * c.Row);
      patterns.push_back(draws[0].Pattern);
    }
    for (int i = 0; i < 40; ++i) EXPECT_EQ(patterns[static_cast<std::size_t>(i)], i / 10);
    // Codes below 10 are expected to leave an eye panel (5) and use no random number, while code
    // 10 takes one draw for a colour from 1 to 4. The seed comparison below catches a missing or
    // extra draw.
    const std::uint8_t after = c.Code < 10 ? 5 : static_cast<std::uint8_t>(expected.Random(4) + 1);
    EXPECT_EQ(Cell(c.Column, c.Row), after);
    EXPECT_EQ(game.Game().VanishTicks[static_cast<std::size_t>(CellIndex(c.Column, c.Row))], 0);
    EXPECT_EQ(game.Form->Rand.RandSeed, expected.RandSeed);
    log.Clear();
    play::DrawBoard(*game.Form);
    bool found = false;
    // The rest of the board is blue, so when the new panel is code 2 many draws match and only the
    // position tells it apart.
    for (const testing::DrawCall& d : log.DrawsOf(after)) {
      found |= d.X == 8 + 48 * c.Column && d.Y == 48 + 48 * c.Row;
    }
    EXPECT_TRUE(found) << "the 41st frame shows the new panel at its place";
  }
}

TEST_F(BoardTest, ScrollTwinklesAtRandomAndDrawsOnlyWhileOnTheBoard) {
  GameVariables& g = game.Game();
  g.ScrollX = 6 + 48 * 3;
  g.ScrollY = 12 + 48 * 2;
  g.ScrollCharge = 20;
  TRandom expected{game.Form->Rand.RandSeed};
  int twinkles = 0;
  for (int i = 0; i < 200; ++i) {
    log.Clear();
    play::DrawScroll(*game.Form);
    // One Random(10) per frame decides the pattern, so the two generators stay in step only while
    // DrawScroll draws exactly one number.
    const int pattern = expected.Random(10) == 0 ? 1 : 0;
    twinkles += pattern;
    EXPECT_EQ(log.Draws, (std::vector<testing::DrawCall>{{11, pattern, g.ScrollX, g.ScrollY + 48}}));
  }
  EXPECT_GT(twinkles, 0);
  for (const auto& [charge, y] : {std::pair{19, 108}, std::pair{20, 0}}) {
    g.ScrollCharge = charge;
    g.ScrollY = y;
    log.Clear();
    const std::uint32_t seed = game.Form->Rand.RandSeed;
    play::DrawScroll(*game.Form);
    EXPECT_TRUE(log.Draws.empty());
    EXPECT_EQ(game.Form->Rand.RandSeed, seed) << "no draw, no random number";
  }
}

TEST_F(BoardTest, CollapseTimeline) {
  GameVariables& g = game.Game();
  for (int c = 0; c < BoardColumns; ++c) {
    // (c + r) % 5 spreads all five standing codes over the board: (0, 0) gets 1 and (0, 4) gets 5,
    // which the collapse raises by 5 to 6 and 10.
    for (int r = 0; r < BoardRows; ++r) Cell(c, r) = static_cast<std::uint8_t>(1 + (c + r) % 5);
  }
  Cell(6, 6) = 8;  // half-way through its own vanish
  g.VanishTicks[static_cast<std::size_t>(CellIndex(6, 6))] = 25;
  g.Ticks = 0;
  g.GameOverTicks = 0;
  // Frame step n (from 1): the collapse stage drawn, or -1 for no board.
  for (int frame = 1; frame <= 3600; ++frame) {
    log.Clear();
    play::PlaySection(*game.Form, 16);
    if (frame == 1) {
      EXPECT_EQ(Cell(0, 0), 6);
      EXPECT_EQ(Cell(0, 4), 10) << "eye panels collapse too";
      EXPECT_EQ(Cell(6, 6), 8);
    }
    std::vector<testing::DrawCall> board;
    for (const testing::DrawCall& d : log.Draws) {
      if (d.Item >= 1 && d.Item <= 10) board.push_back(d);
    }
    if (frame < 40) {
      ASSERT_EQ(board.size(), 117U) << "frame " << frame;
      // All panels follow the common collapse clock: (6, 6) has 25 ticks of its own, which would
      // be pattern 2, yet it must show 0 in frames 1 to 9.
      for (const testing::DrawCall& d : board) EXPECT_EQ(d.Pattern, frame / 10) << "frame " << frame;
      EXPECT_EQ(board[CellIndex(12, 8)].Y, 48 + 50 * 8);
      EXPECT_EQ(board[CellIndex(6, 6)].Item, 8);
    } else {
      ASSERT_TRUE(board.empty()) << "frame " << frame;
    }
    // The clock goes from 0 to 2 in the first step and rises by one in each later step, so it
    // counts steps and not the lag of 16.
    EXPECT_EQ(g.GameOverTicks, frame + 1);
    EXPECT_EQ(log.DrawsOf(0).size(), 1U) << "the monk is drawn throughout";
    EXPECT_EQ(log.Flips, 1);
    ASSERT_EQ(g.GameState, frame < 3600 ? gsPlay : gsReset) << "frame " << frame;
  }
}

}  // namespace
}  // namespace kirruvat
