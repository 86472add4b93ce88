// DXInput1: the 36 input states and the poll rule. A state enters States
// when a poll sees it pressed and leaves when a poll sees it released;
// between polls, and for a state held across polls, States is left alone,
// so a section can take a state out by hand until it is pressed anew.
#pragma once

#include "core/input_states.h"
#include "core/ports.h"
#include "platform/input_device.h"

namespace kirruvat::shell {

class FrameObserver;

class TDXInput final : public core::InputPoll {
 public:
  explicit TDXInput(platform::InputDevice& device) : Device(device) {}

  core::TDXInputStates States;

  // Polls the keyboard and the joystick and applies the poll rule.
  void Update();
  // The sections' one poll: Update, then the states a section may take a
  // button out of by hand.
  core::TDXInputStates& Poll() override {
    Update();
    return States;
  }
  // The held set a raw device reading gives (key table, joystick mapping).
  [[nodiscard]] static core::TDXInputStates HeldBy(const platform::RawInput& raw);

  // The held set of the previous poll, which decides what the next poll
  // counts as a press; a replay starts from the one it recorded.
  [[nodiscard]] const core::TDXInputStates& LastHeld() const { return PreviousHeld; }
  void RestoreLastHeld(const core::TDXInputStates& held) { PreviousHeld = held; }

  // Told of every poll's held set; null in a game that is not recorded.
  FrameObserver* Observer = nullptr;

 private:
  platform::InputDevice& Device;
  platform::RawInput Raw;
  core::TDXInputStates PreviousHeld;
};

}  // namespace kirruvat::shell
