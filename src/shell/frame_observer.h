// A watcher of the frame driver, the input polls and the key commands,
// for the replay recorder. It only looks: the game runs the same with or
// without one, and with none (the default) nothing is called.
#pragma once

#include <cstdint>

#include "shell/dxinput.h"

namespace kirruvat::shell {

class TForm1;

class FrameObserver {
 public:
  virtual ~FrameObserver() = default;
  // A frame call that passed the can-draw test, before anything of it ran.
  virtual void FrameCalled(const TForm1& form, std::int32_t LagCount) = 0;
  // A frame call that returned at once: the display could not draw.
  virtual void FrameSkipped(const TForm1& form) = 0;
  // Inside a frame call, just before the gsNewRound section deals a round.
  virtual void RoundSetUp(const TForm1& form) = 0;
  // A poll of the input states: what the keyboard and joystick held.
  virtual void Polled(const core::TDXInputStates& held) = 0;
  // The end of a frame call whose sections all ran.
  virtual void FrameDone(const TForm1& form) = 0;
  // A key-down after FormKeyDown has acted on it (also when it failed).
  virtual void KeyHandled(const TForm1& form, std::uint16_t Key, unsigned Shift) = 0;
};

}  // namespace kirruvat::shell
