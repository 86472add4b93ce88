#!/usr/bin/env bash
# The store benchmark at the given sizes on both back ends, each in a
# database of its own made here: a SQLite file and a throw-away PostgreSQL
# cluster with its durable defaults (fsync on), both under WORK.
#   bench/ranking/store_bench.sh BUILD_DIR WORK_DIR [SIZES...]   (default sizes: 1000000 10000000)
# A size already filled in WORK_DIR is reused, so a second run after a
# change of the store measures the same data (and its migration).
set -euo pipefail
build="$(cd "${1:?usage: store_bench.sh BUILD_DIR WORK_DIR [SIZES...]}" && pwd)"
work="${2:?usage: store_bench.sh BUILD_DIR WORK_DIR [SIZES...]}"
shift 2
sizes=("$@")
[[ $# -eq 0 ]] && sizes=(1000000 10000000)
bench="$build/bench/kirruvat-ranking-store-bench"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
# The newest installed server, as the glob sorts them.
bins=(/usr/lib/postgresql/*/bin)
bin=${bins[-1]}
as_owner=()
if [[ "$(id -u)" == 0 ]]; then
  as_owner=(runuser -u postgres --)
  chown postgres "$work"
fi
# Above the default range of ephemeral ports, which a busy loopback may
# hold in TIME_WAIT.
port="${PGPORT_BENCH:-61432}"
if [[ ! -d "$work/pg" ]]; then
  "${as_owner[@]}" "$bin/initdb" -D "$work/pg" -A trust -U postgres -E UTF8 --locale C > "$work/initdb.log"
fi
# A cluster left running (by a run that was cut short) is used as it is.
if ! "${as_owner[@]}" "$bin/pg_ctl" -D "$work/pg" status > /dev/null; then
  "${as_owner[@]}" "$bin/pg_ctl" -D "$work/pg" -l "$work/pg.log" -w -o \
    "-p $port -k $work -c listen_addresses=127.0.0.1 -c shared_buffers=2GB -c max_connections=100" start > /dev/null
fi
trap '"${as_owner[@]}" "$bin/pg_ctl" -D "$work/pg" -m fast -w stop > /dev/null' EXIT
# BENCH_ARGS: more options for the benchmark, as words.
read -r -a bench_args <<< "${BENCH_ARGS:-}"
for n in "${sizes[@]}"; do
  psql -h 127.0.0.1 -p "$port" -U postgres -d postgres -tAc "SELECT 1 FROM pg_database WHERE datname = 'r$n'" |
    grep -q 1 || psql -h 127.0.0.1 -p "$port" -U postgres -d postgres -qc "CREATE DATABASE r$n"
  echo "== SQLite, $n entries =="
  "$bench" "sqlite:$work/r$n.db" --fill "$n" "${bench_args[@]}"
  echo "== PostgreSQL, $n entries =="
  "$bench" "postgresql://postgres@127.0.0.1:$port/r$n" --fill "$n" "${bench_args[@]}"
done
