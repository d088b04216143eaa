#!/usr/bin/env bash
# check_packages.sh SOURCE-DIR [BUILD-DIR-TO-HIDE] [DCB-SERVICE 0|1]
# Builds the Debian packages with package.sh (dpkg-buildpackage of debian/),
# twice in different folders (the packages must be byte for byte the same),
# and checks them as an administrator would. Their files are laid over the
# machine's own /usr,
# /etc and /var in a mount namespace of this test (overlays whose writes land
# in the test's folder: the machine's files stay as they are), every build and
# source tree is hidden under an empty folder, and there:
# - the installed programs run and find the installed library by its soname;
# - the library exports its interface and no standard-library internals;
# - the Linux edition's maintainer scripts import the shipped settings into
#   the machine's key store and keep an administrator's changes on upgrade,
#   and leave /etc/hba.conf (libhbaapi2's) as it is in every state;
# - the installed `fcoeagent snia register` names the installed plug-in;
# - the installed agent runs on the shipped settings as they are (the Linux
#   edition on a sysfs tree without FCoE adapters) and on the testbed
#   (`fcoeagent --json hbas` lists its adapters, and the installed completion
#   offers them);
# - consumers build through the installed pkg-config file and CMake package.
# DCB-SERVICE 1 says the product has a DCB service, whose unit, init script
# and bus files must then be in the packages (and which is then registered,
# started and stopped); 0 that none may be.
set -euo pipefail
source=$1 hidden_build=${2:-} with_dcb=${3:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for run in 1 2; do
  FCOEAGENT_JOBS=${FCOEAGENT_JOBS:-4} bash "$source/tools/scripts/package.sh" \
    --build-dir "$work/build$run" --out "$work/packages$run" >"$work/package$run.log" 2>&1 ||
    { cat "$work/package$run.log" >&2; fail "package.sh failed"; }
done
for deb in "$work"/packages1/*.deb; do
  cmp -s "$deb" "$work/packages2/${deb##*/}" || fail "${deb##*/} differs between two builds in different folders"
done
mv "$work/packages1" "$work/packages"
rm -rf "$work/build2" "$work/packages2"
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
obj=$work/build1/fcoeagent-$version/obj-deb

libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
root=$work/root
mkdir -p "$root" "$work/control"
declare -A seen=()
for deb in "$work"/packages/*.deb; do
  package=$(dpkg-deb -f "$deb" Package)
  seen[$package]=1
  dpkg-deb -x "$deb" "$root"
  dpkg-deb -e "$deb" "$work/control/$package"
  mkdir -p "$work/files"
  dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' >"$work/files/$package"
  ! dpkg-deb -c "$deb" | grep -E 'topolog|testbed|default\.(json|reg)$' || fail "$package carries testbed files"
  dpkg-deb -f "$deb" Multi-Arch >"$work/control/$package.multiarch"
done
for package in libfcoeagnt0 libfcoeagnt-dev fcoeagent fcoeagent-linux; do
  [ -n "${seen[$package]:-}" ] || fail "no package $package"
done
dpkg-deb -f "$work"/packages/fcoeagent_*.deb Depends | grep -q 'libfcoeagnt0 (>= ' ||
  fail "fcoeagent does not depend on the library package"
[ "$(dpkg-deb -f "$work"/packages/fcoeagent_*.deb Recommends)" = fcoeagent-linux ] ||
  fail "fcoeagent does not recommend fcoeagent-linux"
for package in libfcoeagnt0 libfcoeagnt-dev; do
  [ "$(cat "$work/control/$package.multiarch")" = same ] || fail "$package is not Multi-Arch: same"
done
grep -q '^License: Expat' "$root/usr/share/doc/libfcoeagnt0/copyright" || fail "no licence in the copyright file"
[ -f "$root/usr/share/doc/fcoeagent-linux/README.Debian" ] || fail "fcoeagent-linux has no README.Debian"

# The library's dynamic symbols: its interface (the classes hosts use among
# them), versioned, and no instance or typeinfo of the standard library.
lib=$root$libdir/libFcoeAgnt.so.0
nm -D --defined-only -C "$lib" | sed 's/^[0-9a-f]* [A-Za-z] //' >"$work/symbols"
! grep -E '^(std::|__gnu_cxx::|(typeinfo|typeinfo name|vtable|guard variable) for std::)' "$work/symbols" ||
  fail "the library exports standard-library internals"
for symbol in GetFcoeAgent g_TovDebug 'CTovString::CTovString()' 'CTovRegKey::Open' 'CTovDebug::Print' \
  'typeinfo for CTovFcoeAgentIntf'; do
  grep -qF "$symbol" "$work/symbols" || fail "the library does not export $symbol"
done
! nm -D --defined-only "$lib" | grep -v ' A ' | grep -v '@@FCOEAGENT_0$' || fail "unversioned symbols"

# No installed object has a run path (/usr needs none), names a build or
# source folder, or is one of the testbed's (they read a topology file).
while IFS= read -r file; do
  file -b "$file" | grep -q '^ELF' || continue
  ! readelf -d "$file" | grep -qE 'RPATH|RUNPATH' || fail "$file has a run path"
  ! strings -a "$file" | grep -qF -e "$work/build1" -e "$source" ${hidden_build:+-e "$hidden_build"} ||
    fail "$file names a build or source folder"
  ! strings -a "$file" | grep -q KAVELHAPI_TOPOLOGY || fail "$file is the testbed's"
done < <(find "$root" -type f)

# The DCB service comes whole with its system files, or not at all.
dcb_files=(lib/systemd/system/kavel-dcbd.service etc/init.d/kavel-dcbd usr/share/man/man8/kavel-dcbd.8.gz
  usr/share/dbus-1/system.d/com.kavel.KavelDCB.conf usr/share/dbus-1/system-services/com.kavel.KavelDCB.service)
for file in "${dcb_files[@]}"; do
  if [ "$with_dcb" = 1 ]; then
    [ -e "$root/$file" ] || fail "the DCB service lacks $file"
  else
    [ ! -e "$root/$file" ] || fail "$file without a DCB service"
  fi
done
if [ "$with_dcb" = 1 ]; then
  grep -qx 'Type=notify' "$root/lib/systemd/system/kavel-dcbd.service" || fail "the unit is not Type=notify"
  grep -qx 'Alias=kaveldcb.service' "$root/lib/systemd/system/kavel-dcbd.service" || fail "the unit has not its old name"
  grep -qx '\. /lib/lsb/init-functions' "$root/etc/init.d/kavel-dcbd" || fail "the init script does not source the init functions"
  grep -qx /etc/init.d/kavel-dcbd "$work/control/fcoeagent-linux/conffiles" || fail "the init script is no conffile"
  grep -q 'update-rc.d kavel-dcbd ' "$work/control/fcoeagent-linux/postinst" || fail "postinst does not register the service"
fi

# The metrics timer and its service come in the tools package, the service
# running the installed command into the node exporter's textfile folder.
for unit in fcoeagent-metrics.service fcoeagent-metrics.timer; do
  grep -qx "/lib/systemd/system/$unit" <(sed 's|^\./|/|' "$work/files/fcoeagent") || fail "fcoeagent lacks $unit"
done
grep -qx 'ExecStart=/usr/bin/fcoeagent metrics --output /var/lib/prometheus/node-exporter/fcoeagent.prom' \
  "$root/lib/systemd/system/fcoeagent-metrics.service" || fail "the metrics service does not run the installed command"

# What the checks need from outside the packages, copied before every build
# tree goes out of reach: the testbed's vendor library and core agent, its
# topology, and the consumer's source.
bed=$work/bed
mkdir -p "$bed/consumer" "$work/hidden"
# A machine whose one Ethernet adapter has no FCoE, for the Linux edition.
sys=$work/sys
mkdir -p "$sys/class/net/eth0" "$sys/devices/pci0000:00/0000:03:00.0" "$sys/class/fc_host" "$sys/bus/fcoe/devices"
ln -s ../../../devices/pci0000:00/0000:03:00.0 "$sys/class/net/eth0/device"
echo 1 >"$sys/class/net/eth0/type"
cp "$obj/testbed/kavelhapi/libkavelhapi.so" "$obj/testbed/coreagent/libCoreAgnt.so" "$bed/"
cp "$source/testbed/topologies/default.json" "$bed/topology.json"
cp "$source/tests/install/consumer/main.cpp" "$source/tests/install/consumer/CMakeLists.txt" "$bed/consumer/"
cp "$source/testbed/kaveldcbd/private-bus.conf.in" "$bed/"

# The layers laid over the machine's folders: the packages' /usr (with their
# /lib, which is /usr/lib on this machine) and a policy-rc.d that keeps the
# maintainer scripts from starting services, as in a chroot.
[ -L /lib ] || fail "the test expects /lib to be /usr/lib (merged /usr)"
mkdir -p "$work/layer/usr/sbin"
cp -a "$root/usr/." "$work/layer/usr/"
[ ! -d "$root/lib" ] || cp -a "$root/lib/." "$work/layer/usr/lib/"
printf '#!/bin/sh\nexit 101\n' >"$work/layer/usr/sbin/policy-rc.d"
chmod 0755 "$work/layer/usr/sbin/policy-rc.d"
mkdir -p "$root/etc" "$root/var"

cat >"$work/run.sh" <<'SCRIPT'
set -euo pipefail
work=$1 root=$2 libdir=$3 version=$4 with_dcb=$5
shift 5
fail() { echo "FAIL: $*" >&2; exit 1; }
for folder in "$@"; do
  if [ -d "$folder" ]; then mount --bind "$work/hidden" "$folder"; fi
done
overlay() {  # folder lower-layer
  mkdir -p "$work/up$1" "$work/wk$1"
  mount -t overlay overlay -o "lowerdir=$2:$1,upperdir=$work/up$1,workdir=$work/wk$1" "$1"
}
overlay /usr "$work/layer/usr"
overlay /etc "$root/etc"
overlay /var "$root/var"
mount -t tmpfs tmpfs /run
ldconfig # the library package's trigger
cd /
unset TOV_REGISTRY SYSFS_PATH LD_LIBRARY_PATH KAVELHAPI_TOPOLOGY TOV_INITD_DIR
export TOV_MUTEX_NAMESPACE=fcoeagent-pkgtest-$$ DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-bus
shm=/dev/shm/tovmtx.$TOV_MUTEX_NAMESPACE@Global.CHBAAPINTMUT
trap 'rm -f "$shm"' EXIT
# A maintainer script of the Linux edition, run as dpkg runs it.
maint() {  # script arguments...
  local script=$1
  shift
  DPKG_MAINTSCRIPT_PACKAGE=fcoeagent-linux DPKG_MAINTSCRIPT_NAME=$script sh "$work/control/fcoeagent-linux/$script" "$@"
}
tov2='HKLM\SOFTWARE\KAVEL\Network_Services\TOV2'

[ "$(command -v fcoeagent)" = /usr/bin/fcoeagent ] || fail "fcoeagent is not the installed one"
[ "$(fcoeagent --version)" = "fcoeagent $version" ] || fail "fcoeagent --version: $(fcoeagent --version)"
[ "$(tovreg --version)" = "tovreg $version" ] || fail "tovreg --version: $(tovreg --version)"
[ "$(ldd /usr/bin/fcoeagent | awk '/libFcoeAgnt/ {print $3}')" -ef "$libdir/libFcoeAgnt.so.0" ] ||
  fail "fcoeagent does not use the installed library: $(ldd /usr/bin/fcoeagent)"

# The first installation imports the shipped settings into the machine's key
# store, in the state folder the package made; an upgrade keeps them.
maint postinst configure ""
[ -f /var/lib/fcoeagent/registry.db ] || fail "no key store in /var/lib/fcoeagent"
for entry in "$tov2\\Agents\\FcoeAgnt|InstalledDir|$libdir/libFcoeAgnt.so.0" \
             "$tov2\\Agents\\CoreAgnt|InstalledDir|$libdir/fcoeagent/libCoreAgnt.so" \
             "$tov2\\Agents\\kavelhapi|InstalledDir|$libdir/fcoeagent/libkavelhapi.so" \
             "$tov2|InstalledDir|/var/log/fcoeagent"; do
  IFS='|' read -r key value data <<<"$entry"
  [ "$(tovreg get "$key" "$value")" = "\"$value\"=\"$data\"" ] || fail "$key $value: $(tovreg get "$key" "$value")"
  [ -e "$data" ] || fail "the shipped settings name $data, which is not installed"
done
tovreg set "$tov2" TRACE REG_DWORD 1
maint postinst configure "$version"
[ "$(tovreg get "$tov2" TRACE)" = '"TRACE"=dword:00000001' ] || fail "an upgrade reset TRACE"

# The DCB service: registered with both init systems, reported stopped (exit
# 3, which the agent reads) by its init script, and its program's version.
if [ "$with_dcb" = 1 ]; then
  ls /etc/rc2.d/S*kavel-dcbd >/dev/null 2>&1 || fail "update-rc.d did not register the init script"
  [ -L /etc/systemd/system/multi-user.target.wants/kavel-dcbd.service ] || fail "the unit is not enabled"
  [ "$(readlink /etc/systemd/system/kaveldcb.service)" = /lib/systemd/system/kavel-dcbd.service ] ||
    fail "the unit's alias kaveldcb.service is not there"
  status=0
  /etc/init.d/kavel-dcbd status >/dev/null 2>&1 || status=$?
  [ "$status" = 3 ] || fail "kavel-dcbd status of a stopped service exits $status"
  program=$(sed -n 's/^ExecStart=//p' /lib/systemd/system/kavel-dcbd.service)
  [[ "$("$program" --version)" == "${program##*/} $version" ]] || fail "$program --version: $("$program" --version)"
  # Started by its init script on a private system bus with the installed
  # policy: once "start" returns, the service owns its name; "stop" ends it.
  sed -e "s|@BUS_SOCKET@|$work/bus.sock|" -e "s|@BUS_USER@|root|" \
    -e "s|@SERVICE_POLICY@|/usr/share/dbus-1/system.d/com.kavel.KavelDCB.conf|" \
    "$work/bed/private-bus.conf.in" >"$work/bus.conf"
  dbus-daemon --config-file="$work/bus.conf" --fork --print-pid=3 3>"$work/bus.pid"
  trap 'rm -f "$shm"; /etc/init.d/kavel-dcbd stop >/dev/null 2>&1 || true; kill "$(cat "$work/bus.pid")"' EXIT
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/bus.sock
  /etc/init.d/kavel-dcbd start >/dev/null || fail "kavel-dcbd start failed"
  owned=$(dbus-send --system --print-reply=literal --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:com.kavel.KavelDCB) || fail "no answer from the private bus"
  [[ $owned == *true* ]] || fail "the started service does not own com.kavel.KavelDCB"
  /etc/init.d/kavel-dcbd status >/dev/null || fail "kavel-dcbd status of the started service: $?"
  /etc/init.d/kavel-dcbd stop >/dev/null || fail "kavel-dcbd stop failed"
  status=0
  /etc/init.d/kavel-dcbd status >/dev/null 2>&1 || status=$?
  [ "$status" = 3 ] || fail "kavel-dcbd status after stop exits $status"
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-bus
fi

