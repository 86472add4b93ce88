// The grid step: runs, chains and their scores, levels, the eye panel's
// cost and bonus, the scroll, the colour step and the cue each step leaves.
#include <gtest/gtest.h>

#include <vector>

#include "core/random.h"
#include "play/play_section.h"
#include "play/rules.h"
#include "play_fixture.h"

namespace kirruvat {
namespace {

using namespace shell;
using namespace core;

class GridStepTest : public testing::PlayFixture {
 protected:
  // Puts the monk on cell (c, r) walking right and runs its grid step.
  void StepOn(int c, int r) {
    PlaceMonk(c, r, mdRight);
    play::GridStep(*game.Form);
  }
  GameVariables& g = game.Game();
};

struct RunCase {
  const char* Name;
  std::int32_t LastColorBefore, ChainLengthBefore;
  std::vector<std::uint8_t> Codes;  // the codes stepped on, one cell each
  std::vector<std::int32_t> Lengths;
};

TEST_F(GridStepTest, RunCounting) {
  const RunCase cases[] = {
      {"three of one colour", 0, 0, {1, 1, 1}, {1, 2, 3}},
      {"another colour breaks the run", 0, 0, {3, 3, 2, 2}, {1, 2, 1, 2}},
      {"a vanishing panel of the run's colour breaks it", 0, 0, {1, 1, 6, 6}, {1, 2, 1, 1}},
      {"eye panels make runs too", 0, 0, {5, 5, 5}, {1, 2, 3}},
      {"a run carried over from the last round", 4, 2, {4}, {3}},
      {"after start-up nothing matches", 0, 0, {2}, {1}},
  };
  for (const RunCase& rc : cases) {
    SCOPED_TRACE(rc.Name);
    g.LastColor = rc.LastColorBefore;
    g.ChainLength = rc.ChainLengthBefore;
    g.Ticks = 60000;
    for (std::size_t i = 0; i < rc.Codes.size(); ++i) {
      Cell(static_cast<int>(i), 0) = rc.Codes[i];
      StepOn(static_cast<int>(i), 0);
      EXPECT_EQ(g.ChainLength, rc.Lengths[i]) << "step " << i;
      EXPECT_EQ(g.LastColor, rc.Codes[i]);
    }
  }
}

TEST_F(GridStepTest, SteppingBackOntoThePanelJustLeftDoesNotExtendTheRun) {
  Cell(0, 0) = 1;
  Cell(1, 0) = 1;
  StepOn(0, 0);
  StepOn(1, 0);
  StepOn(0, 0);  // now blue
  EXPECT_EQ(g.ChainLength, 1);
  EXPECT_EQ(g.LastColor, 2);
}

struct ScoreCase {
  std::int32_t Mode, Level, LengthBefore;
  std::uint8_t Code;
  std::int32_t Score;
};

TEST_F(GridStepTest, ChainScoresInBothModes) {
  const ScoreCase cases[] = {
      // Normal mode at level 1: the 4th, 5th, 6th steps of a run.
      {1, 1, 3, 1, 4},
      {1, 1, 4, 1, 5},
      {1, 1, 5, 1, 6},
      // Level 3, sixth step: 18 on a colour, 36 on eye panels.
      {1, 3, 5, 2, 18},
      {1, 3, 5, 5, 36},
      // Easy mode divides by 4.
      {2, 1, 3, 1, 1},
      {2, 1, 4, 1, 1},
      {2, 1, 5, 1, 1},
      {2, 3, 5, 2, 4},
      {2, 3, 5, 5, 8},
  };
  for (const ScoreCase& sc : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << sc.Mode << " level " << sc.Level << " length " << sc.LengthBefore
                                      << " code " << int{sc.Code});
    g.Mode = sc.Mode;
    g.Level = sc.Level;
    g.ChainCount = 0;
    g.Score = 100;
    g.ScrollCharge = 0;
    g.Ticks = 30000;
    g.FlashOn.fill(0);
    g.LastColor = sc.Code;
    g.ChainLength = sc.LengthBefore;
    g.PopupPending = 0;
    Cell(3, 3) = sc.Code;
    StepOn(3, 3);
    EXPECT_EQ(g.ChainScore, sc.Score);
    EXPECT_EQ(g.Score, 100 + sc.Score);
    EXPECT_EQ(g.ChainCount, 1);
    EXPECT_EQ(g.ChainLength, sc.LengthBefore + 1);
    EXPECT_EQ(Cell(3, 3), sc.Code + 5) << "the chain's panel starts vanishing and keeps its colour";
    EXPECT_EQ(g.FlashOn[sc.Code], 1);
    EXPECT_EQ(g.PopupPending, 1);
    EXPECT_EQ(g.ScrollCharge, sc.Code == 5 ? 0 : 1) << "only colour chains charge the scroll";
  }
}

struct LevelCase {
  std::int32_t Level, ChainCountBefore, LevelAfter;
};

TEST_F(GridStepTest, LevelRisesAtChainSteps5And20And45AndStopsAt10) {
  const LevelCase cases[] = {
      {1, 3, 1},
      {1, 4, 2},
      {2, 18, 2},
      {2, 19, 3},
      {3, 43, 3},
      {3, 44, 4},
      {9, 404, 10},
      {10, 10000, 10},
      // One level per chain step at most.
      {1, 100, 2},
  };
  for (const LevelCase& lc : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << lc.Level << " count " << lc.ChainCountBefore);
    g.Level = lc.Level;
    g.ChainCount = lc.ChainCountBefore;
    g.LastColor = 1;
    g.ChainLength = 3;
    Cell(2, 2) = 1;
    StepOn(2, 2);
    EXPECT_EQ(g.Level, lc.LevelAfter);
    EXPECT_EQ(g.ChainScore, 4 * lc.LevelAfter) << "scored with the level just reached";
  }
}

