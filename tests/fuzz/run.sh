#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each for a while on its corpus.
#   tests/fuzz/run.sh [seconds per fuzzer, default 30] [build folder]
# New inputs that widen the coverage are added to the committed corpus.
set -euo pipefail
seconds=${1:-30}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${2:-$root/build-fuzz}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIRRUVAT_FUZZ=ON -DKIRRUVAT_TESTS=OFF > /dev/null
cmake --build "$build" --target kirruvat-fuzz-hisc kirruvat-fuzz-script kirruvat-fuzz-replay
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp"
for name in hisc script replay; do
  echo "== fuzzing the $name parser for ${seconds}s =="
  # A replay of a whole round is some kilobytes; the texts are short.
  max_len=4096
  [[ $name == replay ]] && max_len=16384
  "$build/tests/fuzz/kirruvat-fuzz-$name" -max_total_time="$seconds" -max_len="$max_len" -timeout=5 \
    "$here/corpus/$name" 2>&1 | tail -n 3
done
