#!/usr/bin/env bash
# Compares the presented frames of two builds of the headless runner, in
# both looks, for drawing changes that must leave every pixel as it was:
# the golden round (every third frame) and 400 splash and title frames, each
# in full-screen and in the window (switched at frame 1), and the golden
# commands run.
#
#   tools/compare-frames.sh OLD_SIM NEW_SIM
#
# OLD_SIM is kirruvat-sim built from the commit to compare with (for one:
# git archive COMMIT | tar -x -C DIR, then build the target kirruvat-sim).
# Exits non-zero at the first set of frames that differs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(realpath "$1")
new=$(realpath "$2")
golden=$root/tests/golden
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

{ echo "1 key Up alt"; grep -v '^#' "$golden/round.script" | awk '$1 >= 1'; } > "$work/round-window.script"
echo "1 key Up alt" > "$work/splash-window.script"

# Each run in its own folder: the runner reads and writes hisc.txt there.
frames() {
  local name=$1 script=$2
  shift 2
  for side in old new; do
    local sim=$old
    [[ $side == new ]] && sim=$new
    mkdir -p "$work/$side/$name" "$work/run/$side-$name"
    (cd "$work/run/$side-$name" && "$sim" "$@" ${script:+--script "$script"} --no-sound \
      --png "$work/$side/$name" > /dev/null)
  done
  if diff -r -q "$work/old/$name" "$work/new/$name" > /dev/null; then
    local shown=("$work/new/$name"/*)
    echo "$name: ${#shown[@]} frames identical"
  else
    echo "$name: frames differ" >&2
    diff -r -q "$work/old/$name" "$work/new/$name" | head -n 5 >&2 || true
    exit 1
  fi
}

frames round-full "$golden/round.script" --seed 2026 --frames 4200 --every 3
frames round-window "$work/round-window.script" --seed 2026 --frames 4200 --every 3
frames splash-full "" --seed 1 --frames 400
frames splash-window "$work/splash-window.script" --seed 1 --frames 400
frames commands "$golden/commands.script" --seed 7 --frames 48 --hz 75
