#!/usr/bin/env bash
# The browser game's code must stay a quick download: kirruvat.js and
# kirruvat.wasm together at most 1 MiB gzipped (the tune is apart).
#   tests/web/site_size.sh SITE_DIR
set -euo pipefail
site=$1
total=0
for f in kirruvat.js kirruvat.wasm; do
  size=$(gzip -9 -n -c "$site/$f" | wc -c)
  echo "$f: $size bytes gzipped"
  total=$((total + size))
done
limit=$((1024 * 1024))
if [[ $total -le $limit ]]; then
  echo "ok: $total bytes gzipped, within $limit"
  echo "1 passed, 0 failed"
else
  echo "FAIL: $total bytes gzipped, over $limit"
  echo "0 passed, 1 failed"
  exit 1
fi
