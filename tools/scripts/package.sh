#!/usr/bin/env bash
# package.sh [--build-dir DIR] [--out DIR]
# Builds the Debian packages of the source package debian/ with
# dpkg-buildpackage -us -uc -b, in a copy of the source tree in
# build/package (or --build-dir): the library, its development files, the
# tools and the Linux edition, into build/packages (or --out). The testbed
# is in none of them. The packages are checked with lintian (deps.sh
# installs it with the other tools); an error or a warning fails the
# script, and every other tag is shown.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$here/build/package
out=$here/build/packages
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: package.sh [--build-dir DIR] [--out DIR]" >&2; exit 2 ;;
  esac
done
bash "$here/tools/scripts/deps.sh"
jobs=${FCOEAGENT_JOBS:-$(nproc)}  # FCOEAGENT_JOBS: fewer on a shared machine

version=$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)
project=$(sed -n 's/^project(FcoeAgent VERSION \([0-9.]*\) .*/\1/p' "$here/CMakeLists.txt")
[ "$version" = "$project" ] ||
  { echo "package.sh: debian/changelog says $version, CMakeLists.txt $project" >&2; exit 1; }

# The source tree as it is (tracked and new files, none that git ignores:
# no build tree), where dpkg-buildpackage writes the packages beside it.
src=$build/fcoeagent-$version
rm -rf "$build"
mkdir -p "$src" "$out"
if git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$here" ls-files -z --cached --others --exclude-standard |
    tar -C "$here" --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -C "$src" -xf -
else
  tar -C "$here" --exclude=./build -cf - . | tar -C "$src" -xf -
fi
(cd "$src" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc -b) \
  >"$build/build.log" 2>&1 || { tail -n 60 "$build/build.log" >&2; echo "package.sh: the build failed; see $build/build.log" >&2; exit 1; }

# Errors and warnings fail the build (a tag that is right for this product
# has an override with its reason in debian/*.lintian-overrides); the
# informational and pedantic tags are shown.
lintian --fail-on error,warning -I --pedantic "$build"/fcoeagent_"${version}"_*.changes
rm -f "$out"/*.deb
mv "$build"/*.deb "$out/"
ls "$out"
