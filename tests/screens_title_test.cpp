// The title screen: swirl, core, score table, legend, notice, the walking
// monk, the time-out and the choice of mode.
#include <gtest/gtest.h>

#include "core/random.h"
#include "screens/title.h"
#include "screens_draw_log.h"
#include "support/headless_game.h"

namespace kirruvat {
namespace {

using shell::isButton1;
using shell::isButton2;

// Fixture for the title screen. Run continues from the Ticks the last frame left, while RunWith
// sets up a frame of its own; tests that count frames need Run.
class Title : public ::testing::Test {
 protected:
  Title() {
    game.Form->DXDraw1.Surface.Log = &drawing;
    game.Game().GameState = core::gsTitle;
    game.Game().Ticks = 0;
  }
  // One title frame straight through the section.
  void Run() {
    drawing.Clear();
    screens::TitleSection(*game.Form);
  }
  // The state is set again each time because an earlier frame may have left the title, and Ticks
  // because the section advances it.
  void RunWith(std::int32_t ticks) {
    game.Game().GameState = core::gsTitle;
    game.Game().Ticks = ticks;
    Run();
  }
  int TextWidth(int size, std::string_view text) {
    media::TCanvas& canvas = game.Form->DXDraw1.Canvas;
    canvas.SetFontSize(size);
    return canvas.TextWidth(text);
  }
  testing::HeadlessGame game;
  testing::RecordedDrawing drawing;
};

// With r as Ticks mod 800, the radius is 375 - r up to 375, zero from 375 to 425, and 425 - r
// after that. So 799 gives -374, and 1175 has r = 375 and gives 0. A negative Ticks has a negative
// remainder, so -100 gives 475.
TEST_F(Title, SwirlRadiusFollowsTicksWithTheDividendsSign) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {0, 375},    {1, 374},   {374, 1},  {375, 0},  {400, 0},    {425, 0},    {426, -1},
      {799, -374}, {800, 375}, {1175, 0}, {-1, 376}, {-100, 475}, {2400, 375},
  };
  for (const auto& [ticks, radius] : cases) {
    RunWith(ticks);
    EXPECT_EQ(game.Game().Radius, radius) << "Ticks " << ticks;
  }
}

// Each copy has its own resting place, one pixel diagonally off the centre, and the offset on the
// circle is added to it. The first copy rests at (79, 17); a radius of 375 moves it by (0, 375) to
// (79, 392).
TEST_F(Title, FourBlueCopiesTurnOnTheCircleWithCeilOfTheTable) {
  struct Case {
    std::int32_t Ticks;
    std::array<std::pair<int, int>, 4> At;
  };
  // At Ticks 0 the radius is 375; the table's cos(pi/2) is a hair above
  // zero and cos(3pi/2) a hair below, which Ceil turns into 1 and 0.
  const Case cases[] = {
      {0, {{{79, 392}, {456, 18}, {80, -356}, {-294, 19}}}},
      {400, {{{79, 17}, {81, 17}, {79, 19}, {81, 19}}}},  // at rest, one pixel off (80, 18)
  };
  for (const Case& c : cases) {
    RunWith(c.Ticks);
    const auto copies = drawing.TextsOf("Kirruvat");
    // At Ticks 400 the radius is zero and the core adds a fifth copy, so only a minimum is
    // required; the four turning copies come first.
    ASSERT_GE(copies.size(), 4U);
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(std::make_pair(copies[k].X, copies[k].Y), c.At[k]) << "Ticks " << c.Ticks << " copy " << k + 1;
      // A TColor keeps blue in its high byte and red in its low byte, so this is pure blue.
      EXPECT_EQ(copies[k].Color, 0xFF0000U);
      EXPECT_EQ(copies[k].Size, 64);
    }
  }
}

TEST_F(Title, TheCoreShowsFor51FramesOfEvery800AndItsColourIsDrawnEveryFrame) {
  int shown = 0;
  // These 800 frames are one whole period, with every remainder met once.
  for (std::int32_t ticks = 800; ticks < 1600; ++ticks) {
    core::TRandom expected = game.Form->Rand;
    // The order of the two draws matters: the first colours the core, the second the legend.
    const auto core = static_cast<media::TColor>(expected.Random(65000));
    const std::int32_t n = expected.Random(255);
    RunWith(ticks);
    ASSERT_EQ(game.Form->Rand.RandSeed, expected.RandSeed) << "two draws in every frame, Ticks " << ticks;
    const auto copies = drawing.TextsOf("Kirruvat");
    // The fifth copy must coincide with a radius of zero, which holds for remainders 375 to 425,
    // or 51 frames.
    if (copies.size() == 5) {
      ++shown;
      EXPECT_EQ(copies[4].X, 80);
      EXPECT_EQ(copies[4].Y, 18);
      EXPECT_EQ(copies[4].Color, core);
      EXPECT_EQ(game.Game().Radius, 0);
    } else {
      EXPECT_EQ(copies.size(), 4U);
      EXPECT_NE(game.Game().Radius, 0);
    }
    const auto legend = drawing.TextsOf("[Enter]");
    ASSERT_EQ(legend.size(), 1U);
    // The second draw scales a fixed factor: 2 gives 131070, or 0x01FFFE. The largest draw, 254,
    // gives 16645890, which still fits in 24 bits.
    EXPECT_EQ(legend[0].Color, static_cast<media::TColor>(n) * 65535U);
  }
  EXPECT_EQ(shown, 51);
}

