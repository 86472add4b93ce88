// Watching a recorded round in the page: the ranking's rounds, the page's
// own saved ones and a .kvr file dropped on it, played by the same round
// player as `kirruvat --replay`, on a form of its own that has no
// high-score file and no recorder, so nothing watched is ever stored or
// sent. The page's script (watch.js) owns the controls and the pace.
#pragma once

namespace kirruvat::platform::web {

// Asks the page whether it was opened only to watch (`?watch=`), and sets
// up the page's side of watching. Called before the page's own start, so
// that the watch's keys are seen first.
[[nodiscard]] bool WatchOnlyPage();

// True while a round is being watched: the page's own game stands still.
[[nodiscard]] bool Watching();

// The page's look settings (symbol mode, calm mode) for watched rounds:
// they change what is drawn, never the round.
void WatchLook(bool symbols, bool calm);

}  // namespace kirruvat::platform::web
