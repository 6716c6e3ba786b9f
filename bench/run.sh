#!/bin/sh
# The reading and highlighting benchmark: generates (once) 1 workbook of
# 200,000 rows x 10 columns, 300 workbooks of 3 sheets x 2,000 rows x 8
# columns and 1 workbook of 1,048,576 rows x 20 columns (huge.xlsx) into the
# build folder, then measures on each set, beside the floor:
# - reading: `tallowin-batch --dump-text ... > /dev/null` with one job and
#   with one per core; the floor is merely inflating every part of the same
#   files with libdeflate on one core;
# - highlighting: `tallowin-batch --contains gamma --output DIR ...` (cells and
#   rows scope on the big workbook; --jobs 1 and --jobs 2 on the 300); the
#   floor is inflating every part of the inputs plus deflating again the parts
#   the run changed (measured in the same run, on the outputs it wrote).
# - the same for one .xls workbook of 65,000 rows x 10 columns (big.xls, the
#   columns of big.xlsx in BIFF8); the floor of its highlighting is reading
#   its compound file and writing it back unchanged.
# - the same for one .ods spreadsheet of 200,000 rows x 10 columns (big.ods, the
#   columns of big.xlsx in content.xml as LibreOffice lays it out, with a run of
#   repeated empty rows down to the last row), against the floors of .xlsx.
# - the same for one .xlsb workbook of 200,000 rows x 10 columns (big.xlsb,
#   the cells of big.xlsx in binary records), against the same floor as the
#   .xlsx ones: inflating every part; deflating again the parts it changed.
# - formulas LibreOffice computes: one workbook of 20,000 rows whose five
#   formulas a row store no result (as openpyxl writes them, formulas.xlsx),
#   read with --dump-text, beside LibreOffice alone starting, then loading and
#   recalculating it (bench/lo_recalc_time.py); needs libreoffice-calc-nogui,
#   python3-uno and python3-openpyxl.
# Times are given as wall clock and as CPU time (user + system); on a shared
# machine the CPU time is the steadier figure, and the ratios use it.
#
# usage: bench/run.sh [BUILD_DIR]      (default: build, the "default" preset)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" -j2 --target tallowin-batch tallowin-bench >/dev/null
out=$build/bench-out
log=$build/bench-out.log
times=$build/bench-out.time
bin=$build/bin
data=$build/bench-data
if [ ! -f "$data/done" ]; then
    echo "generating the benchmark workbooks into $data ..."
    "$bin/tallowin-bench" --generate "$data"
    touch "$data/done"
fi
# Each further workbook is made under a temporary name, so a run cut short
# never leaves half a file taken for a whole one.
for made in huge.xlsx:--generate-huge big.ods:--generate-ods big.xlsb:--generate-xlsb big.xls:--generate-xls; do
    name=${made%%:*} option=${made#*:}
    if [ ! -f "$data/$name" ]; then
        "$bin/tallowin-bench" "$option" "$data/$name.part"
        mv "$data/$name.part" "$data/$name"
    fi
done

cores=$(nproc)
# The memory the program takes before it reads anything.
baseline_kb=$({ /usr/bin/time -f '%M' "$bin/tallowin-batch" --help >/dev/null; } 2>&1 | tail -1)

measure() {
    label=$1
    shift
    cells=$("$bin/tallowin-batch" --dump-text "$@" | wc -l)
    floor=$("$bin/tallowin-bench" --inflate "$@")
    one=$({ /usr/bin/time -f '%e %U %S %M' "$bin/tallowin-batch" --dump-text --jobs 1 "$@" >/dev/null; } 2>&1 | tail -1)
    all=$({ /usr/bin/time -f '%e %U %S %M' "$bin/tallowin-batch" --dump-text --jobs "$cores" "$@" >/dev/null; } 2>&1 | tail -1)
    echo "$one $all $floor $(cut -d' ' -f1 /proc/loadavg)" | awk -v l="$label" -v c="$cells" -v b="$baseline_kb" -v n="$cores" '{
        floor_wall = $9; floor_cpu = $10; largest = $13
        printf "%s: %d cells (load average %s)\n", l, c, $14
        for (i = 0; i < 2; i++) {
            wall = $(1 + 4 * i); cpu = $(2 + 4 * i) + $(3 + 4 * i); peak = $(4 + 4 * i) * 1024
            printf "  dump --jobs %d %6.2f s wall %6.2f s cpu  %9.0f cells/s (cpu)  peak memory %6.1f MB\n",
                   i ? n : 1, wall, cpu, c / cpu, peak / 1048576
        }
        printf "  floor (libdeflate, one core) %6.2f s wall %6.2f s cpu\n", floor_wall, floor_cpu
        printf "  dump/floor: --jobs 1 %.1fx (cpu), --jobs %d %.1fx (wall)\n", ($2 + $3) / floor_cpu, n, $5 / floor_wall
        peak = $8 * 1024
        printf "  largest sheet part: %.1f MB; peak/part = %.1fx, peak above the idle program (%.1f MB) / part = %.1fx\n",
               largest / 1048576, peak / largest, b / 1024, (peak - b * 1024) / largest
    }'
}

