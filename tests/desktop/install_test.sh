#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed game
# from another folder: it finds its tune and its font, and the desktop
# entry, icon and AppStream metadata and the replay checker are in their
# places.
#   install_test.sh <build folder>
set -euo pipefail
build=$1
prefix=$(mktemp -d)
elsewhere=$(mktemp -d)
trap 'rm -rf "$prefix" "$elsewhere"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
for file in bin/kirruvat bin/kirruvat-desktop bin/kirruvat-sim share/kirruvat/4thmix.MID share/applications/kirruvat.desktop \
            share/icons/hicolor/128x128/apps/kirruvat.png share/metainfo/com.tolbreksoft.Kirruvat.metainfo.xml; do
  [[ -e "$prefix/$file" ]] || { echo "not installed: $file" >&2; exit 1; }
done
cd "$elsewhere"
# A form the game reads but never writes: leading zeros, blanks after.
printf '0031 \n' > hisc.txt
holds_31() { [[ $(cat hisc.txt; echo .) == 31. ]]; }
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$prefix/bin/kirruvat" > out.log 2>&1 &
pid=$!
# Its start-up rewrites the file in its own form once the tune and the font
# are found and SDL turns SIGTERM into a quit (the close button's way out);
# a signal sent before that would end the game by itself.
deadline=$(($(date +%s) + 30))
until holds_31; do
  kill -0 "$pid" 2> /dev/null || { wait "$pid" || true; echo "the installed game ended at start-up:" >&2; cat out.log >&2; exit 1; }
  (($(date +%s) < deadline)) || { echo "the installed game did not rewrite hisc.txt within 30 s" >&2; cat out.log >&2; exit 1; }
  sleep 0.1
done
kill -TERM "$pid"
if ! wait "$pid"; then echo "the installed game failed:" >&2; cat out.log >&2; exit 1; fi
holds_31 || { echo "hisc.txt holds '$(cat hisc.txt)', not the bare 31" >&2; exit 1; }

# The desktop entry starts the game through its launcher, in the player's
# data folder (made on first start, with a best score of 0), never in the
# home folder a menu starts programs in; XDG_DATA_HOME moves that folder.
# It names the launcher in full: a menu's PATH need not hold the prefix.
grep -qx "Exec=$prefix/bin/kirruvat-desktop" "$prefix/share/applications/kirruvat.desktop" \
  || { echo "the desktop entry does not start the installed launcher:" >&2; grep Exec "$prefix/share/applications/kirruvat.desktop" >&2; exit 1; }
# launch <hisc.txt> <what it must hold once the game is up> [env options]:
# the launcher execs the game, so one process id stands for both. The game
# is signalled only once it is up (its start-up rewrite of the file is seen,
# or, for a file the launcher made, the game's threads have started), for
# the reason given above.
launch() {
  local file=$1 expected=$2
  shift 2
  env -C "$home" "$@" HOME="$home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    "$prefix/bin/kirruvat-desktop" > "$elsewhere/launch.log" 2>&1 &
  local launched=$! deadline=$(($(date +%s) + 30))
  until [[ -e $file && $(cat "$file"; echo .) == "$expected". ]] \
    && (($(ls "/proc/$launched/task" 2> /dev/null | wc -l) > 1)); do
    kill -0 "$launched" 2> /dev/null || { echo "the launcher ended at start-up:" >&2; cat "$elsewhere/launch.log" >&2; exit 1; }
    (($(date +%s) < deadline)) || { echo "the launched game did not come up within 30 s" >&2; cat "$elsewhere/launch.log" >&2; exit 1; }
    sleep 0.1
  done
  kill -TERM "$launched"
  wait "$launched" || { echo "the launcher failed:" >&2; cat "$elsewhere/launch.log" >&2; exit 1; }
}
home="$elsewhere/home"
mkdir "$home"
launch "$home/.local/share/kirruvat/hisc.txt" 0 -u XDG_DATA_HOME
[[ ! -e "$home/hisc.txt" ]] || { echo "the launcher put hisc.txt into the home folder" >&2; exit 1; }
mkdir -p "$elsewhere/data/kirruvat"
printf '007 \n' > "$elsewhere/data/kirruvat/hisc.txt"
launch "$elsewhere/data/kirruvat/hisc.txt" 7 XDG_DATA_HOME="$elsewhere/data"
printf '052 \n' > "$home/.local/share/kirruvat/hisc.txt"
launch "$home/.local/share/kirruvat/hisc.txt" 52 -u XDG_DATA_HOME
echo "install test passed"
