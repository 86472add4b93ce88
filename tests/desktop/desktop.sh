# Shared by the desktop tests: a private X server with a window manager,
# and the real game started in a fresh folder on it.
#   . desktop.sh; start_desktop; start_game <executable> <hisc.txt contents>
# Leaves $work (the folder, also the current one), $game_pid and $window.

work=$(mktemp -d)
cleanup() {
  kill "${game_pid:-}" "${wm_pid:-}" "${x_pid:-}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_desktop() {
  exec 3> "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  x_pid=$!
  for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$work/display")"
  openbox >/dev/null 2>&1 &
  wm_pid=$!
  sleep 0.5
}

start_game() {
  cd "$work"
  printf '%s' "$2" > hisc.txt
  SDL_AUDIODRIVER=dummy "$1" > game.log 2>&1 &
  game_pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Kirruvat V1.00$' | head -n 1)
  [[ -n $window ]] || { echo "no game window" >&2; cat game.log >&2; exit 1; }
}