measure "1 workbook, 200,000 rows x 10 columns" "$data/big.xlsx"
measure "300 workbooks, 3 sheets x 2,000 rows x 8 columns" "$data"/small/*.xlsx

# highlight LABEL SCOPE JOBS FILE...: one highlighting run into a fresh output
# folder, then the floor for the same files and the outputs it wrote.
highlight() {
    label=$1 scope=$2 jobs=$3
    shift 3
    rm -rf "$out" && mkdir -p "$out"
    /usr/bin/time -o "$times" -f '%e %U %S %M' "$bin/tallowin-batch" --contains gamma --scope "$scope" \
        --jobs "$jobs" --output "$out" "$@" >/dev/null 2>"$log" || { tail -3 "$log"; exit 1; }
    matches=$(tail -1 "$log" | sed -n 's/.* failed, \([0-9]*\) matches.*/\1/p')
    inflate=$("$bin/tallowin-bench" --inflate "$@")
    deflate=$("$bin/tallowin-bench" --deflate-changed "$out" "$@")
    sizes="$(cat "$@" | wc -c) $(cat "$out"/* | wc -c)"
    echo "$(tail -1 "$times") $inflate $deflate $sizes" | awk -v l="$label" -v m="$matches" '{
        wall = $1; cpu = $2 + $3; peak = $4 / 1024
        floor_wall = $5 + $10; floor_cpu = $6 + $11
        printf "%s: %d matches\n", l, m
        printf "  highlight %6.2f s wall %6.2f s cpu  peak memory %6.1f MB (%.2fx the largest sheet part)\n",
               wall, cpu, peak, peak * 1048576 / $9
        printf "  floor     %6.2f s wall %6.2f s cpu  (inflate %.2f s + deflate %d changed parts, %.1f MB, %.2f s)\n",
               floor_wall, floor_cpu, $6, $12, $13 / 1048576, $11
        printf "  highlight/floor %.2fx (cpu) %.2fx (wall)  output %.1f MB for %.1f MB input (%+.1f%%)\n",
               cpu / floor_cpu, wall / floor_wall, $15 / 1048576, $14 / 1048576, ($15 / $14 - 1) * 100
    }'
    last_wall=$(cut -d' ' -f1 "$times")
}

highlight "highlight 1 workbook, cells scope" cells 1 "$data/big.xlsx"
cells_wall=$last_wall
highlight "highlight 1 workbook, rows scope" rows 1 "$data/big.xlsx"
# The floor the highlight goals are judged by: floor.py (libdeflate, level 6,
# one core, with a scan), when the shared tools are at hand (FLOOR_PY); prints
# its wall time for the files given.
floor_py=${FLOOR_PY:-$root/../shared/tools/floor.py}
goal_floor() {
    rm -rf "$out"
    /usr/bin/python3 "$floor_py" --engine libdeflate --level 6 --scan gamma --out "$out" "$@" |
        sed -n 's/.*"seconds": \([0-9.]*\).*/\1/p'
}
if [ -f "$floor_py" ]; then
    echo "$cells_wall $last_wall $(goal_floor "$data/big.xlsx")" | awk '{
        printf "  against floor.py (libdeflate, one core) %.2f s wall: cells %.2fx, rows %.2fx (wall)\n", $3, $1 / $3, $2 / $3 }'
