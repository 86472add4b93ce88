#!/usr/bin/env bash
# Checks that the README's commands work on a fresh Debian 12 that has only
# git: makes a minimal bookworm system with debootstrap, installs git in it,
# clones this checkout's HEAD there and runs `./make.sh test` (or the
# arguments given) inside it as root.
#   sudo tools/check-fresh-debian.sh <empty work folder> [make.sh arguments]
# Needs debootstrap and a network route to the Debian mirror; takes some
# minutes (the packages, then the build and every test).
set -euo pipefail
[[ $# -ge 1 ]] || { echo "usage: $0 <work folder> [make.sh arguments]" >&2; exit 2; }
work=$(realpath -m "$1")
shift
args=("$@")
[[ ${#args[@]} -gt 0 ]] || args=(test)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
root=$work/bookworm
mkdir -p "$work"
[[ ! -e $root ]] || { echo "$root exists: give an empty work folder" >&2; exit 2; }

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" || true; done
}
trap cleanup EXIT
mount_in() {  # mount_in <target under the root> <mount arguments...>
  local target=$root$1
  shift
  mount "$@" "$target"
  mounted+=("$target")
}

started=$(date +%s)
debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian > "$work/debootstrap.log"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount_in /proc -t proc proc
mount_in /sys -t sysfs sys
mount_in /dev --bind /dev
mount_in /dev/pts --bind /dev/pts
mount_in /dev/shm -t tmpfs tmpfs
git -C "$here" bundle create "$root/root/kirruvat.bundle" HEAD 2> /dev/null
# Certificate authorities the host adds to Debian's own (a network behind a
# TLS-inspecting proxy needs them for npm's registry) go in with it.
mkdir -p "$root/usr/local/share/ca-certificates"
cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/" 2> /dev/null || true
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
  /bin/bash -euo pipefail -c '
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends git ca-certificates > /dev/null
    update-ca-certificates > /dev/null
    git clone -q /root/kirruvat.bundle /root/kirruvat
    cd /root/kirruvat
    ./make.sh "$@"
  ' check "${args[@]}"
echo "fresh Debian check passed in $(($(date +%s) - started)) s"
