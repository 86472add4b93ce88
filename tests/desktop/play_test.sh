#!/usr/bin/env bash
# The real game played for a few seconds in a real X server with a window
# manager: Space skips the splash and starts a round in normal mode; the
# screen must show the play, the board and the time bar draining, and the
# arrow keys must steer the monk, who is found in the screenshots by his
# colours. Then Alt+Down goes back to the splash and Esc ends the game.
#   play_test.sh <kirruvat executable> <folder for screenshots>
set -euo pipefail
game=$1
shots=$2
pictures=$(cd "$(dirname "$0")/../../assets/pictures" && pwd)
mkdir -p "$shots"
fail() { echo "$*" >&2; exit 1; }
# shellcheck source=desktop.sh
. "$(dirname "$0")/desktop.sh"

# The colours of a picture, one "r,g,b" a line.
colours_of() {
  convert "$1" -depth 8 -format %c histogram:info:- |
    awk -F'[()]' '{gsub(/ /, "", $2); split($2, c, ","); print c[1] "," c[2] "," c[3]}' | sort -u
}
# The monk's own colours: those of his picture but its key colour (the
# background around him, as in its corner) that no panel and not the
# scroll uses. Read from the committed pictures, so a new look of him
# needs no change here.
key=$(convert "$pictures/item00.bmp" -depth 8 -crop 1x1+0+0 txt:- |
  awk -F'[()]' '!/^#/ {gsub(/ /, "", $2); split($2, c, ","); print c[1] "," c[2] "," c[3]}')
for item in 01 02 03 04 05 06 07 08 09 10 11; do colours_of "$pictures/item$item.bmp"; done | sort -u > "$work/others"
monk_only=()
for colour in $(colours_of "$pictures/item00.bmp" | comm -23 - "$work/others"); do
  [[ $colour == "$key" ]] || monk_only+=(-opaque "rgb($colour)")
