#!/usr/bin/env bash
# Runs the enumeration-walk benchmark over topologies of growing size, each
# size with tracing off and on, every case in a fresh process with its own
# temporary folder (topology, key store, trace file, vendor-library state),
# and prints the summary tables.
#
#   run_walk_bench.sh [-b BUILD_DIR] [-s "SIZE..."] [-c COLD_WALKS] [-r] [-k] [-- WALK_BENCH_ARGS...]
#
#   -b  build tree holding bench/walk/walk_paths.sh (default: build/release
#       of the repository); a Release build gives the figures worth quoting
#   -s  sizes as NxVxTxL: adapters, virtual ports, targets, LUNs per target
#       (default "1x1x8x2 2x8x32x4 4x32x128x8 8x64x256x8")
#   -c  cold walks per case (default 20)
#   -r  the ratios: the series 1x(64, T, 8) for T = 128 to 1024 and
#       N x(64, 256, 8) for N = 1 to 8 with tracing off, two of them with
#       tracing on; each against the floor (bench/walk/FloorWalk.h), with the
#       peak memory of "fcoeagent --json luns"; prints the ratio table
#       (with -s: only those sizes, tracing off)
#   -k  keep the temporary folders (their paths are printed)
# Arguments after -- go to walk_bench (e.g. --benchmark_min_time=2).
# Nothing outside the temporary folders is written; the machine's key store,
# /etc and system bus are never used.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build="$here/../../build/release"
sizes="1x1x8x2 2x8x32x4 4x32x128x8 8x64x256x8"
sizes_given=0
cold_walks=20
keep=0
ratios=0
while getopts "b:s:c:rkh" opt; do
    case $opt in
        b) build=$OPTARG ;;
        s) sizes=$OPTARG sizes_given=1 ;;
        c) cold_walks=$OPTARG ;;
        r) ratios=1 ;;
        k) keep=1 ;;
        *) sed -n '2,22p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ "${1:-}" = "--" ] && shift

paths="$build/bench/walk/walk_paths.sh"
if [ ! -r "$paths" ]; then
    echo "run_walk_bench.sh: $paths not found; build the tree with FCOEAGENT_BUILD_BENCH=ON first" >&2
    exit 2
fi
# Sets library, coreagent, vendor_dir, tovreg, walk_bench, walk_topology.
# shellcheck source=/dev/null
. "$paths"
# shellcheck disable=SC2154  # the variables come from walk_paths.sh
: "${library:?}" "${coreagent:?}" "${vendor_dir:?}" "${tovreg:?}" "${walk_bench:?}" "${walk_topology:?}"
: "${fcoeagent:?}"

results=$(mktemp -d "${TMPDIR:-/tmp}/fcoeagent-walk-XXXXXX")
summary="$results/summary.tsv"
calls="$results/calls.tsv"
memory="$results/memory.tsv"
: >"$summary"
: >"$calls"
: >"$memory"
if [ "$keep" = 0 ]; then
    trap 'rm -rf "$results"' EXIT
fi

write_registry() { # FILE TRACE FOLDER
    cat >"$1" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SOFTWARE\\KAVEL\\Network_Services\\TOV2]
"TRACE"=dword:0000000$2
"TraceMaxFileSize"=dword:00000000
"InstalledDir"="$3"
"InstalledLangShortString"="ENU"

[HKEY_LOCAL_MACHINE\\SOFTWARE\\KAVEL\\Network_Services\\TOV2\\Agents\\FcoeAgnt]
"InstalledDir"="$library"

[HKEY_LOCAL_MACHINE\\SOFTWARE\\KAVEL\\Network_Services\\TOV2\\Agents\\CoreAgnt]
"InstalledDir"="$coreagent"

[HKEY_LOCAL_MACHINE\\SOFTWARE\\KAVEL\\Network_Services\\TOV2\\DCB]
"DcbAdvancedSettingChange"="0"

