// The SDL input device under the dummy video driver, with virtual
// joysticks: axes and the dead zone, buttons, the hat, a pad known as a
// game controller, plugging in after start and unplugging; and the key
// positions that make the game's virtual-key codes.
#include "platform/sdl/sdl_input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/dxinput.h"

namespace kirruvat {
namespace {

using namespace shell;
using namespace core;
using platform::sdl::SdlInput;

// Turns a list of state numbers into the bit set that HeldBy gives, so a table can say what should
// be held in one expression. Order does not matter, and an empty list gives the set with nothing
// held.
TDXInputStates States(std::initializer_list<int> states) {
  TDXInputStates s;
  for (const int n : states) s.set(static_cast<std::size_t>(n));
  return s;
}

class SdlInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The last argument, 0, keeps a driver already chosen in the environment. This must come
    // before SDL_Init, which picks the video driver.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    // The dummy driver's windows never have the focus; joystick events
    // would be dropped without this (the game itself never sets it).
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }

  // SDL stays up for the whole suite, so a device left by one test would be seen by the next.
  // Index 0 is the one to detach because the remaining devices move down after a removal.
  void TearDown() override {
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
  }

  // One reading as the tests see it. Values set on a virtual joystick reach its readable state at
  // the next update, so SDL is pumped and updated before Read. The reading also stays in raw, so a
  // check of raw.JoystickPresent speaks of the latest call to Held.
  TDXInputStates Held(SdlInput& input) {
    SDL_PumpEvents();
    SDL_JoystickUpdate();
    input.Read(raw);
    return TDXInput::HeldBy(raw);
  }

  platform::RawInput raw;
};

TEST_F(SdlInputTest, RawJoystickAxesButtonsAndHatPluggedInAfterStart) {
  SdlInput input;
  // With the focus required, a window that lacks it would leave every reading empty, as
  // NothingIsHeldWithoutTheFocus shows.
  input.RequireFocus = false;
  EXPECT_TRUE(Held(input).none());
  EXPECT_FALSE(raw.JoystickPresent);

  // Two axes, twelve buttons and one hat. The result is a device index, negative on failure, and
  // not the instance id that the lookup below needs.
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 12, 1);
  ASSERT_GE(index, 0) << SDL_GetError();
  input.DevicesChanged();
  // SDL finds a joystick by instance id only once it is open, so a non-null result also shows that
  // DevicesChanged opened the new device.
  SDL_Joystick* stick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  ASSERT_NE(stick, nullptr);

  struct Case {
    const char* Name;
    Sint16 X, Y;
    // Counted from 1 like the isButton states, while SDL counts from 0: 9 here presses SDL button
    // 8.
    int Button;  // 0: none
    Uint8 Hat;
    TDXInputStates Want;
  };
  // An axis reaches from -32768 to 32767, and negative Y is up. 15000, about 46 % of the way, must
  // hold nothing, while 30000, about 92 %, must hold a direction. A diagonal hat gives two states
  // at once.
  const Case cases[] = {
      {"centred", 0, 0, 0, SDL_HAT_CENTERED, States({})},
      {"inside the dead zone", 15000, -15000, 0, SDL_HAT_CENTERED, States({})},
      {"right and up", 30000, -30000, 0, SDL_HAT_CENTERED, States({isRight, isUp})},
      {"left and down", -32768, 32767, 0, SDL_HAT_CENTERED, States({isLeft, isDown})},
      {"button 1", 0, 0, 1, SDL_HAT_CENTERED, States({isButton1})},
      {"button 2", 0, 0, 2, SDL_HAT_CENTERED, States({isButton2})},
      {"button 9", 0, 0, 9, SDL_HAT_CENTERED, States({isButton9})},
      {"hat left-down", 0, 0, 0, SDL_HAT_LEFTDOWN, States({isLeft, isDown})},
      {"hat up", 0, 0, 0, SDL_HAT_UP, States({isUp})},
  };
  for (const Case& c : cases) {
    // Both axes, all twelve buttons and the hat are written for every case, so nothing stays
    // pressed from the case before.
    SDL_JoystickSetVirtualAxis(stick, 0, c.X);
    SDL_JoystickSetVirtualAxis(stick, 1, c.Y);
    for (int b = 0; b < 12; ++b) SDL_JoystickSetVirtualButton(stick, b, b + 1 == c.Button ? 1 : 0);
    SDL_JoystickSetVirtualHat(stick, 0, c.Hat);
    EXPECT_EQ(Held(input), c.Want) << c.Name;
    EXPECT_TRUE(raw.JoystickPresent);
  }

  // Unplugged: nothing held, no restart needed for the next one.
  SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_CENTERED);
  // A button is held down first, so that the unplugging has a state to clear.
  SDL_JoystickSetVirtualButton(stick, 0, 1);
  ASSERT_EQ(Held(input), States({isButton1}));
  // DevicesChanged is not called yet: Read has to notice by itself that the joystick has gone. The
  // later call must then also cope with finding none.
  SDL_JoystickDetachVirtual(index);
  EXPECT_TRUE(Held(input).none());
  EXPECT_FALSE(raw.JoystickPresent);
  input.DevicesChanged();
  EXPECT_TRUE(Held(input).none());

  // The second stick has four buttons and no hat, so the same SdlInput must also manage with fewer
  // controls than the first one had.
  const int again = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0);
  ASSERT_GE(again, 0);
  input.DevicesChanged();
  SDL_Joystick* second = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(again));
  SDL_JoystickSetVirtualAxis(second, 0, -32768);
  EXPECT_EQ(Held(input), States({isLeft}));
}

