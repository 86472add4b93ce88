// Input states: the poll rule, the key table, the joystick mapping; and
// the four keyboard commands of the main form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/headless/headless_platform.h"
#include "shell/dxinput.h"
#include "support/headless_game.h"

namespace kirruvat {
namespace {

using namespace shell;
using namespace core;
using platform::RawInput;

// Checks how held keys and joystick readings become input states, and how the main form reacts to
// its command keys. Keys and States build the two kinds of set the tests compare. TDXInput::HeldBy
// maps a single raw reading with no memory, while Update polls a device and changes States by
// comparing with what earlier polls saw. The command tests queue key presses in a headless game
// and hand them straight to HandleEvent, then compare the game state, the display mode and whether
// the program ends.
RawInput Keys(std::initializer_list<int> vks) {
  RawInput raw;
  for (const int vk : vks) raw.Keys.set(static_cast<std::size_t>(vk));
  return raw;
}

TDXInputStates States(std::initializer_list<int> states) {
  TDXInputStates s;
  for (const int n : states) s.set(static_cast<std::size_t>(n));
  return s;
}

TEST(PollRule, StatesFollowPressesAndReleasesSeenByPolls) {
  struct Poll {
    RawInput Held;
    bool RemoveButton1First;  // a section takes the state out by hand
    TDXInputStates After;
  };
  const RawInput none;
  const RawInput space = Keys({0x20});
  const RawInput spaceUp = Keys({0x20, 0x26});
  // The rows form one sequence on the same TDXInput, so each expected set depends on the rows
  // before it and their order cannot change. A key adds its state only when it was up at the
  // previous poll: after the removal by hand, button 1 stays out until one poll has seen 0x20
  // released and a later one sees it down again.
  const std::vector<Poll> polls = {
      {none, false, States({})},
      {space, false, States({isButton1})},          // press
      {space, false, States({isButton1})},          // held across polls
      {spaceUp, false, States({isButton1, isUp})},  // a second press while held
      {spaceUp, true, States({isUp})},              // removed by hand: stays out while held
      {spaceUp, false, States({isUp})},
      {Keys({0x26}), false, States({isUp})},        // its release is seen
      {spaceUp, false, States({isButton1, isUp})},  // pressed anew: back in
      {none, false, States({})},                    // the window not in front: nothing held
      {none, false, States({})},
  };
  platform::headless::ScriptedInput device;
  TDXInput input(device);
  for (std::size_t i = 0; i < polls.size(); ++i) {
    // The state goes before the poll, so that Update has the chance to put it back wrongly while
    // the key is still held.
    if (polls[i].RemoveButton1First) input.States.reset(isButton1);
    device.Held = polls[i].Held;
    input.Update();
    EXPECT_EQ(input.States, polls[i].After) << "poll " << i;
  }
}

// Changing what the device holds has no effect by itself; only Update carries it into States, both
// for a press and for a release.
TEST(PollRule, StatesDoNotChangeBetweenPolls) {
  platform::headless::ScriptedInput device;
  TDXInput input(device);
  device.Held = Keys({0x25});
  EXPECT_TRUE(input.States.none());  // a press with no poll: nothing
  input.Update();
  device.Held = RawInput{};
  EXPECT_TRUE(input.States.test(isLeft));  // a release with no poll: still in
}

TEST(KeyTable, EveryBoundKeyHoldsItsState) {
  const std::pair<int, int> table[] = {
      {0x4B, isUp},      {0x26, isUp},      {0x68, isUp},      {0x4A, isDown},    {0x28, isDown},    {0x62, isDown},
      {0x48, isLeft},    {0x25, isLeft},    {0x64, isLeft},    {0x4C, isRight},   {0x27, isRight},   {0x66, isRight},
      {0x5A, isButton1}, {0x20, isButton1}, {0x58, isButton2}, {0x0D, isButton2}, {0x71, isButton9},
  };
  // Each key is tried alone and must give exactly its one state, so an extra binding fails just
  // like a missing one.
  for (const auto& [vk, state] : table) {
    EXPECT_EQ(TDXInput::HeldBy(Keys({vk})), States({state})) << std::hex << vk;
  }
  // Unbound keys, among them the commands' own keys and F1.
  for (const int vk : {0x70, 0x1B, 0x12, 0x41, 0x65, 0x10}) {
    EXPECT_TRUE(TDXInput::HeldBy(Keys({vk})).none()) << std::hex << vk;
  }
  // Keys held together add up, and opposite directions do not cancel each other.
  EXPECT_EQ(TDXInput::HeldBy(Keys({0x4B, 0x28, 0x58})), States({isUp, isDown, isButton2}));
}

TEST(JoystickMapping, AxesWithTheDeadZoneButtonsAndHat) {
  struct Case {
    const char* Name;
    int X, Y;
    std::uint32_t Buttons;
    bool HatUp, HatDown, HatLeft, HatRight;
    TDXInputStates Held;
  };
  // The dead zone ends at 16384 on both sides: 16383 holds nothing, 16384 does. Negative X is left
  // and positive Y is down. Buttons map by bit number plus 4, so bit 8 gives state 12 and bit 31
  // gives state 35. Two hat directions at once hold both states.
  const Case cases[] = {
      {"centred", 0, 0, 0, false, false, false, false, States({})},
      {"inside the dead zone", 16000, -16000, 0, false, false, false, false, States({})},
      {"just inside, below", -16383, 16383, 0, false, false, false, false, States({})},
      {"half-way out", -16384, 16384, 0, false, false, false, false, States({isLeft, isDown})},
      {"full right and up", 32767, -32768, 0, false, false, false, false, States({isRight, isUp})},
      {"full left and down", -32768, 32767, 0, false, false, false, false, States({isLeft, isDown})},
      {"buttons 1 and 2", 0, 0, 0b11, false, false, false, false, States({isButton1, isButton2})},
      {"button 9 and 32", 0, 0, (1U << 8) | (1U << 31), false, false, false, false, States({12, 35})},
      {"hat up-left", 0, 0, 0, true, false, true, false, States({isUp, isLeft})},
      {"hat down-right", 0, 0, 0, false, true, false, true, States({isDown, isRight})},
  };
  for (const Case& c : cases) {
    RawInput raw;
    raw.JoystickPresent = true;
    raw.AxisX = c.X;
    raw.AxisY = c.Y;
    raw.Buttons = c.Buttons;
    raw.HatUp = c.HatUp;
    raw.HatDown = c.HatDown;
    raw.HatLeft = c.HatLeft;
    raw.HatRight = c.HatRight;
    EXPECT_EQ(TDXInput::HeldBy(raw), c.Held) << c.Name;
    // The readings stay as they were; only the presence flag changes, so this shows that the flag
    // alone silences them.
    raw.JoystickPresent = false;
    EXPECT_TRUE(TDXInput::HeldBy(raw).none()) << c.Name << ": a missing joystick holds nothing";
  }
}

// The form's commands, delivered as key-down events like the message loop
// delivers them, without running a frame step.
class CommandTest : public ::testing::Test {
 protected:
  // Empties the event queue through the form. No frame runs, so whatever changed was changed by
  // the commands and not by a step of the game.
  void Deliver() {
    platform::Event event;
    while (game.Platform.Events.Poll(event)) game.Application.HandleEvent(*game.Form, event);
  }

