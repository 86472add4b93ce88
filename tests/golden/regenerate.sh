#!/bin/sh
# Rewrites the golden traces from the current build, on purpose: run it
# after a change to the game that is meant to change them, look at the
# diff, and commit the new files with the change.
#
#   tests/golden/regenerate.sh [BUILD_DIR]     (default: build)
#
# Each NAME.args holds the runner's options (NAME.script, if present, is
# passed as --script). The run starts in an empty folder with "hisc.txt"
# holding 0 and writes NAME.trace; NAME.ops is written too when it already
# exists (create an empty NAME.ops to add an operation log to a case).
# The test SimGolden runs the same cases and compares byte for byte.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
sim=$(cd "$build" && pwd)/tools/sim/kirruvat-sim
[ -x "$sim" ] || { echo "no runner at $sim: build the target kirruvat-sim first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for args in "$here"/*.args; do
  name=$(basename "$args" .args)
  rm -rf "$work/run" && mkdir "$work/run"
  printf 0 > "$work/run/hisc.txt"
  # shellcheck disable=SC2046 # the .args file is the runner's options, as words
  set -- $(cat "$args")
  [ -f "$here/$name.script" ] && set -- "$@" --script "$here/$name.script"
  set -- "$@" --trace trace.jsonl
  [ -f "$here/$name.ops" ] && set -- "$@" --ops ops.jsonl
  (cd "$work/run" && "$sim" "$@")
  cp "$work/run/trace.jsonl" "$here/$name.trace"
  [ -f "$here/$name.ops" ] && cp "$work/run/ops.jsonl" "$here/$name.ops"
  echo "$name: $(wc -l < "$here/$name.trace") trace lines"
done