TEST_F(Title, ScoreTableLegendAndNotice) {
  // The three numbers differ so that each text search finds exactly one match; the negative score
  // also checks the sign.
  game.Game().GrandBest = 123456;
  game.Game().TodayBest = 3000;
  game.Game().Score = -5;
  Run();
  struct Line {
    const char* Label;
    std::string Number;
    int Y;
  };
  for (const Line& line :
       {Line{"Grand Hi-Score", "123456", 150}, Line{"Today's Hi-Score", "3000", 180}, Line{"Score", "-5", 210}}) {
    const auto label = drawing.TextsOf(line.Label);
    const auto number = drawing.TextsOf(line.Number);
    ASSERT_EQ(label.size(), 1U) << line.Label;
    ASSERT_EQ(number.size(), 1U) << line.Number;
    EXPECT_EQ(label[0].X, 140);
    EXPECT_EQ(label[0].Y, line.Y);
    EXPECT_EQ(number[0].Y, line.Y);
    // Numbers are aligned on their right edge at 490, so the start depends on the width of the
    // digits.
    EXPECT_EQ(number[0].X + TextWidth(24, line.Number), 490) << line.Number;
    for (const auto& t : {label[0], number[0]}) {
      EXPECT_EQ(t.Size, 24);
      EXPECT_EQ(t.Color, 0xFFFFFFU);
    }
  }
  struct Legend {
    const char* Text;
    int X, Y;
  };
  for (const Legend& l :
       {Legend{"[Esc]", 160, 260}, Legend{":EXIT", 320, 260}, Legend{"[Enter]", 160, 310},
        Legend{":Easy Mode", 320, 310}, Legend{"[Space]", 160, 350}, Legend{":Normal Mode", 320, 350}}) {
    const auto t = drawing.TextsOf(l.Text);
    ASSERT_EQ(t.size(), 1U) << l.Text;
    EXPECT_EQ(t[0].X, l.X) << l.Text;
    EXPECT_EQ(t[0].Y, l.Y) << l.Text;
    EXPECT_EQ(t[0].Size, 24) << l.Text;
  }
  EXPECT_EQ(drawing.TextsOf("[Esc]")[0].Color, 0x00FFFFU);
  EXPECT_EQ(drawing.TextsOf(":EXIT")[0].Color, 0x00FFFFU);

  // The notice is the last text drawn, which lets the test find it without knowing its full
  // wording.
  const auto& notice = drawing.Texts.back();
  EXPECT_NE(notice.Text.find("Tolbrek-Soft"), std::string::npos);
  EXPECT_NE(notice.Text.find("Copyright"), std::string::npos);
  EXPECT_EQ(notice.X, 5);
  EXPECT_EQ(notice.Y, 442);
  EXPECT_EQ(notice.Size, 26);
  EXPECT_EQ(notice.Color, 0x0000FFU);
  EXPECT_LE(notice.X + TextWidth(26, notice.Text), 640) << "one line inside the screen";
}

