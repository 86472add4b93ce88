#!/usr/bin/env bash
# shellcheck disable=SC2317 # the trap and wait_for run functions that shellcheck cannot see called
# The real game started in conditions that go wrong, or that an attacker
# arranges: each case ends in its documented outcome and loses nothing.
# Most cases run on SDL's dummy video driver (error boxes then go to
# standard error); the error box itself and the failed display switch run
# under a private X server without Japanese X fonts, when one is at hand.
# Every case prints one row: the file's bytes before and after, the error
# shown, the exit code and the time taken.
#   faults_test.sh <kirruvat executable> [folder for the error box's screenshot]
#
# The cases without a window are rows of one table (below), each run by
# run_case: what the folder holds, what runs, when it is up, and what must
# hold afterwards. Every column is data that names one of a fixed set of
# steps and checks; nothing in the table is run as shell code.
set -uo pipefail
game=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
shots=${2:-}
failures=0
work=$(mktemp -d)
x_pid='' wm_pid='' game_pid=''
# What launch runs besides the program: its arguments, and the user it
# runs as (none: ours).
program_args=() as_user=''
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
sim=$(dirname "$game")/../tools/sim/kirruvat-sim
tune=$(dirname "$game")/4thmix.MID

now() { date +%s%N; }
# Polls until the command succeeds or the deadline (seconds) passes.
wait_for() {  # seconds, command...
  local end=$(($(now) + $1 * 1000000000))
  shift
  until "$@"; do
    (($(now) > end)) && return 1
    sleep 0.05
  done
}
alive() { kill -0 "$1" 2>/dev/null; }
game_ended() { ! alive "$game_pid"; }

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

# Starts the program in folder $1 with the environment in the rest, as
# $as_user when set, and leaves $game_pid and $started.
launch() {
  local folder=$1 program=$2
  shift 2
  local as=()
  [[ -n ${as_user:-} ]] && as=(setpriv --reuid="$as_user" --regid="$as_user" --clear-groups --)
  started=$(now)
  (cd "$folder" && exec env "$@" "${as[@]}" "$program" "${program_args[@]}" > out.log 2>&1) &
  game_pid=$!
}
# Ends a game that is still running the way the window's close button
# does (SDL turns SIGTERM into a quit), and leaves its exit code in $rc.
finish() {
  if alive "$game_pid"; then kill -TERM "$game_pid"; fi
  if ! wait_for 10 game_ended; then
    echo "FAILED: the game did not end" >&2
    kill -KILL "$game_pid"
    failures=$((failures + 1))
  fi
  wait "$game_pid"
  rc=$?
  game_pid=''
}

# What the game said: not a line libwayland prints while SDL looks for a
# display, nor a sanitizer's report of suppressed leaks at the end.
messages() { awk '/^(-----|=====)/ { exit } !/^error: XDG_RUNTIME_DIR/' "$1/out.log" 2>/dev/null; }
fresh() { rm -rf "${work:?}/$1"; mkdir -p "$work/$1"; echo "$work/$1"; }
said() { grep -q "$2" "$1/out.log"; }
holds() { [[ -f $1 && $(cat "$1") == "$2" ]]; }

printf '%-44s | %-26s | %-26s | %s | %s | %s\n' case before after "error shown" rc ms
# One case's row, and its verdict counted.
#   report <case> <before> <folder> <after file> <passed: yes or no>
report() {
  local name=$1 before=$2 folder=$3 file=$4 passed=$5
  local shown
  # The last line: the message itself (the final box's first line names
  # only the exception's class).
  shown=$(messages "$folder" | tail -n 1 | sed 's/^Kirruvat V1.00: //')
  printf '%-44s | %-26s | %-26s | %s | %s | %s\n' "$name" "$before" "$(bytes "$file")" "${shown:--}" "$rc" "$took"
  if [[ $passed != yes ]]; then
    echo "FAILED: $name" >&2
    sed 's/^/    /' "$folder/out.log" >&2
    failures=$((failures + 1))
  fi
}

