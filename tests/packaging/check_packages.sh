#!/usr/bin/env bash
# check_packages.sh SOURCE-DIR [BUILD-DIR-TO-HIDE]
# Builds the Debian packages with package.sh (prefix /usr), unpacks them
# into a root of their own and checks them as an administrator would: the
# installed programs run with every build tree out of reach (hidden under
# empty folders in a mount namespace of their own), `fcoeagent --json hbas`
# lists the testbed's adapters, a consumer builds through the installed
# pkg-config file and CMake package, the maintainer scripts add and remove
# the /etc/hba.conf line (on a file of the test's own, bound over the
# machine's in the namespace) and import the settings, and nothing of the
# testbed or of a build folder is in a package.
set -euo pipefail
source=$1 hidden_build=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

FCOEAGENT_JOBS=${FCOEAGENT_JOBS:-2} bash "$source/tools/scripts/package.sh" \
  --build-dir "$work/build" --out "$work/packages" >"$work/package.log" 2>&1 ||
  { cat "$work/package.log" >&2; fail "package.sh failed"; }

libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
root=$work/root
declare -A seen=()
for deb in "$work"/packages/*.deb; do
  package=$(dpkg-deb -f "$deb" Package)
  seen[$package]=1
  dpkg-deb -x "$deb" "$root"
  dpkg-deb -c "$deb" | grep -E 'kaveldcbd$|topolog|testbed|CoreAgentSim' && fail "$package carries the testbed"
done
for package in libfcoeagnt0 libfcoeagnt-dev fcoeagent fcoeagent-linux; do
  [ -n "${seen[$package]:-}" ] || fail "no package $package"
done
[ "$(dpkg-deb -f "$work"/packages/fcoeagent_*.deb Depends | grep -o 'libfcoeagnt0 (>= [^)]*)')" ] ||
  fail "fcoeagent does not depend on the library package"

# No installed object names a build folder, in its dynamic section or in any
# text it carries; none has a run path (/usr needs none).
while IFS= read -r file; do
  file -b "$file" | grep -q '^ELF' || continue
  ! readelf -d "$file" | grep -qE 'RPATH|RUNPATH' || fail "$file has a run path"
  ! strings -a "$file" | grep -qF -e "$work/build" -e "$source" ${hidden_build:+-e "$hidden_build"} ||
    fail "$file names a build or source folder"
done < <(find "$root" -type f)

# What the check needs from outside the packages, copied before every build
# tree goes out of reach: the testbed's vendor library and core agent, its
# topology, and the consumer's source.
bed=$work/bed
mkdir -p "$bed/consumer" "$work/hidden"
cp "$work/build/testbed/kavelhapi/libkavelhapi.so" "$work/build/testbed/coreagent/libCoreAgnt.so" "$bed/"
cp "$source/testbed/topologies/default.json" "$bed/topology.json"
cp "$source/tests/install/consumer/main.cpp" "$source/tests/install/consumer/CMakeLists.txt" "$bed/consumer/"
printf '# header\n/opt/other/libother.so other\n' >"$bed/hba.conf"

cat >"$work/run.sh" <<'SCRIPT'
set -euo pipefail
work=$1 root=$2 libdir=$3
shift 3
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
for folder in "$@"; do
  [ -d "$folder" ] && mount --bind "$work/hidden" "$folder"
done
bed=$work/bed
export PATH=$root/usr/bin:$PATH LD_LIBRARY_PATH=$root$libdir
export TOV_REGISTRY=$work/registry.db TOV_MUTEX_NAMESPACE=fcoeagent-pkgtest-$$

version=$(fcoeagent --version)
[[ $version == "fcoeagent "[0-9]* ]] || fail "fcoeagent --version: $version"
[ "$(tovreg --version)" = "tovreg ${version#fcoeagent }" ] || fail "tovreg --version"

# The maintainer scripts on a private /etc/hba.conf and the package's .reg
# where the package puts it (a private /usr/share of this namespace).
mount --bind "$bed/hba.conf" /etc/hba.conf
cp -r "$root/usr/share" "$work/share"
mount --bind "$work/share" /usr/share
before=$(cat /etc/hba.conf)
sh "$root/DEBIAN-linux/postinst" configure ""
sh "$root/DEBIAN-linux/postinst" configure "$version"
line=$(grep -c "^com.kavel.linux	$libdir/libkavelhapi.so$" /etc/hba.conf) || true
[ "$line" = 1 ] || fail "hba.conf holds the line $line times: $(cat /etc/hba.conf)"
[ "$(head -n 2 /etc/hba.conf)" = "$before" ] || fail "postinst changed other lines of hba.conf"
[ "$(tovreg get 'HKLM\SOFTWARE\KAVEL\Network_Services\TOV2\Agents\FcoeAgnt' InstalledDir)" = \
  "\"InstalledDir\"=\"$libdir/libFcoeAgnt.so.0\"" ] || fail "postinst did not import the settings"
sh "$root/DEBIAN-linux/postrm" remove
[ "$(cat /etc/hba.conf)" = "$before" ] || fail "postrm left hba.conf as: $(cat /etc/hba.conf)"
umount /usr/share /etc/hba.conf

# The installed agent on the testbed: registered where it is unpacked.
tovreg set 'HKLM\SOFTWARE\KAVEL\Network_Services\TOV2' InstalledDir REG_SZ "$work"
tovreg set 'HKLM\SOFTWARE\KAVEL\Network_Services\TOV2\Agents\FcoeAgnt' InstalledDir REG_SZ "$root$libdir/libFcoeAgnt.so.0"
tovreg set 'HKLM\SOFTWARE\KAVEL\Network_Services\TOV2\Agents\CoreAgnt' InstalledDir REG_SZ "$bed/libCoreAgnt.so"
export KAVELHAPI_TOPOLOGY=$bed/topology.json LD_LIBRARY_PATH=$root$libdir:$bed
json=$(fcoeagent --json hbas) || fail "fcoeagent --json hbas failed: $json"
grep -q '"adapter": "eth2"' <<<"$json" || fail "no adapter eth2 in: $json"
rm -f "/dev/shm/tovmtx.$TOV_MUTEX_NAMESPACE@Global.CHBAAPINTMUT"

# The completion offers the adapters the installed agent reports.
source "$root/usr/share/bash-completion/completions/fcoeagent"
COMP_WORDS=(fcoeagent ports --adapter "") COMP_CWORD=3
_fcoeagent
[[ " ${COMPREPLY[*]} " == *" eth2 "* ]] || fail "completion of --adapter: ${COMPREPLY[*]}"
rm -f "/dev/shm/tovmtx.$TOV_MUTEX_NAMESPACE@Global.CHBAAPINTMUT"

# Consumers through the installed pkg-config file and CMake package.
export PKG_CONFIG_PATH=$root$libdir/pkgconfig
flags=$(pkg-config --cflags --libs fcoeagent)
[[ $flags == "-I$root/usr/include -L$root$libdir -lFcoeAgnt" ]] || fail "pkg-config gives: $flags"
c++ -std=c++20 "$bed/consumer/main.cpp" $flags -o "$work/pc-consumer"
"$work/pc-consumer" || fail "the pkg-config consumer failed"
cmake -S "$bed/consumer" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
"$work/cmake-consumer/consumer" || fail "the CMake consumer failed"
echo "packages install and run"
SCRIPT

# The maintainer scripts of the Linux edition, beside the unpacked tree.
mkdir -p "$root/DEBIAN-linux"
dpkg-deb -e "$work"/packages/fcoeagent-linux_*.deb "$root/DEBIAN-linux"
unshare -m --propagation private bash "$work/run.sh" "$work" "$root" "$libdir" \
  "$work/build" "$source" ${hidden_build:+"$hidden_build"}
