/*
 * Reads SDL's performance counter as microseconds and sleeps through SDL_Delay.
 */
#include "platform/sdl/sdl_clock.h"

#include <SDL.h>

namespace kirruvat::platform::sdl {

std::uint64_t SdlClock::NowMicros() {
  static const Uint64 frequency = SDL_GetPerformanceFrequency();
  const Uint64 counter = SDL_GetPerformanceCounter();
  // Seconds and remainder scale separately: at 1 GHz, counter * 1000000 would overflow after about
  // five hours.
  return (counter / frequency) * 1000000U + (counter % frequency) * 1000000U / frequency;
}

void SdlClock::SleepMillis(int ms) { SDL_Delay(static_cast<Uint32>(ms)); }

}  // namespace kirruvat::platform::sdl
