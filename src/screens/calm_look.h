// Calm mode: the colours the game changes in every frame (the game-over
// texts, the title's word and legend, the splash's grid, the time bar and
// the chain pop-up) are each shown for at least half a second. The game
// still makes every random draw and every calculation in the same order;
// only the value that reaches the canvas is held, so the game's state, the
// trace and every replay are the same in either mode.
#pragma once

#include <cstdint>

namespace kirruvat::screens {

// The shortest time a held colour stays, in the frame calls' milliseconds:
// at most two changes a second, below the three flashes a second that
// the accessibility guideline on flashing allows.
inline constexpr std::int64_t CalmHoldMs = 500;

class CalmClock;

// One held value: what the frame computed, or the value shown before it
// while that one has not yet been up for CalmHoldMs.
template <typename T>
class Held {
 public:
  // `settle`: the value is the screen's resting one (the splash's closed
  // grid), shown at once and then held like any other.
  T Show(T computed, const CalmClock& clock, bool settle = false);

 private:
  T Shown{};
  std::int64_t Since = 0;
  std::uint64_t Epoch = 0;  // the clock's epoch Shown belongs to; 0: none yet
};

// Calm mode's state: on or off, the time of the frame calls, and the held
// values. Kept beside the game, never in its variables.
class CalmClock {
 public:
  void SetOn(bool on) {
    if (on && !IsOn) ++Epoch;  // a fresh start: nothing held from before
    IsOn = on;
  }
  [[nodiscard]] bool On() const { return IsOn; }
  // Once per frame call, with its LagCount.
  void Advance(std::int32_t lagCount) {
    if (lagCount > 0) Now += lagCount;
  }

 private:
  template <typename T>
  friend class Held;
  bool IsOn = false;
  std::int64_t Now = 0;
  std::uint64_t Epoch = 1;
};

template <typename T>
T Held<T>::Show(T computed, const CalmClock& clock, bool settle) {
  if (!clock.IsOn) return computed;
  const bool fresh = Epoch != clock.Epoch;
  if (fresh || clock.Now - Since >= CalmHoldMs || (settle && computed != Shown)) {
    Shown = computed;
    Since = clock.Now;
    Epoch = clock.Epoch;
  }
  return Shown;
}

// The held values of each screen.
struct CalmLook {
  CalmClock Clock;
  Held<std::int32_t> SplashTicks;   // the grid's colours come from Ticks
  Held<std::uint32_t> TitleWord;    // the title word's core
  Held<std::int32_t> TitleLegend;   // n of the key legend's colour
  Held<std::int32_t> BarTicks;      // the time bar's two colours
  Held<std::uint32_t> PopupColour;  // the chain pop-up
  Held<std::uint32_t> GameOverColour;
};

}  // namespace kirruvat::screens