# --- the cases without a window -------------------------------------------
#
# setup  steps in the case's fresh folder, separated by ';':
#          seed                  hisc.txt holds $seed
#          text T MODE           hisc.txt holds T, with that mode
#          bytes FILE FORMAT     FILE holds what printf makes of FORMAT
#          digits N              hisc.txt holds N sevens
#          sparse SIZE           hisc.txt is a hole of SIZE
#          fifo FILE | link FILE TARGET | folder FILE
#          folder-mode MODE      the case's folder gets MODE
#          stale-temporaries     every kind of temporary a save could trip on
#          planted               another user's link, in a sticky folder, to
#                                one of the player's files ($work/notes.txt)
#          player-copy           the game and its tune copied in, the folder
#                                the player's (so that where the build lies,
#                                perhaps in a folder only the administrator
#                                may enter, does not matter; a sanitizer
#                                build reads its suppressions from there too)
#          alone-copy            the game copied in without its tune
#          tune-head SIZE        the real tune's header, stretched to SIZE
#          midi FORMAT           a MIDI header, then what printf makes of FORMAT
#          midi-random N         a MIDI header, then N random bytes
#          no-fonts              a fontconfig file that knows no fonts
#          long-word FILE        a script whose second word is 10 MB long
# run    game; player (the copy, as the unprivileged player); alone (the
#        copy); sim (the headless runner built beside the game)
# with   the environment (the runner: its arguments); {dir} is the folder
# ready  when the start is up and is ended: holds T (hisc.txt holds T),
#        exists (hisc.txt), said TEXT; or ends (it must end by itself)
# rc     the exit code
# before the file whose bytes the row shows before; after: hisc.txt
# after  what hisc.txt then holds: T, seed, kept (untouched, no .bad
#        beside it) or - (not looked at)
# said   what out.log must say, patterns separated by ';'
# also   measure (its time, plus a second, is the limit of the quick
#        cases: an ordinary start on this machine as it is loaded now),
#        quick, brisk (under a second), one-line (the game said one line),
#        short-output (under 300 bytes), notes-kept, mode-200 (hisc.txt's)
#
# case                                          | setup                                 | run    | with                             | ready                          | rc | before     | after | said | also
cases=$(cat <<'TABLE'
valid file: rewritten as bare digits            | seed                                  | game   | -                                | holds 4321                     | 0  | hisc.txt   | 4321  | -                                                | measure
no audio device: silent play                    | seed                                  | game   | SDL_AUDIODRIVER=no-such-driver   | holds 4321                     | 0  | hisc.txt   | 4321  | -                                                | -
no hisc.txt: error box, then it holds 0         | -                                     | game   | -                                | exists                         | 0  | hisc.txt   | 0     | ファイルが見つかりません.                        | -
read-only hisc.txt: every save refused          | text 4242 444                         | game   | -                                | said アクセス                  | 0  | hisc.txt   | 4242  | ファイルへのアクセスが拒否されました.            | -
folder without write rights: in place           | seed; folder-mode 555                 | game   | -                                | holds 4321                     | 0  | hisc.txt   | 4321  | -                                                | -
stale temporaries of any kind: saves work       | seed; stale-temporaries               | game   | -                                | holds 4321                     | 0  | hisc.txt   | 4321  | -                                                | -
byte-order mark before 123: kept                | bytes hisc.txt \xEF\xBB\xBF123        | game   | -                                | said 入力値が数値ではありません. | 0  | hisc.txt   | kept  | 入力値が数値ではありません.                      | quick
UTF-16 file: kept                               | bytes hisc.txt \xFF\xFE1\x002\x003\x00 | game  | -                                | said 入力値が数値ではありません. | 0  | hisc.txt   | kept  | 入力値が数値ではありません.                      | quick
10 MB of digits: kept                           | digits 10000000                       | game   | -                                | said 入力値が数値ではありません. | 0  | hisc.txt   | kept  | 入力値が数値ではありません.                      | quick
2 GB sparse file: kept, no stall                | sparse 2G                             | game   | -                                | said 入力値が数値ではありません. | 0  | hisc.txt   | kept  | 入力値が数値ではありません.                      | quick
hisc.txt is a FIFO: no wait                     | fifo hisc.txt                         | game   | -                                | said ファイルへのアクセスが拒否されました. | 0 | hisc.txt | kept | ファイルへのアクセスが拒否されました.            | quick
hisc.txt links to /dev/zero: no spin            | link hisc.txt /dev/zero               | game   | -                                | said ファイルへのアクセスが拒否されました. | 0 | hisc.txt | kept | ファイルへのアクセスが拒否されました.            | quick
hisc.txt is a folder                            | folder hisc.txt                       | game   | -                                | said ファイルへのアクセスが拒否されました. | 0 | hisc.txt | kept | ファイルへのアクセスが拒否されました.            | quick
another user's link in a sticky folder          | planted                               | game   | -                                | said ファイルへのアクセスが拒否されました. | 0 | hisc.txt | kept | ファイルへのアクセスが拒否されました.            | quick notes-kept
write-only hisc.txt (as a player): kept         | text 4245 200; player-copy            | player | LSAN_OPTIONS=suppressions=lsan.supp | said アクセス               | 0  | hisc.txt   | 4245  | -                                                | mode-200
4thmix.MID is not MIDI                          | seed; bytes 4thmix.MID not a tune     | game   | -                                | ends                           | 1  | 4thmix.MID | seed  | アプリケーション エラー;EMCIDeviceError;MThd       | quick
4thmix.MID is a FIFO: no hang                   | seed; fifo 4thmix.MID                 | game   | -                                | ends                           | 1  | 4thmix.MID | seed  | アプリケーション エラー;EMCIDeviceError;普通のファイルではありません | quick
4thmix.MID links to /dev/zero                   | seed; link 4thmix.MID /dev/zero       | game   | -                                | ends                           | 1  | 4thmix.MID | seed  | アプリケーション エラー;EMCIDeviceError;普通のファイルではありません | quick
a 50 MB tune                                    | seed; tune-head 50M                   | game   | -                                | ends                           | 1  | 4thmix.MID | seed  | アプリケーション エラー;EMCIDeviceError;大きすぎます | quick
a header-only tune                              | seed; midi                            | game   | -                                | ends                           | 1  | 4thmix.MID | seed  | アプリケーション エラー;EMCIDeviceError;トラックが 0 個しかありません | quick
a truncated track                               | seed; midi MTrk\x00\x00\x00\x10\x00\x90\x3c | game | -                           | ends                           | 1  | 4thmix.MID | seed  | アプリケーション エラー;EMCIDeviceError;ファイルの外 | quick
a track length of 0xFFFFFFFF                    | seed; midi MTrk\xff\xff\xff\xff\x00\xff\x2f\x00 | game | -                       | ends                           | 1  | 4thmix.MID | seed  | アプリケーション エラー;EMCIDeviceError;ファイルの外 | quick
random bytes after a valid header               | seed; midi-random 4096                | game   | -                                | ends                           | 1  | 4thmix.MID | seed  | アプリケーション エラー;EMCIDeviceError;MIDI ファイルではありません | quick
missing 4thmix.MID                              | seed; alone-copy                      | alone  | -                                | ends                           | 1  | 4thmix.MID | seed  | EMCIDeviceError                                  | -
no Japanese font: names the package             | seed; no-fonts                        | game   | FONTCONFIG_FILE={dir}/fonts.conf | ends                           | 1  | hisc.txt   | -     | fonts-ipafont-gothic                             | -
no video driver at all                          | seed                                  | game   | SDL_VIDEODRIVER=no-such-driver   | ends                           | 1  | hisc.txt   | seed  | -                                                | -
DISPLAY names no running server                 | seed                                  | game   | -u SDL_VIDEODRIVER DISPLAY=:987  | ends                           | 1  | hisc.txt   | seed  | no display                                       | quick one-line
runner: --script /dev/zero                      | seed                                  | sim    | --script /dev/zero               | ends                           | 2  | hisc.txt   | seed  | not a regular file                               | brisk one-line short-output
runner: --script a FIFO                         | seed; fifo keys                       | sim    | --script keys                    | ends                           | 2  | hisc.txt   | seed  | not a regular file                               | brisk one-line short-output
runner: --png into a folder that takes no file  | seed                                  | sim    | --png /proc/self --frames 5      | ends                           | 2  | hisc.txt   | seed  | picture folder                                   | brisk one-line short-output
runner: a 10 MB unknown word                    | seed; long-word keys                  | sim    | --script keys                    | ends                           | 2  | hisc.txt   | seed  | xxx[.][.][.]                                     | brisk one-line short-output
TABLE
)

