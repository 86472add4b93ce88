#!/usr/bin/env bash
# The real game started in conditions that go wrong, or that an attacker
# arranges: each case ends in its documented outcome and loses nothing.
# Most cases run on SDL's dummy video driver (error boxes then go to
# standard error); the error box itself and the failed display switch run
# under a private X server without Japanese X fonts, when one is at hand.
# Every case prints one row: the file's bytes before and after, the error
# shown, the exit code and the time taken.
#   faults_test.sh <kirruvat executable> [folder for the error box's screenshot]
set -uo pipefail
game=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
shots=${2:-}
failures=0
work=$(mktemp -d)
x_pid='' wm_pid='' game_pid=''
cleanup() {
  for pid in $game_pid $wm_pid $x_pid; do kill "$pid" 2>/dev/null; done
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
nobody=65534
# The high-score file in a form the game reads but never writes: a start
# that rewrote it leaves the bare digits.
seed=$'04321   '

now() { date +%s%N; }
# Polls until the condition holds or the deadline (seconds) passes.
wait_for() {  # seconds, condition
  local end=$(($(now) + $1 * 1000000000))
  until eval "$2"; do
    (($(now) > end)) && return 1
    sleep 0.05
  done
}
alive() { kill -0 "$1" 2>/dev/null; }

# The bytes of a file, short enough for one table cell.
bytes() {
  local f=$1
  if [[ -L $f ]]; then printf 'link->%s' "$(readlink "$f")"
  elif [[ -p $f ]]; then printf 'fifo'
  elif [[ -d $f ]]; then printf 'folder'
  elif [[ ! -e $f ]]; then printf 'none'
  elif (($(stat -c %s "$f") > 20)); then printf '%s bytes, sha1 %.8s' "$(stat -c %s "$f")" "$(sha1sum < "$f")"
  else printf "'%s'" "$(LC_ALL=C cat -v "$f")"
  fi
}
# Type, size, mode and contents: equal before and after means untouched.
fingerprint() {
  { stat -c '%F %s %a' "$1"; [[ -f $1 && ! -L $1 ]] && head -c 65536 "$1"; } | sha1sum
}

# Starts the game in folder $1 with the environment in the rest, and
# leaves $game_pid and $started.
launch() {
  local folder=$1; shift
  started=$(now)
  # shellcheck disable=SC2086 # the wrapper is words
  (cd "$folder" && exec env "$@" ${wrapper:-} "$game" > out.log 2>&1) &
  game_pid=$!
}
# Ends a game that is still running the way the window's close button
# does (SDL turns SIGTERM into a quit), and leaves its exit code in $rc.
finish() {
  if alive "$game_pid"; then kill -TERM "$game_pid"; fi
  if ! wait_for 10 "! alive $game_pid"; then
    echo "FAILED: the game did not end" >&2
    kill -KILL "$game_pid"
    failures=$((failures + 1))
  fi
  wait "$game_pid"
  rc=$?
  game_pid=''
}

printf '%-44s | %-26s | %-26s | %s | %s | %s\n' case before after "error shown" rc ms
# One case: its row, and whether its outcome is the expected one.
#   row <case> <before> <folder> <condition> [file]
row() {
  local name=$1 before=$2 folder=$3 condition=$4 file=${5:-$3/hisc.txt}
  local shown
  # The last line: the message itself (the final box's first line names
  # only the exception's class).
  shown=$(messages "$folder" | tail -n 1 | sed 's/^Kirruvat V1.00: //')
  printf '%-44s | %-26s | %-26s | %s | %s | %s\n' "$name" "$before" "$(bytes "$file")" "${shown:--}" "$rc" "$took"
  if ! eval "$condition"; then
    echo "FAILED: $name" >&2
    sed 's/^/    /' "$folder/out.log" >&2
    failures=$((failures + 1))
  fi
}
# What the game said: not a line libwayland prints while SDL looks for a
# display, nor a sanitizer's report of suppressed leaks at the end.
messages() { awk '/^(-----|=====)/ { exit } !/^error: XDG_RUNTIME_DIR/' "$1/out.log" 2>/dev/null; }
fresh() { rm -rf "${work:?}/$1"; mkdir -p "$work/$1"; echo "$work/$1"; }

# A start that runs: waits until the condition says it is up (the start-up
# write, or the error it shows), then ends it. $took is the time to that point.
start_and_end() {  # folder, ready condition, environment...
  local folder=$1 ready=$2; shift 2
  launch "$folder" "$@"
  if ! wait_for 10 "$ready || ! alive $game_pid"; then echo "FAILED: not up in time ($folder)" >&2; fi
  took=$((($(now) - started) / 1000000))
  finish
}
# A start that must fail: $took is the time until the process ended.
start_fails() {  # folder, environment...
  local folder=$1; shift
  launch "$folder" "$@"
  wait_for 10 "! alive $game_pid"
  took=$((($(now) - started) / 1000000))
  finish
}
said() { grep -q "$2" "$1/out.log"; }

# --- the high-score file ----------------------------------------------------

d=$(fresh valid); printf '%s' "$seed" > "$d/hisc.txt"; b=$(bytes "$d/hisc.txt")
start_and_end "$d" '[[ $(cat $d/hisc.txt) == 4321 ]]'
row "valid file: rewritten as bare digits" "$b" "$d" '[[ $rc == 0 && $(cat $d/hisc.txt) == 4321 ]]'
# The cases that must not wait on a file get a second beyond an ordinary
# start on this machine as it is loaded now (the one just measured).
# shellcheck disable=SC2034 # read by the conditions that row evaluates
limit=$((took + 1000))

d=$(fresh no-audio); printf '%s' "$seed" > "$d/hisc.txt"; b=$(bytes "$d/hisc.txt")
start_and_end "$d" '[[ $(cat $d/hisc.txt) == 4321 ]]' SDL_AUDIODRIVER=no-such-driver
row "no audio device: silent play" "$b" "$d" '[[ $rc == 0 && $(cat $d/hisc.txt) == 4321 ]]'

d=$(fresh missing-file)
start_and_end "$d" '[[ -f $d/hisc.txt ]]'
row "no hisc.txt: error box, then it holds 0" "none" "$d" \
  '[[ $rc == 0 && $(cat $d/hisc.txt) == 0 ]] && said $d "ファイルが見つかりません."'

d=$(fresh read-only); printf 4242 > "$d/hisc.txt"; chmod 444 "$d/hisc.txt"; b=$(bytes "$d/hisc.txt")
start_and_end "$d" 'said $d アクセス'
row "read-only hisc.txt: every save refused" "$b" "$d" \
  '[[ $rc == 0 && $(cat $d/hisc.txt) == 4242 ]] && said $d "ファイルへのアクセスが拒否されました."'

d=$(fresh no-write-folder); printf '%s' "$seed" > "$d/hisc.txt"; chmod 555 "$d"; b=$(bytes "$d/hisc.txt")
start_and_end "$d" '[[ $(cat $d/hisc.txt) == 4321 ]]'
chmod 755 "$d"
row "folder without write rights: in place" "$b" "$d" '[[ $rc == 0 && $(cat $d/hisc.txt) == 4321 ]]'

d=$(fresh stale-temporaries); printf '%s' "$seed" > "$d/hisc.txt"; mkdir "$d/hisc.txt.tmp"
printf x > "$d/hisc.txt.tmp-000000"; chown "$nobody" "$d/hisc.txt.tmp-000000" 2>/dev/null; b=$(bytes "$d/hisc.txt")
start_and_end "$d" '[[ $(cat $d/hisc.txt) == 4321 ]]'
row "stale temporaries of any kind: saves work" "$b" "$d" '[[ $rc == 0 && $(cat $d/hisc.txt) == 4321 ]]'

# Files that are there but hold no score, or are no file: kept exactly.
kept() {  # case, folder, message
  local name=$1 d=$2 message=$3 b
  b=$(bytes "$d/hisc.txt")
  # shellcheck disable=SC2034 # read by the condition that row evaluates
  before_print=$(fingerprint "$d/hisc.txt")
  start_and_end "$d" "said $d '$message'"
  row "$name" "$b" "$d" "[[ \$rc == 0 && \$took -lt \$limit ]] && said $d '$message' && \
    [[ \$(fingerprint $d/hisc.txt) == \"\$before_print\" && ! -e $d/hisc.txt.bad ]]"
}
d=$(fresh bom); printf '\xEF\xBB\xBF123' > "$d/hisc.txt"
kept "byte-order mark before 123: kept" "$d" "入力値が数値ではありません."
d=$(fresh utf16); printf '\xFF\xFE1\x002\x003\x00' > "$d/hisc.txt"
kept "UTF-16 file: kept" "$d" "入力値が数値ではありません."
d=$(fresh ten-mb); head -c 10000000 /dev/zero | tr '\0' 7 > "$d/hisc.txt"
kept "10 MB of digits: kept" "$d" "入力値が数値ではありません."
d=$(fresh sparse); truncate -s 2G "$d/hisc.txt"
kept "2 GB sparse file: kept, no stall" "$d" "入力値が数値ではありません."
d=$(fresh fifo); mkfifo "$d/hisc.txt"
kept "hisc.txt is a FIFO: no wait" "$d" "ファイルへのアクセスが拒否されました."
d=$(fresh dev-zero); ln -s /dev/zero "$d/hisc.txt"
kept "hisc.txt links to /dev/zero: no spin" "$d" "ファイルへのアクセスが拒否されました."
d=$(fresh folder); mkdir "$d/hisc.txt"
kept "hisc.txt is a folder" "$d" "ファイルへのアクセスが拒否されました."

# A link planted by another user in a shared sticky folder, pointing at
# one of the player's own files: neither is touched.
d=$(fresh planted); chmod 1777 "$d"; printf 'my notes\n' > "$work/notes.txt"
ln -s "$work/notes.txt" "$d/hisc.txt"; chown -h "$nobody:$nobody" "$d/hisc.txt"
kept "another user's link in a sticky folder" "$d" "ファイルへのアクセスが拒否されました."
expect_notes='[[ $(cat $work/notes.txt) == "my notes" ]]'
eval "$expect_notes" || { echo "FAILED: the file behind the link changed" >&2; failures=$((failures + 1)); }

# A write-only file: the player (not the administrator, who reads
# anything) cannot read it; it is kept as it is.
# The player runs a copy of the game and its tune from that folder, so
# that where the build lies (perhaps in a folder only the administrator
# may enter) does not matter; a sanitizer build's leak checker reads its
# suppressions from there too (a relative path is taken from the game's
# own folder).
d=$(fresh write-only); printf 4245 > "$d/hisc.txt"; chmod 200 "$d/hisc.txt"
cp "$game" "$d/kirruvat-player"; cp "$(dirname "$game")/4thmix.MID" "$here/../lsan.supp" "$d/"
chown -R "$nobody:$nobody" "$d"
b=$(bytes "$d/hisc.txt")
wrapper="setpriv --reuid=$nobody --regid=$nobody --clear-groups --"
game_of_others=$game; game=$d/kirruvat-player
start_and_end "$d" "said $d アクセス" LSAN_OPTIONS=suppressions=lsan.supp
wrapper='' game=$game_of_others
row "write-only hisc.txt (as a player): kept" "$b" "$d" \
  '[[ $rc == 0 && $(cat $d/hisc.txt) == 4245 && $(stat -c %a $d/hisc.txt) == 200 ]]'

# --- the tune, the font, the display ------------------------------------------

tune_fails() {  # case, folder, message
  local name=$1 d=$2 message=$3
  printf '%s' "$seed" > "$d/hisc.txt"
  start_fails "$d"
  row "$name" "$(bytes "$d/4thmix.MID")" "$d" \
    "[[ \$rc == 1 && \$took -lt \$limit ]] && said $d 'アプリケーション エラー' && said $d EMCIDeviceError && \
     said $d '$message' && [[ \$(cat $d/hisc.txt) == '$seed' ]]" "$d/hisc.txt"
}
d=$(fresh corrupt-tune); printf 'not a tune' > "$d/4thmix.MID"
tune_fails "4thmix.MID is not MIDI" "$d" "MThd"
d=$(fresh fifo-tune); mkfifo "$d/4thmix.MID"
tune_fails "4thmix.MID is a FIFO: no hang" "$d" "普通のファイルではありません"
d=$(fresh zero-tune); ln -s /dev/zero "$d/4thmix.MID"
tune_fails "4thmix.MID links to /dev/zero" "$d" "普通のファイルではありません"
d=$(fresh huge-tune); head -c 14 "$(dirname "$game")/4thmix.MID" > "$d/4thmix.MID"; truncate -s 50M "$d/4thmix.MID"
tune_fails "a 50 MB tune" "$d" "大きすぎます"
midi_header() { printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0'; }
d=$(fresh header-only-tune); midi_header > "$d/4thmix.MID"
tune_fails "a header-only tune" "$d" "トラックが 0 個しかありません"
d=$(fresh truncated-tune); { midi_header; printf 'MTrk\x00\x00\x00\x10\x00\x90\x3c'; } > "$d/4thmix.MID"
tune_fails "a truncated track" "$d" "ファイルの外"
d=$(fresh long-track-tune); { midi_header; printf 'MTrk\xff\xff\xff\xff\x00\xff\x2f\x00'; } > "$d/4thmix.MID"
tune_fails "a track length of 0xFFFFFFFF" "$d" "ファイルの外"
d=$(fresh random-tune); { midi_header; head -c 4096 /dev/urandom; } > "$d/4thmix.MID"
tune_fails "random bytes after a valid header" "$d" "MIDI ファイルではありません"

d=$(fresh missing-tune); printf '%s' "$seed" > "$d/hisc.txt"; cp "$game" "$d/kirruvat-alone"
started=$(now); (cd "$d" && ./kirruvat-alone > out.log 2>&1); rc=$?; took=$((($(now) - started) / 1000000))
row "missing 4thmix.MID" "none" "$d" \
  '[[ $rc == 1 ]] && said $d EMCIDeviceError && [[ $(cat $d/hisc.txt) == "$seed" ]]' "$d/4thmix.MID"

d=$(fresh no-font); printf '%s' "$seed" > "$d/hisc.txt"
printf '<?xml version="1.0"?>\n<fontconfig><dir>%s</dir><cachedir>%s/cache</cachedir></fontconfig>\n' "$d" "$d" > "$d/fonts.conf"
start_fails "$d" FONTCONFIG_FILE="$d/fonts.conf"
row "no Japanese font: names the package" "$(bytes "$d/hisc.txt")" "$d" '[[ $rc == 1 ]] && said $d fonts-ipafont-gothic'

d=$(fresh no-video-driver); printf '%s' "$seed" > "$d/hisc.txt"
start_fails "$d" SDL_VIDEODRIVER=no-such-driver
row "no video driver at all" "$(bytes "$d/hisc.txt")" "$d" '[[ $rc == 1 && $(cat $d/hisc.txt) == "$seed" ]]'

d=$(fresh display-not-running); printf '%s' "$seed" > "$d/hisc.txt"
start_fails "$d" -u SDL_VIDEODRIVER DISPLAY=:987
row "DISPLAY names no running server" "$(bytes "$d/hisc.txt")" "$d" \
  '[[ $rc == 1 && $took -lt $limit && $(messages $d | wc -l) == 1 && $(cat $d/hisc.txt) == "$seed" ]] && said $d "no display"'

# --- the headless runner, built beside the game ------------------------------

sim=$(dirname "$game")/../tools/sim/kirruvat-sim
if [[ -x $sim ]]; then
  sim_refuses() {  # case, folder, expected words, arguments...
    local name=$1 d=$2 says=$3; shift 3
    printf '%s' "$seed" > "$d/hisc.txt"
    started=$(now)
    (cd "$d" && timeout 10 "$sim" "$@" > out.log 2>&1)
    rc=$?
    took=$((($(now) - started) / 1000000))
    row "$name" "'04321   '" "$d" "[[ \$rc == 2 && \$took -lt 1000 && \$(messages $d | wc -l) == 1 && \
      \$(wc -c < $d/out.log) -lt 300 && \$(cat $d/hisc.txt) == '$seed' ]] && said $d '$says'"
  }
  d=$(fresh sim-zero); sim_refuses "runner: --script /dev/zero" "$d" "not a regular file" --script /dev/zero
  d=$(fresh sim-fifo); mkfifo "$d/keys"; sim_refuses "runner: --script a FIFO" "$d" "not a regular file" --script keys
  d=$(fresh sim-png); sim_refuses "runner: --png into a folder that takes no file" "$d" "picture folder" \
    --png /proc/self --frames 5
  d=$(fresh sim-word); { printf '0 '; head -c 10000000 /dev/zero | tr '\0' x; echo; } > "$d/keys"
  sim_refuses "runner: a 10 MB unknown word" "$d" "xxx[.][.][.]" --script keys
fi

# --- under X: the error box and a failed display switch -----------------------

if command -v Xvfb > /dev/null && command -v xdotool > /dev/null && command -v openbox > /dev/null &&
  command -v import > /dev/null; then
  exec 3> "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
  x_pid=$!
  wait_for 10 "[[ -s $work/display ]]"
  DISPLAY=":$(cat "$work/display")"
  export DISPLAY
  unset SDL_VIDEODRIVER
  # The X libraries keep allocations to the end; the game's own leaks are
  # found by the cases above and the headless tests.
  export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
  openbox > /dev/null 2>&1 &
  wm_pid=$!
  wait_for 5 "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window"
  # Windows titled as the game's, and their sizes: the boxes carry the
  # application title too, and are far smaller than the game.
  windows() { xdotool search --onlyvisible --name '^Kirruvat V1.00$' 2>/dev/null; }
  box() {
    local w
    for w in $(windows); do
      (($(xdotool getwindowgeometry "$w" | awk '/Geometry/ { split($2, s, "x"); print s[1] }') < 640)) && echo "$w"
    done | head -n 1
  }
  game_window() {
    local w
    for w in $(windows); do
      (($(xdotool getwindowgeometry "$w" | awk '/Geometry/ { split($2, s, "x"); print s[1] }') >= 640)) && echo "$w"
    done | head -n 1
  }

  # The box at start-up, with no hisc.txt: legible Japanese in our face.
  d=$(fresh x-box)
  launch "$d"
  wait_for 10 '[[ -n $(box) ]]'
  took=$((($(now) - started) / 1000000))
  w=$(box)
  if [[ -n $w ]]; then
    import -window "$w" "$d/box.png"
    if [[ -n $shots ]]; then mkdir -p "$shots" && cp "$d/box.png" "$shots/error-box.png"; fi
    if command -v tesseract > /dev/null && tesseract --list-langs 2>/dev/null | grep -qx jpn; then
      convert "$d/box.png" -scale 300% "$d/box3.png"
      tesseract "$d/box3.png" - -l jpn 2>/dev/null | tr -d ' \n' > "$d/read.txt"
      grep -q 'ファイルが見つかりません' "$d/read.txt" || { echo "FAILED: the box reads '$(cat "$d/read.txt")'" >&2; failures=$((failures + 1)); }
    fi
    # Closed by a click on OK: the button sits 16 pixels from the right and
    # 12 from the bottom, 88 x 26.
    read -r bw bh < <(xdotool getwindowgeometry "$w" | awk '/Geometry/ { split($2, s, "x"); print s[1], s[2] }')
    xdotool mousemove --window "$w" $((bw - 16 - 44)) $((bh - 12 - 13)) click 1
  fi
  closed=no
  # shellcheck disable=SC2034 # read by the condition that row evaluates
  if wait_for 10 '[[ -n $(game_window) && -z $(box) ]]'; then closed=yes; fi
  echo "ファイルが見つかりません. (read back from the screen: $(cat "$d/read.txt" 2>/dev/null))" > "$d/out.log"
  alive "$game_pid" && xdotool key --window "$(game_window)" Escape
  wait_for 10 "! alive $game_pid"
  finish
  row "X: the start-up box reads in Japanese, OK clicked" "none" "$d" \
    '[[ -n $w && $closed == yes && $rc == 0 && $(cat $d/hisc.txt) == 0 ]]'

  # Every save fails: Alt+Up shows the box; closed, the game's window is
  # still there and in front, the next Alt+Up starts the display again (in
  # a window), and Esc still ends the game (its save fails with a box too).
  d=$(fresh x-switch); printf 77 > "$d/hisc.txt"; chmod 444 "$d/hisc.txt"; chmod 555 "$d"
  launch "$d"
  wait_for 10 '[[ -n $(box) ]]' && xdotool key --window "$(box)" Return 2> /dev/null
  wait_for 10 '[[ -n $(game_window) && -z $(box) ]]'
  g=$(game_window)
  alive "$game_pid" && [[ -n $g ]] && xdotool key --window "$g" alt+Up
  wait_for 10 '[[ -n $(box) ]]'
  switch_box=$(box)
  [[ -n $switch_box ]] && xdotool key --window "$switch_box" space 2> /dev/null
  wait_for 10 '[[ -z $(box) ]]'
  visible_after=$(game_window)
  # The window manager hands the focus back a moment after the box goes.
  wait_for 5 '[[ -n $visible_after && $(xdotool getwindowfocus 2>/dev/null) == "$visible_after" ]]'
  # shellcheck disable=SC2034 # read by the condition that row evaluates
  focused=$(xdotool getwindowfocus 2>/dev/null)
  # The key is sent again if the display has not come back within 4 s:
  # about one press in ten here was not taken on a loaded machine (not yet
  # understood); how many presses it took shows in the row.
  restarted=no presses=0
  while [[ $restarted == no ]] && ((presses < 3)) && alive "$game_pid" && [[ -n $visible_after ]]; do
    xdotool key --window "$visible_after" alt+Up
    presses=$((presses + 1))
    # shellcheck disable=SC2034 # read by the condition that row evaluates
    if wait_for 4 '[[ $(xdotool getwindowgeometry "$(game_window)" 2>/dev/null) == *"Geometry: 640x480"* ]]'; then
      restarted=yes
    fi
  done
  started=$(now)
  alive "$game_pid" && xdotool key --window "$(game_window)" Escape
  wait_for 10 '[[ -n $(box) ]]' && xdotool key --window "$(box)" Return 2> /dev/null
  wait_for 10 "! alive $game_pid"
  took=$((($(now) - started) / 1000000))
  finish
  chmod 755 "$d"
  echo "ファイルへのアクセスが拒否されました. (box after Alt+Up: ${switch_box:-none}; game window ${g:-none}, after the box ${visible_after:-none}, focus ${focused:-none}; restarted $restarted after $presses Alt+Up; rc $rc)" > "$d/out.log"
  row "X: failed save on Alt+Up, Alt+Up again, Esc" "'77'" "$d" \
    '[[ -n $switch_box && -n $visible_after && $visible_after == "$g" && $focused == "$g" && $restarted == yes &&
       $rc == 0 && $(cat $d/hisc.txt) == 77 ]]'

  # The final box of a start-up that cannot go on: in our face too, and
  # the program ends with exit code 1 once it is closed.
  d=$(fresh x-final); printf '%s' "$seed" > "$d/hisc.txt"; printf 'not a tune' > "$d/4thmix.MID"
  # xdotool's name patterns do not match Japanese titles: compare in bash.
  final_box() {
    local w
    for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
      [[ $(xdotool getwindowname "$w" 2>/dev/null) == 'アプリケーション エラー' ]] && echo "$w"
    done | head -n 1
  }
  launch "$d"
  wait_for 10 '[[ -n $(final_box) ]]'
  w=$(final_box)
  [[ -n $w ]] && import -window "$w" "$d/final.png"
  [[ -n $w ]] && xdotool key --window "$w" Escape 2> /dev/null
  started=$(now)
  wait_for 10 "! alive $game_pid"
  took=$((($(now) - started) / 1000000))
  finish
  echo "アプリケーション エラー (box ${w:-not shown})" > "$d/out.log"
  row "X: the final box, closed by Esc" "$(bytes "$d/hisc.txt")" "$d" '[[ -n $w && $rc == 1 && $(cat $d/hisc.txt) == "$seed" ]]'
else
  echo "Xvfb, xdotool, openbox or ImageMagick missing: the X cases are left out"
fi

[[ $failures -eq 0 ]] && echo "fault tests passed"
exit $failures