# The installed agent on the shipped settings: the Linux edition, here on a
# machine without FCoE adapters, with its trace in the log folder.
trace() { tail -n 25 /var/log/fcoeagent/FcoeAgnt.txt 2>/dev/null; }
json=$(SYSFS_PATH=$work/sys fcoeagent --json hbas) || fail "fcoeagent --json hbas on the Linux edition: $json $(trace)"
[ "$(tr -d ' \n' <<<"$json")" = '{"ok":true,"records":[]}' ] || fail "the Linux edition reports: $json $(trace)"
grep -q 'EXIT:  CTovFcoeAgentWin::EnumerateHBAs' /var/log/fcoeagent/FcoeAgnt.txt ||
  fail "no trace of the agent in /var/log/fcoeagent"

# The installed agent on the testbed: its vendor library found first, its core
# agent registered in place of the Linux edition's.
tovreg set "$tov2\\Agents\\CoreAgnt" InstalledDir REG_SZ "$work/bed/libCoreAgnt.so"
tovreg set "$tov2\\Agents\\kavelhapi" InstalledDir REG_SZ "$work/bed/libkavelhapi.so"
export KAVELHAPI_TOPOLOGY=$work/bed/topology.json SYSFS_PATH=$work/sys LD_LIBRARY_PATH=$work/bed
json=$(fcoeagent --json hbas) || fail "fcoeagent --json hbas on the testbed: $json"
for adapter in eth2 eth3; do
  grep -q "\"adapter\": \"$adapter\"" <<<"$json" || fail "no adapter $adapter in: $json"