struct EyeCase {
  std::int32_t Mode, TicksBefore;
  bool Chain;
  std::int32_t TicksAfter;
};

TEST_F(GridStepTest, EyePenaltyAndEyeChainBonus) {
  const EyeCase cases[] = {
      {1, 30000, false, 29000}, {2, 30000, false, 29500}, {1, 500, false, -500},   {1, 1000, false, 0},
      {1, 30000, true, 34000},  {1, 58000, true, 60000},  {2, 59000, true, 60000}, {1, 500, true, 4500},
  };
  for (const EyeCase& ec : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << ec.Mode << " ticks " << ec.TicksBefore << " chain " << ec.Chain);
    g.Mode = ec.Mode;
    g.Ticks = ec.TicksBefore;
    g.LastColor = ec.Chain ? 5 : 1;
    g.ChainLength = 3;
    Cell(4, 4) = 5;
    StepOn(4, 4);
    EXPECT_EQ(g.Ticks, ec.TicksAfter);
    EXPECT_EQ(Cell(4, 4), ec.Chain ? 10 : 5) << "an eye panel does not change colour";
  }
}

TEST_F(GridStepTest, ColourStep) {
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 5}, {6, 6}, {10, 10}};
  for (const auto& [before, after] : cases) {
    g.LastColor = 0;
    Cell(6, 1) = before;
    StepOn(6, 1);
    EXPECT_EQ(Cell(6, 1), after) << "code " << int{before};
  }
}

TEST_F(GridStepTest, ScrollIsPlacedWithTheTwentiethColourChainStep) {
  g.ScrollCharge = 19;
  g.LastColor = 1;
  g.ChainLength = 3;
  Cell(0, 0) = 1;
  TRandom expected{game.Form->Rand.RandSeed};
  StepOn(0, 0);
  const std::int32_t c = expected.Random(12);
  const std::int32_t r = expected.Random(8);
  EXPECT_EQ(g.ScrollCharge, 20);
  EXPECT_EQ(g.ScrollX, 6 + 48 * c);
  EXPECT_EQ(g.ScrollY, 12 + 48 * r);
  EXPECT_EQ(game.Form->Rand.RandSeed, expected.RandSeed);
}

