# shellcheck shell=bash
# Shared by the desktop tests: a private X server with a window manager,
# and the real game started in a fresh folder on it.
#   . desktop.sh; start_desktop; start_game <executable> <hisc.txt contents> [options]
# Leaves $work (the folder, also the current one), $game_pid and $window.
# Waits poll for their condition until a deadline, so that a loaded machine
# (the sanitizers, ctest -j) gets the time it needs and a fast one no more.
# Without the X tools the test ends as skipped: exit code 77, which CTest
# is told to count as a skip.

for tool in Xvfb openbox xdotool xprop xwininfo import convert compare; do
  command -v "$tool" > /dev/null || {
    echo "skipped: $tool is not installed (tools/setup-deps.sh --test installs it)"
    exit 77
  }
done

work=$(mktemp -d)
# The player's own settings file is never read or written by a test.
export XDG_CONFIG_HOME=$work/config
cleanup() {
  kill "${game_pid:-}" "${wm_pid:-}" "${x_pid:-}" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Fails naming what ended, when the X server, the window manager or the
# game is no longer running although a test still waits on it.
still_running() {
  local name pid log
  for name in x wm game; do
    pid=${name}_pid
    pid=${!pid:-}
    [[ -z $pid ]] || kill -0 "$pid" 2> /dev/null && continue
    case $name in
      x) echo "Xvfb has ended:" >&2; log=$work/xvfb.log ;;
      wm) echo "the window manager has ended:" >&2; log=$work/openbox.log ;;
      game) echo "the game has ended:" >&2; log=$work/game.log ;;
    esac
    cat "$log" >&2
    return 1
  done
}

# Runs a command every tenth of a second until it succeeds; fails after
# <seconds>, or at once when something it waits on has ended.
#   wait_until <seconds> <what is awaited> <command...>
wait_until() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$(($(date +%s) + seconds))
  until "$@"; do
    still_running || { echo "... while waiting for $what" >&2; return 1; }
    (($(date +%s) < deadline)) || { echo "timed out after $seconds s waiting for $what" >&2; return 1; }
    sleep 0.1
  done
}

window_manager_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id'; }

# One try at an X server with the window manager on it; returns 1 when
# the server does not start on its display, the display cannot be
# reached or the window manager does not come up on it, leaving the
# reason in $desktop_problem.
try_desktop() {
  # Xvfb writes the display number to the descriptor once it accepts clients.
  Xvfb ":$1" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
  x_pid=$!
  local number deadline
  deadline=$(($(date +%s) + 30))
  until [[ -s $work/display ]]; do
    kill -0 "$x_pid" 2> /dev/null || { desktop_problem="Xvfb ended on :$1: $(tail -n 3 "$work/xvfb.log")"; return 1; }
    (($(date +%s) < deadline)) || { desktop_problem="Xvfb reported no display within 30 s"; return 1; }
    sleep 0.1
  done
  number=$(< "$work/display")
  [[ $number =~ ^[0-9]+$ ]] || { echo "Xvfb reported no display ('$number'):" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$number"
  deadline=$(($(date +%s) + 10))
  until xprop -root > /dev/null 2>&1; do
    (($(date +%s) < deadline)) || { desktop_problem="display $DISPLAY takes no clients"; return 1; }
    sleep 0.1
  done
  openbox > "$work/openbox.log" 2>&1 &
  wm_pid=$!
  deadline=$(($(date +%s) + 30))
  until window_manager_up; do
    kill -0 "$wm_pid" 2> /dev/null || { desktop_problem="openbox ended on $DISPLAY: $(cat "$work/openbox.log")"; return 1; }
    (($(date +%s) < deadline)) || { desktop_problem="openbox did not come up on $DISPLAY"; return 1; }
    sleep 0.1
  done
}

# The display number is drawn at random above 100, clear of the servers
# that pick their own, counting up from 0. While other desktop tests start
# beside it, openbox fails about once in ten starts to open a display that
# Xvfb has reported ready and that other clients reach before and after.
# That, or a number already in use, gets a fresh server on another number,
# four times at most.
start_desktop() {
  local attempt
  for attempt in 1 2 3 4 5; do
    desktop_problem=""
    try_desktop $((100 + RANDOM % 900)) && return 0
    echo "desktop, try $attempt: $desktop_problem" >&2
    kill "${wm_pid:-}" "$x_pid" 2> /dev/null || true
    wait "${wm_pid:-}" "$x_pid" 2> /dev/null || true
    wm_pid="" x_pid=""
  done
  echo "no X server with a window manager after 5 tries; the last Xvfb said:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
}

game_window_shown() {
  window=$(xdotool search --onlyvisible --name '^Kirruvat V1.00$' 2> /dev/null | head -n 1)
  [[ -n $window ]]
}

start_game() {
  cd "$work" || exit 1
  printf '%s' "$2" > hisc.txt
  SDL_AUDIODRIVER=dummy "$1" "${@:3}" > game.log 2>&1 &
  game_pid=$!
  wait_until 60 "the game window" game_window_shown || exit 1
}

# Esc ends the game, which must exit normally.
quit_game() {
  xdotool key --window "$window" Escape
  local deadline=$(($(date +%s) + 30))
  while kill -0 "$game_pid" 2> /dev/null; do
    (($(date +%s) < deadline)) || { echo "the game did not end on Esc" >&2; exit 1; }
    sleep 0.1
  done
  local status=0
  wait "$game_pid" || status=$?
  ((status == 0)) || { echo "the game ended with $status:" >&2; cat game.log >&2; exit 1; }
}

# True when the file holds exactly the given text, no more.
holds_exactly() { [[ -f $1 && $(cat "$1"; echo .) == "$2." ]]; }
