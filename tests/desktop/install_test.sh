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
for file in bin/kirruvat share/kirruvat/4thmix.MID share/applications/kirruvat.desktop \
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
echo "install test passed"
