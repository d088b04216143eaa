#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UBSan
# in a build folder of their own, and runs each for SECONDS (default 10).
# Each run starts from the target's seed corpus in fuzz/corpus/<target> and
# keeps what it finds in <build>/corpus/<target>, so later runs go on from
# there; an input that fails is saved as <build>/artifacts/<target>-crash-...
# and the script stops with libFuzzer's status.
#   tools/scripts/fuzz.sh [SECONDS] [TARGET...]
# FCOEAGENT_FUZZ_BUILD names the build folder (default build/fuzz),
# FCOEAGENT_JOBS the number of parallel build jobs, FCOEAGENT_FUZZ_SEED a
# fixed seed (CI uses one, so that a run finds the same inputs every time and
# fails only when the code changed; long runs leave it unset).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-10}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(regfile_fuzz scsi_answer_fuzz key_name_fuzz format_fuzz dcb_reply_fuzz)
build=${FCOEAGENT_FUZZ_BUILD:-$here/build/fuzz}
jobs=${FCOEAGENT_JOBS:-$(nproc)}
seed=()
[ -z "${FCOEAGENT_FUZZ_SEED:-}" ] || seed=(-seed="$FCOEAGENT_FUZZ_SEED")

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFCOEAGENT_FUZZ=ON \
  -DFCOEAGENT_SANITIZE=address,undefined -DFCOEAGENT_WERROR=ON -DFCOEAGENT_BUILD_TESTS=OFF -DFCOEAGENT_BUILD_BENCH=OFF \
  >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  echo "== $target: $seconds s"
  "$build/fuzz/$target" "${seed[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" "$build/corpus/$target" "$here/fuzz/corpus/$target"
done
echo "fuzzing: ${#targets[@]} targets, $seconds s each, no failure"
