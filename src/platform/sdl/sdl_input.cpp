/*
 * Turns SDL's keyboard state and at most one joystick into a fresh snapshot on each Read. Keys
 * pass through VirtualKeyOf, which SdlEvents also uses, so polled keys and key-down events agree
 * on their codes. The device is chosen at construction and again whenever SdlEvents reports a
 * joystick added or removed. SDL updates the keyboard state as events are pumped, so Read depends
 * on the event loop running.
 */
#include "platform/sdl/sdl_input.h"

#include <SDL.h>

namespace kirruvat::platform::sdl {

// Letters, digits and function keys are offsets within runs that both numberings keep in order:
// SDL_SCANCODE_C is A + 2, giving 0x41 + 2 = 0x43.
int VirtualKeyOf(SDL_Scancode s) {
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return 0x41 + (s - SDL_SCANCODE_A);
  // SDL puts 0 after 9, while the virtual-key codes put it before 1, so 0 needs its own case
  // below, as does keypad 0.
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return 0x31 + (s - SDL_SCANCODE_1);
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return 0x70 + (s - SDL_SCANCODE_F1);
  // Keypad digits by position, whatever NumLock says.
  if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) return 0x61 + (s - SDL_SCANCODE_KP_1);
  switch (s) {
    case SDL_SCANCODE_0: return 0x30;
    case SDL_SCANCODE_KP_0: return 0x60;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 0x0D;  // both Enter keys are Enter
    case SDL_SCANCODE_ESCAPE: return 0x1B;
    case SDL_SCANCODE_SPACE: return 0x20;
    case SDL_SCANCODE_TAB: return 0x09;
    case SDL_SCANCODE_BACKSPACE: return 0x08;
    case SDL_SCANCODE_LEFT: return 0x25;
    case SDL_SCANCODE_UP: return 0x26;
    case SDL_SCANCODE_RIGHT: return 0x27;
    case SDL_SCANCODE_DOWN: return 0x28;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return 0x10;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return 0x11;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return 0x12;
    case SDL_SCANCODE_INSERT: return 0x2D;
    case SDL_SCANCODE_DELETE: return 0x2E;
    case SDL_SCANCODE_HOME: return 0x24;
    case SDL_SCANCODE_END: return 0x23;
    case SDL_SCANCODE_PAGEUP: return 0x21;
    case SDL_SCANCODE_PAGEDOWN: return 0x22;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x6A;
    case SDL_SCANCODE_KP_PLUS: return 0x6B;
    case SDL_SCANCODE_KP_MINUS: return 0x6D;
    case SDL_SCANCODE_KP_PERIOD: return 0x6E;
    case SDL_SCANCODE_KP_DIVIDE: return 0x6F;
    default: return 0;
  }
}

SdlInput::SdlInput() { OpenFirstDevice(); }

SdlInput::~SdlInput() { CloseDevice(); }

// A controller's Joystick is borrowed from it and goes with it; only a joystick opened by itself
// is closed directly. Clearing both pointers makes a second call harmless.
void SdlInput::CloseDevice() {
  if (Controller != nullptr)
    SDL_GameControllerClose(Controller);
  else if (Joystick != nullptr)
    SDL_JoystickClose(Joystick);
  Controller = nullptr;
  Joystick = nullptr;
}

// Closes the old device first, so with no joystick left both pointers stay null and Read reports
// the keyboard alone.
void SdlInput::OpenFirstDevice() {
  CloseDevice();
  if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0 || SDL_NumJoysticks() < 1) return;
  // Pads SDL knows as game controllers get their D-pad, left stick and
  // south and east buttons mapped like a joystick's; others are read raw.
  if (SDL_IsGameController(0) == SDL_TRUE) {
    Controller = SDL_GameControllerOpen(0);
    if (Controller != nullptr) Joystick = SDL_GameControllerGetJoystick(Controller);
  }
  // Also reached when opening as a controller failed: the pad is then read raw.
  if (Joystick == nullptr) Joystick = SDL_JoystickOpen(0);
}

void SdlInput::DevicesChanged() { OpenFirstDevice(); }

void SdlInput::Read(RawInput& raw) {
  // Cleared before the focus test, so losing the focus releases everything; a null Window counts
  // as unfocused.
  raw = RawInput{};
  if (RequireFocus && (Window == nullptr || (SDL_GetWindowFlags(Window) & SDL_WINDOW_INPUT_FOCUS) == 0)) return;
  int count = 0;
  const Uint8* keys = SDL_GetKeyboardState(&count);
  for (int s = 0; s < count; ++s) {
    if (keys[s] == 0) continue;
    const int vk = VirtualKeyOf(static_cast<SDL_Scancode>(s));
    // Bits are only ever set here, so with both Shift keys down, letting one go keeps 0x10 held.
    if (vk != 0) raw.Keys.set(static_cast<std::size_t>(vk));
  }
  // A pad can be gone before its removal event is handled.
  if (Joystick == nullptr || SDL_JoystickGetAttached(Joystick) == SDL_FALSE) return;
  raw.JoystickPresent = true;
  if (Controller != nullptr) {
    raw.AxisX = SDL_GameControllerGetAxis(Controller, SDL_CONTROLLER_AXIS_LEFTX);
    raw.AxisY = SDL_GameControllerGetAxis(Controller, SDL_CONTROLLER_AXIS_LEFTY);
    raw.HatUp = SDL_GameControllerGetButton(Controller, SDL_CONTROLLER_BUTTON_DPAD_UP) != 0;
    raw.HatDown = SDL_GameControllerGetButton(Controller, SDL_CONTROLLER_BUTTON_DPAD_DOWN) != 0;
    raw.HatLeft = SDL_GameControllerGetButton(Controller, SDL_CONTROLLER_BUTTON_DPAD_LEFT) != 0;
    raw.HatRight = SDL_GameControllerGetButton(Controller, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) != 0;
    if (SDL_GameControllerGetButton(Controller, SDL_CONTROLLER_BUTTON_A) != 0) raw.Buttons |= 1U;
    if (SDL_GameControllerGetButton(Controller, SDL_CONTROLLER_BUTTON_B) != 0) raw.Buttons |= 2U;
    return;
  }
  if (SDL_JoystickNumAxes(Joystick) >= 2) {
    raw.AxisX = SDL_JoystickGetAxis(Joystick, 0);
    raw.AxisY = SDL_JoystickGetAxis(Joystick, 1);
  }
  const int buttons = SDL_JoystickNumButtons(Joystick);
  // Shifting 1U by 32 or more is undefined, so further buttons are ignored.
  for (int b = 0; b < buttons && b < 32; ++b) {
    if (SDL_JoystickGetButton(Joystick, b) != 0) raw.Buttons |= 1U << b;
  }
  if (SDL_JoystickNumHats(Joystick) >= 1) {
    const Uint8 hat = SDL_JoystickGetHat(Joystick, 0);
    // A diagonal sets two bits: up and right together give HatUp and HatRight.
    raw.HatUp = (hat & SDL_HAT_UP) != 0;
    raw.HatDown = (hat & SDL_HAT_DOWN) != 0;
    raw.HatLeft = (hat & SDL_HAT_LEFT) != 0;
    raw.HatRight = (hat & SDL_HAT_RIGHT) != 0;
  }
}

}  // namespace kirruvat::platform::sdl
