// The only place the game learns the time or gives it away: the frame
// timer reads it, the chain cue's pause sleeps on it.
#pragma once

#include <cstdint>

namespace kirruvat::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time in microseconds.
  [[nodiscard]] virtual std::uint64_t NowMicros() = 0;
  // Blocks the whole program for `ms` milliseconds.
  virtual void SleepMillis(int ms) = 0;
};

}  // namespace kirruvat::platform
