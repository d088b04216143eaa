#!/usr/bin/env bash
# Builds a release tree and runs `fcoeagent show` on the simulated machine
# that demo-machine.sh sets up inside build/demo. Touches nothing outside
# the project folder and leaves no process running.
#   demo.sh [ARGS...]          the testbed's simulated machine
#   demo.sh --linux [ARGS...]  the Linux editions on a generated sysfs tree,
#                              with the DCB service in a network namespace
#                              of its own (demo-linux-machine.sh)
# Arguments, when given, replace "show" (e.g. demo.sh ports --adapter eth2).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
machine=demo-machine.sh
demo="$here/build/demo"
if [ "${1:-}" = --linux ]; then
  machine=demo-linux-machine.sh
  demo="$here/build/demo-linux"
  shift
fi
bash "$here/tools/scripts/deps.sh"
build="$here/build/release"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DFCOEAGENT_BUILD_TESTS=OFF -DFCOEAGENT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
exec bash "$here/tools/scripts/$machine" "$build" "$demo" "$@"
