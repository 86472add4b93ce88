#!/usr/bin/env bash
# Load benchmark of the ranking server on loopback, bounded in time:
#   bench/ranking/load.sh BUILD_DIR [SECONDS] [WORKERS]
# 1. the page and /api/scores, 64 connections each;
# 2. the page under 64 connections while replays are submitted in parallel;
# 3. submissions alone, as many connections as the pool has places
#    (2 x WORKERS: every verifier busy, none turned away);
# 4. submissions past saturation: 64 clients for those places;
# 5. /api/scores beside SLOW_CLIENTS (default 5,000) slow and idle
#    connections (bench/ranking/slow_clients.py).
# 0. nginx serving the page's bytes (fetched once after the seeding) as a
#    static file, pinned like the server, as the yardstick for 1a.
# VERIFIER=game runs the real program, which re-simulates every replay with
# the game's rules. A file is one round whatever its header says, so every
# submission is a round of its own: ROUNDS recordings (default 3000) made
# here by the runner with the golden script under seeds of their own,
# several at once, before the server starts. Otherwise
# the server runs with the test verifier (its replays are text lines), and
# SPIN_MS sets the CPU time it spends on each, standing in for
# re-simulation. DB names another database (an empty PostgreSQL one, or one
# filled by store_bench.sh to a million entries) instead of a fresh SQLite
# file. SERVER_CPUS (a taskset list, "0-1" say)
# keeps the server on those cores, so that a rate divided by their number
# is a rate per core with the HTTP, hashing and storing included. Each wrk
# run lasts SECONDS; the whole script about 5 x SECONDS plus the seeding.
set -euo pipefail
build="$(cd "${1:?usage: load.sh BUILD_DIR [SECONDS] [WORKERS]}" && pwd)"
seconds="${2:-10}"
workers="${3:-2}"
spin="${SPIN_MS:-2}"
verifier="${VERIFIER:-test}"
here="$(cd "$(dirname "$0")" && pwd)"
golden="$here/../../tests/golden"
pass_word="$build/tests/ranking/ranking_pass_word"
command -v wrk >/dev/null || { echo "wrk is missing (Debian package wrk)" >&2; exit 1; }

dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
case "$verifier" in
  game)
    server="$build/server/kirruvat-ranking"
    rounds="${ROUNDS:-3000}"
    frames="$(grep -o -- '--frames [0-9]*' "$golden/round.args" | cut -d' ' -f2)"
    mkdir "$dir/rounds"
    # One folder per seed: the runner names every recording round-1.kvr.
    # SEED_OFFSET moves the seeds (recording i is seed i + offset), for a
    # database that already holds the rounds of an earlier run.
    record() {
      mkdir "$1/s$3" && cd "$1/s$3" && printf 0 > hisc.txt &&
        "$2" --seed "$(($3 + ${SEED_OFFSET:-0}))" --frames "$4" --script "$5" --record . > /dev/null &&
        mv round-1.kvr "../rounds/$3.kvr" && cd .. && rm -rf "s$3"
    }
    export -f record
    seq 1 "$rounds" | xargs -P "$(( $(nproc) > 8 ? 8 : $(nproc) ))" -I{} bash -c \
      'record "$@"' _ "$dir" "$build/tools/sim/kirruvat-sim" {} "$frames" "$golden/round.script"
    export REPLAY_DIR="$dir/rounds"
    ;;
  test) server="$build/tests/ranking/kirruvat-ranking-test-double" ;;
  *) echo "VERIFIER must be game or test" >&2; exit 2 ;;
esac

# A replay body for the seeding: a recording of its own (the load's
# start past the seeding's), or a test verifier's line.
seed_replay() {
  if [[ "$verifier" == game ]]; then
    cat "$REPLAY_DIR/${1#seed}.kvr"
  else
    printf 'KVR-TEST-DOUBLE score=%d mode=normal result=ok seed=%s' "$2" "$1"
  fi
}

log="$dir/server.log"
db="${DB:-sqlite:$dir/ranking.db}"
pin=()
[[ -n "${SERVER_CPUS:-}" ]] && pin=(taskset -c "$SERVER_CPUS")
"${pin[@]}" "$server" --listen 127.0.0.1:0 --db "$db" --workers "$workers" \
  --submissions-per-minute 0 > "$dir/out" 2> "$log" &
pid=$!
trap 'kill -TERM $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 100); do grep -q listening "$dir/out" && break; sleep 0.05; done
port="$(sed -n 's/.*listening on http:\/\/127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$dir/out")"
url="http://127.0.0.1:$port"

# A ranking with some entries in every table of the normal mode.
seeded=0
for i in $(seq 1 60); do
  score=$((i * 137))
  curl -s -o /dev/null -X POST "$url/api/passwords" \
    -d "{\"name\":\"seed$i\",\"score\":$score,\"mode\":\"normal\",\"password\":$("$pass_word" $score)}"
  seed_replay "seed$i" "$score" > "$dir/seed.kvr"
  status="$(curl -s -o /dev/null -w '%{http_code}' -X POST -H "Content-Type: application/octet-stream" --data-binary "@$dir/seed.kvr" "$url/api/replays?name=seed$i")"
  [[ "$status" == 201 ]] && seeded=$((seeded + 1))