TEST_F(Title, MonkWalksOverTheTextsAndSwingsBetweenPhases0And19) {
  struct Case {
    std::int32_t Ticks;
    int X;
  };
  // The walk repeats every 700 ticks, starting 60 pixels left of the screen: 1000 mod 700 is 300,
  // giving X = 240. At -100 the remainder is negative and X is -160.
  for (const Case c : {Case{0, -60}, Case{699, 639}, Case{700, -60}, Case{1000, 240}, Case{-100, -160}}) {
    // Set for each case because the section moves the phase every frame. The phases 12, 13 and 14
    // all give pattern 3, so the direction of the swing does not matter.
    game.Game().BobPhase = 13;
    RunWith(c.Ticks);
    ASSERT_EQ(drawing.Sprites.size(), 1U);
    EXPECT_EQ(drawing.Sprites[0].Item, 0);
    EXPECT_EQ(drawing.Sprites[0].Pattern, 3);
    EXPECT_EQ(drawing.Sprites[0].X, c.X) << "Ticks " << c.Ticks;
    EXPECT_EQ(drawing.Sprites[0].Y, 380);
  }

  // From the start values (0, falling) the phase dips to -1 once, then
  // swings 0..19 with a period of 38 frames.
  game.Game().BobPhase = 0;
  game.Game().BobRising = false;
  std::vector<int> phases;
  std::vector<int> patterns;
  for (int frame = 0; frame < 80; ++frame) {
    // Ticks stays the same in every frame, so the phase changes by frames alone.
    RunWith(10);
    patterns.push_back(drawing.Sprites.at(0).Pattern);
    phases.push_back(game.Game().BobPhase);
  }
  EXPECT_EQ(phases[0], -1);
  EXPECT_EQ(patterns[1], 0) << "-1 div 4 truncates to 0";
  EXPECT_EQ(phases[20], 19);
  EXPECT_EQ(phases[39], 0);
  EXPECT_EQ(phases[58], 19);
  // Starts at 1 to pass over the single dip to -1. The top phase, 19, gives pattern 4.
  for (std::size_t f = 1; f < phases.size(); ++f) {
    EXPECT_GE(phases[f], 0);
    EXPECT_LE(phases[f], 19);
    EXPECT_LE(patterns[f], 4);
    // From 40 on, the frame 38 earlier is at least frame 2, well past the dip.
    if (f >= 40) {
      EXPECT_EQ(phases[f], phases[f - 38]);
    }
  }
}

TEST_F(Title, MusicRestartsOnlyInTheFrameWithTicksZero) {
  RunWith(-1);
  RunWith(1);
  EXPECT_TRUE(game.Platform.Music.Calls.empty());
  RunWith(0);
  EXPECT_EQ(game.Platform.Music.Calls, (std::vector<std::string>{"previous", "play"}));
}

TEST_F(Title, TimesOutInThe2401stFrame) {
  for (int frame = 1; frame <= 2400; ++frame) {
    Run();
    ASSERT_EQ(game.Game().GameState, core::gsTitle) << "frame " << frame;
  }
  // The 2400th frame leaves Ticks at 2400, which still belongs to the title; this one takes it to
  // 2401 and ends the screen.
  Run();
  EXPECT_EQ(game.Game().Ticks, 2401);
  EXPECT_EQ(game.Game().GameState, core::gsReset);
  // The driver runs the reset and the splash in the next frame call.
  game.Frame();
  EXPECT_EQ(game.Game().GameState, core::gsSplash);
  EXPECT_EQ(game.Game().Ticks, 254);
}

// Buttons held going into the frame with the given Ticks.
struct ModeCase {
  std::int32_t Ticks;
  bool Button1, Button2;
  std::uint8_t State;
  // The mode after the frame; 0 means that no game was started, as the test sets it to 0
  // beforehand.
  std::int32_t Mode;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << "Ticks " << c.Ticks << (c.Button1 ? " button1" : "") << (c.Button2 ? " button2" : "");
}

class TitleMode : public Title, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(TitleMode, ChoosesByButtonInOrder) {
  const ModeCase c = GetParam();
  game.Game().Mode = 0;
  game.Hold(isButton1, c.Button1);
  game.Hold(isButton2, c.Button2);
  RunWith(c.Ticks);
  EXPECT_EQ(game.Game().GameState, c.State);
  EXPECT_EQ(game.Game().Mode, c.Mode);
}

// The buttons are judged by Ticks after the frame has advanced it, and count from 2 on. At 2400
// the time-out and a press fall in the same frame, and the press wins.
INSTANTIATE_TEST_SUITE_P(
    Choices, TitleMode,
    ::testing::Values(ModeCase{0, true, false, core::gsTitle, 0},     // the first frame: Ticks only reaches 1
                      ModeCase{1, true, false, core::gsNewRound, 1},  // the second frame
                      ModeCase{1, false, true, core::gsNewRound, 2},
                      ModeCase{1, true, true, core::gsNewRound, 2},  // easy mode is tested last
                      ModeCase{1, false, false, core::gsTitle, 0},
                      ModeCase{2400, true, false, core::gsNewRound, 1},  // the time-out frame still starts
                      ModeCase{2400, false, false, core::gsReset, 0}, ModeCase{-100, true, false, core::gsTitle, 0}));

TEST_F(Title, APressInTheFirstFrameAloneIsIgnored) {
  game.Hold(isButton1);
  // This frame takes Ticks from 0 to 1, too early for a press. The next reaches 2 with the button
  // already up, so the ignored press must not be remembered.
  Run();
  game.Hold(isButton1, false);
  Run();
  EXPECT_EQ(game.Game().GameState, core::gsTitle);
  // Pressed again, it counts.
  game.Hold(isButton1);
  Run();
  EXPECT_EQ(game.Game().GameState, core::gsNewRound);
}

}  // namespace
}  // namespace kirruvat
