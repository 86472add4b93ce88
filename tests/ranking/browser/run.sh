#!/usr/bin/env bash
# The ranking page's browser test, as CTest runs it:
#   run.sh SERVER PASS_WORD_TOOL SCREENSHOT
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [[ ! -d "$here/node_modules/puppeteer-core" ]]; then
  echo "puppeteer-core is not installed: run tools/setup-deps.sh --test" >&2
  exit 1
fi
mkdir -p "$(dirname "$3")"
exec timeout 120 node "$here/ranking_page_test.mjs" "$1" "$("$2" 4321)" "$3"
