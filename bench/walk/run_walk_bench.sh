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
#       N x(64, 256, 8) for N = 1 to 8 with tracing off, each twice: as the
#       testbed runs (stat on), and with the vendor library's per-call stat
#       of its state file left out (stat off, KAVELHAPI_STATE_CHECK=off);
#       two cases with tracing on. Each case checks the fair floor's records
#       against the agent's (bench/walk/FairFloor.h) and times rounds of the
#       agent, the fair floor and the bare floor (FloorWalk.h); with the peak
#       memory of "fcoeagent --json luns", and, when valgrind is installed,
#       callgrind's instructions and allocations per LUN at 1x(64, 256, 8).
#       Prints the ratio tables (with -s: only those sizes, tracing off)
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
        *) sed -n '2,27p' "$0"; exit 2 ;;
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
: "${fcoeagent:?}" "${walk_check:?}" "${slow_clock:?}"
if [ -z "$walk_bench" ]; then
    echo "run_walk_bench.sh: walk_bench was not built; build the tree with FCOEAGENT_BUILD_BENCH=ON" >&2
    exit 2
fi

results=$(mktemp -d "${TMPDIR:-/tmp}/fcoeagent-walk-XXXXXX")
summary="$results/summary.tsv"
calls="$results/calls.tsv"
memory="$results/memory.tsv"
fair="$results/fair.tsv"
fair_calls="$results/fair_calls.tsv"
profile="$results/callgrind.tsv"
: >"$summary"
: >"$calls"
: >"$memory"
: >"$fair"
: >"$fair_calls"
: >"$profile"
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

# The case folder: topology, key store, and in_case, which runs a command
# with the case's environment (state_check off: KAVELHAPI_STATE_CHECK=off).
setup_case() { # SIZE TRACE FOLDER
    folder=$3
    mkdir -p "$folder/initd" "$folder/sys"
    "$walk_topology" "$1" -o "$folder/topology.json"
    write_registry "$folder/agent.reg" "$2" "$folder"
    TOV_REGISTRY="$folder/registry.db" "$tovreg" import "$folder/agent.reg"
}

# The DCB service is not started: its init script folder is empty, so the
# agent finds it stopped and never connects; the bus address points into
# the case folder so that nothing can reach the machine's bus.
in_case() {
    env TOV_REGISTRY="$folder/registry.db" \
        KAVELHAPI_TOPOLOGY="$folder/topology.json" \
        KAVELHAPI_STATE="$folder/kavelhapi.state" \
        KAVELHAPI_STATE_CHECK="$state_check" \
        COREAGENT_STATE_DIR="$folder" \
        TOV_INITD_DIR="$folder/initd" \
        SYSFS_PATH="$folder/sys" \
        DBUS_SYSTEM_BUS_ADDRESS="unix:path=$folder/no-bus" \
        TMPDIR="$folder" \
        TOV_MUTEX_NAMESPACE="walk-bench-$$" \
        LD_LIBRARY_PATH="$vendor_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
        "$@"
}

finish_case() {
    # The vendor library's mutex of this run only (see docs/hbaapi.md).
    local uid mutex="tovmtx.walk-bench-$$@Global.CHBAAPINTMUT"
    uid=$(id -u)
    rm -f "/run/fcoeagent/$mutex" "/run/user/$uid/fcoeagent/$mutex" "/tmp/fcoeagent-$uid/$mutex"
    if [ "$keep" = 0 ]; then
        rm -rf "$folder"
    fi
}

