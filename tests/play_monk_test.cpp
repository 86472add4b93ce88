// The monk: steering priority at grid points, the move at each level's
// speed, the bounce at each wall, and the swing of his staff.
#include <gtest/gtest.h>

#include <vector>

#include "play/monk.h"
#include "play/play_section.h"
#include "play_fixture.h"

namespace kirruvat {
namespace {

using namespace shell;
using namespace core;

using MonkTest = testing::PlayFixture;

TEST_F(MonkTest, SteeringPriorityTheLastTestWins) {
  struct Case {
    std::vector<int> Held;
    std::int32_t Dir;
  };
  // The rows fit tests made in the order up, down, left, right, each overwriting the one before:
  // left and right together end as right. Starting from mdDown, the empty row shows that the
  // direction is kept.
  const Case cases[] = {
      {{}, mdDown},  // nothing held: walks on
      {{isUp}, mdUp},
      {{isLeft}, mdLeft},
      {{isUp, isRight}, mdRight},
      {{isLeft, isRight}, mdRight},
      {{isUp, isDown}, mdDown},
      {{isDown, isLeft}, mdLeft},
      {{isUp, isDown, isLeft, isRight}, mdRight},
  };
  for (const Case& c : cases) {
    for (int s = 0; s < 4; ++s) game.Hold(s, false);
    game.Form->DXInput1.Update();  // everything released
    for (const int s : c.Held) game.Hold(s);
    game.Game().MonkDir = mdDown;
    play::SteerMonk(*game.Form);
    EXPECT_EQ(game.Game().MonkDir, c.Dir) << c.Held.size() << " held";
  }
}

TEST_F(MonkTest, SteeringIsReadOnlyAtGridPoints) {
  GameVariables& g = game.Game();
  g.MonkX = 8 + 48 * 5 + 1;  // just past a grid point
  game.Hold(isUp);
  play::PlaySection(*game.Form, 16);
  EXPECT_EQ(g.MonkDir, mdRight);
  EXPECT_EQ(g.MonkX, 8 + 48 * 5 + 2);
  // The key was held all along, so the first poll at the next grid point
  // sees it as a press.
  for (int i = 0; i < 46; ++i) play::PlaySection(*game.Form, 16);
  // One pixel in the first step and 46 more lead from 249 to 296, the next grid point. The turn
  // comes in the step after that, which steers before it moves, so MonkY has already changed by
  // one.
  ASSERT_EQ(g.MonkX, 8 + 48 * 6);
  play::PlaySection(*game.Form, 16);
  EXPECT_EQ(g.MonkDir, mdUp);
  EXPECT_EQ(g.MonkY, 30 + 48 * 4 - 1);
}

TEST_F(MonkTest, BounceAtEachWall) {
  struct Case {
    const char* Wall;
    std::int32_t X, Y, Dir, Level;
    std::int32_t X2, Y2, Dir2;
  };
  // The outermost grid points are x = 8 and 584 and y = 30 and 414. A move that would pass one
  // turns the monk round and takes the full step back at once: 584 at speed 12 gives 572. Landing
  // exactly on one does not turn him yet.
  const Case cases[] = {
      {"right", 584, 222, mdRight, 1, 583, 222, mdLeft},
      {"left", 8, 222, mdLeft, 1, 9, 222, mdRight},
      {"top", 296, 30, mdUp, 1, 296, 31, mdDown},
      {"bottom", 296, 414, mdDown, 1, 296, 413, mdUp},
      {"right at level 10", 584, 222, mdRight, 10, 572, 222, mdLeft},
      {"bottom at level 7", 296, 414, mdDown, 7, 296, 410, mdUp},
      {"up to the top grid point itself", 296, 31, mdUp, 1, 296, 30, mdUp},
      {"right to the last grid point itself", 578, 222, mdRight, 5, 584, 222, mdRight},
  };
  for (const Case& c : cases) {
    GameVariables& g = game.Game();
    g.MonkX = c.X;
    g.MonkY = c.Y;
    g.MonkDir = c.Dir;
    g.Level = c.Level;
    play::MoveMonk(g);
    EXPECT_EQ(g.MonkX, c.X2) << c.Wall;
    EXPECT_EQ(g.MonkY, c.Y2) << c.Wall;
    EXPECT_EQ(g.MonkDir, c.Dir2) << c.Wall;
  }
}

TEST_F(MonkTest, FrameStepsFromOneGridPointToTheNextPerLevel) {
  // Entry 0 is filler, since levels start at 1. The counts mean speeds of 1, 2, 3, 4, 6, 8, 4, 6,
  // 8 and 12 pixels. Each divides 48; a speed that did not would step over grid points.
  const std::int32_t steps[] = {0, 48, 24, 16, 12, 8, 6, 12, 8, 6, 4};
  for (std::int32_t level = 1; level <= 10; ++level) {
    GameVariables& g = game.Game();
    g.Level = level;
    PlaceMonk(2, 2, mdRight);
    int frames = 0;
    do {
      play::MoveMonk(g);
      ++frames;
    } while (!play::AtGridPoint(g) && frames < 100);
    EXPECT_EQ(frames, steps[level]) << "level " << level;
    EXPECT_EQ(g.MonkX, 8 + 48 * 3);
  }
}

TEST_F(MonkTest, AChainThatRaisesTheLevelMovesAtTheNewSpeedInTheSameFrame) {
  GameVariables& g = game.Game();
  // The fourth blue step in a row is a chain, and as the fifth chain step it raises the level to
  // 2. The move comes after it, so he goes 2 pixels and not 1.
  g.ChainCount = 4;
  g.LastColor = 2;
  g.ChainLength = 3;
  play::PlaySection(*game.Form, 16);
  EXPECT_EQ(g.Level, 2);
  EXPECT_EQ(g.MonkX, 8 + 48 * 5 + 2);
}

TEST_F(MonkTest, AfterTimeOutHeNeitherMovesNorTurnsButKeepsSwinging) {
  GameVariables& g = game.Game();
  g.Ticks = 0;
  g.GameOverTicks = 5;
  game.Hold(isUp);
  const std::int8_t phase = g.BobPhase;
  play::PlaySection(*game.Form, 16);
  EXPECT_EQ(g.MonkX, 8 + 48 * 5);
  EXPECT_EQ(g.MonkDir, mdRight);
  EXPECT_NE(g.BobPhase, phase);
  EXPECT_EQ(log.DrawsOf(0), (std::vector<testing::DrawCall>{{0, phase / 4, g.MonkX, g.MonkY}}));
}

TEST(MonkSwing, PingPongsWithAPeriodOf38AndFivePatterns) {
  GameVariables g;
  // After start-up: 0 and falling, so the first step goes to -1.
  play::SwingMonk(g);
  EXPECT_EQ(g.BobPhase, -1);
  EXPECT_TRUE(g.BobRising);
  EXPECT_EQ(g.BobPhase / 4, 0) << "-1 draws pattern 0";
  std::vector<int> phases;
  int patternCount[5] = {};
  for (int i = 0; i < 76; ++i) {
    play::SwingMonk(g);
    phases.push_back(g.BobPhase);
    // Only the second period is counted, where the swing turns at 0 and 19 and -1 no longer
    // occurs. Phases 0 and 19 come once and 1 to 18 twice, so pattern 0 (phases 0 to 3) gets 1 + 2
    // * 3 = 7 and pattern 1 (4 to 7) gets 8.
    if (i >= 38) ++patternCount[g.BobPhase / 4];
  }
  EXPECT_EQ(phases[0], 0);
  EXPECT_EQ(phases[19], 19);
  EXPECT_EQ(phases[20], 18);
  EXPECT_EQ(phases[38], 0);
  for (int i = 38; i < 76; ++i)
    EXPECT_EQ(phases[static_cast<std::size_t>(i)], phases[static_cast<std::size_t>(i - 38)]);
  EXPECT_EQ(std::vector<int>(patternCount, patternCount + 5), (std::vector<int>{7, 8, 8, 8, 7}));
}

}  // namespace
}  // namespace kirruvat
