#!/bin/sh
# The reading benchmark: generates (once) 1 workbook of 200,000 rows x 10
# columns and 300 workbooks of 3 sheets x 2,000 rows x 8 columns into the
# build folder, then measures `tallowin-batch --dump-text ... > /dev/null` on
# each set beside the floor: merely inflating every part of the same files.
# Times are given as wall clock and as CPU time (user + system); on a shared
# machine the CPU time is the steadier figure, and the ratio uses it.
#
# usage: bench/run.sh [BUILD_DIR]      (default: build, the "default" preset)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" -j2 --target tallowin-batch tallowin-bench >/dev/null
bin=$build/bin
data=$build/bench-data
if [ ! -f "$data/done" ]; then
    echo "generating the benchmark workbooks into $data ..."
    "$bin/tallowin-bench" --generate "$data"
    touch "$data/done"
fi

# The memory the program takes before it reads anything.
baseline_kb=$({ /usr/bin/time -f '%M' "$bin/tallowin-batch" --help >/dev/null; } 2>&1 | tail -1)

measure() {
    label=$1
    shift
    cells=$("$bin/tallowin-batch" --dump-text "$@" | wc -l)
    floor=$("$bin/tallowin-bench" --inflate "$@")
    usage=$({ /usr/bin/time -f '%e %U %S %M' "$bin/tallowin-batch" --dump-text "$@" >/dev/null; } 2>&1 | tail -1)
    echo "$usage $floor" | awk -v l="$label" -v c="$cells" -v b="$baseline_kb" '{
        wall = $1; cpu = $2 + $3; peak = $4 * 1024
        floor_wall = $5; floor_cpu = $6; largest = $9
        printf "%s: %d cells\n", l, c
        printf "  dump   %6.2f s wall %6.2f s cpu  %9.0f cells/s (cpu)  peak memory %6.1f MB\n", wall, cpu, c / cpu, peak / 1048576
        printf "  floor  %6.2f s wall %6.2f s cpu  dump/floor %.1fx (cpu)\n", floor_wall, floor_cpu, cpu / floor_cpu
        printf "  largest sheet part %.1f MB: peak/part %.1fx, peak above the idle program (%.1f MB) / part %.1fx\n",
               largest / 1048576, peak / largest, b / 1024, (peak - b * 1024) / largest
    }'
}

measure "1 workbook, 200,000 rows x 10 columns" "$data/big.xlsx"
measure "300 workbooks, 3 sheets x 2,000 rows x 8 columns" "$data"/small/*.xlsx
