// Keyboard and joystick through SDL: keys by position (scancode), the
// first joystick or game controller, nothing held while not in front.
#pragma once

#include <SDL_scancode.h>

#include "platform/input_device.h"

struct SDL_Window;
typedef struct _SDL_Joystick SDL_Joystick;
typedef struct _SDL_GameController SDL_GameController;

namespace kirruvat::platform::sdl {

// The Windows virtual-key code of the key at a position; 0 for none.
int VirtualKeyOf(SDL_Scancode scancode);

class SdlInput final : public InputDevice {
 public:
  SdlInput();
  ~SdlInput() override;
  SdlInput(const SdlInput&) = delete;
  SdlInput& operator=(const SdlInput&) = delete;

  void Read(RawInput& raw) override;
  // A joystick was plugged in or out (from the event loop).
  void DevicesChanged();

  SDL_Window* Window = nullptr;
  // Tests drive a virtual joystick under a driver whose windows never get
  // the focus; the game itself always requires it.
  bool RequireFocus = true;

 private:
  void OpenFirstDevice();
  void CloseDevice();

  SDL_Joystick* Joystick = nullptr;
  SDL_GameController* Controller = nullptr;
};

}  // namespace kirruvat::platform::sdl
