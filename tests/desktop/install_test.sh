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
echo "install test passed"