  testing::HeadlessGame game;
};

TEST_F(CommandTest, FourCommandsWithAndWithoutModifiers) {
  struct Case {
    const char* Name;
    std::uint16_t Key;
    bool Alt, Shift, Ctrl;
    bool LagToggled, Reset, Terminated, Switched;
  };
  // F1 and Esc act whatever modifiers are held, while Down and Up need Alt. Further modifiers do
  // not block a command: Alt+Ctrl+Up still switches, but Ctrl+Up does nothing.
  const Case cases[] = {
      {"F1", VK_F1, false, false, false, true, false, false, false},
      {"Alt+F1", VK_F1, true, false, false, true, false, false, false},
      {"Ctrl+Shift+F1", VK_F1, false, true, true, true, false, false, false},
      {"Alt+Down", VK_DOWN, true, false, false, false, true, false, false},
      {"Alt+Shift+Ctrl+Down", VK_DOWN, true, true, true, false, true, false, false},
      {"Down", VK_DOWN, false, false, false, false, false, false, false},
      {"Ctrl+Down", VK_DOWN, false, false, true, false, false, false, false},
      {"Shift+Down", VK_DOWN, false, true, false, false, false, false, false},
      {"Alt+Up", VK_UP, true, false, false, false, false, false, true},
      {"Alt+Ctrl+Up", VK_UP, true, false, true, false, false, false, true},
      {"Up", VK_UP, false, false, false, false, false, false, false},
      {"Ctrl+Up", VK_UP, false, false, true, false, false, false, false},
      {"Alt+Left", VK_LEFT, true, false, false, false, false, false, false},
      {"Esc", VK_ESCAPE, false, false, false, false, false, true, false},
      {"Alt+Esc", VK_ESCAPE, true, false, false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets its own game, because a toggled display, a reset or a termination would carry
    // over into the next row.
    testing::HeadlessGame fresh;
    GameVariables& g = fresh.Game();
    g.GameState = gsPlay;
    // The mode is noted before the key press, so the test holds whichever mode the game starts in.
    const bool fullScreen = fresh.Form->DXDraw1.FullScreen;
    fresh.Key(c.Key, c.Alt, c.Shift, c.Ctrl);
    platform::Event event;
    while (fresh.Platform.Events.Poll(event)) fresh.Application.HandleEvent(*fresh.Form, event);
    // Comparing directly with LagToggled relies on the lag display being off in a new game.
    EXPECT_EQ(g.ShowLag, c.LagToggled);
    EXPECT_EQ(g.GameState, c.Reset ? gsReset : gsPlay);
    EXPECT_EQ(fresh.Application.Terminated(), c.Terminated);
    EXPECT_EQ(fresh.Form->DXDraw1.FullScreen, c.Switched ? !fullScreen : fullScreen);
    // The form's setting and the platform's screen must agree; a switch that reached only one of
    // them fails here.
    EXPECT_EQ(fresh.Platform.Screen.FullScreen, c.Switched ? !fullScreen : fullScreen);
    EXPECT_TRUE(fresh.Form->DXDraw1.Running());
  }
}

TEST_F(CommandTest, EscAndAltUpClearTheKeyTheOthersLeaveIt) {
  struct Case {
    std::uint16_t Key;
    TShiftState Shift;
    std::uint16_t After;
  };
  const Case cases[] = {
      {VK_F1, 0, VK_F1}, {VK_DOWN, ssAlt, VK_DOWN}, {VK_ESCAPE, 0, 0}, {VK_UP, ssAlt, 0}, {VK_UP, ssCtrl, VK_UP},
  };
  for (const Case& c : cases) {
    std::uint16_t key = c.Key;
    // FormKeyDown takes the key by reference and sets it to 0 for some commands. Calling it
    // directly shows that change, which the event route hides. Up with Ctrl is no command, so its
    // key stays.
    game.Form->FormKeyDown(key, c.Shift);
    EXPECT_EQ(key, c.After) << c.Key;
  }
}

TEST_F(CommandTest, KeyRepeatsActEveryTime) {
  const std::string hisc = (game.Folder.Path() / "hisc.txt").string();
  game.Game().GrandBest = 4321;
  // An odd number of presses: off, on, off, on. Had the repeats cancelled out or only the first
  // two counted, the result would be off.
  for (int i = 0; i < 3; ++i) game.Key(VK_F1);
  Deliver();
  EXPECT_TRUE(game.Game().ShowLag);
  const bool fullScreen = game.Form->DXDraw1.FullScreen;
  // Start-up has already written this file, so it is deleted to make sure that the text read below
  // comes from the display switches.
  std::filesystem::remove(hisc);
  // Two switches must end in the starting mode; if the repeat were ignored, the display would stay
  // in the other one.
  for (int i = 0; i < 2; ++i) game.Key(VK_UP, true);
  Deliver();
  EXPECT_EQ(game.Form->DXDraw1.FullScreen, fullScreen) << "switched there and back";
  std::ifstream file(hisc);
  std::string text;
  std::getline(file, text);
  EXPECT_EQ(text, "4321") << "each switch writes the high-score file";
  EXPECT_TRUE(game.Form->DXTimer1.Enabled());
}

}  // namespace
}  // namespace kirruvat
