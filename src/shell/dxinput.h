// DXInput1: the 36 input states and the poll rule. A state enters States
// when a poll sees it pressed and leaves when a poll sees it released;
// between polls, and for a state held across polls, States is left alone,
// so a section can take a state out by hand until it is pressed anew.
#pragma once

#include <bitset>

#include "platform/input_device.h"

namespace kirruvat::shell {

class FrameObserver;

enum TDXInputState : int {
  isUp = 0,
  isDown = 1,
  isLeft = 2,
  isRight = 3,
  isButton1 = 4,
  isButton2 = 5,
  isButton9 = 12,
};

using TDXInputStates = std::bitset<36>;

class TDXInput {
 public:
  explicit TDXInput(platform::InputDevice& device) : Device(device) {}

  TDXInputStates States;

  // Polls the keyboard and the joystick and applies the poll rule.
  void Update();
  // The held set a raw device reading gives (key table, joystick mapping).
  [[nodiscard]] static TDXInputStates HeldBy(const platform::RawInput& raw);

  // The held set of the previous poll, which decides what the next poll
  // counts as a press; a replay starts from the one it recorded.
  [[nodiscard]] const TDXInputStates& LastHeld() const { return PreviousHeld; }
  void RestoreLastHeld(const TDXInputStates& held) { PreviousHeld = held; }

  // Told of every poll's held set; null in a game that is not recorded.
  FrameObserver* Observer = nullptr;

 private:
  platform::InputDevice& Device;
  platform::RawInput Raw;
  TDXInputStates PreviousHeld;
};

}  // namespace kirruvat::shell
