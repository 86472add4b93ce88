#!/usr/bin/env bash
# The real game in a real X server with a window manager: it opens
# full-screen with the frame centred, Alt+Up gives the 640 x 480 window
# and back, Esc ends it and the high-score file is written; the window
# carries the game's icon.
#   display_test.sh <kirruvat executable> <folder for screenshots>
set -euo pipefail
game=$1
shots=$2
mkdir -p "$shots"
. "$(dirname "$0")/desktop.sh"
start_desktop
# A form the game reads but never writes: a leading zero, blanks after.
start_game "$game" $'04321  \n'

geometry() { xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
sized() { [[ $(geometry) == "$1" ]]; }

# Brightest channel value of a region of a screenshot, 0..1.
brightest() { convert "$1" -crop "$2" +repage -format '%[fx:maxima.r+maxima.g+maxima.b]' info:; }
# 1280 x 1024 holds the frame twice enlarged, 1280 x 960, centred: black
# bands of 32 rows above and below, the splash inside. The window manager
# takes a moment to settle the window after its size is set, so the
# screen is watched until it shows this; $look says what it shows last.
centred() {
  import -window root "$shots/fullscreen.png" 2> /dev/null || { look="no screenshot"; return 1; }
  look=""
  [[ $(brightest "$shots/fullscreen.png" 1280x32+0+0) == 0 ]] || look+=" no black band above the frame;"
  [[ $(brightest "$shots/fullscreen.png" 1280x32+0+992) == 0 ]] || look+=" no black band below the frame;"
  [[ $(brightest "$shots/fullscreen.png" 1280x960+0+32) != 0 ]] || look+=" the frame is not shown;"
  [[ -z $look ]]
}
window_shows_frame() {
  import -window "$window" "$shots/window.png" 2> /dev/null && [[ $(brightest "$shots/window.png" 640x480+0+0) != 0 ]]
}

wait_until 30 "the full-screen window" sized 1280x1024
# The window manager shows the game's own icon: 64 x 64, the monk's pixels.
icon=$(xprop -id "$window" -notype 32c _NET_WM_ICON)
[[ $icon == "_NET_WM_ICON = 64, 64, "* ]] || { echo "the window has no 64 x 64 icon: ${icon:0:80}" >&2; exit 1; }
wait_until 30 "the frame centred on the screen" centred || { echo "the screen shows:$look" >&2; exit 1; }
xdotool key --window "$window" alt+Up
wait_until 30 "the 640 x 480 window" sized 640x480
wait_until 30 "the frame in the window" window_shows_frame
xdotool key --window "$window" alt+Up
wait_until 30 "full-screen again" sized 1280x1024
quit_game
holds_exactly hisc.txt 4321 || { echo "hisc.txt holds '$(cat hisc.txt)', not the bare 4321" >&2; exit 1; }
echo "display test passed"