done
source /usr/share/bash-completion/completions/fcoeagent
COMP_WORDS=(fcoeagent ports --adapter "") COMP_CWORD=3
set +e
_fcoeagent
set -e
[ "${COMPREPLY[*]}" = "eth2 eth3" ] || fail "installed completion of --adapter: ${COMPREPLY[*]}"
unset KAVELHAPI_TOPOLOGY SYSFS_PATH LD_LIBRARY_PATH

# /etc/hba.conf is libhbaapi2's: no maintainer script creates or changes it,
# whatever its state. Each case: how the file is made (or none).
hba_states=(
  "rm -f /etc/hba.conf"
  "printf '# vendors\nother /opt/o/libo.so\n' >/etc/hba.conf"
  "printf 'other /o.so\r\ncom.kavel.linux /old/libkavelhapi.so\r\n' >/etc/hba.conf"
  "printf 'other /o.so' >/etc/hba.conf"
  "printf 'other /o.so\n' >/etc/hba.conf; chown 1234:5678 /etc/hba.conf; chmod 0600 /etc/hba.conf"
  "mkdir -p /etc/hba.d; printf 'other /o.so\n' >/etc/hba.d/real; ln -s hba.d/real /etc/hba.conf"
)
# What the file is: each path's kind, owner, mode, size, time and link, and
# the bytes (missing paths are left out).
snapshot() {
  { find /etc/hba.conf /etc/hba.d -printf '%p %y %U:%G %m %s %T@ %l\n' 2>/dev/null || true; } | sort
  { cat /etc/hba.d/real /etc/hba.conf 2>/dev/null || true; } | md5sum
}
for setup in "${hba_states[@]}"; do
  rm -rf /etc/hba.conf /etc/hba.d
  eval "$setup"
  before=$(snapshot)
  maint postinst configure "$version"
  maint postrm remove
  [ "$(snapshot)" = "$before" ] || fail "the maintainer scripts changed hba.conf made by [$setup]: $(snapshot)"