done
[[ "$seeded" == 60 ]] || { echo "only $seeded of 60 seed replays were stored" >&2; cat "$log" >&2; exit 1; }

if [[ "$verifier" == game ]]; then
  cost="the game's verifier, $rounds rounds of the golden script under seeds of their own ($(stat -c %s "$REPLAY_DIR/1.kvr") bytes, --frames $frames)"
else
  cost="the test verifier, simulated verification ${spin} ms CPU"
fi
echo "== server on ${db%%:*}: $workers verification workers, $cost, ${seconds}s per run, $(nproc) cores${SERVER_CPUS:+ (the server on cores $SERVER_CPUS)}, load $(cut -d' ' -f1-3 /proc/loadavg) =="
# wrk walks away from the submissions in flight when its time is up; the
# server still verifies them, and a run started at once would find their
# places taken and count 503s that belong to the run before.
settle() { sleep 1; }
# Each of the three submission runs takes its own third of the recordings.
submit() { # connections tag run(0-2)
  local threads=$(( $1 < 4 ? $1 : 4 ))
  if [[ "$verifier" == game ]]; then
    local share=$(( (rounds - 60) / 3 ))
    export ROUND_FIRST=$(( 61 + $3 * share )) ROUND_LAST=$(( 60 + ($3 + 1) * share ))
  fi
  SPIN_MS="$spin" TAG="$2" WORKERS="$workers" WRK_THREADS="$threads" wrk -t"$threads" -c"$1" -d"${seconds}s" \
    --latency -s "$here/submit.lua" "$url/api/replays" | grep -E "statuses"
}
get() { # url
  wrk -t4 -c64 -d"${seconds}s" --latency "$1" | grep -E "Requests/sec|99%|Non-2xx|Socket errors|requests in"
}
# The same page's bytes from nginx, on the server's cores: what serving a
# ready buffer costs there.
curl -s -o "$dir/page.html" "$url/"
# Started as root, nginx's workers read the file as another user.
chmod 755 "$dir"
chmod 644 "$dir/page.html"
mkdir -p "$dir/nginx"
nginx_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat > "$dir/nginx.conf" <<NGINX
worker_processes 1;
daemon off;
pid $dir/nginx/nginx.pid;
error_log $dir/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $dir/nginx;
  proxy_temp_path $dir/nginx;
  fastcgi_temp_path $dir/nginx;
  uwsgi_temp_path $dir/nginx;
  scgi_temp_path $dir/nginx;
  server {
    listen 127.0.0.1:$nginx_port;
    location = / { root $dir; try_files /page.html =404; default_type "text/html; charset=utf-8"; }
  }
}
NGINX
"${pin[@]}" nginx -c "$dir/nginx.conf" -p "$dir/nginx" 2> "$dir/nginx/start.log" &
nginx_pid=$!
trap 'kill -TERM $pid $nginx_pid 2>/dev/null; wait $pid $nginx_pid 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && break; sleep 0.05; done
echo "== 0. nginx: the same page ($(stat -c %s "$dir/page.html") bytes) as a static file (64 connections) =="
get "http://127.0.0.1:$nginx_port/"
kill -TERM $nginx_pid; wait $nginx_pid 2>/dev/null || true
echo "== 1a. GET / (64 connections) =="
get "$url/"
echo "== 1b. GET /api/scores (64 connections) =="
get "$url/api/scores?tier=verified&mode=normal&period=all&limit=20"
settle
echo "== 2. GET / (64 connections) with submissions in parallel (2 x workers connections) =="
submit $((2 * workers)) parallel 0 > "$dir/submit.txt" &
submitter=$!
wrk -t4 -c64 -d"${seconds}s" --latency "$url/" | grep -E "Requests/sec|99%|Non-2xx|Socket errors"
wait $submitter
cat "$dir/submit.txt"
settle
echo "== 3. submissions alone at the pool's capacity ($((2 * workers)) connections for $((2 * workers)) places) =="
submit $((2 * workers)) capacity 1
settle
echo "== 4. submissions past saturation (64 connections for $((2 * workers)) places) =="
submit 64 saturated 2
settle
slow="${SLOW_CLIENTS:-5000}"
echo "== 5. GET /api/scores (8 connections) beside $slow slow and idle connections from other addresses =="
# Half drip a head a byte a second, half sit idle after one request; each
# one the server cuts is opened again, so the server faces all of them
# for the whole run.
ulimit -n "$(ulimit -Hn)"
python3 "$here/slow_clients.py" "$port" "$slow" $((seconds + 4)) > "$dir/slow.txt" &
slow_pid=$!
sleep 3
wrk -t2 -c8 -d"${seconds}s" --latency "$url/api/scores" | grep -E "Requests/sec| 50%| 99%|Non-2xx|Socket errors"
wait $slow_pid
cat "$dir/slow.txt"
echo "== server log =="
grep -v listening "$log" || true