midi_header() { printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0'; }
# One setup step (see the table's key) in folder $1.
set_up() {
  local d=$1 kind file rest
  read -r kind file rest <<< "$2"
  # The table's printf formats are its data: escapes for bytes a cell
  # cannot hold.
  # shellcheck disable=SC2059
  case $kind in
    seed) printf '%s' "$seed" > "$d/hisc.txt" ;;
    text) printf '%s' "$file" > "$d/hisc.txt" && chmod "$rest" "$d/hisc.txt" ;;
    bytes) printf "$rest" > "$d/$file" ;;
    digits) head -c "$file" /dev/zero | tr '\0' 7 > "$d/hisc.txt" ;;
    sparse) truncate -s "$file" "$d/hisc.txt" ;;
    fifo) mkfifo "$d/$file" ;;
    link) ln -s "$rest" "$d/$file" ;;
    folder) mkdir "$d/$file" ;;
    folder-mode) chmod "$file" "$d" ;;
    stale-temporaries)
      mkdir "$d/hisc.txt.tmp"
      printf x > "$d/hisc.txt.tmp-000000"
      chown "$nobody" "$d/hisc.txt.tmp-000000" 2>/dev/null ;;
    planted)
      chmod 1777 "$d"
      printf 'my notes\n' > "$work/notes.txt"
      ln -s "$work/notes.txt" "$d/hisc.txt"
      chown -h "$nobody:$nobody" "$d/hisc.txt" ;;
    player-copy)
      cp "$game" "$d/kirruvat-player"
      cp "$tune" "$here/../lsan.supp" "$d/"
      chown -R "$nobody:$nobody" "$d" ;;
    alone-copy) cp "$game" "$d/kirruvat-alone" ;;
    tune-head) head -c 14 "$tune" > "$d/4thmix.MID" && truncate -s "$file" "$d/4thmix.MID" ;;
    midi) { midi_header; printf "${file:-}"; } > "$d/4thmix.MID" ;;
    midi-random) { midi_header; head -c "$file" /dev/urandom; } > "$d/4thmix.MID" ;;
    no-fonts)
      printf '<?xml version="1.0"?>\n<fontconfig><dir>%s</dir><cachedir>%s/cache</cachedir></fontconfig>\n' \
        "$d" "$d" > "$d/fonts.conf" ;;
    long-word) { printf '0 '; head -c 10000000 /dev/zero | tr '\0' x; echo; } > "$d/$file" ;;
    *) echo "faults_test.sh: no setup step '$kind'" >&2; exit 2 ;;
  esac
}