fi
highlight "highlight 300 workbooks, cells scope, --jobs 1" cells 1 "$data"/small/*.xlsx
one_job=$last_wall
highlight "highlight 300 workbooks, cells scope, --jobs 2" cells 2 "$data"/small/*.xlsx
echo "$one_job $last_wall" | awk '{ printf "  --jobs 2 is %.2fx faster than --jobs 1 (wall)\n", $1 / $2 }'
if [ -f "$floor_py" ]; then
    echo "$last_wall $(goal_floor "$data"/small/*.xlsx)" | awk '{
        printf "  against floor.py (libdeflate, one core) %.2f s wall: --jobs 2 %.2fx (wall)\n", $2, $1 / $2 }'
fi

# The largest sheet the format allows: read and highlighted, in memory
# bounded by its part.
measure "1 workbook, 1,048,576 rows x 20 columns" "$data/huge.xlsx"
highlight "highlight 1 workbook of 1,048,576 rows x 20 columns, cells scope" cells 1 "$data/huge.xlsx"

# The .xls workbook: reading beside big.xlsx's figures, and highlighting
# beside reading and writing back its compound file.
xls=$data/big.xls
cells=$("$bin/tallowin-batch" --dump-text "$xls" | wc -l)
/usr/bin/time -o "$times" -f '%e %U %S %M' "$bin/tallowin-batch" --dump-text "$xls" >/dev/null
rm -rf "$out" && mkdir -p "$out"
copy=$("$bin/tallowin-bench" --copy-compound "$out" "$xls")
echo "$(cat "$times") $copy" | awk -v c="$cells" -v s="$(wc -c <"$xls")" '{
    cpu = $2 + $3
    printf "1 .xls workbook, 65,000 rows x 10 columns: %d cells, %.1f MB file\n", c, s / 1048576
    printf "  dump   %6.2f s wall %6.2f s cpu  %9.0f cells/s (cpu)  peak memory %6.1f MB\n", $1, cpu, c / cpu, $4 / 1024
    printf "  floor  %6.2f s wall %6.2f s cpu  (the compound file read and written back unchanged)\n", $5, $6
}'
for scope in cells rows; do
    rm -rf "$out" && mkdir -p "$out"
    /usr/bin/time -o "$times" -f '%e %U %S %M' "$bin/tallowin-batch" --contains gamma --scope "$scope" \
        --output "$out" "$xls" >/dev/null 2>"$log" || { tail -3 "$log"; exit 1; }
    matches=$(tail -1 "$log" | sed -n 's/.* failed, \([0-9]*\) matches.*/\1/p')
    echo "$(cat "$times") $copy" | awk -v l="highlight 1 .xls workbook, $scope scope" -v m="$matches" '{
        wall = $1; cpu = $2 + $3
        printf "%s: %d matches\n", l, m
        printf "  highlight %6.2f s wall %6.2f s cpu  peak memory %6.1f MB\n", wall, cpu, $4 / 1024
        printf "  floor     %6.2f s wall %6.2f s cpu  highlight/floor %.2fx (cpu) %.2fx (wall)\n",
               $5, $6, cpu / $6, wall / $5
    }'
done

# The .ods spreadsheet: reading beside inflating it, highlighting beside
# inflating it and deflating the changed content.xml.
measure "1 .ods workbook, 200,000 rows x 10 columns" "$data/big.ods"
highlight "highlight 1 .ods workbook, cells scope" cells 1 "$data/big.ods"
highlight "highlight 1 .ods workbook, rows scope" rows 1 "$data/big.ods"

# The .xlsb workbook, measured as the .xlsx ones are.
measure "1 .xlsb workbook, 200,000 rows x 10 columns" "$data/big.xlsb"
highlight "highlight 1 .xlsb workbook, cells scope" cells 1 "$data/big.xlsb"
highlight "highlight 1 .xlsb workbook, rows scope" rows 1 "$data/big.xlsb"
# Formulas without results: Tallowin's whole read, LibreOffice's start and
# work included, beside LibreOffice alone.
formulas=$data/formulas.xlsx
if [ ! -f "$formulas" ]; then
    /usr/bin/python3 "$root/bench/make_formula_book.py" "$formulas.part.xlsx"
    mv "$formulas.part.xlsx" "$formulas"
fi
# One run gives both the lines and the time: a second would start LibreOffice again.
cells=$(/usr/bin/time -o "$times" -f '%e %U %S %M' "$bin/tallowin-batch" --dump-text --jobs 1 "$formulas" | wc -l)
run=$(tail -1 "$times")
office=$(/usr/bin/python3 "$root/bench/lo_recalc_time.py" "$formulas")
echo "$run $office" | awk -v c="$cells" -v la="$(cut -d' ' -f1 /proc/loadavg)" '{
    printf "1 workbook of 20,000 rows x 5 formulas without results: %d cells shown (load average %s)\n", c, la
    printf "  dump --jobs 1   %5.2f s wall  %5.2f s cpu  peak memory %6.1f MB (LibreOffice not counted)\n", $1, $2 + $3, $4 / 1024
    printf "  LibreOffice alone: start %.2f s, load and recalculate %.2f s, together %.2f s\n", $5, $6, $5 + $6
    printf "  beyond LibreOffice: %.2f s (%.0f%% of its time)\n", $1 - $5 - $6, 100 * ($1 - $5 - $6) / ($5 + $6)
}'
rm -rf "$out" "$log" "$times"
