#!/usr/bin/env bash
# The format and lint gate; it shows every finding and fails on any:
#   tools/lint.sh                  clang-format (checked, not applied) on our
#                                  C++, shellcheck on our shell scripts
#   tools/lint.sh --format         applies clang-format to the same files
#   tools/lint.sh --names [DIR]    the naming check of .clang-tidy over the
#                                  code in the one style, by the compile
#                                  commands of a build configured in DIR
#                                  (build-lint; nothing is compiled)
# Our C++ is what lives in src/, server/, tools/, tests/ and bench/; our
# scripts are the *.sh files and every file that starts with a shell's #!.
# Build folders, node packages and the fuzzers' corpus are not ours.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every file of the checkout, tracked or new (not ignored), NUL-separated.
our_files() {
  if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard
  else
    find . \( -name .git -o -name 'build*' -o -name node_modules \) -prune -o -type f -print0 | sed -z 's|^\./||'
  fi | grep -zEv '(^|/)(node_modules|corpus)/|^build[^/]*/' || true
}

cpp_files() {
  our_files | grep -zE '^(src|server|tools|tests|bench)/.*\.(c|cc|cpp|h|hpp)$' || true
}

# A file listed by git but deleted in the work tree is skipped.
shell_files() {
  local file first
  while IFS= read -r -d '' file; do
    [[ -f $file ]] || continue
    if [[ $file == *.sh ]]; then
      printf '%s\0' "$file"
      continue
    fi
    IFS= read -r first < "$file" 2> /dev/null || continue
    [[ $first =~ ^#!.*[/\ ](ba|da)?sh([[:space:]]|$) ]] && printf '%s\0' "$file"
  done < <(our_files)
}

existing() {
  local file
  while IFS= read -r -d '' file; do [[ -f $file ]] && printf '%s\0' "$file"; done
}

check_format() {
  echo "== clang-format =="
  if ! cpp_files | existing | xargs -0 -r -n 40 -P "$(nproc)" clang-format --dry-run -Werror; then
    echo "[lint] the C++ above is not formatted as .clang-format says: make format" >&2
    return 1
  fi
}

check_scripts() {
  echo "== shellcheck =="
  # .shellcheckrc lets each script's `source=` name a file beside it.
  if ! shell_files | xargs -0 -r shellcheck -x; then
    echo "[lint] shellcheck findings above" >&2
    return 1
  fi
}

# The translation units checked for the one naming style, and the
# headers their findings may be in. The game's own code is checked too,
# with the toolkit's names exempt by .clang-tidy. Not yet: the asset
# generators (assets/) and the tests outside tests/ranking, which still
# have names of other styles (kBlack, fixtures' lower-case members).
NamedSources="^$PWD/(src|server|tools|bench|tests/ranking)/.*\\.cpp\$"
NamedHeaders="^$PWD/(src|server|tools|bench|tests/ranking)/"

check_names() {
  local build=$1
  echo "== naming =="
  local started=$SECONDS
  # Configured only, for its compile_commands.json, and without
  # precompiled headers: clang-tidy cannot read the ones GCC writes.
  mkdir -p "$build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON \
    > "$build/lint-configure.log" 2>&1 || {
    cat "$build/lint-configure.log" >&2
    return 1
  }
  # This run-clang-tidy has no -warnings-as-errors: a finding is a line
  # of its log.
  local status=0
  run-clang-tidy -quiet -p "$build" -j "$(nproc)" -checks='-*,readability-identifier-naming' \
    -header-filter="$NamedHeaders" "$NamedSources" > "$build/lint-names.log" 2>&1 || status=$?
  if ((status != 0)) || grep -q 'warning: .*\[readability-identifier-naming\]' "$build/lint-names.log"; then
    grep -E 'warning:|error:' "$build/lint-names.log" | sort -u >&2 || cat "$build/lint-names.log" >&2
    echo "[lint] names out of the one style, or files clang-tidy could not read (log: $build/lint-names.log)" >&2
    return 1
  fi
  echo "[lint] naming: $((SECONDS - started)) s"
}

case "${1:-}" in
  --format)
    cpp_files | existing | xargs -0 -r -n 40 -P "$(nproc)" clang-format -i
    ;;
  --names)
    check_names "${2:-build-lint}"
    ;;
  "")
    status=0
    check_format || status=1
    check_scripts || status=1
    exit "$status"
    ;;
  *)
    echo "usage: tools/lint.sh [--format | --names [DIR]]" >&2
    exit 2
    ;;
esac