TEST_F(SdlInputTest, GameControllerDpadStickAndFaceButtons) {
  // With this many axes and buttons, the SDL_CONTROLLER_ constants can serve directly as indices
  // on the virtual pad.
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  // The expected states below rest on SDL's controller mapping. Without one the pad is just a raw
  // joystick, and the table would not apply.
  if (SDL_IsGameController(index) != SDL_TRUE) GTEST_SKIP() << "SDL gives this virtual pad no mapping";
  // The pad is attached before the input is made and DevicesChanged is not called, so this also
  // covers a device present at start.
  SdlInput input;
  input.RequireFocus = false;
  SDL_Joystick* pad = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  ASSERT_NE(pad, nullptr);
  struct Case {
    const char* Name;
    // 0 cannot mean none here, since SDL_CONTROLLER_BUTTON_A is 0.
    int Button;  // an SDL controller button, -1 for none
    Sint16 LeftX;
    TDXInputStates Want;
  };
  const Case cases[] = {
      {"nothing", -1, 0, States({})},
      {"south face button", SDL_CONTROLLER_BUTTON_A, 0, States({isButton1})},
      {"east face button", SDL_CONTROLLER_BUTTON_B, 0, States({isButton2})},
      {"west face button", SDL_CONTROLLER_BUTTON_X, 0, States({})},
      {"D-pad up", SDL_CONTROLLER_BUTTON_DPAD_UP, 0, States({isUp})},
      {"D-pad right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0, States({isRight})},
      {"left stick left", -1, -32768, States({isLeft})},
      {"left stick in the dead zone", -1, -12000, States({})},
  };
  for (const Case& c : cases) {
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) SDL_JoystickSetVirtualButton(pad, b, b == c.Button ? 1 : 0);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, c.LeftX);
    EXPECT_EQ(Held(input), c.Want) << c.Name;
  }
}

TEST_F(SdlInputTest, NothingIsHeldWithoutTheFocus) {
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0);
  ASSERT_GE(index, 0);
  // The button is down for both readings, so the focus rule alone accounts for the different
  // results. Without the focus the joystick is even reported as absent.
  SdlInput input;  // requires the focus, as the game does
  SDL_Window* window = SDL_CreateWindow("t", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr);
  input.Window = window;
  SDL_Joystick* stick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  SDL_JoystickSetVirtualButton(stick, 0, 1);
  EXPECT_TRUE(Held(input).none());
  EXPECT_FALSE(raw.JoystickPresent);
  input.RequireFocus = false;
  EXPECT_EQ(Held(input), States({isButton1}));
  // The input must not keep a pointer to a window that is about to be destroyed.
  input.Window = nullptr;
  SDL_DestroyWindow(window);
}

TEST(SdlKeys, KeysCountByPosition) {
  // Each direction has a letter, an arrow and a keypad key, with three different codes. The two
  // Enter keys share 0x0D. Scancodes name positions, so the player's keyboard layout does not
  // change the result.
  const std::pair<SDL_Scancode, int> table[] = {
      {SDL_SCANCODE_K, 0x4B},      {SDL_SCANCODE_UP, 0x26},       {SDL_SCANCODE_KP_8, 0x68},
      {SDL_SCANCODE_J, 0x4A},      {SDL_SCANCODE_DOWN, 0x28},     {SDL_SCANCODE_KP_2, 0x62},
      {SDL_SCANCODE_H, 0x48},      {SDL_SCANCODE_LEFT, 0x25},     {SDL_SCANCODE_KP_4, 0x64},
      {SDL_SCANCODE_L, 0x4C},      {SDL_SCANCODE_RIGHT, 0x27},    {SDL_SCANCODE_KP_6, 0x66},
      {SDL_SCANCODE_Z, 0x5A},      {SDL_SCANCODE_SPACE, 0x20},    {SDL_SCANCODE_X, 0x58},
      {SDL_SCANCODE_RETURN, 0x0D}, {SDL_SCANCODE_KP_ENTER, 0x0D}, {SDL_SCANCODE_F2, 0x71},
      {SDL_SCANCODE_F1, 0x70},     {SDL_SCANCODE_ESCAPE, 0x1B},
  };
  for (const auto& [scancode, vk] : table) EXPECT_EQ(platform::sdl::VirtualKeyOf(scancode), vk) << scancode;
}

}  // namespace
}  // namespace kirruvat
