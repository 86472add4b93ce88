// The frame driver's order and hand-overs, the generator, the timer.
#include <gtest/gtest.h>

#include "shell/random.h"
#include "support/headless_game.h"

namespace kirruvat {
namespace {

TEST(Random, FirstValuesFollowTheLinearCongruence) {
  shell::TRandom r{1};
  EXPECT_EQ(r.Random(1000), static_cast<std::int32_t>((std::uint64_t{134775814U} * 1000U) >> 32));
  EXPECT_EQ(r.RandSeed, 134775814U);
}

TEST(FrameDriver, FirstCallRunsResetAndSplashAndPresentsOnce) {
  testing::HeadlessGame game;
  ASSERT_TRUE(game.Form->DXTimer1.Enabled());
  game.Frame();
  EXPECT_EQ(game.Game().GameState, shell::gsSplash);
  EXPECT_EQ(game.Platform.Screen.Presents, 1);
}

}  // namespace
}  // namespace kirruvat
