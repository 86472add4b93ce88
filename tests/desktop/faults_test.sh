#!/usr/bin/env bash
# The real game started in conditions that go wrong, with SDL's dummy
# video driver (error boxes then go to standard error): each case ends in
# its documented outcome and loses nothing.
#   faults_test.sh <kirruvat executable>
set -uo pipefail
game=$(realpath "$1")
failures=0
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

# Runs the game in folder $1 for a moment, then asks it to quit (SDL turns
# SIGTERM into a quit, the exit path the window's close button takes).
run() {
  local folder=$1; shift
  (
    cd "$folder" || exit
    env "$@" "$game" > out.log 2>&1 &
    local pid=$!
    sleep 1.5
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    echo $? > rc
  )
}
expect() {  # description, condition
  if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1" >&2; failures=$((failures + 1)); fi
}
fresh() { rm -rf "$work/$1"; mkdir -p "$work/$1"; echo "$work/$1"; }

d=$(fresh no-audio); printf 777 > "$d/hisc.txt"
run "$d" SDL_AUDIODRIVER=no-such-driver
expect "no audio device: silent play, normal end" "[[ \$(cat $d/rc) == 0 && \$(cat $d/hisc.txt) == 777 ]]"

d=$(fresh missing-file)
run "$d"
expect "no hisc.txt: error box, then the file holds 0" \
  "[[ \$(cat $d/rc) == 0 && \$(cat $d/hisc.txt) == 0 ]] && grep -q 'ファイルが見つかりません.' $d/out.log"

d=$(fresh read-only); printf 4242 > "$d/hisc.txt"; chmod 444 "$d/hisc.txt"
run "$d"
expect "read-only hisc.txt: error box, game goes on, contents kept" \
  "[[ \$(cat $d/rc) == 0 && \$(cat $d/hisc.txt) == 4242 ]] && grep -q 'ファイルへのアクセスが拒否されました.' $d/out.log"

d=$(fresh no-write-folder); printf 99 > "$d/hisc.txt"; chmod 555 "$d"
run "$d"
chmod 755 "$d"
expect "folder without write rights: the file is written in place" "[[ \$(cat $d/rc) == 0 && \$(cat $d/hisc.txt) == 99 ]]"

d=$(fresh corrupt-tune); printf 5 > "$d/hisc.txt"; printf 'not a tune' > "$d/4thmix.MID"
run "$d"
expect "corrupt 4thmix.MID: the final error box and exit code 1" \
  "[[ \$(cat $d/rc) == 1 ]] && grep -q 'アプリケーション エラー' $d/out.log && grep -q EMCIDeviceError $d/out.log"

d=$(fresh missing-tune); printf 5 > "$d/hisc.txt"; cp "$game" "$d/kirruvat-alone"
(cd "$d" && ./kirruvat-alone > out.log 2>&1; echo $? > rc)
expect "missing 4thmix.MID: the final error box and exit code 1" \
  "[[ \$(cat $d/rc) == 1 ]] && grep -q EMCIDeviceError $d/out.log && [[ \$(cat $d/hisc.txt) == 5 ]]"

d=$(fresh no-font); printf 5 > "$d/hisc.txt"
printf '<?xml version="1.0"?>\n<fontconfig><dir>%s</dir><cachedir>%s/cache</cachedir></fontconfig>\n' "$d" "$d" > "$d/fonts.conf"
run "$d" FONTCONFIG_FILE="$d/fonts.conf"
expect "no Japanese font: a clear error naming the package, exit code 1" \
  "[[ \$(cat $d/rc) == 1 ]] && grep -q fonts-ipafont-gothic $d/out.log"

d=$(fresh no-display); printf 5 > "$d/hisc.txt"
run "$d" SDL_VIDEODRIVER=no-such-driver
expect "no display at all: a clear error, exit code 1, file kept" "[[ \$(cat $d/rc) == 1 && \$(cat $d/hisc.txt) == 5 ]]"

[[ $failures -eq 0 ]] && echo "fault tests passed"
exit $failures
