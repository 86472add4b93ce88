#!/usr/bin/env bash
# The ranking server installs with its systemd unit, the unit's system user
# and the nginx snippet; the unit names a user that its sysusers.d file
# makes; and the unit's ExecStart line starts the installed program, which
# answers. The install is staged (DESTDIR), as a package's is, so that the
# unit's absolute paths lie inside the stage; the line is run as written
# but for its address (a free loopback port instead of 8080) and the state
# folder, which is the stage's. It runs as the test's own user: the unit's
# is made only by a real installation.
#   install_test.sh <build folder>
set -euo pipefail
stage=$(mktemp -d)
server=
cleanup() {
  [[ -z $server ]] || kill -KILL "$server" 2> /dev/null || true
  rm -rf "$stage"
}
trap cleanup EXIT
DESTDIR=$stage cmake --install "$1" > /dev/null
prefix=$stage$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$1/CMakeCache.txt")
unit=$prefix/lib/systemd/system/kirruvat-ranking.service
for file in bin/kirruvat-ranking lib/systemd/system/kirruvat-ranking.service lib/sysusers.d/kirruvat-ranking.conf \
            share/kirruvat-ranking/nginx-kirruvat-ranking.conf share/kirruvat-ranking/nginx-kirruvat-ranking-proxy.conf; do
  [[ -e "$prefix/$file" ]] || { echo "not installed: $file" >&2; exit 1; }
done
grep -q '^ExecStart=.*/kirruvat-ranking --listen 127.0.0.1:8080 --db sqlite:' "$unit" ||
  { echo "the unit does not start the server" >&2; exit 1; }
unit_user=$(sed -n 's/^User=//p' "$unit")
grep -q "^u $unit_user " "$prefix/lib/sysusers.d/kirruvat-ranking.conf" ||
  { echo "the unit's user '$unit_user' is not made by its sysusers.d file" >&2; exit 1; }
grep -q 'include snippets/nginx-kirruvat-ranking-proxy.conf;' "$prefix/share/kirruvat-ranking/nginx-kirruvat-ranking.conf"
grep -q 'proxy_pass http://kirruvat_ranking;' "$prefix/share/kirruvat-ranking/nginx-kirruvat-ranking-proxy.conf"
"$prefix/bin/kirruvat-ranking" --help | grep -q -- '--listen HOST:PORT'

# The unit's start, in the stage: its state folder and working folder made
# as systemd makes them, the program and the database inside the stage.
state=$(sed -n 's/^StateDirectory=//p' "$unit")
mkdir -p "$stage/var/lib/$state"
workdir=$(sed -n 's/^WorkingDirectory=//p' "$unit")
read -r -a line <<< "$(sed -n 's/^ExecStart=//p' "$unit")"
[[ ${line[0]} == /* ]] || { echo "ExecStart names no absolute program: ${line[0]}" >&2; exit 1; }
command=("$stage${line[0]}")
for ((i = 1; i < ${#line[@]}; i++)); do
  word=${line[i]}
  if [[ ${line[i - 1]} == --listen ]]; then
    word=127.0.0.1:0
  elif [[ ${line[i - 1]} == --db && $word == sqlite:/* ]]; then
    word=sqlite:$stage${word#sqlite:}
  fi
  command+=("$word")
done
(cd "$stage$workdir" && exec "${command[@]}") > "$stage/server.out" 2>&1 &
server=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's|^kirruvat-ranking: listening on http://127\.0\.0\.1:\([0-9]*\) .*|\1|p' "$stage/server.out")
  [[ -n $port ]] && break
  kill -0 "$server" 2> /dev/null || break
  sleep 0.1
done
[[ -n $port ]] || { echo "the unit's ExecStart did not start the server:" >&2; cat "$stage/server.out" >&2; exit 1; }
exec 3<> "/dev/tcp/127.0.0.1/$port"
printf 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
answer=$(timeout 10 cat <&3)
exec 3<&-
[[ $answer == "HTTP/1.1 200 "* && $answer == *"<form"* ]] ||
  { echo "the server started by the unit's line does not serve its page: ${answer:0:200}" >&2; exit 1; }
[[ -f $stage/var/lib/$state/ranking.db ]] || { echo "no database in the unit's state folder" >&2; exit 1; }
# The unit's stop: SIGTERM, a clean exit well inside TimeoutStopSec.
kill -TERM "$server"
status=0
timeout 15 tail --pid="$server" -f /dev/null || { echo "the server did not stop on SIGTERM" >&2; exit 1; }
wait "$server" || status=$?
server=
[[ $status == 0 ]] || { echo "the server stopped with exit code $status" >&2; cat "$stage/server.out" >&2; exit 1; }
echo "ranking install test passed"
