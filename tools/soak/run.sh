#!/usr/bin/env bash
# Soaks kirruvat-sim with random input and checks every frame of its trace.
#   tools/soak/run.sh <build folder> [frames, default 1000000] [seed, default 1]
# Build with -DKIRRUVAT_SANITIZE=ON to soak under the sanitizers; a leak
# found at exit fails the run through the runner's exit code.
set -euo pipefail
build=$(cd "$1" && pwd)
frames=${2:-1000000}
seed=${3:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/soak/kirruvat-soak" script "$frames" "$seed" > "$work/script.txt"
cd "$work"
set +e
"$build/tools/sim/kirruvat-sim" --seed "$seed" --frames "$frames" --script script.txt --trace - \
  | "$build/tools/soak/kirruvat-soak" check "$frames"
status=("${PIPESTATUS[@]}")
set -e
[[ ${status[0]} -eq 0 ]] || { echo "soak: kirruvat-sim ended with ${status[0]}" >&2; exit 1; }
exit "${status[1]}"
