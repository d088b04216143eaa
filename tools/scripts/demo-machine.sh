#!/usr/bin/env bash
# demo-machine.sh BUILD-DIR DEMO-DIR [FCOEAGENT-ARGS...]
# Sets up a simulated machine inside DEMO-DIR for the agent of BUILD-DIR (key
# store, topology, sysfs tree, private D-Bus bus with the DCB service), runs
# the fcoeagent host on it ("show" unless arguments are given) and tears the
# machine down again: no process is left and nothing outside DEMO-DIR stays.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$here/tools/scripts/demo-common.sh"
[ $# -ge 2 ] && [ -n "$2" ] && [ "$2" != / ] || { echo "usage: demo-machine.sh BUILD-DIR DEMO-DIR [ARGS...]" >&2; exit 2; }
build=$(cd "$1" && pwd)
demo=$2
shift 2

rm -rf "$demo" && mkdir -p "$demo/initd" "$demo/run"

# Key store: the bundled registry file with its paths pointed at this tree.
demo_import_keys "$build" "$demo" "$here/testbed/registry/default.reg" "$build/testbed/coreagent/libCoreAgnt.so"

# The simulated machine: topology (virtual-port changes persist beside it),
# vendor library found by its bare name, DCB service behind an init script.
cp "$here/testbed/topologies/default.json" "$demo/topology.json"
export KAVELHAPI_TOPOLOGY="$demo/topology.json"
export LD_LIBRARY_PATH="$build/testbed/kavelhapi${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export TOV_INITD_DIR="$demo/initd"
export KAVELDCB_RUNDIR="$demo/run"
export KAVELDCBD="$build/testbed/kaveldcbd/kaveldcbd"
cp "$here/testbed/initd/kaveldcb" "$demo/initd/kaveldcb"

# A sysfs tree of the demo's network devices and their PCI addresses.
export SYSFS_PATH="$demo/sys"
for dev in eth0:0000:03:00.0 eth2:0000:05:00.0 eth3:0000:05:00.1; do
  name=${dev%%:*} address=${dev#*:}
  mkdir -p "$SYSFS_PATH/class/net/$name" "$SYSFS_PATH/devices/pci0000:00/$address"
  ln -s "../../../devices/pci0000:00/$address" "$SYSFS_PATH/class/net/$name/device"
done

demo_start_bus "$here" "$demo"
trap 'demo_stop "$demo"' EXIT
"$demo/initd/kaveldcb" start

status=0
demo_run_host "$build" "$@" || status=$?
echo >&2
echo "(trace of the agent: $demo/FcoeAgnt.txt, $(wc -l <"$demo/FcoeAgnt.txt") lines)" >&2
exit "$status"
