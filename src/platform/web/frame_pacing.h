// How the page's refreshes become frame calls. The game's rules move by
// whole frame calls and are tuned to about 60 a second, so the refresh
// rate a browser runs at must not change the pace: one call per refresh
// up to 75 Hz, every n-th refresh above it (as the desktop's display
// loop does), and below 50 Hz as many calls per refresh as keep about 60
// a second (a browser capped at 30 fps would otherwise halve the game's
// speed). While the page is visible it never runs fewer than 50 a second.
#pragma once

namespace kirruvat::platform::web {

// The desktop's rule above 75 Hz: every n-th refresh runs one frame call.
[[nodiscard]] constexpr int RefreshesPerFrame(int hz) {
  if (hz <= 75) return 1;
  return (hz + 30) / 60;
}

// The lowest rate run at one call per refresh; below it calls are added.
inline constexpr int SlowestSingleRate = 50;
inline constexpr int TargetCallsPerSecond = 60;
// A page stalled for a moment (its rate measured far too low) does not
// catch up in one burst: the game's own LagCount covers the rest.
inline constexpr int MostCallsPerRefresh = 6;

// Counts out the frame calls refresh by refresh, in whole numbers only:
// where it counts them out to 60, any second of a steady rate runs
// exactly 60, spread as evenly as whole calls allow.
class FramePacer {
 public:
  // The rate learnt from the spacing of the refreshes (0: not known yet,
  // taken as 60 Hz).
  void SetRate(int hz) {
    if (hz <= 0) hz = TargetCallsPerSecond;
    if (hz != Hz) {
      Hz = hz;
      Refreshes = 0;
      Owed = 0;
    }
  }
  [[nodiscard]] int Rate() const { return Hz; }

  // Frame calls for the next refresh: 0 on a refresh that is skipped.
  [[nodiscard]] int Next() {
    const int every = RefreshesPerFrame(Hz);
    // The desktop's rule wherever it gives 50 calls a second or more;
    // elsewhere (below 50 Hz, and 90 to 99 Hz, where every second refresh
    // would be 45 to 49 a second) calls counted out to 60 a second.
    if (Hz < SlowestSingleRate || Hz / every < SlowestSingleRate) {
      // Owed is in 1/Hz of a call: each refresh owes 60/Hz calls.
      Owed += TargetCallsPerSecond;
      const int calls = Owed / Hz;
      Owed -= calls * Hz;
      return calls < MostCallsPerRefresh ? calls : MostCallsPerRefresh;
    }
    const int calls = Refreshes % every == 0 ? 1 : 0;
    Refreshes = (Refreshes + 1) % every;
    return calls;
  }

 private:
  int Hz = TargetCallsPerSecond;
  int Refreshes = 0;
  int Owed = 0;
};

}  // namespace kirruvat::platform::web
