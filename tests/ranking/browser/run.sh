#!/usr/bin/env bash
# The ranking page's browser test, as CTest runs it:
#   run.sh SERVER PASS_WORD_TOOL SCREENSHOT SIM GOLDEN_FOLDER
# The replay uploaded is the golden round's, recorded here by the runner,
# and the server verifies it with the game's own rules.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [[ ! -d "$here/node_modules/puppeteer-core" ]]; then
  echo "puppeteer-core is not installed: run tools/setup-deps.sh --test" >&2
  exit 1
fi
mkdir -p "$(dirname "$3")"
recorded=$(mktemp -d)
trap 'rm -rf "$recorded"' EXIT
(
  cd "$recorded"
  printf 0 > hisc.txt
  # shellcheck disable=SC2046  # the golden case's options are words
  "$4" $(cat "$5/round.args") --script "$5/round.script" --record . > /dev/null
)
timeout 120 node "$here/ranking_page_test.mjs" "$1" "$("$2" 4321)" "$3" "$recorded/round-1.kvr"