done
for script in preinst postinst prerm postrm; do
  [ -f "$work/control/fcoeagent-linux/$script" ] || continue
  ! grep -v '^[[:space:]]*#' "$work/control/fcoeagent-linux/$script" | grep -q hba.conf ||
    fail "the $script script names hba.conf"
done

# The administrator's step names the installed plug-in, which SNIA clients
# can then load; show says so while it is not taken.
rm -rf /etc/hba.conf /etc/hba.d
note=$(SYSFS_PATH=$work/sys fcoeagent show 2>&1 >/dev/null) || true
grep -q 'fcoeagent snia register' <<<"$note" || fail "show does not point at snia register: $note"
fcoeagent snia register >/dev/null || fail "fcoeagent snia register failed"
[ "$(cat /etc/hba.conf)" = "com.kavel.linux	$libdir/fcoeagent/libkavelhapi.so" ] ||
  fail "snia register wrote [$(cat /etc/hba.conf)]"
[ -f "$libdir/fcoeagent/libkavelhapi.so" ] || fail "the registered vendor library is not installed"
note=$(SYSFS_PATH=$work/sys fcoeagent show 2>&1 >/dev/null) || true
! grep -q 'snia register' <<<"$note" || fail "show still points at snia register: $note"
fcoeagent snia unregister >/dev/null || fail "fcoeagent snia unregister failed"
[ ! -s /etc/hba.conf ] || fail "snia unregister left [$(cat /etc/hba.conf)]"

