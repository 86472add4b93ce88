#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each for a while on a copy of its
# corpus, so that a run never changes the working tree.
#   tests/fuzz/run.sh [seconds per fuzzer, default 30] [build folder, default build-fuzz]
# With KIRRUVAT_FUZZ_KEEP=1 the inputs that widen the coverage are merged
# into the committed corpus afterwards. KIRRUVAT_FUZZ_JOBS=N runs N fuzzers
# at a time (default 1): each is one process on one processor, so with N
# processors free every fuzzer still gets a whole one for its seconds.
# KIRRUVAT_FUZZ_BUILD_ONLY=1 builds them and runs none.
set -euo pipefail
seconds=${1:-30}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${2:-$root/build-fuzz}
jobs=${KIRRUVAT_FUZZ_JOBS:-1}
names=(hisc hiscfile midi bmp script replay http)
# A build that already makes the fuzzers (the sanitizer build, `make build
# SANITIZE=1`) is used as it is; any other folder is set up for them alone,
# at the optimisation they run with and with line tables only: a crash's
# stack still names its lines, and the build writes a fraction of the
# debug information.
if ! grep -qx 'KIRRUVAT_FUZZ:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    -DKIRRUVAT_FUZZ=ON -DKIRRUVAT_TESTS=OFF > /dev/null
fi
cmake --build "$build" --target "${names[@]/#/kirruvat-fuzz-}"
[[ ${KIRRUVAT_FUZZ_BUILD_ONLY:-0} == 1 ]] && exit 0
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One fuzzer on a copy of its corpus; its last lines go to $scratch/NAME.log.
fuzz() {
  local name=$1
  cp -r "$here/corpus/$name" "$scratch/$name"
  # Pictures and tunes are larger than the texts.
  local max_len=4096
  [[ $name == bmp || $name == midi ]] && max_len=65536
  # A replay of a whole round is some kilobytes.
  [[ $name == replay ]] && max_len=16384
  local status=0
  "$build/tests/fuzz/kirruvat-fuzz-$name" -max_total_time="$seconds" -max_len=$max_len -timeout=5 \
    "$scratch/$name" > "$scratch/$name.out" 2>&1 || status=$?
  { echo "== fuzzing $name for ${seconds}s =="; tail -n 3 "$scratch/$name.out"; } > "$scratch/$name.log"
  # A finding keeps its whole report: the last lines are only the summary.
  ((status == 0)) || cat "$scratch/$name.out" > "$scratch/$name.log"
  return $status
}

failed=()
pids=()
running=()
# Waits for the oldest fuzzer still running and shows its lines.
reap() {
  local name=${running[0]} pid=${pids[0]}
  running=("${running[@]:1}") pids=("${pids[@]:1}")
  wait "$pid" || failed+=("$name")
  cat "$scratch/$name.log"
}
for name in "${names[@]}"; do
  ((${#pids[@]} < jobs)) || reap
  fuzz "$name" &
  pids+=($!) running+=("$name")
done
while ((${#pids[@]} > 0)); do reap; done
if ((${#failed[@]} > 0)); then
  echo "the fuzzers found something: ${failed[*]}" >&2
  exit 1
fi

if [[ ${KIRRUVAT_FUZZ_KEEP:-0} == 1 ]]; then
  for name in "${names[@]}"; do
    "$build/tests/fuzz/kirruvat-fuzz-$name" -merge=1 "$here/corpus/$name" "$scratch/$name" 2>&1 | tail -n 1
  done
fi
