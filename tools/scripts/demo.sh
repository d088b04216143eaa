#!/usr/bin/env bash
# Sets up everything the agent needs inside build/demo (key store, topology,
# private bus) and runs the fcoeagent host on it. Touches nothing outside
# the project folder and leaves no process running.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bash "$here/tools/scripts/deps.sh"
build="$here/build/release"
demo="$here/build/demo"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DFCOEAGENT_BUILD_TESTS=OFF -DFCOEAGENT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

rm -rf "$demo" && mkdir -p "$demo"
export TOV_REGISTRY="$demo/registry.db"
library="$build/libFcoeAgnt.so"
sed -e "s|@FCOEAGENT_LIBRARY@|$library|g" -e "s|@FCOEAGENT_DEMO_DIR@|$demo|g" \
    -e "s|@FCOEAGENT_BUILD_DIR@|$build|g" \
    "$here/testbed/registry/default.reg" >"$demo/default.reg"
"$build/tools/tovreg/tovreg" import "$demo/default.reg"

echo "== fcoeagent init"
status=0
"$build/tools/fcoeagent/fcoeagent" --library "$library" init || status=$?
echo "== trace written by the agent ($demo/FcoeAgnt.txt)"
cat "$demo/FcoeAgnt.txt"
exit "$status"
