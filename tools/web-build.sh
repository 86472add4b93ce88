#!/usr/bin/env bash
# Builds the browser game and the browser runner with Debian's emscripten,
# offline, into a build tree of its own:
#   tools/web-build.sh [NATIVE_BUILD [WEB_BUILD]]   (default: build build-web)
# The native build must hold the glyph atlas (its tools/atlas/glyphs.kva;
# `make web` builds only that).
# The site is written to WEB_BUILD/site.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=$(cd "${1:-$root/build}" && pwd)
web=${2:-$root/build-web}
mkdir -p "$web/emscripten"
web=$(cd "$web" && pwd)
jobs=${JOBS:-$(nproc)}

atlas="$native/tools/atlas/glyphs.kva"
[[ -f "$atlas" ]] || { echo "no glyph atlas at $atlas: build the native tree first (make build)" >&2; exit 1; }

# Debian's configuration freezes its system cache, which holds no
# libraries yet: our own configuration lets emscripten build them once,
# into this tree. Its ports would download and are never asked for.
config="$web/emscripten/config"
sed -e 's/^FROZEN_CACHE *=.*/FROZEN_CACHE = False/' /usr/share/emscripten/.emscripten > "$config.tmp"
printf "\nCACHE = '%s'\n" "$web/emscripten/cache" >> "$config.tmp"
mv "$config.tmp" "$config"
export EM_CONFIG="$config"
# emscripten's own JavaScript tools need Debian's node modules (acorn).
export NODE_PATH=/usr/share/nodejs
# A compiler launcher meant for a native build is not asked to wrap em++.
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER

emcmake cmake -S "$root" -B "$web" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKIRRUVAT_ATLAS="$atlas" > "$web/configure.log" 2>&1 ||
  { cat "$web/configure.log" >&2; exit 1; }
# A warning of the configuration (an unused variable, say) is a fault of
# this script or the tree: shown, as the build's own warnings are.
if grep -q "CMake Warning" "$web/configure.log"; then cat "$web/configure.log" >&2; fi
cmake --build "$web" -j "$jobs"
