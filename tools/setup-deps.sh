#!/usr/bin/env bash
# Installs the Debian packages the game needs that are missing.
#   tools/setup-deps.sh          what building and playing need
#   tools/setup-deps.sh --test   also what the tests and benchmarks need
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config
  libsdl2-dev libsdl2-ttf-dev libsdl2-mixer-dev libfontconfig-dev libfluidsynth-dev libpng-dev
  # run: the Japanese-capable text face and the General MIDI soundfont
  fonts-ipafont-gothic timgm6mb-soundfont
)
if [[ "${1:-}" == "--test" ]]; then
  # tesseract reads the error box back from the screen in Japanese
  packages+=(libgtest-dev libbenchmark-dev xvfb xauth xdotool x11-utils imagemagick openbox sox clang ccache python3
    tesseract-ocr tesseract-ocr-jpn)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
