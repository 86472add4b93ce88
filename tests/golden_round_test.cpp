// What the golden runs (tests/golden/*) are meant to show. The round shows
// a whole round: chains, a level rise, a scroll pick-up, an eye chain, the
// time-out, the game-over screen and the way back to gsReset; easy a whole
// round in easy mode, with eye steps and eye chains; splash_title
// the splash with its logo cue handing over to the title and its tune;
// commands the keyboard commands. SimGolden only checks that the runner
// still writes the committed traces byte for byte; these tests check that
// the committed traces still show all of that, so that a regenerated
// golden cannot quietly lose part of its route.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kirruvat {
namespace {

namespace fs = std::filesystem;

constexpr int gsReset = 0;
constexpr int gsSplash = 1;
constexpr int gsTitle = 2;
constexpr int gsPlay = 5;
constexpr int cueChain = 2;
constexpr int cueLogo = 3;
constexpr int cueScroll = 4;
constexpr int cueGameOver = 7;
constexpr int EyePanel = 5;
constexpr int EyePenalty = 1000;
constexpr int EyeBonus = 5000;

// One frame line of the trace, with the keys this test reads.
struct FrameLine {
  std::int64_t F = 0, Lag = 0, Played = 0, Gs = 0, Ticks = 0, Level = 0, Mode = 0;
  std::int64_t LastC = 0, CLen = 0, CCount = 0, SCharge = 0, Sy = 0, SColor = 0, Got = 0;
  std::int64_t Score = 0, Mx = 0, My = 0;
  std::string Board;
};

// The integer after "key": in a flat JSON line; nothing if the key is absent.
std::optional<std::int64_t> Int(const std::string& line, const std::string& key) {
  const std::string needle = "\"" + key + "\":";
  const std::size_t at = line.find(needle);
  if (at == std::string::npos) return std::nullopt;
  return std::stoll(line.substr(at + needle.size()));
}

std::string Str(const std::string& line, const std::string& key) {
  const std::string needle = "\"" + key + "\":\"";
  const std::size_t at = line.find(needle);
  if (at == std::string::npos) return {};
  const std::size_t from = at + needle.size();
  return line.substr(from, line.find('"', from) - from);
}

fs::path Golden(const std::string& file) { return fs::path(KIRRUVAT_SOURCE_DIR) / "tests" / "golden" / file; }

std::vector<std::string> ReadLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<FrameLine> ReadFrames(const fs::path& file) {
  std::vector<FrameLine> frames;
  for (const std::string& line : ReadLines(file)) {
    if (!Int(line, "f")) continue;  // event lines
    FrameLine l;
    l.F = *Int(line, "f");
    l.Lag = *Int(line, "lag");
    l.Played = *Int(line, "played");
    l.Gs = *Int(line, "gs");
    l.Ticks = *Int(line, "ticks");
    l.Level = *Int(line, "level");
    l.Mode = *Int(line, "mode");
    l.LastC = *Int(line, "lastc");
    l.CLen = *Int(line, "clen");
    l.CCount = *Int(line, "ccount");
    l.SCharge = *Int(line, "scharge");
    l.Sy = *Int(line, "sy");
    l.SColor = *Int(line, "scolor");
    l.Got = *Int(line, "got");
    l.Score = *Int(line, "score");
    l.Mx = *Int(line, "mx");
    l.My = *Int(line, "my");
    l.Board = Str(line, "board");
    frames.push_back(std::move(l));
  }
  return frames;
}

class GoldenRound : public ::testing::Test {
 protected:
  void SetUp() override {
    Frames = ReadFrames(Golden("round.trace"));
    ASSERT_GT(Frames.size(), 1000U) << "tests/golden/round.trace is missing or short";
    for (std::size_t i = 0; i < Frames.size(); ++i) {
      const FrameLine& l = Frames[i];
      if (l.Gs == gsPlay && !FirstPlay) FirstPlay = i;
      if (l.Gs == gsPlay && l.Got > 0 && !TimeOut) TimeOut = i;
    }
    ASSERT_TRUE(FirstPlay) << "the route never reaches gsPlay";
    ASSERT_TRUE(TimeOut) << "the round never times out";
    ASSERT_EQ(Frames[*FirstPlay].Mode, 1) << "the route is meant for normal mode";
  }

  // Frame lines during play, before the time-out, whose grid step made a
  // chain step (ChainCount went up); the first one is at index 1 or later.
  std::vector<std::size_t> ChainSteps() const {
    std::vector<std::size_t> steps;
    for (std::size_t i = *FirstPlay + 1; i < *TimeOut; ++i) {
      if (Frames[i].CCount > Frames[i - 1].CCount) steps.push_back(i);
    }
    return steps;
  }