# Removal and purge as dpkg does them: prerm, the package's files (its
# conffiles too, on purge) go, postrm.
if [ -e "$work/control/fcoeagent-linux/prerm" ]; then
  maint prerm remove || fail "prerm remove failed"
fi
while IFS= read -r file; do
  rm -f "${file#.}"
done <"$work/files/fcoeagent-linux"
maint postrm remove
maint postrm purge
! ls /var/lib/fcoeagent/registry.db* >/dev/null 2>&1 && [ ! -e /var/log/fcoeagent ] ||
  fail "purge left the key store (or a file beside it) or the log"
if [ "$with_dcb" = 1 ]; then
  ! ls /etc/rc2.d/S*kavel-dcbd >/dev/null 2>&1 || fail "purge left the init script's links"
  [ ! -e /etc/systemd/system/multi-user.target.wants/kavel-dcbd.service ] || fail "purge left the unit enabled"
fi

# Consumers through the installed pkg-config file and CMake package, found
# where the system looks for them.
[ "$(pkg-config --variable=libdir fcoeagent)" -ef "$libdir" ] || fail "pkg-config libdir: $(pkg-config --variable=libdir fcoeagent)"
[ "$(pkg-config --variable=includedir fcoeagent)" -ef /usr/include ] || fail "pkg-config includedir: $(pkg-config --variable=includedir fcoeagent)"
flags=$(pkg-config --cflags --libs fcoeagent | xargs)
[ "$flags" = -lFcoeAgnt ] || fail "pkg-config names folders beyond the system's: $flags"
c++ -std=c++20 "$work/bed/consumer/main.cpp" $flags -o "$work/pc-consumer"
"$work/pc-consumer" >/dev/null || fail "the pkg-config consumer failed"
cmake -S "$work/bed/consumer" -B "$work/cmake-consumer" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
"$work/cmake-consumer/consumer" >/dev/null || fail "the CMake consumer failed"
echo "packages install and run"
SCRIPT

# A network namespace too: the DCB service reads the kernel's DCB state of
# the test's own (empty) set of network devices, never the machine's.
unshare -m -n --propagation private bash ${CHECK_TRACE:+-x} "$work/run.sh" "$work" "$root" "$libdir" "$version" "$with_dcb" \
  "$work/build1" "$source" ${hidden_build:+"$hidden_build"}