[HKEY_LOCAL_MACHINE\\SOFTWARE\\KAVEL\\Network_Services\\Qora]
"InstalledQora_DCB"="1"
"InstalledQora_FCOE"="1"
"InstalledQora_ISCSI"="0"
"LocalLanguage"="ENU"

[HKEY_LOCAL_MACHINE\\SOFTWARE\\KAVEL\\Network_Services\\Debug]
"FcoE_RemoteBooted"=dword:00000000
"FcoE_RemotePageFile"=dword:00000000
REG
}

run_case() { # SIZE TRACE
    local size=$1 trace=$2 label folder
    shift 2
    label="$size/trace-$([ "$trace" = 1 ] && echo on || echo off)"
    folder="$results/$size-trace$trace"
    mkdir -p "$folder/initd" "$folder/sys"
    "$walk_topology" "$size" -o "$folder/topology.json"
    write_registry "$folder/agent.reg" "$trace" "$folder"
    TOV_REGISTRY="$folder/registry.db" "$tovreg" import "$folder/agent.reg"
    echo "== $label ($(wc -c <"$folder/topology.json") bytes of topology)"
    # The DCB service is not started: its init script folder is empty, so
    # the agent finds it stopped and never connects; the bus address points
    # into the case folder so that nothing can reach the machine's bus.
    in_case() {
        env TOV_REGISTRY="$folder/registry.db" \
            KAVELHAPI_TOPOLOGY="$folder/topology.json" \
            KAVELHAPI_STATE="$folder/kavelhapi.state" \
            COREAGENT_STATE_DIR="$folder" \
            TOV_INITD_DIR="$folder/initd" \
            SYSFS_PATH="$folder/sys" \
            DBUS_SYSTEM_BUS_ADDRESS="unix:path=$folder/no-bus" \
            TMPDIR="$folder" \
            TOV_MUTEX_NAMESPACE="walk-bench-$$" \
            LD_LIBRARY_PATH="$vendor_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
            "$@"
    }
    in_case "$walk_bench" --label="$label" --cold_walks="$cold_walks" --summary="$summary" \
        --calls="$calls" --trace_file="$folder/FcoeAgnt.txt" --expect="$size" "$@" || {
        echo "!! $label: walk_bench exited with $?" >&2
        failed=1
    }
    if [ "$ratios" = 1 ] && [ "$trace" = 0 ]; then
        # Peak resident set (KiB) of the command-line host listing every LUN.
        local kib
        kib=$( { in_case /usr/bin/time -f "%M" "$fcoeagent" --library "$library" --json luns >/dev/null; } 2>&1 | tail -n 1)
        printf '%s\t%s\n' "$label" "$kib" >>"$memory"
    fi
    # The vendor library's mutex of this run only (see docs/hbaapi.md).
    local uid mutex="tovmtx.walk-bench-$$@Global.CHBAAPINTMUT"
    uid=$(id -u)
    rm -f "/run/fcoeagent/$mutex" "/run/user/$uid/fcoeagent/$mutex" "/tmp/fcoeagent-$uid/$mutex"
    if [ "$keep" = 0 ]; then
        rm -rf "$folder"
    fi
}

failed=0
if [ "$ratios" = 1 ] && [ "$sizes_given" = 1 ]; then
    for size in $sizes; do
        run_case "$size" 0 --floor --benchmark_filter=walk/cold "$@"
    done
elif [ "$ratios" = 1 ]; then
    for size in 1x64x128x8 1x64x256x8 1x64x512x8 1x64x1024x8 2x64x256x8 4x64x256x8 8x64x256x8; do
        run_case "$size" 0 --floor --benchmark_filter=walk/cold "$@"
    done
    for size in 1x64x256x8 8x64x256x8; do
        run_case "$size" 1 --floor --benchmark_filter=walk/cold "$@"
    done
else
    for size in $sizes; do
        for trace in 0 1; do
            run_case "$size" "$trace" "$@"
        done
    done
fi

