// The browser page's pacing: how many frame calls each refresh runs at a
// browser's refresh rate, so the game keeps its pace of about 60 calls a
// second whatever the screen or a browser's cap.
#include <gtest/gtest.h>

#include "platform/web/frame_pacing.h"

namespace {

using kirruvat::platform::web::FramePacer;
using kirruvat::platform::web::RefreshesPerFrame;

// Frame calls over `refreshes` refreshes at `hz`, and the most any one ran.
struct Counted {
  int calls = 0;
  int most = 0;
  int fewest = 1 << 30;
};
Counted Count(int hz, int refreshes) {
  FramePacer pacer;
  pacer.SetRate(hz);
  Counted c;
  for (int i = 0; i < refreshes; ++i) {
    const int n = pacer.Next();
    c.calls += n;
    c.most = std::max(c.most, n);
    c.fewest = std::min(c.fewest, n);
  }
  return c;
}

TEST(WebFramePacing, RefreshesPerFrameAsOnTheDesktop) {
  struct Case {
    int hz;
    int every;
  };
  // Every refresh up to 75 Hz; above it every n-th, n the nearest whole
  // number of refreshes to a 60th of a second.
  const Case cases[] = {{30, 1},  {50, 1},  {60, 1},  {75, 1},  {76, 1},  {89, 1},  {90, 2},
                        {120, 2}, {144, 2}, {149, 2}, {150, 3}, {165, 3}, {240, 4}, {360, 6}};
  for (const Case& c : cases) EXPECT_EQ(RefreshesPerFrame(c.hz), c.every) << c.hz << " Hz";
}

TEST(WebFramePacing, CallsASecondAtEachRate) {
  struct Case {
    int hz;
    int callsPerSecond;  // over one second of refreshes
    int most;            // the most calls one refresh runs
    int fewest;
  };
  // Below 50 Hz several calls per refresh keep 60 a second (a 30 fps cap
  // must not halve the monk's speed); from 50 to 75 Hz one per refresh;
  // above, one every n-th refresh, except where that would be fewer than
  // 50 a second (90 to 99 Hz), where they are counted out to 60.
  const Case cases[] = {
      {20, 60, 3, 3}, {24, 60, 3, 2},  {30, 60, 2, 2},  {45, 60, 2, 1},  {49, 60, 2, 1},
      {50, 50, 1, 1}, {60, 60, 1, 1},  {75, 75, 1, 1},  {89, 89, 1, 1},  {90, 60, 1, 0},
      {99, 60, 1, 0}, {100, 50, 1, 0}, {120, 60, 1, 0}, {144, 72, 1, 0}, {240, 60, 1, 0},
  };
  for (const Case& c : cases) {
    const Counted counted = Count(c.hz, c.hz);
    EXPECT_EQ(counted.calls, c.callsPerSecond) << c.hz << " Hz";
    EXPECT_EQ(counted.most, c.most) << c.hz << " Hz";
    EXPECT_EQ(counted.fewest, c.fewest) << c.hz << " Hz";
    // While the page is visible, never fewer than 50 calls a second.
    EXPECT_GE(counted.calls, 50) << c.hz << " Hz";
  }
}

TEST(WebFramePacing, AStalledPageDoesNotCatchUpInOneBurst) {
  // A rate measured far too low (a page that stalled) adds at most six
  // calls to a refresh; the game's LagCount covers the time beyond.
  EXPECT_EQ(Count(2, 2).most, 6);
  // An unknown rate is taken as 60 Hz.
  EXPECT_EQ(Count(0, 60).calls, 60);
}

TEST(WebFramePacing, ANewRateStartsItsOwnCount) {
  FramePacer pacer;
  pacer.SetRate(144);
  EXPECT_EQ(pacer.Next(), 1);
  EXPECT_EQ(pacer.Next(), 0);
  pacer.SetRate(30);
  EXPECT_EQ(pacer.Next(), 2);
  // The same rate learnt again changes nothing mid-count.
  pacer.SetRate(144);
  EXPECT_EQ(pacer.Next(), 1);
  pacer.SetRate(144);
  EXPECT_EQ(pacer.Next(), 0);
}

}  // namespace
