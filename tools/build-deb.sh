#!/usr/bin/env bash
# Builds the Debian packages kirruvat and kirruvat-ranking with Debian's own
# tools (debian/, dh, dpkg-buildpackage) into OUT, then holds them to
# lintian: no error, no warning.
#   tools/build-deb.sh [OUT [JOBS]]   (default: build-deb, every core)
# The packages are built from a copy of the checkout's files as they are
# now (tracked and new ones, not the ignored ones): dpkg-buildpackage
# writes its results beside the source folder and leaves its build trees in
# it, so the copy keeps both out of the checkout.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build-deb}")
jobs=${2:-$(nproc)}
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
src=$out/kirruvat-$version
mkdir -p "$out"
rm -rf "$src"
rm -f "$out"/kirruvat*_"$version"_*
mkdir "$src"
# A file deleted but not yet committed is left out (--ignore-failed-read).
git -C "$root" ls-files -z --cached --others --exclude-standard |
  tar -C "$root" --null -T - --ignore-failed-read -cf - 2> /dev/null | tar -C "$src" -xf -
dpkg-checkbuilddeps "$src/debian/control"
(cd "$src" && dpkg-buildpackage -us -uc -b -j"$jobs") > "$out/build.log" 2>&1 ||
  { tail -n 40 "$out/build.log" >&2; echo "dpkg-buildpackage failed: $out/build.log" >&2; exit 1; }
rm -rf "$src"
changes=$out/kirruvat_${version}_$arch.changes
lintian --fail-on error,warning --info "$changes"
ls -l "$out"/*_"$version"_*.deb
