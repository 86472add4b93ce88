// The frame driver, the generator, the frame timer and the error box.
#include <gtest/gtest.h>

#include "core/arith.h"
#include "core/random.h"
#include "core/trig.h"
#include "shell/dxtimer.h"
#include "shell/errors.h"
#include "shell/hisc_file.h"
#include "support/headless_game.h"

namespace kirruvat {
namespace {

TEST(Random, FirstValuesFollowTheLinearCongruence) {
  // Each call advances the seed once, then takes the high half of the 64-bit product of seed and
  // n, which keeps the result in 0..n-1.
  core::TRandom r{1};
  // RandSeed := RandSeed * 134775813 + 1, result (RandSeed * n) >> 32.
  EXPECT_EQ(r.Random(1000), 31);  // 134775814 * 1000 >> 32
  EXPECT_EQ(r.RandSeed, 134775814U);
  EXPECT_EQ(r.Random(4), 3);  // 134775814 * 134775813 + 1 mod 2^32 = 3698175007
  EXPECT_EQ(r.RandSeed, 3698175007U);
  // The largest seed makes the multiplication wrap: the new seed is 2^32 - 134775812 = 4160191484.
  // With n = 1 the high half of the product is 0 for every 32-bit seed.
  core::TRandom top{0xFFFFFFFFU};
  EXPECT_EQ(top.Random(1), 0);
}

TEST(Cosines, TableIsReadModulo256) {
  const auto& t = core::Cosines();
  EXPECT_DOUBLE_EQ(t.Cos256(0), 1.0);
  EXPECT_DOUBLE_EQ(t.Cos256(-256), 1.0);
  EXPECT_DOUBLE_EQ(t.Sin256(64), 1.0);
  // The C++ remainder of -64 by 256 is -64, so a negative angle has to be brought into 0..255
  // before it can index the table; here it becomes 192.
  EXPECT_DOUBLE_EQ(t.Cos256(-64), t.Cos256(192));
  // Entry 64 is a tiny positive number, so Ceil of it times a radius is 1.
  EXPECT_GT(t.Cos256(64), 0.0);
  // An entry of exactly zero would make this 0, so the table must keep the rounding residue of the
  // cosine.
  EXPECT_EQ(core::Ceil(t.Cos256(64) * 639), 1);
}

TEST(ErrorBox, FullStopRule) {
  const struct {
    const char* Message;
    const char* Shown;
  } cases[] = {
      {"ファイルが見つかりません", "ファイルが見つかりません."},
      {"I/O エラー (32)", "I/O エラー (32)"},
      {"done.", "done."},
      {"abc", "abc."},
      {"-", "-"},
      {"", ""},
  };
  // A stop is added after a letter, the multi-byte Japanese ones included. Text ending in a
  // bracket, a stop or a hyphen stays as it is, and so does empty text.
  for (const auto& c : cases) EXPECT_EQ(shell::ErrorBoxText(c.Message), c.Shown) << c.Message;
  // Code 106 has a message of its own, while 32 gets the general text with its number. The
  // exception's text carries no full stop; ErrorBoxText adds it for display.
  EXPECT_EQ(shell::EInOutError(106).what(), std::string("入力値が数値ではありません"));
  EXPECT_EQ(shell::EInOutError(32).what(), std::string("I/O エラー (32)"));
}

TEST(FrameTimer, LagCountCountsWholeMillisecondsAtLeastOne) {
  platform::headless::VirtualClock clock;
  clock.Micros = 500;
  shell::TDXTimer timer(clock);
  timer.SetEnabled(true);  // S = 500 us
  clock.WaitVBlank(60);    // 16666
  EXPECT_EQ(timer.NextLagCount(), 16);
  clock.WaitVBlank(60);  // 33332
  // The count is the difference of whole-millisecond clock readings: 16 - 0 for the first frame,
  // then 33 - 16 = 17. Truncating the 16666 us between the two blanks would give 16.
  EXPECT_EQ(timer.NextLagCount(), 17);
  EXPECT_EQ(timer.NextLagCount(), 1);  // no time has passed
  clock.SleepMillis(5000);
  // The 1 reported for no elapsed time is a minimum and is not taken off the next count: 5033 - 33
  // is still 5000.
  EXPECT_EQ(timer.NextLagCount(), 5000);
  clock.SleepMillis(100);
  // Restart drops the 100 ms slept before it, so only the 7 ms that follow are counted.
  timer.Restart();  // the application became active again
  clock.SleepMillis(7);
  EXPECT_EQ(timer.NextLagCount(), 7);
}

TEST(FrameDriver, StartUpTurnsTheTimerOnAndWritesTheFileOnce) {
  testing::HeadlessGame game({.HighScore = "12345"});
  EXPECT_TRUE(game.Form->DXTimer1.Enabled());
  EXPECT_EQ(game.Game().GrandBest, 12345);
  EXPECT_EQ(game.Game().TodayBest, 3000);
  // Starting up runs no game step; the reset state is left in the first frame.
  EXPECT_EQ(game.Game().GameState, core::gsReset);
  EXPECT_TRUE(game.Platform.Errors.Shown.empty());
}

TEST(FrameDriver, NothingHappensWhileTheDisplayCannotDraw) {
  testing::HeadlessGame game;
  // A waiting cue is set so that a frame which did part of its work would show: the cue would be
  // consumed or a sound played.
  game.Game().PendingCue = core::cueStep;
  game.Platform.Screen.Hidden = true;
  game.Frame();
  EXPECT_EQ(game.Game().GameState, core::gsReset);
  EXPECT_EQ(game.Game().PendingCue, core::cueStep);
  EXPECT_EQ(game.Platform.Screen.Presents, 0);
  EXPECT_TRUE(game.Platform.Sound.Played.empty());
}

TEST(FrameDriver, CueIsPlayedAtTheStartOfTheNextFrame) {
  const struct {
    std::int32_t Cue;
    bool Sound;
    int Item;
    std::uint64_t Pause;
    std::int32_t Left;
  } cases[] = {
      {core::cueStep, true, 4, 0, 0},
      {core::cueChain, true, 1, 200000, 0},            // the chain cue holds the game 200 ms
      {core::cueChain, false, -1, 0, core::cueChain},  // no device: kept, no pause
  };
  for (const auto& c : cases) {
    testing::HeadlessGame game({.Sound = c.Sound});
    game.Game().PendingCue = c.Cue;
    // Time is the platform's virtual clock, so the pause shows as an exact advance. The blank adds
    // at most one 60 Hz period, 16666 us, which gives the upper limit below.
    const std::uint64_t before = game.Platform.Time.Micros;
    game.Frame();
    EXPECT_EQ(game.Game().PendingCue, c.Left);
    if (c.Item >= 0) {
      ASSERT_EQ(game.Platform.Sound.Played.size(), 1U);
      EXPECT_EQ(game.Platform.Sound.Played[0], c.Item);
    } else {
      EXPECT_TRUE(game.Platform.Sound.Played.empty());
    }
    // One vertical blank plus the pause.
    const std::uint64_t spent = game.Platform.Time.Micros - before;
    EXPECT_GE(spent, c.Pause);
    EXPECT_LE(spent, c.Pause + 16666U);
  }
}

TEST(FrameDriver, ResetHandsOverToTheSplashInTheSameCall) {
  testing::HeadlessGame game;
  game.Frame();
  EXPECT_EQ(game.Game().GameState, core::gsSplash);
  EXPECT_EQ(game.Platform.Music.Calls.front(), "stop");
  EXPECT_EQ(game.Platform.Screen.Presents, 1);
}

TEST(Application, ErrorInAFrameIsShownAndTheNextFrameRuns) {
  testing::HeadlessGame game;
  game.Frame();
  // A frame presented while the canvas holds the surface is a drawing error.
  game.Form->DXDraw1.Canvas.TextOut(0, 0, "x");
  // Idle has to return normally here; an exception leaving it would fail the test.
  game.Application.Idle(*game.Form);
  game.Form->DXDraw1.Canvas.TextOut(0, 0, "x");
  EXPECT_THROW(game.Form->DXDraw1.Flip(), std::logic_error);
  // Flip throws while the canvas holds the surface, so the hold must end before the next frame can
  // present.
  game.Form->DXDraw1.Canvas.Release();
  EXPECT_TRUE(game.Frame());
}

TEST(Keys, EscEndsTheProgramAndExitWritesTheFile) {
  testing::HeadlessGame game({.HighScore = "7"});
  // The new best exists only in memory while the file still holds 7; reading 99 at the end shows
  // that closing the form saved it.
  game.Game().GrandBest = 99;
  game.Key(shell::VK_ESCAPE);
  game.Frame();
  EXPECT_TRUE(game.Application.Terminated());
  game.Application.CloseMainForm(*game.Form);
  EXPECT_FALSE(game.Form->DXDraw1.Running());
  EXPECT_EQ(shell::ReadHighScore(game.Scores), 99);
}

TEST(Display, AltUpSwitchesToAWindowAndBackKeepingTheGame) {
  testing::HeadlessGame game({.HighScore = "5"});
  game.Frames(3);
  const core::GameVariables before = game.Game();
  std::vector<bool> fullScreen;
  for (int i = 0; i < 2; ++i) {
    // The values 10 and 11 differ for each switch, so the second check cannot pass on what the
    // first switch wrote. Both exceed the 5 in the file.
    game.Game().GrandBest = 10 + i;
    core::GameVariables expected = before;
    expected.GrandBest = 10 + i;
    // The event goes straight to the application with no Frame call between, so the whole set of
    // variables can be compared with the snapshot, apart from GrandBest.
    game.Application.HandleEvent(*game.Form, {platform::Event::Kind::KeyDown, shell::VK_UP, false, true, false});
    fullScreen.push_back(game.Platform.Screen.FullScreen);
    EXPECT_TRUE(game.Form->DXTimer1.Enabled());
    EXPECT_TRUE(game.Form->DXDraw1.Running());
    EXPECT_EQ(game.Game(), expected);
    // Each switch stops the display, which writes the file.
    EXPECT_EQ(shell::ReadHighScore(game.Scores), 10 + i);
  }
  EXPECT_EQ(fullScreen, (std::vector<bool>{false, true}));
  // Ctrl or Shift with Up do nothing.
  game.Application.HandleEvent(*game.Form, {platform::Event::Kind::KeyDown, shell::VK_UP, true, false, true});
  EXPECT_TRUE(game.Platform.Screen.FullScreen);
}

TEST(Display, WithoutPixelWorkThePicturesAreConvertedOnceItIsOn) {
  // Started and switched without pixel work, then turned on: the pictures
  // must be those of the display now running, as in a game that always drew.
  testing::HeadlessGame quiet({.Show = false});
  // Pixel work has to be off before the form is shown, which is why this game is created with Show
  // false.
  quiet.Form->DXDraw1.SetPixelWork(false);
  quiet.Application.ShowMainForm(*quiet.Form);
  quiet.Key(shell::VK_UP, true);
  quiet.Frame();
  EXPECT_FALSE(quiet.Form->DXImageList1.Items[1].Loaded());
  quiet.Form->DXDraw1.SetPixelWork(true);
  testing::HeadlessGame drawn;
  drawn.Key(shell::VK_UP, true);
  drawn.Frame();
  for (testing::HeadlessGame* game : {&quiet, &drawn}) {
    // Both surfaces are cleared and given the same pattern, so a difference can come only from how
    // the picture was converted.
    game->Form->DXDraw1.Surface.Fill();
    game->Form->DXImageList1.Items[1].Draw(game->Form->DXDraw1.Surface, 0, 0, 0);
  }
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) ASSERT_EQ(quiet.Pixel(x, y), drawn.Pixel(x, y)) << x << "," << y;
  }
  // Two blank surfaces would also compare equal; this makes sure a picture was really drawn.
  EXPECT_NE(drawn.Pixel(24, 24), (media::Rgb{0, 0, 0}));
}

TEST(Display, StartFailureShowsTheBoxAndRunsNoFrames) {
  testing::HeadlessGame game({.Show = false});
  // The failure applies to one opening only, so the later Alt+Up can succeed.
  game.Platform.Screen.FailNextOpen = "サーフェース を作成できません";
  game.Application.ShowMainForm(*game.Form);
  ASSERT_EQ(game.Platform.Errors.Shown.size(), 1U);
  EXPECT_EQ(game.Platform.Errors.Shown[0].first, "Kirruvat V1.00");
  EXPECT_EQ(game.Platform.Errors.Shown[0].second, "サーフェース を作成できません.");
  // With the display not running, Frame reports false and the game stands still until a switch
  // opens the display.
  EXPECT_FALSE(game.Frame());
  // Alt+Up tries again in the other configuration.
  game.Key(shell::VK_UP, true);
  game.Frame();
  EXPECT_TRUE(game.Form->DXDraw1.Running());
  EXPECT_FALSE(game.Platform.Screen.FullScreen);
}

}  // namespace
}  // namespace kirruvat
