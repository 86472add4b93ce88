#!/usr/bin/env bash
# Checks that the README's commands work on a fresh Debian 12 that has only
# git: makes a minimal bookworm system with debootstrap, installs git in it,
# clones this checkout's HEAD there and runs `./make.sh test` (or the
# arguments given) inside it as root.
#   sudo tools/check-fresh-debian.sh <empty work folder> [make.sh arguments]
# Needs debootstrap and a network route to a Debian mirror (debootstrap's
# default, or the one DEBIAN_MIRROR names); takes some minutes (the
# packages, then the build and every test).
# tools/check-fresh-debian-packages.sh does the same for the packages.
set -euo pipefail
[[ $# -ge 1 ]] || { echo "usage: $0 <work folder> [make.sh arguments]" >&2; exit 2; }
work=$(realpath -m "$1")
shift
args=("$@")
[[ ${#args[@]} -gt 0 ]] || args=(test)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/tools/fresh-debian.sh"
mkdir -p "$work"

started=$(date +%s)
make_fresh_debian "$work/bookworm" "$work/debootstrap.log"
# shellcheck disable=SC2154  # $root comes from make_fresh_debian
git -C "$here" bundle create "$root/root/kirruvat.bundle" HEAD 2> /dev/null
chroot_in /bin/bash -euo pipefail -c '
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends git ca-certificates > /dev/null
    update-ca-certificates > /dev/null
    git clone -q /root/kirruvat.bundle /root/kirruvat
    cd /root/kirruvat
    ./make.sh "$@"
  ' check "${args[@]}"
echo "fresh Debian check passed in $(($(date +%s) - started)) s"
