#!/usr/bin/env bash
# Prints the include graph of src/ between rooms: one line per pair of
# rooms, "FROM -> TO (N)" with N the number of #include "..." lines that
# make it. A room is a folder under src/ (platform's own folders, sdl,
# headless and web, are rooms of their own beside the interfaces).
#
#   tools/include-graph.sh [--check] [SRC_DIR]
#
# With --check it prints nothing when the rooms include one another in
# one direction only, and otherwise names the rooms caught in a circle
# with the edges between them, and exits 1.
set -euo pipefail
check=0
if [[ ${1:-} == --check ]]; then
  check=1
  shift
fi
src=$(cd "${1:-$(dirname "$0")/../src}" && pwd)

room_of() {  # a path relative to src/
  case $1 in
    platform/*/*) echo "${1%/*}" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "." ;;
  esac
}

edges=$(
  cd "$src"
  find . -type f \( -name '*.h' -o -name '*.cpp' \) -printf '%P\n' | LC_ALL=C sort | while read -r file; do
    from=$(room_of "$file")
    # Only the quoted includes of our own files: a name that is not a file
    # under src/ (from src/ or beside the includer) is someone else's.
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file" | while read -r name; do
      if [[ -f $name ]]; then
        target=$name
      elif [[ -f $(dirname "$file")/$name ]]; then
        target=$(dirname "$file")/$name
        target=${target#./}
      else
        continue
      fi
      to=$(room_of "$target")
      [[ $from != "$to" ]] && echo "$from $to"
    done
  done | LC_ALL=C sort | uniq -c | awk '{print $2, $3, $1}'
)

if ((check == 0)); then
  awk '{printf "%s -> %s (%d)\n", $1, $2, $3}' <<< "$edges"
  exit 0
fi

# Peel off rooms that include no room still left, or that no room still
# left includes: what cannot be peeled lies on a circle (or between two).
# The edges among what is left show it.
awk '
  { from[NR] = $1; to[NR] = $2; count[NR] = $3; node[$1] = 1; node[$2] = 1 }
  END {
    do {
      removed = 0
      for (n in node) {
        outgoing = 0
        incoming = 0
        for (i = 1; i <= NR; i++) {
          if (from[i] == n && (to[i] in node)) outgoing = 1
          if (to[i] == n && (from[i] in node)) incoming = 1
        }
        if (!outgoing || !incoming) { delete node[n]; removed = 1 }
      }
    } while (removed)
    left = 0
    for (n in node) left++
    if (left == 0) exit 0
    print "rooms that include one another in a circle:"
    for (i = 1; i <= NR; i++)
      if ((from[i] in node) && (to[i] in node)) printf "  %s -> %s (%d)\n", from[i], to[i], count[i]
    exit 1
  }' <<< "$edges"