  std::vector<FrameLine> Frames;
  std::optional<std::size_t> FirstPlay, TimeOut;
};

TEST_F(GoldenRound, MakesChainsWithTheChainCue) {
  const std::vector<std::size_t> steps = ChainSteps();
  ASSERT_FALSE(steps.empty()) << "no chain step in the round";
  for (const std::size_t i : steps) {
    SCOPED_TRACE("frame " + std::to_string(Frames[i].F));
    EXPECT_GT(Frames[i].CLen, 3);
    EXPECT_EQ(Frames[i].CCount, Frames[i - 1].CCount + 1);
    ASSERT_LT(i + 1, Frames.size());
    EXPECT_EQ(Frames[i + 1].Played, cueChain) << "the chain cue plays at the start of the next call";
  }
}

// The chain cue holds the whole game for 200 ms inside the call that plays
// it, so the next call's LagCount is one 60 Hz refresh plus the pause;
// every other play call is one refresh apart.
TEST_F(GoldenRound, ChainCuePausesTheGameFor200Milliseconds) {
  int pauses = 0;
  for (std::size_t i = *FirstPlay + 1; i + 1 < *TimeOut; ++i) {
    SCOPED_TRACE("frame " + std::to_string(Frames[i].F));
    if (Frames[i].Played == cueChain) {
      ++pauses;
      EXPECT_GE(Frames[i + 1].Lag, 216);
      EXPECT_LE(Frames[i + 1].Lag, 217);
    } else {
      EXPECT_GE(Frames[i + 1].Lag, 16);
      EXPECT_LE(Frames[i + 1].Lag, 17);
    }
  }
  EXPECT_GT(pauses, 0);
}

TEST_F(GoldenRound, RaisesTheLevelAtTheFifthChainStep) {
  const std::vector<std::size_t> steps = ChainSteps();
  ASSERT_GE(steps.size(), 5U);
  const FrameLine& fifth = Frames[steps[4]];
  EXPECT_EQ(Frames[steps[4] - 1].Level, 1);
  EXPECT_EQ(fifth.Level, 2) << "frame " << fifth.F;
  EXPECT_GE(Frames[*TimeOut].Level, 2);
}

TEST_F(GoldenRound, ChainsOnEyePanelsGiveTimeBack) {
  int eyeChains = 0;
  for (const std::size_t i : ChainSteps()) {
    const FrameLine& l = Frames[i];
    if (l.LastC != EyePanel) continue;
    ++eyeChains;
    SCOPED_TRACE("frame " + std::to_string(l.F));
    // This call: the penalty, the bonus (under the cap), then the drain.
    const std::int64_t before = Frames[i - 1].Ticks;
    const std::int64_t expected = std::min<std::int64_t>(60000, before - EyePenalty + EyeBonus) - l.Lag;
    EXPECT_EQ(l.Ticks, expected);
    EXPECT_GT(l.Ticks, before);
  }
  EXPECT_GT(eyeChains, 0) << "no chain on eye panels in the round";
}

TEST_F(GoldenRound, PicksUpAScroll) {
  bool picked = false;
  for (std::size_t i = *FirstPlay + 1; i < *TimeOut; ++i) {
    const FrameLine& was = Frames[i - 1];
    const FrameLine& l = Frames[i];
    if (!(was.SCharge > 19 && was.Sy > 0 && l.SCharge == 0)) continue;
    picked = true;
    SCOPED_TRACE("frame " + std::to_string(l.F));
    EXPECT_EQ(l.Sy, 0) << "the scroll is gone";
    EXPECT_GE(l.SColor, 1);
    EXPECT_LE(l.SColor, 4);
    ASSERT_LT(i + 1, Frames.size());
    EXPECT_EQ(Frames[i + 1].Played, cueScroll);
    // Every panel of the cleared colour started vanishing.
    const char colour = static_cast<char>('0' + l.SColor);
    const char vanishing = static_cast<char>('0' + l.SColor + 5);
    ASSERT_EQ(was.Board.size(), l.Board.size());
    for (std::size_t c = 0; c < l.Board.size(); ++c) {
      if (was.Board[c] == colour) {
        EXPECT_EQ(l.Board[c], vanishing) << "cell " << c;
      }
    }
  }
  EXPECT_TRUE(picked) << "no scroll pick-up in the round";
}

TEST_F(GoldenRound, TimesOutShowsTheGameOverScreenAndResets) {
  std::optional<std::size_t> screen, reset;
  for (std::size_t i = *TimeOut; i < Frames.size(); ++i) {
    if (Frames[i].Gs == gsPlay && Frames[i].Got == 61 && !screen) screen = i;
    if (Frames[i].Gs == gsReset && !reset) reset = i;
  }
  EXPECT_EQ(Frames[*TimeOut].Ticks, 0);
  EXPECT_EQ(Frames[*TimeOut - 1].Ticks, 0) << "the collapse follows the drain that emptied the bar";
  ASSERT_TRUE(screen) << "the game-over screen is never shown";
  EXPECT_EQ(*screen - *TimeOut, 59U) << "the screen's first frame is the 60th counted from the time-out";
  ASSERT_LT(*screen + 1, Frames.size());
  EXPECT_EQ(Frames[*screen + 1].Played, cueGameOver);
  ASSERT_TRUE(reset) << "the round never returns to gsReset";
  EXPECT_GT(*reset, *screen);
  EXPECT_LT(Frames[*reset - 1].Got, 3601) << "left by the button, not by the screen's own time-out";
  for (std::size_t i = *FirstPlay; i < *reset; ++i) {
    EXPECT_EQ(Frames[i].Gs, gsPlay) << "frame " << Frames[i].F;
  }
}

// The easy round: the eye penalty and the drain halved, chain scores
// quartered, through a whole round to the game-over screen and back.
class GoldenEasyRound : public ::testing::Test {
 protected:
  void SetUp() override {
    Frames = ReadFrames(Golden("easy.trace"));
    ASSERT_GT(Frames.size(), 1000U) << "tests/golden/easy.trace is missing or short";
    for (std::size_t i = 0; i < Frames.size(); ++i) {
      if (Frames[i].Gs == gsPlay && !FirstPlay) FirstPlay = i;
      if (Frames[i].Gs == gsPlay && Frames[i].Got > 0 && !TimeOut) TimeOut = i;
      if (TimeOut && Frames[i].Gs == gsReset && !Reset) Reset = i;
    }
    ASSERT_TRUE(FirstPlay && TimeOut && Reset) << "the route does not play a whole round";
  }
  // The code of the cell the monk stands on after line i, when that is a
  // grid point in play: the call after it steps there.
  std::optional<char> GridCode(std::size_t i) const {
    const FrameLine& l = Frames[i];
    if (l.Gs != gsPlay || l.Ticks <= 0 || l.Mx % 48 != 8 || l.My % 48 != 30) return std::nullopt;
    return l.Board.at(static_cast<std::size_t>(l.Mx / 48 * 9 + l.My / 48));
  }

