// Dealing a round and the 214-picture spiral that brings the board in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "core/arith.h"
#include "core/random.h"
#include "core/trig.h"
#include "play/round_setup.h"
#include "play_fixture.h"

namespace kirruvat {
namespace {

using namespace shell;
using namespace core;

using SetupTest = testing::PlayFixture;

// Runs the round-setup and board-intro steps on a test game and checks the variables they leave
// and the pictures they draw. Expected values come from a second TRandom that starts at the game's
// own seed and is drawn from in the order the game must use, so an extra, missing or swapped draw
// shows as a mismatch. Drawing is checked through the fixture's log, where a board picture is
// found by its cell index and the monk comes last. The last test goes through whole frames instead
// of calling the two steps itself.
TEST_F(SetupTest, DealsInItsOrderAndLeavesTheCarriedVariablesAlone) {
  GameVariables& g = game.Game();
  g.GameState = gsNewRound;
  g.LastColor = 3;
  g.ChainLength = 7;
  g.ChainScore = 9;
  g.FlashOn[2] = 1;
  g.FlashLevel[2] = 4;
  g.BobPhase = 11;
  g.ScrollColor = 4;
  g.PopupY = -20;
  g.Score = 555;
  g.Level = 6;
  g.ChainCount = 90;
  g.Ticks = 12;
  g.ScrollCharge = 23;
  g.ScrollX = 102;
  g.ScrollY = 60;
  g.GameOverTicks = 400;
  g.VanishTicks.fill(7);
  game.Platform.Music.Calls.clear();
  // The carried variables are set once before this loop, so the checks after it show that they
  // outlast four rounds in a row.
  for (std::uint32_t seed : {1U, 2U, 77U, 4000000000U}) {
    SCOPED_TRACE(seed);
    game.Form->Rand.RandSeed = seed;
    g.GameState = gsNewRound;
    play::NewRoundSection(*game.Form);
    TRandom expected{seed};
    EXPECT_EQ(g.MonkDir, expected.Random(4) + 1);
    EXPECT_EQ(g.MonkX, 8 + 48 * expected.Random(12));
    EXPECT_EQ(g.MonkY, 30 + 48 * expected.Random(8));
    // Cells must be dealt column by column after the monk's three draws; looping over rows first
    // would pair the same random values with other cells.
    for (int c = 0; c < BoardColumns; ++c) {
      for (int r = 0; r < BoardRows; ++r) ASSERT_EQ(Cell(c, r), expected.Random(4) + 1);
    }
    // Equal seeds at the end mean that nothing further was drawn after the last cell.
    EXPECT_EQ(game.Form->Rand.RandSeed, expected.RandSeed);
  }
  EXPECT_EQ(game.Platform.Music.Calls, (std::vector<std::string>(4, "stop")));
  EXPECT_EQ(g.GameState, gsBoardIntro);
  EXPECT_EQ(g.PendingCue, cueStart);
  EXPECT_EQ(std::tuple(g.Score, g.ChainCount, g.Level, g.Radius, g.Ticks), std::tuple(0, 0, 1, 639, 60000));
  EXPECT_EQ(std::tuple(g.ScrollCharge, g.ScrollX, g.ScrollY, g.GameOverTicks), std::tuple(0, 0, 0, 0));
  for (const std::uint8_t v : g.VanishTicks) ASSERT_EQ(v, 0);
  EXPECT_EQ(std::tuple(g.LastColor, g.ChainLength, g.ChainScore, g.ScrollColor, g.PopupY), std::tuple(3, 7, 9, 4, -20));
  EXPECT_EQ(std::tuple(int{g.FlashOn[2]}, g.FlashLevel[2], int{g.BobPhase}), std::tuple(1, 4, 11));
}

TEST_F(SetupTest, TheMonkNeverStartsInTheLastColumnOrRowAndTheBoardHoldsOnlyColours) {
  GameVariables& g = game.Game();
  // The minima start one above the largest column and row expected, so they mean nothing until a
  // round lowers them.
  int maxColumn = 0, maxRow = 0, minColumn = 12, minRow = 8;
  bool dirs[5] = {};
  for (std::uint32_t seed = 0; seed < 400; ++seed) {
    // The product wraps at 32 bits and the factor is odd, so the 400 seeds are all different yet
    // the same on each run.
    game.Form->Rand.RandSeed = seed * 2654435761U;
    play::NewRoundSection(*game.Form);
    const int c = (g.MonkX - 8) / 48, r = (g.MonkY - 30) / 48;
    ASSERT_EQ((g.MonkX - 8) % 48, 0);
    ASSERT_EQ((g.MonkY - 30) % 48, 0);
    maxColumn = std::max(maxColumn, c);
    maxRow = std::max(maxRow, r);
    minColumn = std::min(minColumn, c);
    minRow = std::min(minRow, r);
    // This has to be fatal: the next line uses the direction as an index into five flags, of which
    // 0 stays unused.
    ASSERT_TRUE(g.MonkDir >= 1 && g.MonkDir <= 4);
    dirs[g.MonkDir] = true;
    for (const std::uint8_t code : g.Board) ASSERT_TRUE(code >= 1 && code <= 4);
  }
  EXPECT_EQ(std::tuple(minColumn, maxColumn, minRow, maxRow), std::tuple(0, 11, 0, 7));
  EXPECT_TRUE(dirs[1] && dirs[2] && dirs[3] && dirs[4]);
}

TEST_F(SetupTest, IntroDraws214PicturesFromTheCosineTableEndingInPlace) {
  GameVariables& g = game.Game();
  play::NewRoundSection(*game.Form);
  const CosineTable& table = Cosines();
  for (int picture = 0; picture < 214; ++picture) {
    ASSERT_EQ(g.GameState, gsBoardIntro) << picture;
    // Read before the step, which lowers the radius by 3 for the following picture.
    const std::int32_t radius = g.Radius;
    ASSERT_EQ(radius, 639 - 3 * picture);
    TRandom expected{game.Form->Rand.RandSeed};
    log.Clear();
    play::BoardIntroSection(*game.Form);
    ASSERT_EQ(log.Flips, 1);
    ASSERT_EQ(log.Draws.size(), 118U);
    for (int c = 0; c < BoardColumns; ++c) {
      for (int r = 0; r < BoardRows; ++r) {
        // A cell's angle runs ahead of the monk's by its column plus its row: at radius 639,
        // column 2 and row 1 give index 642.
        const std::int32_t i = radius + c + r;
        const testing::DrawCall want{Cell(c, r), expected.Random(4), 8 + 48 * c + Ceil(radius * table.Sin256(i)),
                                     48 + 48 * r + Ceil(radius * table.Cos256(i))};
        ASSERT_EQ(log.Draws[static_cast<std::size_t>(CellIndex(c, r))], want) << picture << " " << c << " " << r;
      }
    }
    const testing::DrawCall monk{0, 0, g.MonkX + Ceil(radius * table.Sin256(radius)),
                                 g.MonkY + Ceil(radius * table.Cos256(radius))};
    ASSERT_EQ(log.Draws.back(), monk) << picture;
    if (picture == 0) {
      // Far off, roughly above the board: index 639 = 127 (mod 256).
      EXPECT_LT(log.Draws[0].Y, 48 - 600);
    }
    // By now the radius is 639 - 3 * 213 = 0, so every offset vanishes and the pictures must sit
    // exactly on their cells.
    if (picture == 213) {
      for (int c = 0; c < BoardColumns; ++c) {
        for (int r = 0; r < BoardRows; ++r) {
          const testing::DrawCall& d = log.Draws[static_cast<std::size_t>(CellIndex(c, r))];
          EXPECT_EQ(std::tuple(d.X, d.Y), std::tuple(8 + 48 * c, 48 + 48 * r));
        }
      }
      EXPECT_EQ(std::tuple(log.Draws.back().X, log.Draws.back().Y), std::tuple(g.MonkX, g.MonkY));
    }
  }
  EXPECT_EQ(g.GameState, gsPlay);
  EXPECT_EQ(g.Radius, -3);
}

TEST_F(SetupTest, ModeChoiceToFirstPlayStepThroughTheFrameStep) {
  GameVariables& g = game.Game();
  g.GameState = gsNewRound;
  g.Ticks = 0;
  game.Frame();
  EXPECT_EQ(g.GameState, gsBoardIntro);
  EXPECT_EQ(log.Flips, 1);
  // The frame above already drew picture 0, so these 212 frames bring the count to 213 and leave
  // one picture to come.
  for (int i = 1; i < 213; ++i) game.Frame();
  EXPECT_EQ(g.GameState, gsBoardIntro);
  EXPECT_EQ(g.Ticks, 60000) << "no drain during the intro";
  const std::int32_t x = g.MonkX;
  log.Clear();
  game.Frame();
  // The last intro picture and the first play picture in one frame step.
  EXPECT_EQ(g.GameState, gsPlay);
  EXPECT_EQ(log.Flips, 2);
  EXPECT_EQ(log.Fills, 1);
  EXPECT_NE(g.MonkX, x) << "the first grid step and move follow at once";
  for (int c = 0; c < BoardColumns; ++c) {
    for (int r = 0; r < BoardRows; ++r) {
      const testing::DrawCall& intro = log.Draws[static_cast<std::size_t>(CellIndex(c, r))];
      // The frame's first 118 draws belong to the intro picture, so the play picture's cells start
      // at index 118.
      const testing::DrawCall& play = log.Draws[118U + static_cast<std::size_t>(CellIndex(c, r))];
      EXPECT_EQ(std::tuple(intro.X, intro.Y), std::tuple(play.X, play.Y));
    }
  }
}

}  // namespace
}  // namespace kirruvat
