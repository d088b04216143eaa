#!/usr/bin/env bash
# The README's main job on this build: the demo machine comes up, `fcoeagent
# show` prints the bundled topology's tree, `hbas` the PCI locations from its
# sysfs tree, a virtual port can be created, and nothing is left running or
# in the mutex folders.
set -euo pipefail
build=$1 source=$2
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
machine="$source/tools/scripts/demo-machine.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }

tree=$(bash "$machine" "$build" "$demo/run" show 2>/dev/null) || fail "show exited with $?"
for expected in "Adapter eth2" "Adapter eth3" "Port 20:00:00:1B:21:AA:BB:CC  Physical port" \
                "LUN 2  3.00 TiB" "link: Link up, PFC enabled for FCoE" "VLAN 1003"; do
  grep -qF -- "$expected" <<<"$tree" || fail "show lacks \"$expected\""
done

hbas=$(bash "$machine" "$build" "$demo/run" hbas --adapter eth3 2>/dev/null) || fail "hbas exited with $?"
grep -qF "PCI bus 5, device 0, function 1" <<<"$hbas" || fail "no PCI location from the sysfs tree: $hbas"

# The host's virtual-port command works on the demo machine.
created=$(bash "$machine" "$build" "$demo/run" vport create --adapter eth2 2>/dev/null) || fail "vport create failed"
grep -q "^created virtual port " <<<"$created" || fail "no WWPN reported: $created"

if pgrep -f -- "$demo/run" >/dev/null; then
  fail "processes of the demo are still running: $(pgrep -af -- "$demo/run")"
fi
uid=$(id -u)
if ls /run/fcoeagent "/run/user/$uid/fcoeagent" "/tmp/fcoeagent-$uid" 2>/dev/null | grep -q "fcoeagent-demo"; then
  fail "the demo left its mutex behind"
fi
echo "demo machine: tree shown, virtual port created, nothing left behind"
