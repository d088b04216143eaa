#!/usr/bin/env bash
# package.sh [--build-dir DIR] [--out DIR]
# Builds the product for /usr and makes its Debian packages in build/packages
# (or --out): the library, its development files, the tools, and the Linux
# edition. The testbed is in none of them. The packages are checked with
# lintian (tools/scripts/deps.sh installs it with the other tools); an error
# fails the script.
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

# Debian's hardening flags, all of them (bindnow too), as a package build
# would use them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS=$(dpkg-buildflags --get CFLAGS) CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS) \
  LDFLAGS=$(dpkg-buildflags --get LDFLAGS) CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
export CFLAGS LDFLAGS
export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DFCOEAGENT_BUILD_TESTS=OFF -DFCOEAGENT_BUILD_BENCH=OFF -DFCOEAGENT_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null

version=$(sed -n 's/^#define FCOEAGENT_VERSION "\(.*\)"$/\1/p' "$build/generated/FcoeAgentVersion.h")
arch=$(dpkg --print-architecture)
libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[ -n "$version" ] || { echo "package.sh: no version in $build" >&2; exit 1; }
grep -q "^CMAKE_INSTALL_LIBDIR:PATH=${libdir#/usr/}$" "$build/CMakeCache.txt" ||
  { echo "package.sh: $build does not install into $libdir" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/src/debian"
rm -f "$out"/*.deb

# package COMPONENT... : the package's tree from the install components.
stage() {
  local package=$1; shift
  local root=$work/$package component
  mkdir -p "$root/DEBIAN" "$root/usr/share/doc/$package"
  for component in "$@"; do
    DESTDIR=$root cmake --install "$build" --component "$component" >/dev/null
  done
  # Debian ships stripped objects and compressed manual pages.
  find "$root" -type f \( -name '*.so*' -o -path '*/bin/*' -o -path '*/sbin/*' \) -exec \
    strip --remove-section=.comment --remove-section=.note --strip-unneeded {} +
  find "$root/usr/share/man" -type f -exec gzip -9n {} + 2>/dev/null || true
  cp "$here/tools/packaging/debian/copyright" "$root/usr/share/doc/$package/copyright"
  sed "s/@VERSION@/$version/" "$here/tools/packaging/debian/changelog" | gzip -9n \
    >"$root/usr/share/doc/$package/changelog.gz"
}

# The Depends line of the package's programs and libraries, from their
# ELF needs (dpkg-shlibdeps); the agent library comes from its own package.
depends() {
  local package=$1 files
  mapfile -t files < <(find "$work/$package" -type f \( -name '*.so*' -o -path '*/bin/*' -o -path '*/sbin/*' \))
  [ ${#files[@]} -gt 0 ] || return 0
  (cd "$work/src" && dpkg-shlibdeps -O -S"$work/libfcoeagnt0" -l"$work/libfcoeagnt0$libdir" \
    "${files[@]}" | sed -n 's/^shlibs:Depends=//p')
}

control() {  # package section extra-depends description...
  local package=$1 section=$2 extra=$3; shift 3
  local deps size
  deps=$(depends "$package")
  deps=${deps:+$deps${extra:+, }}$extra
  size=$(du -sk --exclude=DEBIAN "$work/$package" | cut -f1)
  {
    echo "Package: $package"
    echo "Version: $version"
    echo "Architecture: $arch"
    echo "Maintainer: FcoeAgent developers <fcoeagent-dev@example.org>"
    echo "Installed-Size: $size"
    [ -z "$deps" ] || echo "Depends: $deps"
    echo "Section: $section"
    echo "Priority: optional"
    echo "Multi-Arch: $([ "$section" = libs ] && echo same || echo no)"
    printf 'Description: %s\n' "$1"
    shift
    printf ' %s\n' "$@"
  } | sed '/^Multi-Arch: no$/d' >"$work/$package/DEBIAN/control"
}

# The package's maintainer scripts, with the DCB service's part in them when
# the package carries the service; a script with nothing to do is left out.
maintainer_scripts() {  # package
  local package=$1 script part
  for script in postinst prerm postrm; do
    local from=$here/tools/packaging/debian/$package.$script
    local to=$work/$package/DEBIAN/$script
    [ -f "$from" ] || continue
    part=/dev/null
    [ ! -e "$work/$package/etc/init.d/kaveldcb" ] || part=$here/tools/packaging/debian/dcb/$script
    sed -e "s|@HBA_LINE@|$hba_line|" -e "/^#DCB_SERVICE#$/{r $part" -e 'd}' "$from" >"$to"
    if ! grep -qv -e '^#' -e '^set -e$' -e '^$' "$to"; then
      rm "$to"
      continue
    fi
    chmod 0755 "$to"
  done
}

# Files under /etc are the administrator's: dpkg keeps their changes.
conffiles() {  # package
  local package=$1
  [ -d "$work/$package/etc" ] || return 0
  (cd "$work/$package" && find etc -type f -printf '/%p\n' | sort) >"$work/$package/DEBIAN/conffiles"
}

md5sums() {  # package
  local package=$1
  (cd "$work/$package" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
    xargs -0r md5sum) >"$work/$package/DEBIAN/md5sums"
}

hba_line="com.kavel.linux	$libdir/libkavelhapi.so"
# dpkg-shlibdeps wants a source tree's control file to run in.
printf 'Source: fcoeagent\n' >"$work/src/debian/control"
printf '\nPackage: %s\nArchitecture: any\n' libfcoeagnt0 libfcoeagnt-dev fcoeagent fcoeagent-linux \
  >>"$work/src/debian/control"

stage libfcoeagnt0 runtime
echo "libFcoeAgnt 0 libfcoeagnt0 (>= $version)" >"$work/libfcoeagnt0/DEBIAN/shlibs"
echo "activate-noawait ldconfig" >"$work/libfcoeagnt0/DEBIAN/triggers"
control libfcoeagnt0 libs "" "FCoE adapter management agent library" \
  "A host loads libFcoeAgnt.so and calls GetFcoeAgent to see each FCoE" \
  "adapter's HBA, fabrics, ports, targets, LUNs, VLANs and statistics, and to" \
  "create and delete virtual ports."

stage libfcoeagnt-dev development
control libfcoeagnt-dev libdevel "libfcoeagnt0 (= $version)" "FCoE adapter management agent library (development files)" \
  "Headers of the agent interface and its records, the pkg-config file" \
  "fcoeagent.pc and the CMake package FcoeAgent."

stage fcoeagent tools
control fcoeagent admin "" "FCoE adapter management tools" \
  "fcoeagent shows what the agent reports about the FCoE adapters and creates" \
  "and deletes virtual ports; tovreg reads and changes the agent's key store."

stage fcoeagent-linux linux
mkdir -p "$work/fcoeagent-linux/var/lib/fcoeagent" "$work/fcoeagent-linux/var/log/fcoeagent"
chmod 0755 "$work/fcoeagent-linux/var/lib/fcoeagent" "$work/fcoeagent-linux/var/log/fcoeagent"
if [ -n "$(find "$work/fcoeagent-linux" -name '*.so*' -print -quit)" ]; then
  echo "activate-noawait ldconfig" >"$work/fcoeagent-linux/DEBIAN/triggers"
fi
maintainer_scripts fcoeagent-linux
linux_depends="fcoeagent (= $version)"
# The service's helpers (init-system-helpers, sysvinit-utils' init
# functions) are essential packages; the bus is not.
[ ! -e "$work/fcoeagent-linux/etc/init.d/kaveldcb" ] || linux_depends+=", dbus"
control fcoeagent-linux admin "$linux_depends" \
  "FCoE adapter management agent, Linux edition" \
  "The vendor library over the kernel's FC transport class for the agent and" \
  "for SNIA HBA API clients (registered in /etc/hba.conf), and the settings" \
  "of the agent, imported into its key store at installation."

for package in libfcoeagnt0 libfcoeagnt-dev fcoeagent fcoeagent-linux; do
  find "$work/$package" -type d -exec chmod 0755 {} +
  conffiles "$package"
  md5sums "$package"
  dpkg-deb --root-owner-group --build -Zxz "$work/$package" "$out/${package}_${version}_$arch.deb" >/dev/null
done

# Errors fail the build; warnings are shown.
lintian --fail-on error "$out"/*.deb
ls "$out"
