#!/usr/bin/env bash
# A single short tap of Space on the game-over screen leaves it for the
# splash, and only the splash: the press counts once, so neither the splash
# nor the title that follows it is skipped by the same tap. A round is
# played to its end (about 65 s of untouched play) to get there.
#   gameover_tap_test.sh <kirruvat executable> [tap length in seconds]
#                        [folder to keep the screenshots in]
set -euo pipefail
game=$(realpath "$1")
tap=${2:-0.1}
keep=${3:-}
fail() {
  echo "$*" >&2
  if [[ -n $keep ]]; then mkdir -p "$keep" && cp "$work"/*.png "$keep"/; fi
  exit 1
}
. "$(dirname "$0")/desktop.sh"
start_desktop
start_game "$game" 0

# Frames are cut back from the full-screen picture, as in the play test.
shot() {
  import -window root "$work/root.png"
  convert "$work/root.png" -crop 1280x960+0+32 +repage -scale 640x480 "$work/$1.png"
}
board() { convert "$work/$1.png" -crop 624x432+8+48 +repage -colorspace Gray -format '%[fx:mean]' info:; }
press() {
  xdotool keydown --window "$window" space
  sleep "$1"
  xdotool keyup --window "$window" space
}

sleep 1
press 0.2   # skip the splash
sleep 2.5
press 0.2   # a normal game from the title
# The intro, 60 s of play with the monk walking alone, the collapse and
# the wait before the game-over screen (100 frames): first the board is
# there, then, drawn over a black playfield, the game-over screen.
wait_board() {  # wait_board <comparison with the board's mean m> <what>
  for _ in $(seq 100); do
    sleep 1
    shot now
    if awk -v m="$(board now)" "BEGIN {exit !($1)}"; then return 0; fi
  done
  fail "no $2 after 100 s"
}
wait_board "m > 0.25" "board"
wait_board "m < 0.1" "game-over screen"
sleep 1.5
shot gameover
press "$tap"
# The splash follows at once, and then the title, which waits 40 s for a
# choice. Had the tap skipped them, a round would be under way within a
# second, its board complete after the 3.6 s intro. Eight seconds on, the
# playfield must still be mostly black, as it is on the splash and title
# and never in play.
sleep 0.3
shot after-tap
diff=$(compare -metric AE "$work/gameover.png" "$work/after-tap.png" null: 2>&1 || true)
(( ${diff%% *} > 1000 )) || fail "the game-over screen is still shown after the tap ($diff pixels differ)"
sleep 7.7
shot later
black=$(convert "$work/later.png" -crop 624x432+8+48 +repage -colorspace Gray -threshold 4% -negate \
  -format '%[fx:mean]' info:)
awk -v b="$black" 'BEGIN {exit !(b > 0.5)}' ||
  fail "a ${tap} s tap on the game-over screen started a round (the playfield 8 s later is only $black black)"
kill -0 "$game_pid" || fail "the game ended"
echo "game-over tap test passed with a ${tap} s tap"
