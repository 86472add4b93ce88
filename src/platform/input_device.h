// What the keyboard and the joystick hold at the moment of a poll. The
// mapping of keys and axes to the game's input states is the game's own;
// the device only reports positions.
#pragma once

#include <bitset>
#include <cstdint>

namespace kirruvat::platform {

struct RawInput {
  // Keys held, by Windows virtual-key code of the key's position (keypad
  // digits as VK_NUMPAD0..9 whatever NumLock says, both Enter keys 0x0D).
  std::bitset<256> Keys;
  // The first joystick: axes in -32768..32767, buttons 1..32 in bits 0..31.
  bool JoystickPresent = false;
  int AxisX = 0;
  int AxisY = 0;
  std::uint32_t Buttons = 0;
  // A hat or D-pad: also steers.
  bool HatUp = false, HatDown = false, HatLeft = false, HatRight = false;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  // Fills `raw` with what is held now. Nothing is held while the game's
  // window is not in front.
  virtual void Read(RawInput& raw) = 0;
};

}  // namespace kirruvat::platform
