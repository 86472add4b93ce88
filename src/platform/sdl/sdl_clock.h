// Real time from SDL's high-resolution counter.
#pragma once

#include "platform/clock.h"

namespace kirruvat::platform::sdl {

class SdlClock final : public Clock {
 public:
  std::uint64_t NowMicros() override;
  void SleepMillis(int ms) override;
};

}  // namespace kirruvat::platform::sdl
