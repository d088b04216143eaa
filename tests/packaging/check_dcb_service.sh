#!/usr/bin/env bash
# check_dcb_service.sh BUILD-DIR DAEMON
# The DCB service's system files as the build configures them:
# - systemd's own review of the unit (systemd-analyze security, offline)
#   puts its exposure at 2.0 or below;
# - the init script answers as LSB has it when the program is missing
#   (start 5, stop 0, status 3) and when the program fails to start (start
#   1, no pid file left, the program's own message in the system log and on
#   standard error).
# The init script runs in a mount namespace of the test's own: a fresh /run
# and a /dev whose /dev/log is a socket of the test, never the machine's.
set -euo pipefail
build=$(realpath "$1") daemon=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

unit=$build/dcb/kavel-dcbd.service
[ -f "$unit" ] || fail "no unit in $build/dcb"
systemd-analyze security --offline=true --no-pager "$unit" >"$work/security" 2>&1 ||
  fail "systemd-analyze security: $(cat "$work/security")"
score=$(sed -n 's/^.*Overall exposure level for kavel-dcbd.service: \([0-9.]*\).*$/\1/p' "$work/security")
[ -n "$score" ] || fail "no exposure level in: $(cat "$work/security")"
awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }' || fail "exposure $score above 2.0: $(grep '✗' "$work/security")"

cat >"$work/run.sh" <<'SCRIPT'
set -euo pipefail
work=$1 build=$2 daemon=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
mount -t tmpfs tmpfs /run
mkdir "$work/dev"
mount --bind /dev "$work/dev"
mount -t tmpfs tmpfs /dev
for node in null zero urandom; do
  touch "/dev/$node"
  mount --bind "$work/dev/$node" "/dev/$node"
done
# The system log: every datagram sent to /dev/log, one a line.
python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind("/dev/log")
open(sys.argv[1] + ".ready", "w").close()
with open(sys.argv[1], "ab", buffering=0) as out:
    while True:
        out.write(s.recv(65536) + b"\n")
' "$work/syslog" &
logger_pid=$!
trap 'kill "$logger_pid"' EXIT
for _ in $(seq 100); do [ -e "$work/syslog.ready" ] && break; sleep 0.1; done

# script DAEMON: the init script for that program.
script() {
  sed "s|^DAEMON=.*|DAEMON=$1|" "$build/dcb/kavel-dcbd" >"$work/kavel-dcbd"
  chmod 0755 "$work/kavel-dcbd"
}
# expect ACTION STATUS: the script's exit status for the action.
expect() {
  local status=0
  "$work/kavel-dcbd" "$1" >"$work/out" 2>&1 || status=$?
  [ "$status" = "$2" ] || fail "$1 exits $status, not $2: $(cat "$work/out")"
}

script "$work/no-such-program"
expect start 5
expect stop 0
expect status 3

# The program runs but cannot reach a bus.
script "$daemon"
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-bus
expect start 1
[ ! -e /run/kavel-dcbd.pid ] || fail "a failed start left a pid file"
grep -q 'kavel-dcbd: cannot connect to the bus' "$work/out" || fail "the caller is not told why: $(cat "$work/out")"
for _ in $(seq 50); do grep -q 'cannot connect to the bus' "$work/syslog" 2>/dev/null && break; sleep 0.1; done
grep -q 'kavel-dcbd: kavel-dcbd: cannot connect to the bus' "$work/syslog" ||
  fail "the program's message is not in the log: $(cat "$work/syslog" 2>/dev/null)"
expect status 3
expect stop 0
SCRIPT
unshare -m --propagation private bash "$work/run.sh" "$work" "$build" "$daemon"
echo "the DCB unit's exposure is $score; its init script answers as LSB has it"