state_check=on
run_case() { # SIZE TRACE SERIES [WALK_BENCH_ARGS...]
    local size=$1 trace=$2 series=$3 label
    shift 3
    state_check=$([ "$series" = stat-off ] && echo off || echo on)
    label="$size/trace-$([ "$trace" = 1 ] && echo on || echo off)"
    [ "$series" = stat-off ] && label="$size/stat-off"
    setup_case "$size" "$trace" "$results/$size-trace$trace-$series"
    echo "== $label ($(wc -c <"$folder/topology.json") bytes of topology)"
    in_case "$walk_bench" --label="$label" --series="$series" --cold_walks="$cold_walks" --summary="$summary" \
        --calls="$calls" --fair_summary="$fair" --fair_calls="$fair_calls" --trace_file="$folder/FcoeAgnt.txt" \
        --expect="$size" "$@" || {
        echo "!! $label: walk_bench exited with $?" >&2
        failed=1
    }
    if [ "$ratios" = 1 ] && [ "$trace" = 0 ] && [ "$series" = stat-on ]; then
        # Peak resident set (KiB) of the command-line host listing every LUN.
        local kib
        kib=$( { in_case /usr/bin/time -f "%M" "$fcoeagent" --library "$library" --json luns >/dev/null; } 2>&1 | tail -n 1)
        printf '%s\t%s\n' "$label" "$kib" >>"$memory"
    fi
    finish_case
}

# callgrind at one size: per walker (agent, fair floor), two cold walks
# collected from the entry of WalkCheckProfiledWalks to its end. The
# profiler makes the walk some 50 times slower; so is the agent's clock made
# (libwalk_slow_clock.so), so that its 10 ms periods expire as often within
# a walk as they do at full speed, and the pause before each walk is as
# much longer.
profile_case() { # SIZE
    local size=$1 walker out luns ncalls
    state_check=on
    setup_case "$size" 0 "$results/$size-callgrind"
    echo "== $size: callgrind"
    for walker in agent fair; do
        out="$folder/callgrind.$walker"
        in_case env LD_PRELOAD="$slow_clock" WALK_CLOCK_SLOWDOWN=50 valgrind --tool=callgrind \
            --zero-before=WalkCheckProfiledWalks --dump-after=WalkCheckProfiledWalks --callgrind-out-file="$out" \
            "$walk_check" --profile="$walker" --walks=2 --pause_ms=1000 >"$out.log" 2>&1 || {
            echo "!! $size: walk_check under callgrind exited with $? (see $out.log)" >&2
            failed=1
        }
        luns=$(sed -n 's/^profiled: .*walks, \([0-9]*\) LUNs per walk.*$/\1/p' "$out.log")
        ncalls=$(sed -n 's/^profiled: .*, \([0-9]*\) vendor calls per walk$/\1/p' "$out.log")
        # The dump at the end of the profiled walks is the first one.
        printf '%s\t%s\t%s\t%s\t%s\n' "$size" "$walker" "${luns:-0}" "$(awk -f "$here/callgrind_costs.awk" "$out.1")" \
            "${ncalls:-0}" >>"$profile"
    done
    finish_case
}

failed=0
if [ "$ratios" = 1 ]; then
    series_sizes="1x64x128x8 1x64x256x8 1x64x512x8 1x64x1024x8 2x64x256x8 4x64x256x8 8x64x256x8"
    [ "$sizes_given" = 1 ] && series_sizes=$sizes
    for size in $series_sizes; do
        for series in stat-on stat-off; do
            run_case "$size" 0 "$series" --floor --benchmark_filter=walk/cold "$@"
        done
    done
    if [ "$sizes_given" = 0 ]; then
        for size in 1x64x256x8 8x64x256x8; do
            run_case "$size" 1 stat-on --floor --benchmark_filter=walk/cold "$@"
        done
        if command -v valgrind >/dev/null; then
            profile_case 1x64x256x8
        else
            echo "(valgrind not installed: no callgrind figures)"
        fi
    fi
