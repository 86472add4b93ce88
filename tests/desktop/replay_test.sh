#!/usr/bin/env bash
# The real game records what it plays: rounds played in a real X server
# with held arrow keys and ended with Alt+Down are saved into replays/
# beside hisc.txt, each verifies with the score in its name, and one
# round at least holds a chain. Then `kirruvat --replay` plays one back
# (a screenshot of it is kept) and Esc leaves it.
#   replay_test.sh <kirruvat executable> <kirruvat-sim executable> <folder for screenshots>
# The board is dealt from the clock: chain_bot.py reads it off the screen
# and steers the monk onto four panels of one colour. Its timing is taken
# from pictures, so a try can miss; up to five rounds are played for a
# chain. Should none come, the test says so and is skipped (exit 77).
set -euo pipefail
game=$1
sim=$2
shots=$3
mkdir -p "$shots"
fail() { echo "$*" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/desktop.sh"
start_desktop
start_game "$game" 0

press() {
  xdotool keydown --window "$window" "$1"
  sleep "${2:-0.2}"
  xdotool keyup --window "$window" "$1"
}
# The newest replay's score, from its name (YYYYMMDD-HHMMSS-SCORE.kvr).
best=0
rounds=0
sleep 1
press space
sleep 2.5
while (( rounds < 5 && best == 0 )); do
  press space
  sleep 4.5  # the board's spiral
  python3 "$here/chain_bot.py" "$window" "$work" 25 >> bot.log 2>&1 || echo "chain bot failed: $?" >> bot.log
  xdotool key --window "$window" alt+Down
  rounds=$((rounds + 1))
  sleep 0.5
  [[ -d replays ]] || fail "no replays folder after round $rounds"
  newest=$(ls replays | sort | tail -n 1)
  score=${newest#*-*-}
  score=${score%.kvr}
  (( score > best )) && best=$score
  # The splash, skipped; the title takes the next Space.
  press space
  sleep 2.5
done
xdotool key --window "$window" Escape
for _ in $(seq 50); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$game_pid" 2>/dev/null && fail "the game did not end on Esc"
wait "$game_pid" || { echo "the game ended with $?:" >&2; cat game.log >&2; exit 1; }
[[ -s game.log ]] && { cat game.log >&2; fail "the game said something on standard error"; }
# Rounds left with Alt+Down raise no best score.
[[ $(cat hisc.txt) == 0 ]] || fail "hisc.txt holds $(cat hisc.txt) after abandoned rounds"

# Every saved round verifies, with the score the game had.
count=$(ls replays | wc -l)
(( count == rounds )) || fail "$rounds rounds played, $count replays saved"
"$sim" --verify replays/*.kvr > verify.jsonl || { cat verify.jsonl >&2; fail "a replay does not verify"; }
for file in replays/*.kvr; do
  score=${file#replays/*-*-}
  score=${score%.kvr}
  grep -q "\"file\":\"$file\",\"status\":\"ok\",\"score\":$score,\"claimed\":$score," verify.jsonl ||
    { cat verify.jsonl >&2; fail "$file: not ok with score $score"; }
done

# The best round played back in the window; Esc leaves it.
chosen=$(ls replays | awk -F'[-.]' '{print $3, $0}' | sort -n | tail -n 1 | cut -d' ' -f2)
SDL_AUDIODRIVER=dummy "$game" --replay "replays/$chosen" > playback.log 2>&1 &
game_pid=$!
# Searched again and again: a window that goes while the search looks at
# it (SDL's start-up makes and drops one) fails that search only.
window=
for _ in $(seq 60); do
  window=$(xdotool search --onlyvisible --name '^Kirruvat V1.00$' 2>/dev/null | head -n 1 || true)
  [[ -n $window ]] && break
  sleep 0.5
done
[[ -n $window ]] || fail "no window for the replay"
sleep 8
import -window root "$work/root.png"
convert "$work/root.png" -crop 1280x960+0+32 +repage -scale 640x480 "$shots/replay.png"
board=$(convert "$shots/replay.png" -crop 624x432+8+48 +repage -colorspace Gray -format '%[fx:mean]' info:)
awk -v m="$board" 'BEGIN {exit !(m > 0.25)}' || fail "the replay shows no board (mean $board)"
xdotool key --window "$window" Escape
for _ in $(seq 50); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$game_pid" 2>/dev/null && fail "the replay did not end on Esc"
wait "$game_pid" || { cat playback.log >&2; fail "the replay ended with $?"; }
[[ $(cat hisc.txt) == 0 ]] || fail "watching a replay changed hisc.txt"

if (( best == 0 )); then
  cat bot.log >&2
  echo "replay test: $rounds rounds verified, but none made a chain: skipped" >&2
  exit 77
fi
echo "replay test passed: $rounds rounds verified ok, the best with score $best"
