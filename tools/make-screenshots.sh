#!/bin/sh
# Writes the README's pictures into docs/screenshots from frames of the
# headless runner: the splash and the title from a run without input, the
# board intro, a play frame and the game-over screen from the golden round
# (tests/golden/round.script).
#
#   tools/make-screenshots.sh [BUILD_DIR]     (default: build)
#
# The frames were chosen by looking at them. The runs are deterministic,
# so the same build writes the same pictures; if a change to the game
# moves the moments below, pick new frames and change the numbers here.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
sim=$(cd "$build" && pwd)/tools/sim/kirruvat-sim
[ -x "$sim" ] || { echo "no runner at $sim: build the target kirruvat-sim first" >&2; exit 1; }
out=$root/docs/screenshots
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Splash and title, nothing pressed, seed 1: the splash's "Presents"
# stage (frame 270) and the title with its name fully drawn in (750).
mkdir "$work/screens" "$work/screens/png"
printf 0 > "$work/screens/hisc.txt"
(cd "$work/screens" && "$sim" --seed 1 --frames 751 --png png --every 10)
cp "$work/screens/png/000270-0.png" "$out/splash.png"
cp "$work/screens/png/000750-0.png" "$out/title.png"

# The golden round: the panels spiralling in (250); a chain on red with
# its pop-up rising beside the monk, the red panels flashing and a scroll
# on the board (2046); the game-over screen (4076).
mkdir "$work/round" "$work/round/png"
printf 0 > "$work/round/hisc.txt"
# shellcheck disable=SC2046 # the .args file is the runner's options, as words
(cd "$work/round" && "$sim" $(cat "$root/tests/golden/round.args") --frames 4077 \
   --script "$root/tests/golden/round.script" --png png --every 2)
cp "$work/round/png/000250-0.png" "$out/intro.png"
cp "$work/round/png/002046-0.png" "$out/play.png"
cp "$work/round/png/004076-0.png" "$out/gameover.png"
# The monk on a blue panel (2660) and on a yellow one among yellows (1520),
# the two colours he used to vanish into.
cp "$work/round/png/002660-0.png" "$out/play-blue.png"
cp "$work/round/png/001520-0.png" "$out/play-yellow.png"
ls -l "$out"