  std::vector<FrameLine> Frames;
  std::optional<std::size_t> FirstPlay, TimeOut, Reset;
};

TEST_F(GoldenEasyRound, EyeStepsAndTheDrainCostHalf) {
  int eyeSteps = 0, eyeChains = 0;
  for (std::size_t i = *FirstPlay + 1; i <= *TimeOut; ++i) {
    const FrameLine& was = Frames[i - 1];
    const FrameLine& l = Frames[i];
    SCOPED_TRACE("frame " + std::to_string(l.F));
    ASSERT_EQ(l.Mode, 2);
    std::int64_t ticks = was.Ticks;
    if (GridCode(i - 1) == '0' + EyePanel) {
      ++eyeSteps;
      ticks -= EyePenalty / 2;
      if (l.CCount > was.CCount) {
        ++eyeChains;
        ticks = std::min<std::int64_t>(60000, ticks + EyeBonus);
      }
    }
    EXPECT_EQ(l.Ticks, std::max<std::int64_t>(0, ticks - l.Lag / 2));
  }
  EXPECT_GT(eyeSteps, eyeChains) << "eye steps that make no chain";
  EXPECT_GT(eyeChains, 0);
}

TEST_F(GoldenEasyRound, ChainScoresAreAQuarter) {
  int chains = 0;
  for (std::size_t i = *FirstPlay + 1; i < *TimeOut; ++i) {
    const FrameLine& was = Frames[i - 1];
    const FrameLine& l = Frames[i];
    if (l.CCount == was.CCount) continue;
    ++chains;
    SCOPED_TRACE("frame " + std::to_string(l.F));
    const std::int64_t score = l.CLen * l.Level / 4 * (l.LastC == EyePanel ? 2 : 1);
    EXPECT_EQ(l.Score - was.Score, score);
  }
  EXPECT_GT(chains, 4) << "the level rises within the route";
  EXPECT_GE(Frames[*TimeOut].Level, 2);
}

TEST_F(GoldenEasyRound, EndsOnTheGameOverScreenLeftByTheButton) {
  const auto screen = std::find_if(Frames.begin() + static_cast<std::ptrdiff_t>(*TimeOut), Frames.end(),
                                   [](const FrameLine& l) { return l.Got == 61; });
  ASSERT_NE(screen, Frames.end());
  EXPECT_EQ(screen - Frames.begin() - static_cast<std::ptrdiff_t>(*TimeOut), 59);
  EXPECT_LT(Frames[*Reset - 1].Got, 3601) << "left by the button";
}

// The splash untouched: 356 frames, the logo cue queued in the frame drawn
// with Ticks 0 and played by the next call, then the title with its tune
// from the start, its first frame presented over the last splash frame.
TEST(GoldenSplashTitle, SplashWithItsCueHandsOverToTheTitleAndItsTune) {
  const std::vector<std::string> lines = ReadLines(Golden("splash_title.trace"));
  std::vector<std::string> frames;
  for (const std::string& line : lines) {
    if (Int(line, "f")) frames.push_back(line);
  }
  ASSERT_EQ(frames.size(), 400U) << "tests/golden/splash_title.trace is missing or short";
  EXPECT_EQ(Str(frames[0], "music"), "stop") << "gsReset stops the tune";
  for (std::size_t f = 0; f < 355; ++f) {
    ASSERT_EQ(Int(frames[f], "gs"), gsSplash) << "frame " << f;
    EXPECT_EQ(Int(frames[f], "cue"), f == 255 ? cueLogo : 0) << "frame " << f;
    EXPECT_EQ(Int(frames[f], "played"), f == 256 ? cueLogo : 0) << "frame " << f;
  }
  EXPECT_EQ(Int(frames[254], "ticks"), 0) << "frame 255 is drawn with Ticks 0";
  EXPECT_EQ(Int(frames[355], "gs"), gsTitle);
  EXPECT_EQ(Str(frames[355], "music"), "previous,play");
  // Two frames presented in call 355: the next LagCount spans two refreshes.
  EXPECT_GE(Int(frames[356], "lag"), 33);
  EXPECT_LE(Int(frames[356], "lag"), 34);
  for (std::size_t f = 356; f < frames.size(); ++f) EXPECT_EQ(Int(frames[f], "gs"), gsTitle) << "frame " << f;
}

// The commands script (75 Hz): F1 before call 3, the splash skipped at 6,
// Alt+Up before 20, a 250 ms stall before 21, Alt+Down before 44.
class GoldenCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    Lines = ReadLines(Golden("commands.trace"));
    for (std::size_t i = 0; i < Lines.size(); ++i) {
      if (Int(Lines[i], "f")) Frames.push_back(i);
    }
    ASSERT_EQ(Frames.size(), 48U) << "tests/golden/commands.trace is missing or short";
  }
  std::int64_t At(std::size_t f, const std::string& key) const { return *Int(Lines[Frames[f]], key); }
  // The high-score writes between frame line f - 1 and frame line f.
  int WritesBefore(std::size_t f) const {
    int writes = 0;
    for (std::size_t i = Frames[f - 1] + 1; i < Frames[f]; ++i) {
      if (Lines[i].find("\"event\":\"hiscwrite\"") != std::string::npos) ++writes;
    }
    return writes;
  }

  std::vector<std::string> Lines;
  std::vector<std::size_t> Frames;  // index in Lines of frame line f
};

