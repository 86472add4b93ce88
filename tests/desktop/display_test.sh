#!/usr/bin/env bash
# The real game in a real X server with a window manager: it opens
# full-screen with the frame centred, Alt+Up gives the 640 x 480 window
# and back, Esc ends it and the high-score file is written.
#   display_test.sh <kirruvat executable> <folder for screenshots>
set -euo pipefail
game=$1
shots=$2
mkdir -p "$shots"
. "$(dirname "$0")/desktop.sh"
start_desktop
start_game "$game" 4321

geometry() { xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
wait_for() {
  for _ in $(seq 150); do [[ $(geometry) == "$1" ]] && return 0; sleep 0.1; done
  echo "window is $(geometry), expected $1" >&2
  return 1
}

# Brightest channel value of a region of a screenshot, 0..1.
brightest() { convert "$1" -crop "$2" +repage -format '%[fx:maxima.r+maxima.g+maxima.b]' info:; }

wait_for 1280x1024
sleep 1
import -window root "$shots/fullscreen.png"
# 1280 x 1024 holds the frame twice enlarged, 1280 x 960, centred: black
# bands of 32 rows above and below, the splash inside.
[[ $(brightest "$shots/fullscreen.png" 1280x32+0+0) == 0 ]] || { echo "no black band above the frame" >&2; exit 1; }
[[ $(brightest "$shots/fullscreen.png" 1280x32+0+992) == 0 ]] || { echo "no black band below the frame" >&2; exit 1; }
[[ $(brightest "$shots/fullscreen.png" 1280x960+0+32) != 0 ]] || { echo "the frame is not shown" >&2; exit 1; }
xdotool key --window "$window" alt+Up
wait_for 640x480
sleep 0.5
import -window "$window" "$shots/window.png"
[[ $(brightest "$shots/window.png" 640x480+0+0) != 0 ]] || { echo "the window shows no frame" >&2; exit 1; }
xdotool key --window "$window" alt+Up
wait_for 1280x1024
xdotool key --window "$window" Escape
for _ in $(seq 150); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$game_pid" 2>/dev/null; then echo "the game did not end on Esc" >&2; exit 1; fi
wait "$game_pid" || { echo "the game ended with $?:" >&2; cat game.log >&2; exit 1; }
[[ $(cat hisc.txt) == 4321 ]] || { echo "hisc.txt holds '$(cat hisc.txt)'" >&2; exit 1; }
echo "display test passed"