# Whether the start in folder $1 is up, by the table's ready column.
is_up() {
  local d=$1 kind=$2 arg=$3
  case $kind in
    holds) holds "$d/hisc.txt" "$arg" ;;
    exists) [[ -f $d/hisc.txt ]] ;;
    said) said "$d" "$arg" ;;
    ends) false ;;
    *) echo "faults_test.sh: no ready condition '$kind'" >&2; exit 2 ;;
  esac
}
up_or_ended() { game_ended || is_up "$@"; }

# A check of a case: a failing one is named under the row.
check() {
  if ! "$@"; then
    passed=no
    unsaid+=("$*")
  fi
}

trim() {  # variable names...
  local -n field
  for field in "$@"; do
    field=${field#"${field%%[![:space:]]*}"}
    field=${field%"${field##*[![:space:]]}"}
  done
}

# One row of the table: set up, start, wait until up (or ended), end it,
# then every check its columns name.
run_case() {
  local name=$1 setup=$2 run=$3 with=$4 ready=$5 want_rc=$6 before_file=$7 after=$8 says=$9 also=${10}
  [[ $run == sim && ! -x $sim ]] && return 0
  local d step steps=() words=() b before_print program env=() ready_kind ready_arg pattern patterns word
  case_number=$((case_number + 1))
  d=$(fresh "case-$case_number")
  [[ $setup == - ]] || IFS=';' read -r -a steps <<< "$setup"
  for step in "${steps[@]}"; do set_up "$d" "$step"; done
  b=$(bytes "$d/$before_file")
  [[ $after == kept ]] && before_print=$(fingerprint "$d/hisc.txt")
  [[ $with == - ]] || read -r -a words <<< "$with"
  words=("${words[@]//\{dir\}/$d}")
  as_user='' program_args=()
  case $run in
    game) program=$game env=("${words[@]}") ;;
    player) program=$d/kirruvat-player env=("${words[@]}") as_user=$nobody ;;
    alone) program=$d/kirruvat-alone env=("${words[@]}") ;;
    sim) program=$sim program_args=("${words[@]}") ;;
    *) echo "faults_test.sh: no program '$run'" >&2; exit 2 ;;
  esac
  read -r ready_kind ready_arg <<< "$ready"
  launch "$d" "$program" "${env[@]}"
  if ! wait_for 10 up_or_ended "$d" "$ready_kind" "$ready_arg"; then
    echo "FAILED: not up in time ($name)" >&2
  fi
  took=$((($(now) - started) / 1000000))
  finish
  as_user='' program_args=()
  chmod u+w "$d"

  passed=yes unsaid=()
  check test "$rc" -eq "$want_rc"
  case $after in
    -) ;;
    seed) check holds "$d/hisc.txt" "$seed" ;;
    kept) check test "$(fingerprint "$d/hisc.txt")" == "$before_print"; check test ! -e "$d/hisc.txt.bad" ;;
    *) check holds "$d/hisc.txt" "$after" ;;
  esac
  if [[ $says != - ]]; then
    IFS=';' read -r -a patterns <<< "$says"
    for pattern in "${patterns[@]}"; do check said "$d" "$pattern"; done
  fi
  for word in $also; do
    case $word in
      -|measure) ;;
      quick) check test "$took" -lt "$limit" ;;
      brisk) check test "$took" -lt 1000 ;;
      one-line) check test "$(messages "$d" | wc -l)" -eq 1 ;;
      short-output) check test "$(wc -c < "$d/out.log")" -lt 300 ;;
      notes-kept) check holds "$work/notes.txt" "my notes" ;;
      mode-200) check test "$(stat -c %a "$d/hisc.txt")" == 200 ;;
      *) echo "faults_test.sh: no check '$word'" >&2; exit 2 ;;
    esac
  done
  report "$name" "$b" "$d" "$d/hisc.txt" "$passed"
  for step in "${unsaid[@]}"; do echo "    not so: $step" >&2; done
  [[ " $also " == *" measure "* ]] && limit=$((took + 1000))
  return 0
}

