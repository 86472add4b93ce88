#!/usr/bin/env bash
# The real game played for a few seconds in a real X server with a window
# manager: Space skips the splash and starts a round in normal mode, arrow
# keys are held and let go while the monk walks, and the screen must show
# the play: the board, the time bar draining, pictures that change. Then
# Alt+Down goes back to the splash and Esc ends the game.
#   play_test.sh <kirruvat executable> <folder for screenshots>
set -euo pipefail
game=$1
shots=$2
mkdir -p "$shots"
fail() { echo "$*" >&2; exit 1; }
. "$(dirname "$0")/desktop.sh"
start_desktop
start_game "$game" 0

# The game starts full-screen: on 1280 x 1024 the 640 x 480 frame is shown
# twice enlarged at (0, 32). Screenshots are cut back to the frame.
shot() {
  import -window root "$work/root.png"
  convert "$work/root.png" -crop 1280x960+0+32 +repage -scale 640x480 "$shots/$1.png"
}
# Mean brightness (0..1) of a region of a frame picture.
mean() { convert "$shots/$1.png" -crop "$2" +repage -colorspace Gray -format '%[fx:mean]' info:; }
# Right-most column of the time bar's row (y 22) with a channel above 24;
# the bar starts at x 100 and is Ticks/200 pixels long. ("SC" at x 420
# is right of the cut; "TIME" is left of the bar's end.)
bar_end() {
  convert "$shots/$1.png" -crop 350x1+60+22 +repage -depth 8 txt:- |
    awk -F'[(),:]' '!/^#/ && ($4 > 24 || $5 > 24 || $6 > 24) {x = $1} END {print (x == "" ? -1 : x + 60)}'
}
# A key held for a moment: the game reads what is held when it polls.
press() {
  xdotool keydown --window "$window" "$1"
  sleep "${2:-0.2}"
  xdotool keyup --window "$window" "$1"
}

sleep 1
shot splash-start
press space
# A skip whose button is still held enters the title 100 frames early, and
# the title takes a choice only from its second frame on: about 1.7 s.
sleep 2.5
shot title
press space
# The board spirals in for 214 frames, about 3.6 s at 60 Hz.
sleep 4.5
shot play-0
# Walk about: every arrow for a while, in turn, the next one pressed
# before the last is let go, as a player rolls from key to key.
declare -a keys=(Right Down Left Up Down Right Up Left)
i=1
for key in "${keys[@]}"; do
  xdotool keydown --window "$window" "$key"
  sleep 0.7
  shot "play-$i"
  sleep 0.3
  xdotool keyup --window "$window" "$key"
  i=$((i + 1))
done
shot play-last

# The play screen: panels over the whole board, the bar of a round that
# has run for some seconds, and the bar shorter at the end than at the start.
for name in play-0 play-last; do
  board=$(mean "$name" 624x432+8+48)
  awk -v m="$board" 'BEGIN {exit !(m > 0.25)}' || fail "$name: no board on the screen (mean $board)"
done
start=$(bar_end play-0)
end=$(bar_end play-last)
(( start > 300 && start <= 400 )) || fail "play-0: the time bar ends at x $start, not near a full bar"
(( end > 100 && end < start )) || fail "the time bar did not drain: x $start, then x $end"
# The pictures change from moment to moment: the monk walks, panels turn.
diff=$(compare -metric AE "$shots/play-1.png" "$shots/play-5.png" null: 2>&1 || true)
(( ${diff%% *} > 1000 )) || fail "play pictures seconds apart hardly differ ($diff pixels)"

# Back to the splash, which is black but for its text.
xdotool key --window "$window" alt+Down
sleep 0.3
shot splash-again
board=$(mean splash-again 624x432+8+48)
awk -v m="$board" 'BEGIN {exit !(m < 0.1)}' || fail "Alt+Down: still a board on the screen (mean $board)"

xdotool key --window "$window" Escape
for _ in $(seq 50); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$game_pid" 2>/dev/null; then fail "the game did not end on Esc"; fi
wait "$game_pid" || { echo "the game ended with $?:" >&2; cat game.log >&2; exit 1; }
echo "play test passed: time bar from x $start to x $end"
