#!/usr/bin/env bash
# The runner built for the browser's machine, run under node: every
# committed golden's trace (and ops) byte for byte, and its presented
# frames pixel for pixel against the native runner's.
#   tests/web/sim_golden.sh NATIVE_BUILD WEB_BUILD
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
golden=$here/../golden
native_sim=$(cd "$1" && pwd)/tools/sim/kirruvat-sim
web_sim=$(cd "$2" && pwd)/tools/sim/kirruvat-sim.js
for tool in "$native_sim" "$web_sim"; do
  [[ -f "$tool" ]] || { echo "missing $tool" >&2; exit 1; }
done
command -v convert > /dev/null || { echo "ImageMagick's convert is needed to compare pixels" >&2; exit 1; }
# node 20 would fetch the wasm file over its own fetch and fail.
node_sim() { timeout 300 node --no-experimental-fetch "$web_sim" "$@"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() {  # LABEL COMMAND...
  local label=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok: $label"
  else
    failed=$((failed + 1))
    echo "FAIL: $label"
  fi
}

same_pictures() {  # DIR_A DIR_B: the same files, the same pixels
  local a=$1 b=$2 n=0
  if ! diff <(cd "$a" && ls) <(cd "$b" && ls) > /dev/null; then
    echo "FAIL: different frames written: $(diff <(cd "$a" && ls) <(cd "$b" && ls) | head -3)"
    return 1
  fi
  for f in "$a"/*.png; do
    if ! cmp -s <(convert "$f" rgb:-) <(convert "$b/$(basename "$f")" rgb:-); then
      echo "FAIL: $(basename "$f") differs"
      return 1
    fi
    n=$((n + 1))
  done
  [[ $n -gt 0 ]] || { echo "FAIL: no frames written"; return 1; }
  echo "$n frames the same, pixel for pixel"
}

for args in "$golden"/*.args; do
  name=$(basename "$args" .args)
  run=$work/$name
  mkdir -p "$run/web" "$run/native"
  printf 0 > "$run/web/hisc.txt"
  printf 0 > "$run/native/hisc.txt"
  read -r -a options < "$args"
  [[ -f "$golden/$name.script" ]] && options+=(--script "$golden/$name.script")
  outputs=(--trace trace.jsonl)
  [[ -f "$golden/$name.ops" ]] && outputs+=(--ops ops.jsonl)
  # Pictures of about forty frame calls of each case.
  frames=$(grep -oE -- '--frames [0-9]+' "$args" | cut -d' ' -f2)
  every=$(((${frames:-1000} + 39) / 40))
  (cd "$run/web" && node_sim "${options[@]}" "${outputs[@]}" --png png --every "$every")
  (cd "$run/native" && "$native_sim" "${options[@]}" --png png --every "$every")

  echo "== $name"
  check "trace" cmp "$run/web/trace.jsonl" "$golden/$name.trace"
  if [[ -f "$golden/$name.ops" ]]; then check "ops" cmp "$run/web/ops.jsonl" "$golden/$name.ops"; fi
  check "hisc.txt" cmp "$run/web/hisc.txt" "$run/native/hisc.txt"
  check "pictures" same_pictures "$run/native/png" "$run/web/png"
done
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