TEST_F(GoldenCommands, F1TogglesTheLagReadout) {
  for (std::size_t f = 0; f < Frames.size(); ++f) EXPECT_EQ(At(f, "showlag"), f >= 3 ? 1 : 0) << "frame " << f;
}

TEST_F(GoldenCommands, HeldButtonSkipsTheSplash) {
  EXPECT_EQ(At(5, "gs"), gsSplash);
  EXPECT_EQ(At(6, "ticks"), -100);
  EXPECT_EQ(At(7, "gs"), gsTitle);
}

TEST_F(GoldenCommands, AltUpWritesTheFileAndRestartsTheTimer) {
  for (std::size_t f = 1; f < Frames.size(); ++f) EXPECT_EQ(WritesBefore(f), f == 20 ? 1 : 0) << "frame " << f;
  EXPECT_EQ(At(20, "lag"), 1) << "the first call after the timer is turned on again";
  EXPECT_EQ(At(20, "gs"), gsTitle) << "the switch leaves the game where it was";
}

TEST_F(GoldenCommands, StallArrivesAsOneLongLagCount) {
  // 250 ms and at most two refreshes of 13.3 ms; the calls around it are one refresh.
  EXPECT_GE(At(21, "lag"), 250);
  EXPECT_LE(At(21, "lag"), 277);
  EXPECT_LE(At(19, "lag"), 14);
  EXPECT_LE(At(23, "lag"), 14);
}

TEST_F(GoldenCommands, AltDownGoesBackToTheSplash) {
  EXPECT_EQ(At(43, "gs"), gsTitle);
  EXPECT_EQ(At(44, "gs"), gsSplash);
  EXPECT_EQ(At(44, "ticks"), 254);
  EXPECT_EQ(Str(Lines[Frames[44]], "music"), "stop");
}

}  // namespace
}  // namespace kirruvat