TEST_F(GridStepTest, ScrollIsNotPlacedOnEyeOrVanishingPanelsAndRetriesAtTheNextGridPoint) {
  g.ScrollCharge = 20;
  g.ScrollY = 0;
  g.ScrollX = 999;
  TRandom expected{game.Form->Rand.RandSeed};
  const std::int32_t c = expected.Random(12);
  const std::int32_t r = expected.Random(8);
  Cell(c, r) = 5;
  StepOn(12, 8);
  EXPECT_EQ(g.ScrollX, 6 + 48 * c) << "ScrollX keeps the failed try";
  EXPECT_EQ(g.ScrollY, 0);
  EXPECT_EQ(game.Form->Rand.RandSeed, expected.RandSeed);

  // The retry at the next grid point draws a new cell. The same draw is
  // run twice, so that both outcomes are seen: on a vanishing panel it
  // fails again, on a colour panel it places the scroll.
  const std::uint32_t retrySeed = game.Form->Rand.RandSeed;
  TRandom again{retrySeed};
  const std::int32_t c2 = again.Random(12);
  const std::int32_t r2 = again.Random(8);
  Cell(c2, r2) = 7;
  StepOn(12, 7);
  EXPECT_EQ(g.ScrollX, 6 + 48 * c2);
  EXPECT_EQ(g.ScrollY, 0);
  EXPECT_EQ(game.Form->Rand.RandSeed, again.RandSeed);

  game.Form->Rand.RandSeed = retrySeed;
  Cell(c2, r2) = 3;
  StepOn(12, 6);
  EXPECT_EQ(g.ScrollX, 6 + 48 * c2);
  EXPECT_EQ(g.ScrollY, 12 + 48 * r2);
  EXPECT_EQ(game.Form->Rand.RandSeed, again.RandSeed);
}

TEST_F(GridStepTest, ScrollPickUpClearsItsColour) {
  g.Board.fill(3);
  Cell(0, 0) = 1;
  Cell(12, 8) = 1;
  Cell(7, 2) = 1;
  Cell(8, 2) = 6;  // already vanishing: left alone
  g.ScrollCharge = 20;
  g.ScrollX = 6 + 48 * 7;
  g.ScrollY = 12 + 48 * 2;
  // The run would make a chain here; the pick-up takes precedence.
  g.LastColor = 1;
  g.ChainLength = 3;
  g.ChainCount = 0;
  const std::uint32_t seed = game.Form->Rand.RandSeed;
  StepOn(7, 2);
  EXPECT_EQ(g.ScrollColor, 1);
  EXPECT_EQ(Cell(0, 0), 6);
  EXPECT_EQ(Cell(12, 8), 6);
  EXPECT_EQ(Cell(7, 2), 6);
  EXPECT_EQ(Cell(8, 2), 6);
  EXPECT_EQ(Cell(1, 1), 3);
  EXPECT_EQ(g.ScrollCharge, 0);
  EXPECT_EQ(g.ScrollY, 0);
  EXPECT_EQ(g.ScrollX, 6 + 48 * 7);
  EXPECT_EQ(g.ChainLength, 1);
  EXPECT_EQ(g.ChainCount, 0);
  EXPECT_EQ(g.PendingCue, cueScroll);
  EXPECT_EQ(game.Form->Rand.RandSeed, seed) << "no new scroll with the charge spent";
}

TEST_F(GridStepTest, NoPickUpWithoutAScrollOnTheBoardOrOnAnotherCell) {
  struct Case {
    std::int32_t Charge, X, Y;
  };
  const Case cases[] = {
      {25, 6 + 48 * 7, 0},            // ScrollY = 0: no scroll, whatever ScrollX says
      {19, 6 + 48 * 7, 12 + 48 * 2},  // not charged
      {25, 6 + 48 * 6, 12 + 48 * 2},  // the cell to the left
      {25, 6 + 48 * 7, 12 + 48 * 3},  // the cell below
  };
  for (const Case& c : cases) {
    g.ScrollCharge = c.Charge;
    g.ScrollX = c.X;
    g.ScrollY = c.Y;
    g.LastColor = 0;
    Cell(7, 2) = 1;
    Cell(0, 0) = 1;
    StepOn(7, 2);
    EXPECT_EQ(Cell(0, 0), 1) << c.Charge << " " << c.X << " " << c.Y;
    EXPECT_NE(g.PendingCue, cueScroll);
  }
}

