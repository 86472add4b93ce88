// Calm mode's hold: a value shown stays for at least half a second of
// frame calls, a resting value shows at once, and off means untouched.
#include "screens/calm_look.h"

#include <gtest/gtest.h>

#include <vector>

namespace kirruvat::screens {
namespace {

// The values shown for the frame calls' computed values, every call
// `lag` ms after the one before.
std::vector<int> Shown(CalmClock& clock, Held<int>& held, const std::vector<int>& computed, int lag,
                       int settleAt = -1) {
  std::vector<int> out;
  for (int value : computed) {
    clock.Advance(lag);
    out.push_back(held.Show(value, clock, value == settleAt));
  }
  return out;
}

TEST(CalmLook, HoldsEachValueHalfASecond) {
  struct Case {
    const char* Name;
    bool On;
    int Lag;
    std::vector<int> Computed, Expected;
    int SettleAt = -1;
  };
  const Case cases[] = {
      {"off: every value as computed", false, 16, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"on, 250 ms calls: every other value", true, 250, {1, 2, 3, 4, 5}, {1, 1, 3, 3, 5}},
      {"on, 100 ms calls: one in five", true, 100, {1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 1, 6, 6}},
      {"on, slow calls: every value", true, 600, {1, 2, 3}, {1, 2, 3}},
      {"on, a resting value shows at once", true, 100, {5, 4, 3, 0, 0, 0}, {5, 5, 5, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CalmClock clock;
    clock.SetOn(c.On);
    Held<int> held;
    EXPECT_EQ(Shown(clock, held, c.Computed, c.Lag, c.SettleAt), c.Expected);
  }
}

TEST(CalmLook, TurnedOnAgainHoldsNothingFromBefore) {
  CalmClock clock;
  clock.SetOn(true);
  Held<int> held;
  EXPECT_EQ(Shown(clock, held, {7, 8}, 100), (std::vector<int>{7, 7}));
  clock.SetOn(false);
  EXPECT_EQ(Shown(clock, held, {9}, 100), (std::vector<int>{9}));
  clock.SetOn(true);
  // The first value after turning it on shows at once, and is then held.
  EXPECT_EQ(Shown(clock, held, {10, 11}, 100), (std::vector<int>{10, 10}));
}

}  // namespace
}  // namespace kirruvat::screens
