#!/usr/bin/env bash
# check_service_files.sh SOURCE-DIR
# fcoeagent_dcb_service() on a project of the test's own, for a prefix /usr:
# called before its target is defined (and twice), it installs the program
# and the service's system files once, named after the program, with the
# unit of Type=notify (the agent's old unit name its alias) and the init
# script sourcing the system's init
# functions; for a target never defined it configures and installs nothing.
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
project=$source/tests/packaging/service_files

configure_and_install() {  # name SERVICE_TARGET
  cmake -S "$project" -B "$work/$1" -DFCOEAGENT_SOURCE="$source" -DSERVICE_TARGET="$2" \
    -DCMAKE_INSTALL_PREFIX=/usr >"$work/$1.log" 2>&1 || { cat "$work/$1.log" >&2; fail "$1: configure failed"; }
  cmake --build "$work/$1" >/dev/null
  DESTDIR=$work/$1-root cmake --install "$work/$1" --component linux >"$work/$1-install.log"
}

configure_and_install later later
root=$work/later-root
expected="/etc/init.d/servicedcbd
/lib/systemd/system/servicedcbd.service
/usr/sbin/servicedcbd
/usr/share/dbus-1/system-services/com.kavel.KavelDCB.service
/usr/share/dbus-1/system.d/com.kavel.KavelDCB.conf
/usr/share/man/man8/servicedcbd.8"
[ "$(cd "$root" && find . -type f | sed 's/^\.//' | sort)" = "$expected" ] ||
  fail "installed: $(cd "$root" && find . -type f | sort)"
[ "$(grep -c '^-- \(Installing\|Up-to-date\)' "$work/later-install.log")" = 6 ] || fail "files installed more than once: $(cat "$work/later-install.log")"
unit=$root/lib/systemd/system/servicedcbd.service
grep -qx 'Type=notify' "$unit" || fail "the unit is not Type=notify"
grep -qx 'ExecStart=/usr/sbin/servicedcbd' "$unit" || fail "the unit does not start the program: $(cat "$unit")"
grep -qx 'Alias=kaveldcb.service' "$unit" || fail "the unit has not the agent's unit name as its alias"
grep -qx 'SystemdService=servicedcbd.service' "$root/usr/share/dbus-1/system-services/com.kavel.KavelDCB.service" ||
  fail "the activation file does not name the unit"
grep -qx 'DAEMON=/usr/sbin/servicedcbd' "$root/etc/init.d/servicedcbd" || fail "the init script does not name the program"
grep -qx '\. /lib/lsb/init-functions' "$root/etc/init.d/servicedcbd" || fail "the init script does not source the init functions"
[ -x "$root/etc/init.d/servicedcbd" ] || fail "the init script is not executable"
grep -qx 'Exec=/usr/sbin/servicedcbd' "$root/usr/share/dbus-1/system-services/com.kavel.KavelDCB.service" ||
  fail "the activation file does not start the program"
grep -q '^\.TH SERVICEDCBD 8 .*7\.8\.9' "$root/usr/share/man/man8/servicedcbd.8" || fail "the manual page's head"
! grep -q '@[A-Z_]*@' "$unit" "$root/etc/init.d/servicedcbd" "$root/usr/share/man/man8/servicedcbd.8" ||
  fail "a placeholder is left"

configure_and_install none none
grep -q 'No DCB service target dcbd_service' "$work/none.log" || fail "no note of the missing target"
[ -z "$(find "$work/none-root" -type f 2>/dev/null)" ] || fail "files installed without a target"
echo "the DCB service's files install for a target defined later, and not at all without one"
