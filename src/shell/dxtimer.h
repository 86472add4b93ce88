// DXTimer1: the frame timer. While on and the application is active, the
// message loop calls the frame step whenever it is idle; LagCount is the
// whole number of milliseconds since the previous call, at least 1.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace kirruvat::shell {

class TDXTimer {
 public:
  explicit TDXTimer(platform::Clock& clock) : Time(clock) {}

  [[nodiscard]] bool Enabled() const { return IsEnabled; }
  void SetEnabled(bool enabled);
  // The application became active again: the next call counts from now.
  void Restart();
  // Called at the start of each frame call: LagCount for this call.
  std::int32_t NextLagCount();

 private:
  platform::Clock& Time;
  bool IsEnabled = false;
  std::uint64_t LastMicros = 0;
};

}  // namespace kirruvat::shell
