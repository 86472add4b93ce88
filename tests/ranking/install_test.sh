#!/usr/bin/env bash
# The ranking server installs with its systemd unit, the unit's system user
# and the nginx snippet, and the unit starts the installed program as that
# user.
#   install_test.sh <build folder>
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" > /dev/null
for file in bin/kirruvat-ranking lib/systemd/system/kirruvat-ranking.service lib/sysusers.d/kirruvat-ranking.conf \
            share/kirruvat-ranking/nginx-kirruvat-ranking.conf share/kirruvat-ranking/nginx-kirruvat-ranking-proxy.conf; do
  [[ -e "$prefix/$file" ]] || { echo "not installed: $file" >&2; exit 1; }
done
grep -q '^ExecStart=.*/kirruvat-ranking --listen 127.0.0.1:8080 --db sqlite:' \
  "$prefix/lib/systemd/system/kirruvat-ranking.service" || { echo "the unit does not start the server" >&2; exit 1; }
unit_user=$(sed -n 's/^User=//p' "$prefix/lib/systemd/system/kirruvat-ranking.service")
grep -q "^u $unit_user " "$prefix/lib/sysusers.d/kirruvat-ranking.conf" ||
  { echo "the unit's user '$unit_user' is not made by its sysusers.d file" >&2; exit 1; }
grep -q 'include snippets/nginx-kirruvat-ranking-proxy.conf;' "$prefix/share/kirruvat-ranking/nginx-kirruvat-ranking.conf"
grep -q 'proxy_pass http://kirruvat_ranking;' "$prefix/share/kirruvat-ranking/nginx-kirruvat-ranking-proxy.conf"
"$prefix/bin/kirruvat-ranking" --help | grep -q -- '--listen HOST:PORT'
echo "ranking install test passed"
