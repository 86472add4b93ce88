#!/usr/bin/env bash
# The real game records what it plays. In a real X server, with held arrow
# keys, the first round is played to its end: its score becomes the best
# score, and a single short tap of Space on its game-over screen leaves it
# for the splash, and only the splash (the press counts once, so neither
# the splash nor the title after it is skipped by the same tap). Further
# rounds are ended with Alt+Down. Every round is saved into replays/ beside
# hisc.txt and verifies with the score in its name, and one round at least
# holds a chain. Then `kirruvat --replay` plays one back (a screenshot of
# it is kept) and Esc leaves it.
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
# shellcheck source=desktop.sh
. "$here/desktop.sh"
start_desktop
start_game "$game" 0

press() {
  xdotool keydown --window "$window" "$1"
  sleep "${2:-0.2}"
  xdotool keyup --window "$window" "$1"
}
# Frames are cut back from the full-screen picture (the 640 x 480 frame
# twice enlarged at +0+32), and the playfield's mean grey tells the board
# (bright) from the black playfield of the other screens.
shot() {
  import -window root "$work/root.png"
  convert "$work/root.png" -crop 1280x960+0+32 +repage -scale 640x480 "$work/$1.png"
}
playfield() { convert "$work/$1.png" -crop 624x432+8+48 +repage -colorspace Gray -format '%[fx:mean]' info:; }
# The newest replay's score, from its name (YYYYMMDD-HHMMSS-SCORE.kvr).
best=0
rounds=0
newest_score() {
  [[ -d replays ]] || fail "no replays folder after round $rounds"
  local newest
  newest=$(find replays -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | tail -n 1)
  score=${newest#*-*-}
  score=${score%.kvr}
  (( score > best )) && best=$score
  return 0
}
sleep 1
press space  # skip the splash
sleep 2.5

# The first round, steered for most of its 60 s and then left to end: the
# collapse and the wait before the game-over screen (100 frames) follow,
# drawn over a black playfield.
press space
sleep 4.5  # the board's spiral
python3 "$here/chain_bot.py" "$window" "$work" 48 >> bot.log 2>&1 || echo "chain bot failed: $?" >> bot.log
over=0
for _ in $(seq 60); do
  sleep 1
  shot now
  if awk -v m="$(playfield now)" 'BEGIN {exit !(m < 0.1)}'; then over=1; break; fi
done
(( over )) || fail "no game-over screen 60 s after the steering"
rounds=1
sleep 1.5
shot gameover
cp "$work/gameover.png" "$shots/"
press space 0.1
# The splash follows at once, and then the title, which waits 40 s for a
# choice. Had the tap skipped them, a round would be under way within a
# second, its board complete after the 3.6 s intro. Eight seconds on, the
# playfield must still be mostly black, as it is on the splash and title
# and never in play.
sleep 0.3
shot after-tap
diff=$(compare -metric AE "$work/gameover.png" "$work/after-tap.png" null: 2>&1 || true)
(( ${diff%% *} > 1000 )) || fail "the game-over screen is still shown after the tap ($diff pixels differ)"
sleep 7.7
shot later
cp "$work/later.png" "$shots/after-tap.png"
black=$(convert "$work/later.png" -crop 624x432+8+48 +repage -colorspace Gray -threshold 4% -negate \
  -format '%[fx:mean]' info:)
awk -v b="$black" 'BEGIN {exit !(b > 0.5)}' ||
  fail "a 0.1 s tap on the game-over screen started a round (the playfield 8 s later is only $black black)"
# The round's replay is saved as its game-over screen is left.
newest_score
finished=$score

# Rounds left with Alt+Down, from the title, until one holds a chain.
while (( rounds < 5 && best == 0 )); do
  press space
  sleep 4.5  # the board's spiral
  python3 "$here/chain_bot.py" "$window" "$work" 25 >> bot.log 2>&1 || echo "chain bot failed: $?" >> bot.log
  xdotool key --window "$window" alt+Down
  rounds=$((rounds + 1))
  sleep 0.5
  newest_score
  # The splash, skipped; the title takes the next Space.
  press space
  sleep 2.5
done
xdotool key --window "$window" Escape
for _ in $(seq 50); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$game_pid" 2>/dev/null && fail "the game did not end on Esc"
wait "$game_pid" || { echo "the game ended with $?:" >&2; cat game.log >&2; exit 1; }
[[ -s game.log ]] && { cat game.log >&2; fail "the game said something on standard error"; }
# The best score saved as the game ends is the best of the rounds that
# reached their game-over screen: the first, and any later one whose time
# ran out before its Alt+Down (each step on an eye panel costs a second,
# and the bot's chains leave many). A round left during play raises
# nothing. Whether a round reached it is in its replay's end record (the
# byte 29 from the end).
expected=$finished
for file in replays/*.kvr; do
  size=$(stat -c %s "$file")
  [[ $(od -An -tu1 -j $((size - 29)) -N1 "$file" | tr -d ' ') == 1 ]] || continue
  score=${file#replays/*-*-}
  score=${score%.kvr}
  (( score > expected )) && expected=$score
done
[[ $(cat hisc.txt) == "$expected" ]] ||
  fail "hisc.txt holds $(cat hisc.txt), not the best finished round's $expected (the first scored $finished)"

# Every saved round verifies, with the score the game had.
count=$(find replays -mindepth 1 -maxdepth 1 | wc -l)
(( count == rounds )) || fail "$rounds rounds played, $count replays saved"
"$sim" --verify replays/*.kvr > verify.jsonl || { cat verify.jsonl >&2; fail "a replay does not verify"; }
for file in replays/*.kvr; do
  score=${file#replays/*-*-}
  score=${score%.kvr}
  grep -q "\"file\":\"$file\",\"status\":\"ok\",\"score\":$score,\"claimed\":$score," verify.jsonl ||
    { cat verify.jsonl >&2; fail "$file: not ok with score $score"; }
done

# The best round played back in the window; Esc leaves it.
chosen=$(find replays -mindepth 1 -maxdepth 1 -printf '%f\n' | awk -F'[-.]' '{print $3, $0}' | sort -n | tail -n 1 | cut -d' ' -f2)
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
shot replay
cp "$work/replay.png" "$shots/"
board=$(playfield replay)
awk -v m="$board" 'BEGIN {exit !(m > 0.25)}' || fail "the replay shows no board (mean $board)"
xdotool key --window "$window" Escape
for _ in $(seq 50); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$game_pid" 2>/dev/null && fail "the replay did not end on Esc"
wait "$game_pid" || { cat playback.log >&2; fail "the replay ended with $?"; }
[[ $(cat hisc.txt) == "$finished" ]] || fail "watching a replay changed hisc.txt"

if (( best == 0 )); then
  cat bot.log >&2
  echo "replay test: $rounds rounds verified, but none made a chain: skipped" >&2
  exit 77
fi
echo "replay test passed: $rounds rounds verified ok, the best with score $best"
