#!/usr/bin/env bash
# Checks that every source file follows .clang-format; builds with
# AddressSanitizer and UBSan (warnings as errors) and runs every test; then
# runs the real-kernel test machine (label "kernel", tools/scripts/kernel-test.sh)
# on that build; then builds with ThreadSanitizer and runs the concurrency
# tests; then runs each libFuzzer target briefly (tools/scripts/fuzz.sh, clang);
# then cross-builds the Windows edition and runs its suite under Wine
# (docs/windows-edition.md).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bash "$here/tools/scripts/deps.sh"
jobs=${FCOEAGENT_JOBS:-$(nproc)}  # FCOEAGENT_JOBS: fewer parallel jobs on a shared machine
export FCOEAGENT_JOBS=$jobs      # also for the tree the packaging test builds

check_format() {  # every tracked C and C++ source, as .clang-format has it
  local files
  mapfile -t files < <(git -C "$here" ls-files '*.cpp' '*.h' '*.c')
  if ! (cd "$here" && clang-format --dry-run -Werror "${files[@]}"); then
    echo "Some files are not formatted. Fix them with:" >&2
    echo "  git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format -i" >&2
    return 1
  fi
}

run_suite() {  # build-folder sanitizers build-target [ctest arguments...]
  local dir=$1 sanitize=$2 target=$3; shift 3
  cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFCOEAGENT_SANITIZE="$sanitize" -DFCOEAGENT_WERROR=ON -DFCOEAGENT_BUILD_BENCH=OFF >/dev/null
  cmake --build "$dir" -j"$jobs" --target "$target"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@"
}

check_format
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite "$here/build/asan" "address,undefined" all -LE kernel
# The real-kernel test machine on its own: its guests take two CPUs each
# under software emulation, so nothing else runs beside them.
ctest --test-dir "$here/build/asan" --output-on-failure -L kernel
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
run_suite "$here/build/tsan" "thread" concurrency_tests -L concurrency
# A short run of every fuzz target (12 s each), so that a parser that now
# crashes on its seeds or on what a few seconds find fails the suite. The
# seed is fixed: the same inputs every run, so only a change can fail it.
FCOEAGENT_FUZZ_SEED=1 bash "$here/tools/scripts/fuzz.sh" 12

# The Windows edition: cross-built with mingw-w64 and tested under Wine, in
# a prefix of the build's own that is ended again afterwards.
windows_suite() {
  local dir=$here/build/windows rc=0
  (cd "$here" && cmake --preset windows >/dev/null)
  cmake --build "$dir" -j"$jobs" && ctest --test-dir "$dir" --output-on-failure -j"$jobs" || rc=$?
  "$dir/wine/stop"
  return $rc
}
windows_suite