else
    for size in $sizes; do
        for trace in 0 1; do
            run_case "$size" "$trace" stat-on "$@"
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
    echo "== Agent / fair floor: medians over rounds of three cold walks (agent, fair floor, bare floor) in"
    echo "   rotating order; ratios taken per round, wall and CPU time; vendor calls per walk; load average"
    echo "   (1 min) before and after the rounds. stat-on: the testbed as it runs; stat-off: without the"
    echo "   vendor library's stat of its state file on every call"
    awk -F'\t' '
        BEGIN { printf "%-9s %-22s %6s %9s %8s %8s %11s %10s %11s %10s %11s\n", "series", "case", "LUNs", "agent ms",
                       "fair ms", "bare ms", "agent/fair", "CPU ratio", "calls agent", "calls fair", "load" }
        { printf "%-9s %-22s %6s %9.2f %8.2f %8.2f %11s %10s %11s %10s %11s\n", $2, $1, $9, $4, $5, $6,
                 ($14 == "equal" ? sprintf("%.2f", $7) : "DIFFER"), ($14 == "equal" ? sprintf("%.2f", $8) : "-"),
                 $10, $11, $12 "-" $13 }' "$fair"

    echo
    echo "== The agent's vendor calls beyond the fair floor's, per walk, by cause"
    awk -F'\t' '
        $7 == "-" || $7 == "fewer than the floor" { next }
        { key = $2 "\t" $1; if (!(key in seen)) { seen[key] = 1; order[++n] = key }
          extra[key, $7] += $6; causes[$7] = 1 }
        END {
          printf "%-9s %-22s", "series", "case"; for (c in causes) printf " %30s", c; printf "\n"
          for (i = 1; i <= n; ++i) {
            split(order[i], k, "\t"); printf "%-9s %-22s", k[1], k[2]
            for (c in causes) printf " %30.1f", extra[order[i], c]
            printf "\n"
          } }' "$fair_calls"

    if [ -s "$profile" ]; then
        echo
        echo "== callgrind, per LUN and walk (two cold walks): instructions in all, inside the vendor library"
        echo "   and the testbed core agent (called from outside them), the walker's own (the rest); heap"
        echo "   allocations asked for by the walker itself and by the vendor library"
        awk -F'\t' '
            { split($4, v, " "); l = $3 * 2; if (l == 0) l = 1; w = $2; size = $1
              total[w] = v[1] / l; vendor[w] = v[2] / l; core[w] = v[3] / l; own[w] = (v[1] - v[2] - v[3]) / l
              allocs[w] = v[4] / l; vallocs[w] = v[5] / l; vcalls[w] = $5 }
            END {
              printf "%-12s %-11s %10s %10s %10s %10s %11s %14s %11s\n", "case", "walker", "Ir", "vendor Ir", "core Ir",
                     "own Ir", "own allocs", "vendor allocs", "calls/walk"
              for (i = 1; i <= 2; ++i) {
                w = (i == 1 ? "agent" : "fair")
                printf "%-12s %-11s %10.0f %10.0f %10.0f %10.0f %11.2f %14.2f %11s\n", size, w, total[w], vendor[w],
                       core[w], own[w], allocs[w], vallocs[w], vcalls[w]
              }
              if (own["fair"] > 0 && allocs["fair"] > 0)
                printf "agent / fair floor: own instructions %.2f, own allocations %.2f\n", own["agent"] / own["fair"],
                       allocs["agent"] / allocs["fair"] }' "$profile"
    fi

    echo
    echo "== The agent's cold walk: cost per LUN (us), trace bytes per LUN and walk, peak resident set of the"
    echo "   walk and of fcoeagent --json luns (KiB)"
    awk -F'\t' '
        FILENAME == ARGV[1] { fcoe[$1] = $2; next }
        { split($1, parts, "/"); split(parts[1], n, "x"); luns = n[1] * n[3] * n[4] }
        $2 == "cold" { cold[$1] = $4; trace[$1] = $8; peak[$1] = $11; order[++count] = $1; lunsof[$1] = luns }
        END {
          printf "%-22s %7s %8s %12s %9s %12s\n", "case", "LUNs", "us/LUN", "trace B/LUN", "peakKiB", "fcoeagentKiB"
          for (i = 1; i <= count; ++i) {
            c = order[i]; l = lunsof[c]
            printf "%-22s %7d %8.1f %12.0f %9s %12s\n", c, l, (l > 0 ? cold[c] * 1000 / l : 0),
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