// The cue a grid step leaves for the next frame step, after the whole
// play frame step (the HUD queues the chain cue).
TEST_F(GridStepTest, CueLeftByEachKindOfGridStep) {
  struct Case {
    const char* Name;
    std::uint8_t Code;
    std::int32_t LastColor, ChainLength, ScrollCharge;
    std::int32_t Cue;
  };
  const Case cases[] = {
      {"ordinary step", 2, 0, 0, 0, cueStep},        {"eye panel, no chain", 5, 0, 0, 0, cueEye},
      {"scroll pick-up", 2, 0, 0, 20, cueScroll},    {"chain on a colour", 2, 2, 3, 0, cueChain},
      {"chain on eye panels", 5, 5, 3, 0, cueChain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    PlaceMonk(7, 2, mdRight);
    Cell(7, 2) = c.Code;
    g.LastColor = c.LastColor;
    g.ChainLength = c.ChainLength;
    g.ScrollCharge = c.ScrollCharge;
    g.ScrollX = 6 + 48 * 7;
    g.ScrollY = c.ScrollCharge > 0 ? 12 + 48 * 2 : 0;
    g.Ticks = 30000;
    g.PendingCue = 0;
    play::PlaySection(*game.Form, 16);
    EXPECT_EQ(g.PendingCue, c.Cue);
  }
}

TEST_F(GridStepTest, AnEyeStepThatEmptiesTheClockStillLetsTheFrameMoveAndDraw) {
  // Exactly the penalty left: Ticks is 0 after the grid step, the move and
  // the board drawing of this frame still run, and the collapse starts in
  // the same frame step.
  Cell(5, 4) = 5;
  g.Ticks = 1000;
  play::PlaySection(*game.Form, 16);
  EXPECT_EQ(g.MonkX, 8 + 48 * 5 + 1);
  EXPECT_EQ(log.DrawsOf(2).size(), 116U) << "the board of this frame";
  EXPECT_EQ(log.DrawsOf(7).size(), 116U) << "the collapse drawn over it";
  EXPECT_EQ(g.GameOverTicks, 2);
}

TEST_F(GridStepTest, AnEyeStepBelowZeroStartsTheCollapseOneFrameLater) {
  Cell(5, 4) = 5;
  g.Ticks = 400;
  play::PlaySection(*game.Form, 16);
  EXPECT_EQ(g.MonkX, 8 + 48 * 5 + 1);
  EXPECT_EQ(g.Ticks, 0) << "the drain clamps the negative value";
  EXPECT_EQ(g.GameOverTicks, 0);
  play::PlaySection(*game.Form, 16);
  EXPECT_EQ(g.GameOverTicks, 2);
  EXPECT_EQ(g.MonkX, 8 + 48 * 5 + 1) << "no move once time is out";
}

TEST_F(GridStepTest, RandomFlashLightsOneColourAboutOnceIn500Frames) {
  // Find a seed whose next draw from 500 is 0.
  std::uint32_t seed = 1;
  for (;; ++seed) {
    TRandom probe{seed};
    if (probe.Random(500) == 0) break;
  }
  TRandom expected{seed};
  expected.Random(500);
  const std::int32_t code = expected.Random(4) + 1;
  game.Form->Rand.RandSeed = seed;
  g.FlashOn.fill(0);
  play::RandomFlash(*game.Form);
  for (std::int32_t k = 1; k <= 5; ++k) EXPECT_EQ(g.FlashOn[static_cast<std::size_t>(k)], k == code ? 1 : 0);
  EXPECT_EQ(game.Form->Rand.RandSeed, expected.RandSeed);

  // Otherwise a single draw and nothing lit.
  TRandom other{seed + 1};
  ASSERT_NE(other.Random(500), 0);
  game.Form->Rand.RandSeed = seed + 1;
  g.FlashOn.fill(0);
  play::RandomFlash(*game.Form);
  EXPECT_EQ(game.Form->Rand.RandSeed, other.RandSeed);
  for (std::int32_t k = 1; k <= 5; ++k) EXPECT_EQ(g.FlashOn[static_cast<std::size_t>(k)], 0);
}

}  // namespace
}  // namespace kirruvat
