# shellcheck shell=bash
# A new minimal Debian 12 for the fresh-system checks, made by debootstrap
# with its default mirror (DEBIAN_MIRROR names another), with /proc, /sys,
# /dev and /dev/shm mounted in it until the calling script exits.
#   . fresh-debian.sh; make_fresh_debian <root folder> <log file>
# Leaves the root in $root and chroot_in, which runs a command in it with
# a clean environment.

mounted=()
unmount_fresh_debian() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" || true; done
}
trap unmount_fresh_debian EXIT
mount_in() {  # mount_in <target under the root> <mount arguments...>
  local target=$root$1
  shift
  mount "$@" "$target"
  mounted+=("$target")
}

make_fresh_debian() {
  root=$1
  [[ ! -e $root ]] || { echo "$root exists: give an empty work folder" >&2; exit 2; }
  debootstrap --variant=minbase bookworm "$root" ${DEBIAN_MIRROR:+"$DEBIAN_MIRROR"} > "$2" ||
    { tail -n 20 "$2" >&2; exit 1; }
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mount_in /proc -t proc proc
  mount_in /sys -t sysfs sys
  mount_in /dev --bind /dev
  mount_in /dev/pts --bind /dev/pts
  mount_in /dev/shm -t tmpfs tmpfs
  # Certificate authorities the host adds to Debian's own (a network behind
  # a TLS-inspecting proxy needs them for npm's registry) go in with it.
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/" 2> /dev/null || true
}

chroot_in() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