done
((${#monk_only[@]} > 0)) || fail "the monk's picture has no colour of his own to find him by"

start_desktop
start_game "$game" 0

# The game starts full-screen: on 1280 x 1024 the 640 x 480 frame is shown
# twice enlarged at (0, 32). Screenshots are cut back to the frame.
frame() {
  import -window root miff:- 2> /dev/null | convert miff:- -crop 1280x960+0+32 +repage -sample 640x480 "$work/frame.miff"
}
keep() { convert "$work/frame.miff" "$shots/$1.png"; }
# Mean brightness (0..1) of a region of the frame.
mean() { convert "$work/frame.miff" -crop "$1" +repage -colorspace Gray -format '%[fx:mean]' info:; }
# Right-most column of the time bar's row (y 22) with a channel above 24;
# the bar starts at x 100 and is Ticks/200 pixels long. ("SC" at x 420
# is right of the cut; "TIME" is left of the bar's end.)
bar_end() {
  convert "$work/frame.miff" -crop 350x1+60+22 +repage -depth 8 txt:- |
    awk -F'[(),:]' '!/^#/ && ($4 > 24 || $5 > 24 || $6 > 24) {x = $1} END {print (x == "" ? -1 : x + 60)}'
}
board_shown() { awk -v m="$(mean 624x432+8+48)" 'BEGIN {exit !(m > 0.25)}'; }
# Where the monk stands in the frame: the mean position, "x y", of the
# pixels in his own colours below the HUD (he never walks above y 30).
# Fails when too few show.
monk_at() {
  convert "$work/frame.miff" -crop 640x450+0+30 +repage -fill 'rgb(3,1,4)' "${monk_only[@]}" \
    -fill black +opaque 'rgb(3,1,4)' -transparent black sparse-color:- |
    tr ' ' '\n' | awk -F, 'NF >= 2 {n++; x += $1; y += $2} END {if (n < 20) exit 1; printf "%d %d\n", x / n, y / n + 30}'
}

splash_shown() { frame && [[ $(mean 640x480+0+0) != 0 ]]; }
# The time bar as only the play screen draws it, seen down the columns at
# x 150 and 250 from y 14: black above it, the outer bar's outline (y 16),
# its fill, the inner bar's outline (y 18), the inner fill, the inner
# outline (y 25), the outer fill and its outline (y 27). Panels flying in
# during the intro never show these one-pixel stripes.
bar_shown() {
  local x stripes
  for x in 150 250; do
    stripes=$(convert "$work/frame.miff" -crop 1x14+$x+14 +repage -depth 8 txt:- |
      awk -F'[(),:]' '!/^#/ {printf "%s", ($4 + $5 + $6 == 0 ? "b" : "c")}')
    [[ $stripes == bbbcbccccccbcb ]] || return 1
  done
}
playing() { frame && board_shown && bar_shown; }

wait_until 60 "the splash" splash_shown
keep splash-start
# Space held from the splash on: the splash is skipped from its sixth
# frame, and the title, which sees the button still held, starts a round
# in normal mode from its second frame. The board then spirals in for 214
# frames and play begins with a full time bar.
xdotool keydown --window "$window" space
wait_until 60 "the play screen" playing
xdotool keyup --window "$window" space
keep play-0
start=$(bar_end)
((start > 300 && start <= 400)) || fail "play-0: the time bar ends at x $start, not near a full bar"

# Steering: an arrow key held until the monk has walked at least 60 pixels
# that way in a straight line. He walks by himself, along one line for
# ever unless steered, and turns only at a grid point, at most 48 frames
# on; so each arrow in turn, every one across the walk before it, proves
# that the keys steer him. The first two go the way with more room.
steer() {
  local key=$1 axis sign
  case $key in
    Up) axis=y sign=-1 ;;
    Down) axis=y sign=1 ;;
    Left) axis=x sign=-1 ;;
    Right) axis=x sign=1 ;;
  esac
  xdotool keydown --window "$window" "$key"
  local deadline=$(($(date +%s) + 30)) first="" from="" last="" at="" x y fx fy lx ly along step across
  while :; do
    if frame && at=$(monk_at); then
      read -r x y <<< "$at"
      if [[ -z $from ]]; then
        first=$at from=$at
      else
        read -r fx fy <<< "$from"
        read -r lx ly <<< "$last"
        if [[ $axis == x ]]; then
          along=$(((x - fx) * sign)) step=$(((x - lx) * sign)) across=$((y - fy))
        else
          along=$(((y - fy) * sign)) step=$(((y - ly) * sign)) across=$((x - fx))
        fi
        # His swing moves his colours by some pixels (14 seen under load).
        if ((${across#-} > 20 || step < -20)); then
          from=$at
        elif ((along >= 60)); then
          break
        fi
      fi
      last=$at
    fi
    (($(date +%s) < deadline)) || { keep "steer-$key"; fail "holding $key, the monk did not walk that way: at ($first) when it went down, now at ($at)"; }
    still_running || exit 1
  done
  xdotool keyup --window "$window" "$key"
  keep "steer-$key"
  echo "$key: the monk walked from ($from) to ($at)"
  monk=$at
}
frame
monk=$(monk_at) || { keep no-monk; fail "no monk on the play screen"; }
read -r x y <<< "$monk"
if ((y > 252)); then vertical=(Up Down); else vertical=(Down Up); fi
if ((x > 320)); then horizontal=(Left Right); else horizontal=(Right Left); fi
steer "${vertical[0]}"
steer "${horizontal[0]}"
# Back the way he came: at least the 60 pixels just walked are free.
steer "${vertical[1]}"
steer "${horizontal[1]}"

# Still the play screen, with the bar shorter than at the start.
frame
keep play-last
board_shown || fail "play-last: no board on the screen (mean $(mean 624x432+8+48))"
end=$(bar_end)
((end > 100 && end < start)) || fail "the time bar did not drain: x $start, then x $end"

# Back to the splash, which is black but for its text.
xdotool key --window "$window" alt+Down
board_gone() { frame && awk -v m="$(mean 624x432+8+48)" 'BEGIN {exit !(m < 0.1)}'; }
wait_until 30 "the splash after Alt+Down" board_gone
keep splash-again

quit_game
echo "play test passed: time bar from x $start to x $end"
