#include "shell/dxtimer.h"

#include <algorithm>

namespace kirruvat::shell {

void TDXTimer::SetEnabled(bool enabled) {
  if (enabled && !IsEnabled) LastMicros = Time.NowMicros();
  IsEnabled = enabled;
}

void TDXTimer::Restart() { LastMicros = Time.NowMicros(); }

std::int32_t TDXTimer::NextLagCount() {
  const std::uint64_t now = Time.NowMicros();
  // Whole milliseconds of the clock, as a millisecond clock would tell them.
  const std::int64_t lag = static_cast<std::int64_t>(now / 1000) - static_cast<std::int64_t>(LastMicros / 1000);
  LastMicros = now;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(lag, 1, INT32_MAX));
}

}  // namespace kirruvat::shell
