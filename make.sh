#!/bin/sh
# The Makefile's targets on a machine that may not have make yet (a fresh
# Debian or Ubuntu with only git): installs make, then runs it.
#   ./make.sh run     installs what is missing, builds and starts the game
#   ./make.sh test    installs what is missing, builds and runs every test
# Any make arguments work: ./make.sh test SANITIZE=1
set -eu
cd "$(dirname "$0")"
if ! command -v make >/dev/null 2>&1; then
  echo "Installing make"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends make
fi
exec make "$@"
