#!/usr/bin/env bash
# Builds with AddressSanitizer and UBSan (warnings as errors) and runs every
# test; then builds with ThreadSanitizer and runs the concurrency tests.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bash "$here/tools/scripts/deps.sh"
jobs=${FCOEAGENT_JOBS:-$(nproc)}  # FCOEAGENT_JOBS: fewer parallel jobs on a shared machine

run_suite() {  # build-folder sanitizers build-target [ctest arguments...]
  local dir=$1 sanitize=$2 target=$3; shift 3
  cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFCOEAGENT_SANITIZE="$sanitize" -DFCOEAGENT_WERROR=ON -DFCOEAGENT_BUILD_BENCH=OFF >/dev/null
  cmake --build "$dir" -j"$jobs" --target "$target"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite "$here/build/asan" "address,undefined" all
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
run_suite "$here/build/tsan" "thread" concurrency_tests -L concurrency