echo "== Walks: ms and vendor calls per walk; records of the last walk (HBAs/fabrics/ports/targets/VLANs/LUNs/statistics);"
echo "   the core agent's share of a walk (coreMs/w) and the rest (agentMs/w); peak resident set"
awk -F'\t' 'BEGIN { printf "%-22s %-5s %5s %10s %11s %-28s %6s %11s %9s %10s %9s %-8s\n", "case", "walk", "walks",
                    "ms/walk", "calls/walk", "records", "failed", "traceKiB/w", "coreMs/w", "agentMs/w", "peakKiB", "check" }
            { printf "%-22s %-5s %5s %10s %11s %-28s %6s %11s %9s %10.3f %9s %-8s\n", $1, $2, $3, $4, $5, $6, $7, $8, $9,
                     $4 - $9, $11, $13 }' "$summary"

echo
echo "== ms per walk spent in each enumeration (HBAs/fabrics/ports/targets/VLANs/LUNs/statistics)"
awk -F'\t' '{ printf "%-22s %-5s %s\n", $1, $2, $12 }' "$summary"

for kind in first cold warm; do
    echo
    echo "== Vendor-library calls per $kind walk, by function"
    awk -F'\t' -v kind="$kind" '
        $2 != kind { next }
        { if (!($1 in seen)) { seen[$1] = 1; cols[++ncols] = $1 }
          if (!($3 in known)) { known[$3] = 1; rows[++nrows] = $3 }
          value[$3, $1] = $4 }
        END {
          if (ncols == 0) { print "(no calls)"; exit }
          printf "%-32s", "function"; for (c = 1; c <= ncols; ++c) printf " %s", cols[c]; printf "\n"
          for (r = 1; r <= nrows; ++r) {
            printf "%-32s", rows[r]
            for (c = 1; c <= ncols; ++c) {
              v = ((rows[r], cols[c]) in value) ? value[rows[r], cols[c]] : "0"
              printf(" %" length(cols[c]) "s", v)
            }
            printf "\n"
          } }' "$calls"
done

if [ "$ratios" = 1 ]; then
    echo
    echo "== Agent against the floor: cold walks in pairs (ms/walk), the agent's cost per LUN (us), vendor calls"
    echo "   per walk, trace bytes per LUN and walk, peak resident set of the walk and of fcoeagent --json luns (KiB)"
    awk -F'\t' '
        FILENAME == ARGV[1] { fcoe[$1] = $2; next }
        { split($1, parts, "/"); split(parts[1], n, "x"); luns = n[1] * n[3] * n[4] }
        $2 == "cold" { cold[$1] = $4; calls[$1] = $5; trace[$1] = $8; peak[$1] = $11; order[++count] = $1 }
        $2 == "paired" { paired[$1] = $4 }
        $2 == "floor" { floor[$1] = $4; fcalls[$1] = $5; lunsof[$1] = luns }
        END {
          printf "%-22s %7s %10s %10s %12s %8s %11s %11s %12s %9s %12s\n", "case", "LUNs", "agent ms", "floor ms",
                 "agent/floor", "us/LUN", "calls agent", "calls floor", "trace B/LUN", "peakKiB", "fcoeagentKiB"
          for (i = 1; i <= count; ++i) {
            c = order[i]; l = lunsof[c]
            printf "%-22s %7d %10.1f %10.1f %12.2f %8.1f %11.0f %11.0f %12.0f %9s %12s\n", c, l, paired[c], floor[c],
                   (floor[c] > 0 ? paired[c] / floor[c] : 0), (l > 0 ? cold[c] * 1000 / l : 0), calls[c], fcalls[c],
                   (l > 0 ? trace[c] * 1024 / l : 0), peak[c], ((c in fcoe) ? fcoe[c] : "-")
          } }' "$memory" "$summary"
fi
if [ "$keep" = 1 ]; then
    echo "results kept in $results"
fi
if [ "$failed" = 1 ]; then
    echo "run_walk_bench.sh: at least one case failed or returned other records than generated" >&2
    exit 1
fi
