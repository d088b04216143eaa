#!/usr/bin/env bash
# demo-linux-machine.sh BUILD-DIR DEMO-DIR [FCOEAGENT-ARGS...]
# Runs the fcoeagent host ("show" unless arguments are given) on the Linux
# editions of the core agent, the vendor library and the DCB service, with
# no part of the testbed loaded: a generated sysfs tree of a software FCoE
# host stands in for /sys, and the DCB service asks the kernel's DCB netlink
# interface inside a network namespace of its own, whose device eth0 (a
# veth, so without DCB support) carries the adapter's name. A private D-Bus
# bus serves in place of the system bus. Tears everything down again: no
# process is left and nothing outside DEMO-DIR stays. DEMO_LINUX_SHAPE names
# another machine of the tree generator ("vn2vn", see make-sysfs-tree), and
# DEMO_LINUX_TREE a tree made beforehand, which is copied instead.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$here/tools/scripts/demo-common.sh"
[ $# -ge 2 ] && [ -n "$2" ] && [ "$2" != / ] || { echo "usage: demo-linux-machine.sh BUILD-DIR DEMO-DIR [ARGS...]" >&2; exit 2; }
build=$(cd "$1" && pwd)
demo=$2
shift 2

rm -rf "$demo" && mkdir -p "$demo/initd" "$demo/run" "$demo/dev"
demo=$(cd "$demo" && pwd)

# Key store: the demo's registry file with its paths pointed at this build.
demo_import_keys "$build" "$demo" "$here/tools/scripts/demo-linux.reg" "$build/linux/coreagent/libCoreAgnt.so"

# The machine: its sysfs tree, the vendor library found by its bare name,
# the core agent's run folder, the DCB service behind the init script.
if [ -n "${DEMO_LINUX_TREE:-}" ]; then
  cp -a "$DEMO_LINUX_TREE" "$demo/sys"
else
  "$build/testbed/linuxhost/make-sysfs-tree" "$demo/sys" ${DEMO_LINUX_SHAPE:+"$DEMO_LINUX_SHAPE"}
fi
export SYSFS_PATH="$demo/sys"
export KAVELHAPI_DEV_PATH="$demo/dev"
export LD_LIBRARY_PATH="$build/linux/kavelhapi"
export KAVEL_COREAGENT_RUN_DIR="$demo/run/coreagent"
export TOV_INITD_DIR="$demo/initd"
export KAVELDCB_RUNDIR="$demo/run"
export KAVELDCBD="$build/linux/kaveldcbd/kavel-dcbd"
cp "$here/testbed/initd/kaveldcb" "$demo/initd/kaveldcb"

demo_start_bus "$here" "$demo"
trap 'demo_stop "$demo"' EXIT

# The init script starts the service in the namespace it runs in; the
# namespace lives as long as the service does. Without root, a user
# namespace gives the rights to make it.
netns=(unshare -n)
[ "$(id -u)" -eq 0 ] || netns=(unshare -r -n)
"${netns[@]}" sh -c 'ip link add eth0 type veth peer name eth0-peer && exec "$0" start' "$demo/initd/kaveldcb"

status=0
demo_run_host "$build" "$@" || status=$?
echo >&2
echo "(trace of the agent: $demo/FcoeAgnt.txt; DCB service log: $demo/run/kaveldcbd.log)" >&2
exit "$status"
