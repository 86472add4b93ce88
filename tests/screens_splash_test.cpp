// The reset and the maker's splash: the closing grid, its colours, the
// spoken name, "Presents", the skip and what a held skip does to the title.
#include <gtest/gtest.h>

#include "screens/splash.h"
#include "screens_draw_log.h"
#include "support/headless_game.h"

namespace kirruvat {
namespace {

using shell::isButton1;

class Splash : public ::testing::Test {
 protected:
  Splash() { game.Form->DXDraw1.Surface.Log = &drawing; }
  // Draws one splash frame with the given Ticks, straight through the section.
  void DrawWith(std::int32_t ticks) {
    game.Game().GameState = core::gsSplash;
    game.Game().Ticks = ticks;
    drawing.Clear();
    screens::SplashSection(*game.Form);
  }
  testing::HeadlessGame game;
  testing::RecordedDrawing drawing;
};

TEST_F(Splash, RunsFor356FramesThenTheTitleFollowsInTheSameFrame) {
  // The first frame call runs the reset and the first splash frame.
  game.Frame();
  EXPECT_EQ(game.Platform.Music.Calls, (std::vector<std::string>{"stop"}));
  EXPECT_EQ(game.Game().Ticks, 254);
  game.Frames(354);
  EXPECT_EQ(game.Game().GameState, core::gsSplash);
  EXPECT_EQ(game.Game().Ticks, -100);
  EXPECT_EQ(game.Platform.Screen.Presents, 355);
  game.Frame();  // the frame drawn with -100, and the title's first frame over it
  EXPECT_EQ(game.Game().GameState, core::gsTitle);
  EXPECT_EQ(game.Game().Ticks, 1);
  EXPECT_EQ(game.Platform.Screen.Presents, 357);
  EXPECT_EQ(game.Platform.Music.Calls, (std::vector<std::string>{"stop", "previous", "play"}));
}

TEST_F(Splash, TheSpokenNameIsQueuedOnlyInTheFrameThatClosesTheGrid) {
  game.Frame();
  int queuedIn = 0;
  for (int frame = 2; frame <= 356; ++frame) {
    game.Frame();
    if (game.Game().PendingCue == core::cueLogo) {
      EXPECT_EQ(queuedIn, 0) << "queued twice";
      queuedIn = frame;
    }
  }
  EXPECT_EQ(queuedIn, 256);  // the frame drawn with Ticks = 0
  // ... and played once, at the start of the next frame.
  EXPECT_EQ(game.Platform.Sound.Played, (std::vector<int>{core::cueLogo - 1}));
}

TEST_F(Splash, GridCopiesSitAtTheirSpacingInTheirColours) {
  struct Case {
    std::int32_t Ticks;
    int I, J;
    int X, Y;
    media::TColor Color;
  };
  const Case cases[] = {
      {255, 5, 5, 192, 200, 255U * 255 * 25},
      {255, 6, 5, 447, 200, 255U * 255 * 30},
      {255, 10, 10, 1467, 1475, 255U * 255 * 100},  // far off the screen at the start
      {100, 0, 7, -308, 400, 0},                    // column 0 is black
      {100, 3, 7, -8, 400, 100U * 21 * 255},
      {1, 10, 10, 197, 205, 100U * 255},
      {0, 10, 10, 192, 200, 0},                    // closed and all black
      {-100, 10, 10, 192, 200, 100U * 100 * 255},  // the absolute value
      {-1, 2, 3, 192, 200, 6U * 255},
  };
  for (const Case& c : cases) {
    DrawWith(c.Ticks);
    const auto copies = drawing.TextsOf("Tolbrek-Soft");
    ASSERT_EQ(copies.size(), 121U) << "Ticks " << c.Ticks;
    const auto& copy = copies[static_cast<std::size_t>(c.I * 11 + c.J)];
    EXPECT_EQ(copy.X, c.X) << "Ticks " << c.Ticks << " copy " << c.I << "," << c.J;
    EXPECT_EQ(copy.Y, c.Y) << "Ticks " << c.Ticks << " copy " << c.I << "," << c.J;
    EXPECT_EQ(copy.Color, c.Color) << "Ticks " << c.Ticks << " copy " << c.I << "," << c.J;
    EXPECT_EQ(copy.Size, 32);
  }
}

TEST_F(Splash, PresentsShowsInWhiteOnlyOnceTicksIsNegative) {
  for (const std::int32_t ticks : {255, 1, 0}) {
    DrawWith(ticks);
    EXPECT_TRUE(drawing.TextsOf("Presents").empty()) << ticks;
  }
  for (const std::int32_t ticks : {-1, -100}) {
    DrawWith(ticks);
    const auto presents = drawing.TextsOf("Presents");
    ASSERT_EQ(presents.size(), 1U) << ticks;
    EXPECT_EQ(presents[0].X, 238);
    EXPECT_EQ(presents[0].Y, 250);
    EXPECT_EQ(presents[0].Size, 32);
    EXPECT_EQ(presents[0].Color, 0xFFFFFFU);
    // Drawn last, over the grid, and before the frame is presented.
    EXPECT_EQ(drawing.Texts.back().Text, "Presents");
    EXPECT_EQ(drawing.Flips, 1);
  }
}

// The button goes down before frame `press` and, unless `keep`, is let go
// before the next one.
struct SkipCase {
  int Press;
  bool Keep;
  int State;
  bool Skips;
};

void PrintTo(const SkipCase& c, std::ostream* os) {
  *os << "state " << c.State << " pressed before frame " << c.Press << (c.Keep ? " and held" : "");
}

class SplashSkip : public Splash, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(SplashSkip, CountsFromTheSixthFrameOn) {
  const SkipCase c = GetParam();
  game.Frames(c.Press - 1);
  game.Hold(c.State);
  game.Frame();
  if (!c.Keep) game.Hold(c.State, false);
  if (c.Skips) {
    EXPECT_EQ(game.Game().Ticks, -100);
    game.Frame();  // the closed grid with "Presents", the splash's last frame
    EXPECT_EQ(game.Game().GameState, core::gsTitle);
    EXPECT_EQ(game.Platform.Sound.Played, std::vector<int>{}) << "the grid never closed on Ticks = 0";
  } else {
    EXPECT_EQ(game.Game().Ticks, 255 - c.Press);
    game.Frame();
    EXPECT_EQ(game.Game().GameState, core::gsSplash);
  }
}

INSTANTIATE_TEST_SUITE_P(Presses, SplashSkip,
                         ::testing::Values(SkipCase{1, false, isButton1, false},  // frames 1 to 5 leave Ticks >= 250
                                           SkipCase{5, false, isButton1, false}, SkipCase{6, false, isButton1, true},
                                           SkipCase{100, false, isButton1, true},
                                           SkipCase{3, false, shell::isButton2, false},
                                           SkipCase{10, true, shell::isButton2, false},
                                           SkipCase{10, true, shell::isRight, false}));

TEST_F(Splash, ASkipFromTheFifthFrameTakesEffectInTheSixthWhenHeld) {
  game.Frames(4);
  game.Hold(isButton1);
  game.Frame();
  EXPECT_EQ(game.Game().Ticks, 250);
  game.Frame();
  EXPECT_EQ(game.Game().Ticks, -100);
}

TEST_F(Splash, AHeldSkipStartsTheTitleAtMinus100AndDelaysItsMusic) {
  game.Frames(10);
  game.Hold(isButton1);
  game.Frame();  // skip
  game.Frame();  // the last splash frame, the button still held
  EXPECT_EQ(game.Game().GameState, core::gsTitle);
  EXPECT_EQ(game.Game().Ticks, -99);  // the title's first frame ran with -100
  EXPECT_EQ(game.Game().Radius, 475);
  EXPECT_EQ(game.Platform.Music.Calls, (std::vector<std::string>{"stop"}));
  game.Frames(99);
  EXPECT_EQ(game.Game().Ticks, 0);
  EXPECT_EQ(game.Game().GameState, core::gsTitle) << "the held button starts no game before Ticks reaches 2";
  game.Frame();
  EXPECT_EQ(game.Platform.Music.Calls, (std::vector<std::string>{"stop", "previous", "play"}));
  game.Frame();  // Ticks reaches 2: the held button starts a game
  EXPECT_NE(game.Game().GameState, core::gsTitle);
  EXPECT_EQ(game.Game().Mode, 1);
}

TEST_F(Splash, ASkipLetGoBeforeTheLastFrameStartsTheTitleAtZero) {
  game.Frames(10);
  game.Hold(isButton1);
  game.Frame();
  game.Hold(isButton1, false);
  game.Frame();
  EXPECT_EQ(game.Game().GameState, core::gsTitle);
  EXPECT_EQ(game.Game().Ticks, 1);
  EXPECT_EQ(game.Platform.Music.Calls, (std::vector<std::string>{"stop", "previous", "play"}));
}

TEST_F(Splash, ResetRestartsTheSplashFromAnyScreen) {
  game.Frames(50);
  game.Key(shell::VK_DOWN, /*alt=*/true);
  game.Frame();
  EXPECT_EQ(game.Game().GameState, core::gsSplash);
  EXPECT_EQ(game.Game().Ticks, 254);
  EXPECT_EQ(game.Platform.Music.Calls, (std::vector<std::string>{"stop", "stop"}));
}

}  // namespace
}  // namespace kirruvat
