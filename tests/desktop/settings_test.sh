#!/usr/bin/env bash
# The player's settings in the real game: --window starts in the window, a
# damaged settings file gives one warning and the game starts, the
# settings' keys are kept at once in the file, written whole, and --help
# and --version answer without a display.
#   settings_test.sh <kirruvat executable>
set -euo pipefail
game=$1
usage=$("$game" --help)
[[ $usage == "Usage: kirruvat [OPTION]..."* && $usage == *"--window"* && $usage == *"F4"* ]] \
  || { echo "--help printed: $usage" >&2; exit 1; }
[[ $("$game" --version) =~ ^kirruvat\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "--version printed no version" >&2; exit 1; }
status=0
"$game" --music-volume loud 2> refused.log || status=$?
((status == 2)) && grep -q "takes a whole number" refused.log || { echo "a bad option gave $status" >&2; exit 1; }
rm -f refused.log

. "$(dirname "$0")/desktop.sh"
start_desktop
settings=$XDG_CONFIG_HOME/kirruvat/settings.ini
mkdir -p "${settings%/*}"
printf 'music_volume = 40\nmute = maybe\n' > "$settings"
start_game "$game" '0' --window
geometry() { xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
sized() { [[ $(geometry) == "$1" ]]; }
wait_until 30 "the 640 x 480 window" sized 640x480
warnings=$(grep -c "settings file" game.log || true)
((warnings == 1)) && grep -q "line 2 (\"mute = maybe\")" game.log \
  || { echo "the damaged file gave $warnings warnings:" >&2; cat game.log >&2; exit 1; }
# F4 mutes, F6 raises the music from the file's 40; each is kept at once.
xdotool key --window "$window" F4
wait_until 30 "mute kept in the file" grep -qx 'mute = true' "$settings"
xdotool key --window "$window" F6
wait_until 30 "the music volume kept in the file" grep -qx 'music_volume = 50' "$settings"
grep -qx 'cue_volume = 100' "$settings" && grep -qx 'symbol_mode = false' "$settings" \
  || { echo "the file is not whole:" >&2; cat "$settings" >&2; exit 1; }
[[ ! -e $settings.new ]] || { echo "the new file was left beside the old" >&2; exit 1; }
quit_game
holds_exactly hisc.txt 0 || { echo "hisc.txt holds '$(cat hisc.txt)'" >&2; exit 1; }
echo "settings test passed"
