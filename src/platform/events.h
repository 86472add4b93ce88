// The message loop's source of window events.
#pragma once

#include <cstdint>

namespace kirruvat::platform {

struct Event {
  enum class Kind { None, KeyDown, Activated, Deactivated, Quit };
  Kind Type = Kind::None;
  // KeyDown: the virtual-key code (Windows numbering) and the modifiers.
  std::uint16_t Key = 0;
  bool Shift = false, Alt = false, Ctrl = false;
};

class EventSource {
 public:
  virtual ~EventSource() = default;
  // Takes the next waiting event; false when none is waiting.
  virtual bool Poll(Event& event) = 0;
  // Waits a while for events to come (used while no frames run): until
  // one is waiting, or for about a frame's time.
  virtual void Wait() = 0;
};

}  // namespace kirruvat::platform
