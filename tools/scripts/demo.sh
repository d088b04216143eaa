#!/usr/bin/env bash
# Builds a release tree and runs `fcoeagent show` on the simulated machine
# that demo-machine.sh sets up inside build/demo. Touches nothing outside
# the project folder and leaves no process running.
# Arguments, when given, replace "show" (e.g. demo.sh ports --adapter eth2).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bash "$here/tools/scripts/deps.sh"
build="$here/build/release"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DFCOEAGENT_BUILD_TESTS=OFF -DFCOEAGENT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
exec bash "$here/tools/scripts/demo-machine.sh" "$build" "$here/build/demo" "$@"
