#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed game
# from another folder: it finds its tune and its font, and the desktop
# entry, icon and AppStream metadata are in their places.
#   install_test.sh <build folder>
set -euo pipefail
build=$1
prefix=$(mktemp -d)
elsewhere=$(mktemp -d)
trap 'rm -rf "$prefix" "$elsewhere"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
for file in bin/kirruvat bin/kirruvat-desktop share/kirruvat/4thmix.MID share/applications/kirruvat.desktop \
            share/icons/hicolor/128x128/apps/kirruvat.png share/metainfo/com.tolbreksoft.Kirruvat.metainfo.xml; do
  [[ -e "$prefix/$file" ]] || { echo "not installed: $file" >&2; exit 1; }
done
cd "$elsewhere"
printf 31 > hisc.txt
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$prefix/bin/kirruvat" > out.log 2>&1 &
pid=$!
sleep 1.5
kill -TERM "$pid"
if ! wait "$pid"; then echo "the installed game failed:" >&2; cat out.log >&2; exit 1; fi
[[ $(cat hisc.txt) == 31 ]] || { echo "hisc.txt holds '$(cat hisc.txt)'" >&2; exit 1; }

# The desktop entry starts the game through its launcher, in the player's
# data folder (made on first start, with a best score of 0), never in the
# home folder a menu starts programs in; XDG_DATA_HOME moves that folder.
grep -qx 'Exec=kirruvat-desktop' "$prefix/share/applications/kirruvat.desktop" \
  || { echo "the desktop entry does not start the launcher" >&2; exit 1; }
# launch [env options]: the launcher execs the game, so one process id
# stands for both.
launch() {
  env -C "$home" "$@" HOME="$home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    "$prefix/bin/kirruvat-desktop" > "$elsewhere/launch.log" 2>&1 &
  local launched=$!
  sleep 1.5
  kill -TERM "$launched"
  wait "$launched" || { echo "the launcher failed:" >&2; cat "$elsewhere/launch.log" >&2; exit 1; }
}
home="$elsewhere/home"
mkdir "$home"
launch -u XDG_DATA_HOME
[[ $(cat "$home/.local/share/kirruvat/hisc.txt") == 0 ]] || { echo "no new hisc.txt in the data folder" >&2; exit 1; }
[[ ! -e "$home/hisc.txt" ]] || { echo "the launcher put hisc.txt into the home folder" >&2; exit 1; }
printf 52 > "$home/.local/share/kirruvat/hisc.txt"
launch XDG_DATA_HOME="$elsewhere/data"
[[ $(cat "$elsewhere/data/kirruvat/hisc.txt") == 0 ]] || { echo "XDG_DATA_HOME not followed" >&2; exit 1; }
launch -u XDG_DATA_HOME
[[ $(cat "$home/.local/share/kirruvat/hisc.txt") == 52 ]] || { echo "the launcher lost the best score" >&2; exit 1; }
echo "install test passed"
