#!/usr/bin/env bash
# Installs the Debian packages the game needs that are missing.
#   tools/setup-deps.sh          what building and playing need
#   tools/setup-deps.sh --test   also what the tests and benchmarks need
#   tools/setup-deps.sh --web    also what the browser build and its tests need
#   tools/setup-deps.sh --web-only   only what the browser build needs (`make web`):
#                                the glyph-atlas tool's native build and emscripten
#   tools/setup-deps.sh --deb    also what building the Debian packages needs
#                                (`make deb`) and their check on a fresh system
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config
  libsdl2-dev libsdl2-ttf-dev libfontconfig-dev libfluidsynth-dev libpng-dev
  # build: the ranking server, and the cut of its page's face (WOFF2)
  libboost-dev libsqlite3-dev libpqxx-dev libicu-dev libssl-dev nlohmann-json3-dev fonttools python3-brotli
  # build: the tests (the default build has them), whose honest HTTP client is cpp-httplib
  libcpp-httplib-dev
  # run: the Japanese-capable text face, the General MIDI soundfont and the
  # synthesiser, which the game loads by itself after it has started
  fonts-ipafont-gothic timgm6mb-soundfont libfluidsynth3
)
# The browser build: the native tree configured without its tests and
# server (SDL2_ttf and the face render the glyph atlas), emscripten, and
# the tune's renderer, soundfont and Opus encoder.
web_only=(
  g++ cmake ninja-build pkg-config
  libsdl2-dev libsdl2-ttf-dev libfontconfig-dev libfluidsynth-dev libpng-dev fonts-ipafont-gothic
  emscripten binaryen fluidsynth opus-tools timgm6mb-soundfont
)
for flag in "$@"; do
  case "$flag" in
    --web-only) packages=("${web_only[@]}") ;;
    --test)
      # tesseract reads the error box back from the screen in Japanese
      packages+=(libgtest-dev libbenchmark-dev xvfb xauth xdotool x11-utils imagemagick openbox sox clang lld python3
        tesseract-ocr tesseract-ocr-jpn)
      # the ranking server's tests and benchmark: a real PostgreSQL, a real
      # browser, the load generator, and nginx in front of the server as
      # it is deployed
      packages+=(postgresql chromium wrk nginx-light)
      # Node.js from elsewhere (a newer one) is kept; Debian's otherwise.
      command -v npm >/dev/null || packages+=(nodejs npm)
      ;;
    # emscripten (offline, no ports), the tune's renderer and Opus encoder,
    # and the browser and image tools the web tests use.
    --web)
      packages+=(emscripten binaryen fluidsynth opus-tools chromium imagemagick)
      # node's own npm where node came with one; Debian's otherwise.
      command -v npm > /dev/null || packages+=(npm)
      ;;
    # Debian's packaging tools (dpkg-buildpackage wants build-essential)
    # and the packages' checker, the browser build's tools (the ranking
    # package serves the browser game) and debootstrap for
    # tools/check-fresh-debian-packages.sh.
    --deb)
      packages+=(build-essential debhelper dpkg-dev lintian emscripten binaryen fluidsynth opus-tools debootstrap)
      ;;
    *) echo "unknown option $flag" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The ranking page's browser test drives Chromium with puppeteer-core, at
# the version its lock file names.
if [[ "${1:-}" == "--test" ]]; then
  browser_test="$(dirname "$0")/../tests/ranking/browser"
  if [[ ! -d "$browser_test/node_modules/puppeteer-core" ]]; then
    (cd "$browser_test" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
