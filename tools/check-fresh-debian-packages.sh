#!/usr/bin/env bash
# Checks the Debian packages (`make deb`) on a fresh Debian 12: in a new
# minimal bookworm made with debootstrap,
#  - `apt-get install ./kirruvat_*.deb ./kirruvat-ranking_*.deb` (without
#    recommended packages) pulls every dependency;
#  - the menu entry's command, run by a player under Xvfb, starts the game
#    in ~/.local/share/kirruvat and it reaches the title screen;
#  - kirruvat-ranking, started as its unit starts it (its ExecStart, in its
#    WorkingDirectory, as its User), answers GET / and /play/ and verifies
#    the golden round recorded with the installed kirruvat-sim --record,
#    which kirruvat-sim --verify finds ok as well;
#  - `apt-get purge` of both leaves no file or folder of theirs, only the
#    player's own data.
# The game and the server run in a network namespace of their own, which
# has only its loopback: the server's port and the X display are private.
#   sudo tools/check-fresh-debian-packages.sh <empty work folder> [folder of the .debs]
# Needs debootstrap, unshare and ip, and a route to a Debian mirror
# (debootstrap's default, or the one DEBIAN_MIRROR names).
set -euo pipefail

fail() { echo "FAILED: $*" >&2; exit 1; }

# Runs a command every half second until it succeeds, for at most
# <seconds>; fails at once when process <pid> has ended.
#   wait_for <seconds> <pid> <what> <command...>
wait_for() {
  local seconds=$1 pid=$2 what=$3
  local deadline=$(($(date +%s) + seconds))
  shift 3
  until "$@"; do
    kill -0 "$pid" 2> /dev/null || { echo "ended while waiting for $what" >&2; return 1; }
    (($(date +%s) < deadline)) || { echo "timed out after $seconds s waiting for $what" >&2; return 1; }
    sleep 0.5
  done
}

# The steps inside the fresh system (this script, copied into it).
inside_install() {
  cd /root/check
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends ./debs/kirruvat_*.deb ./debs/kirruvat-ranking_*.deb > install.log ||
    { tail -n 30 install.log >&2; fail "the packages did not install"; }
  dpkg-query -W -f='${Package} ${Version} ${Installed-Size} KiB installed\n' kirruvat kirruvat-ranking
  echo "$(grep -c '^Setting up ' install.log) packages set up, ours among them"
  dpkg -L kirruvat kirruvat-ranking > owned.txt
  # What the check itself uses, installed only after the packages proved
  # their dependencies.
  apt-get install -y -qq --no-install-recommends xvfb imagemagick curl > tools.log ||
    { tail -n 30 tools.log >&2; fail "the check's tools did not install"; }
  useradd --create-home --shell /bin/bash player
}

# The title screen's frame, as the installed runner draws it, compared
# with the screen in two places: the best-score table and the copyright
# line, which only the title shows. The title's name flies over the screen
# in blue, so blue is left out of both.
title_regions=(380x95+130+150 540x36+0+444)
differing() {  # differing <screenshot> <reference> <region>
  convert "$1" -crop "$3" +repage -fuzz 25% -fill black -opaque 'rgb(0,0,255)' /tmp/a.png &&
    convert "$2" -crop "$3" +repage -fuzz 25% -fill black -opaque 'rgb(0,0,255)' /tmp/b.png &&
    compare -metric AE -fuzz 10% /tmp/a.png /tmp/b.png null: 2>&1
}
title_shown() {
  DISPLAY=$display import -window root /root/check/screen.png 2> /dev/null || return 1
  local region count
  for region in "${title_regions[@]}"; do
    count=$(differing /root/check/screen.png /root/check/title.png "$region") || return 1
    ((count < 200)) || return 1
  done
}

