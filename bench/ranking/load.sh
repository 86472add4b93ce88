#!/usr/bin/env bash
# Load benchmark of the ranking server on loopback, bounded in time:
#   bench/ranking/load.sh BUILD_DIR [SECONDS] [WORKERS]
# 1. the page and /api/scores, 64 connections each;
# 2. the page under 64 connections while replays are submitted in parallel;
# 3. submissions past saturation: more clients than verification places.
# The server runs with the test verifier (its replays are text lines); SPIN_MS
# sets the CPU time it spends on each, standing in for re-simulation. DB
# names another database (an empty PostgreSQL one, say) instead of a fresh
# SQLite file.
set -euo pipefail
build="${1:?usage: load.sh BUILD_DIR [SECONDS] [WORKERS]}"
seconds="${2:-10}"
workers="${3:-2}"
spin="${SPIN_MS:-2}"
here="$(cd "$(dirname "$0")" && pwd)"
server="$build/tests/ranking/kirruvat-ranking-test-double"
pass_word="$build/tests/ranking/ranking_pass_word"
command -v wrk >/dev/null || { echo "wrk is missing (Debian package wrk)" >&2; exit 1; }

dir="$(mktemp -d)"
log="$dir/server.log"
db="${DB:-sqlite:$dir/ranking.db}"
"$server" --listen 127.0.0.1:0 --db "$db" --workers "$workers" \
  --submissions-per-minute 0 > "$dir/out" 2> "$log" &
pid=$!
trap 'kill -TERM $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 100); do grep -q listening "$dir/out" && break; sleep 0.05; done
port="$(sed -n 's/.*listening on http:\/\/127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$dir/out")"
url="http://127.0.0.1:$port"

# A ranking with some entries in every table of the normal mode.
for i in $(seq 1 60); do
  score=$((i * 137))
  curl -s -o /dev/null -X POST "$url/api/passwords" \
    -d "{\"name\":\"seed$i\",\"score\":$score,\"mode\":\"normal\",\"password\":$("$pass_word" $score)}"
  curl -s -o /dev/null -X POST --data-binary "KVR-TEST-DOUBLE score=$score mode=normal result=ok seed=$i" \
    "$url/api/replays?name=seed$i"
done

echo "== server on ${db%%:*}: $workers verification workers, simulated verification ${spin} ms CPU, ${seconds}s per run, $(nproc) cores =="
echo "== 1a. GET / (64 connections) =="
wrk -t4 -c64 -d"${seconds}s" --latency "$url/" | grep -E "Requests/sec|99%|Non-2xx|Socket errors|requests in"
echo "== 1b. GET /api/scores (64 connections) =="
wrk -t4 -c64 -d"${seconds}s" --latency "$url/api/scores?tier=verified&mode=normal&period=all&limit=20" |
  grep -E "Requests/sec|99%|Non-2xx|Socket errors|requests in"
echo "== 2. GET / (64 connections) with submissions in parallel (2 x workers connections) =="
SPIN_MS="$spin" wrk -t2 -c$((2 * workers)) -d"${seconds}s" -s "$here/submit.lua" "$url/api/replays" > "$dir/submit.txt" &
submitter=$!
wrk -t4 -c64 -d"${seconds}s" --latency "$url/" | grep -E "Requests/sec|99%|Non-2xx|Socket errors"
wait $submitter
grep -E "statuses|Requests/sec" "$dir/submit.txt"
echo "== 3. submissions past saturation (64 connections for $((2 * workers)) places) =="
SPIN_MS="$spin" wrk -t4 -c64 -d"${seconds}s" --latency -s "$here/submit.lua" "$url/api/replays" |
  grep -E "statuses|Requests/sec|99%"
echo "== server log =="
grep -v listening "$log" || true
