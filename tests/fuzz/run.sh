#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each for a while on a copy of its
# corpus, so that a run never changes the working tree.
#   tests/fuzz/run.sh [seconds per fuzzer, default 30] [build folder]
# With KIRRUVAT_FUZZ_KEEP=1 the inputs that widen the coverage are merged
# into the committed corpus afterwards.
set -euo pipefail
seconds=${1:-30}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${2:-$root/build-fuzz}
names=(hisc hiscfile midi bmp script replay)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIRRUVAT_FUZZ=ON -DKIRRUVAT_TESTS=OFF > /dev/null
cmake --build "$build" --target "${names[@]/#/kirruvat-fuzz-}"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for name in "${names[@]}"; do
  echo "== fuzzing $name for ${seconds}s =="
  cp -r "$here/corpus/$name" "$scratch/$name"
  # Pictures and tunes are larger than the texts.
  max_len=4096
  [[ $name == bmp || $name == midi ]] && max_len=65536
  # A replay of a whole round is some kilobytes.
  [[ $name == replay ]] && max_len=16384
  "$build/tests/fuzz/kirruvat-fuzz-$name" -max_total_time="$seconds" -max_len=$max_len -timeout=5 \
    "$scratch/$name" 2>&1 | tail -n 3
  if [[ ${KIRRUVAT_FUZZ_KEEP:-0} == 1 ]]; then
    "$build/tests/fuzz/kirruvat-fuzz-$name" -merge=1 "$here/corpus/$name" "$scratch/$name" 2>&1 | tail -n 1
  fi
done