inside_game() {
  cd /root/check
  # The reference frame: frame 1100 is on the title (the splash ends by itself).
  mkdir -p frames && printf 0 > frames/hisc.txt
  (cd frames && kirruvat-sim --frames 1101 --png . --every 1100 > /dev/null)
  cp frames/001100-0.png title.png
  # A 640 x 480 screen shows the full-screen frame at scale 1 at (0, 0).
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3> display.txt > xvfb.log 2>&1 &
  local xvfb=$!
  wait_for 30 "$xvfb" "Xvfb" test -s display.txt || { cat xvfb.log >&2; fail "Xvfb did not start"; }
  display=:$(< display.txt)
  local command
  command=$(sed -n 's/^Exec=//p' /usr/share/applications/kirruvat.desktop | sed 's/ %[A-Za-z]//g')
  [[ -n $command ]] || fail "the desktop entry has no Exec line"
  echo "menu entry: $command"
  # As a menu starts it: in the home folder, a plain environment.
  # A PATH without /usr/games, as some menus have: the entry must name the
  # launcher in full. setpriv execs, as do env, sh and the launcher: $! is
  # the game's own process.
  [[ $command == /* ]] || fail "the menu entry's command is not a full path: $command"
  setpriv --reuid=player --regid=player --init-groups env -i -C /home/player HOME=/home/player USER=player \
    PATH=/usr/bin:/bin \
    DISPLAY="$display" SDL_AUDIODRIVER=dummy sh -c "exec $command" > game.log 2>&1 &
  local game=$!
  wait_for 90 "$game" "the title screen" title_shown ||
    { cat game.log >&2; kill "$xvfb"; fail "the game did not reach the title"; }
  local folder
  folder=$(readlink "/proc/$game/cwd")
  [[ $folder == /home/player/.local/share/kirruvat ]] || fail "the game plays in $folder"
  [[ -f $folder/hisc.txt ]] || fail "no hisc.txt in $folder"
  echo "the game reached the title, playing in $folder"
  cp screen.png /root/check/title-seen.png
  kill -TERM "$game"
  wait "$game" || { cat game.log >&2; fail "the game did not end cleanly on SIGTERM"; }
  kill "$xvfb"
  wait "$xvfb" || true
}

unit_value() { sed -n "s/^$1=//p" /lib/systemd/system/kirruvat-ranking.service | tail -n 1; }

inside_ranking() {
  cd /root/check
  local exec user group folder nofile
  exec=$(unit_value ExecStart) user=$(unit_value User) group=$(unit_value Group)
  folder=$(unit_value WorkingDirectory) nofile=$(unit_value LimitNOFILE)
  [[ -n $exec && -n $user && -d $folder ]] || fail "the unit names no ExecStart, no User or no folder ($folder)"
  [[ $(stat -c %U "$folder") == "$user" ]] || fail "$folder is not $user's"
  echo "unit: $exec (as $user in $folder)"
  local server
  # shellcheck disable=SC2086  # the unit's command line, split as systemd splits this one
  # LimitNOFILE as far as this machine lets root raise it (a container may not).
  (cd "$folder" && { ulimit -n "$nofile" 2> /dev/null || ulimit -n "$(ulimit -Hn)"; } && exec setpriv --reuid="$user" --regid="$group" --init-groups \
    --no-new-privs $exec) > server.log 2>&1 &
  server=$!
  wait_for 30 "$server" "the server" curl -sf -o page.html http://127.0.0.1:8080/ ||
    { cat server.log >&2; fail "GET / got no page"; }
  grep -qi '<html' page.html || fail "GET / is no page"
  curl -sf -o play.html http://127.0.0.1:8080/play/ || fail "GET /play/ failed"
  curl -sf -o /dev/null http://127.0.0.1:8080/play/kirruvat.wasm || fail "the browser game's code is not served"

  # The golden round, recorded as the ranking's own tests record it.
  local seed frames
  seed=$(grep -o -- '--seed [0-9]*' round.args | cut -d' ' -f2)
  frames=$(grep -o -- '--frames [0-9]*' round.args | cut -d' ' -f2)
  local record=/home/player/record
  runuser -u player -- mkdir "$record"
  runuser -u player -- sh -c "printf 0 > $record/hisc.txt"
  cp round.script "$record/" && chmod a+r "$record/round.script"
  (cd "$record" && runuser -u player -- kirruvat-sim --seed "$seed" --frames "$frames" --script round.script \
    --record . > /dev/null)
  runuser -u player -- kirruvat-sim --verify "$record/round-1.kvr" | tee verify.json
  grep -q '"status":"ok"' verify.json || fail "kirruvat-sim --verify does not find the golden round ok"
  local code
  code=$(curl -s -o answer.json -w '%{http_code}' --data-binary "@$record/round-1.kvr" \
    'http://127.0.0.1:8080/api/replays?name=Golden')
  cat answer.json; echo
  { [[ $code == 201 ]] && grep -q '"status":"verified"' answer.json; } || fail "the golden round got $code"
  curl -sf http://127.0.0.1:8080/ | grep -q Golden || fail "the page does not rank the golden round"
  [[ $(stat -c %U "$folder/ranking.db") == "$user" ]] || fail "the database is not in $folder, or not $user's"
  kill -TERM "$server"
  wait "$server" || { cat server.log >&2; fail "the server did not exit 0 on SIGTERM"; }
  echo "the ranking answered, took the golden round and stopped"
}

inside_purge() {
  cd /root/check
  apt-get purge -y -qq kirruvat kirruvat-ranking > purge.log || { cat purge.log >&2; fail "purge failed"; }
  local left=()
  while read -r path; do
    # Folders the packages share with others (/usr/bin) stay; their own go.
    [[ -e $path && ( ! -d $path || $path == *kirruvat* ) ]] && left+=("$path")
  done < owned.txt
  while read -r path; do left+=("$path"); done < <(
    find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /root/check -o \
      -path /home/player/.local/share/kirruvat \) -prune -o -iname '*kirruvat*' -print)
  ((${#left[@]} == 0)) || { printf '  %s\n' "${left[@]}" >&2; fail "purge left these"; }
  [[ -f /home/player/.local/share/kirruvat/hisc.txt ]] || fail "purge took the player's own data"
  echo "purge left nothing of ours; the player's data is still there"
}

if [[ ${1:-} == --inside ]]; then
  PATH=$PATH:/usr/games  # where the game's programs are, as on Debian's own PATH
  "inside_$2"
  exit
fi

[[ $# -ge 1 ]] || { echo "usage: $0 <work folder> [folder of the .debs]" >&2; exit 2; }
work=$(realpath -m "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
debs=$(realpath "${2:-$here/build-deb}")
. "$here/tools/fresh-debian.sh"
game_deb=$(ls "$debs"/kirruvat_*.deb 2> /dev/null | tail -n 1)
ranking_deb=$(ls "$debs"/kirruvat-ranking_*.deb 2> /dev/null | tail -n 1)
[[ -n $game_deb && -n $ranking_deb ]] || { echo "no packages in $debs: make deb first" >&2; exit 2; }
mkdir -p "$work"

started=$(date +%s)
make_fresh_debian "$work/bookworm" "$work/debootstrap.log"
echo "debootstrap: $(($(date +%s) - started)) s"
# shellcheck disable=SC2154  # $root comes from make_fresh_debian
check=$root/root/check
mkdir -p "$check/debs"
cp "$game_deb" "$ranking_deb" "$check/debs/"
cp "$here/tests/golden/round.script" "$here/tests/golden/round.args" "${BASH_SOURCE[0]}" "$check/"
me=/root/check/$(basename "${BASH_SOURCE[0]}")
ls -l "$check/debs"
chroot_in bash "$me" --inside install
# The game and the server in a network namespace with only its loopback.
for step in game ranking; do
  unshare --net sh -c 'ip link set lo up && exec "$@"' run \
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    bash "$me" --inside "$step"
done
chroot_in bash "$me" --inside purge
echo "fresh Debian package check passed in $(($(date +%s) - started)) s"