case_number=0 limit=0
while IFS='|' read -r -u 9 name setup run with ready rc_wanted before after says also; do
  trim name setup run with ready rc_wanted before after says also
  run_case "$name" "$setup" "$run" "$with" "$ready" "$rc_wanted" "$before" "$after" "$says" "$also"
done 9<<< "$cases"

# --- under X: the error box and a failed display switch -----------------------

if command -v Xvfb > /dev/null && command -v xdotool > /dev/null && command -v openbox > /dev/null &&
  command -v import > /dev/null; then
  exec 3> "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
  x_pid=$!
  wait_for 10 test -s "$work/display"
  DISPLAY=":$(cat "$work/display")"
  export DISPLAY
  unset SDL_VIDEODRIVER
  # The X libraries keep allocations to the end; the game's own leaks are
  # found by the cases above and the headless tests.
  export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
  openbox > /dev/null 2>&1 &
  wm_pid=$!
  wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; }
  wait_for 5 wm_ready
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
  box_shown() { [[ -n $(box) ]]; }
  box_gone() { [[ -z $(box) ]]; }
  game_alone() { [[ -n $(game_window) && -z $(box) ]]; }
  focused_on() { [[ -n $1 && $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }
  game_in_window() { [[ $(xdotool getwindowgeometry "$(game_window)" 2>/dev/null) == *"Geometry: 640x480"* ]]; }

  # The box at start-up, with no hisc.txt: legible Japanese in our face.
  d=$(fresh x-box)
  launch "$d" "$game"
  wait_for 10 box_shown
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
  if wait_for 10 game_alone; then closed=yes; fi
  echo "ファイルが見つかりません. (read back from the screen: $(cat "$d/read.txt" 2>/dev/null))" > "$d/out.log"
  alive "$game_pid" && xdotool key --window "$(game_window)" Escape
  wait_for 10 game_ended
  finish
  passed=no
  if [[ -n $w && $closed == yes && $rc == 0 ]] && holds "$d/hisc.txt" 0; then passed=yes; fi
  report "X: the start-up box reads in Japanese, OK clicked" "none" "$d" "$d/hisc.txt" "$passed"

  # Every save fails: Alt+Up shows the box; closed, the game's window is
  # still there and in front, the next Alt+Up starts the display again (in
  # a window), and Esc still ends the game (its save fails with a box too).
  d=$(fresh x-switch); printf 77 > "$d/hisc.txt"; chmod 444 "$d/hisc.txt"; chmod 555 "$d"
  launch "$d" "$game"
  wait_for 10 box_shown && xdotool key --window "$(box)" Return 2> /dev/null
  wait_for 10 game_alone
  g=$(game_window)
  alive "$game_pid" && [[ -n $g ]] && xdotool key --window "$g" alt+Up
  wait_for 10 box_shown
  switch_box=$(box)
  [[ -n $switch_box ]] && xdotool key --window "$switch_box" space 2> /dev/null
  wait_for 10 box_gone
  visible_after=$(game_window)
  # The window manager hands the focus back a moment after the box goes;
  # on a loaded machine (the sanitizer build beside a compile) that moment
  # was seen to pass 5 s.
  wait_for 15 focused_on "$visible_after"
  focused=$(xdotool getwindowfocus 2>/dev/null)
  # The key is sent again if the display has not come back within 4 s:
  # about one press in ten here was not taken on a loaded machine (not yet
  # understood); how many presses it took shows in the row.
  restarted=no presses=0
  while [[ $restarted == no ]] && ((presses < 3)) && alive "$game_pid" && [[ -n $visible_after ]]; do
    xdotool key --window "$visible_after" alt+Up
    presses=$((presses + 1))
    if wait_for 4 game_in_window; then restarted=yes; fi
  done
  started=$(now)
  alive "$game_pid" && xdotool key --window "$(game_window)" Escape
  wait_for 10 box_shown && xdotool key --window "$(box)" Return 2> /dev/null
  wait_for 10 game_ended
  took=$((($(now) - started) / 1000000))
  finish
  chmod 755 "$d"
  echo "ファイルへのアクセスが拒否されました. (box after Alt+Up: ${switch_box:-none}; game window ${g:-none}, after the box ${visible_after:-none}, focus ${focused:-none}; restarted $restarted after $presses Alt+Up; rc $rc)" > "$d/out.log"
  passed=no
  if [[ -n $switch_box && -n $visible_after && $visible_after == "$g" && $focused == "$g" && $restarted == yes &&
        $rc == 0 ]] && holds "$d/hisc.txt" 77; then
    passed=yes
  fi
  report "X: failed save on Alt+Up, Alt+Up again, Esc" "'77'" "$d" "$d/hisc.txt" "$passed"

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
  final_box_shown() { [[ -n $(final_box) ]]; }
  launch "$d" "$game"
  wait_for 10 final_box_shown
  w=$(final_box)
  [[ -n $w ]] && import -window "$w" "$d/final.png"
  [[ -n $w ]] && xdotool key --window "$w" Escape 2> /dev/null
  started=$(now)
  wait_for 10 game_ended
  took=$((($(now) - started) / 1000000))
  finish
  echo "アプリケーション エラー (box ${w:-not shown})" > "$d/out.log"
  passed=no
  if [[ -n $w && $rc == 1 ]] && holds "$d/hisc.txt" "$seed"; then passed=yes; fi
  report "X: the final box, closed by Esc" "$(bytes "$d/hisc.txt")" "$d" "$d/hisc.txt" "$passed"
else
  echo "Xvfb, xdotool, openbox or ImageMagick missing: the X cases are left out"
fi

[[ $failures -eq 0 ]] && echo "fault tests passed"
exit $failures
