#!/bin/sh
# Tallowin beside the tools a user would pick instead, in one run, on the
# benchmark's own generated workbooks (the first ROWS rows of big.xlsx, and the
# same columns as .xls, .xlsb and .ods), every job with the condition
# "contains gamma, letter case ignored":
# - reading every displayed text: `tallowin-batch --dump-text` beside SheetJS
#   (npm `xlsx`, pinned with its integrity hash in bench/package-lock.json and
#   installed by this script into the build folder, never into the program)
#   reading with formatted text;
# - highlighting, cells scope: `tallowin-batch --contains gamma --scope cells`
#   beside LibreOffice headless, with a private profile, running a Python macro
#   that finds the cells whose displayed text contains the word, gives them a
#   yellow background and saves in the same format (.xlsb: LibreOffice does not
#   write it, so no peer).
# Times are hyperfine's mean wall clock; peak memory is /usr/bin/time's maximum
# resident set of one more run (LibreOffice's: soffice.bin's, the largest
# process it starts). Every tool reports the cells it matched, and
# a job whose counts differ is marked, since its ratio would compare
# different work.
#
# usage: bench/peers.sh [--rows N] [--runs N] [BUILD_DIR]
#   --rows N   rows of each workbook (default 20000; .xls holds at most 65,000)
#   --runs N   hyperfine runs of each command (default 3)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
rows=20000
runs=3
while [ $# -gt 0 ]; do
    case $1 in
    --rows) rows=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    -*) echo "usage: bench/peers.sh [--rows N] [--runs N] [BUILD_DIR]" >&2; exit 2 ;;
    *) break ;;
    esac
done
case $rows$runs in *[!0-9]*) echo "peers.sh: --rows and --runs take numbers" >&2; exit 2 ;; esac
build=$(cd "${1:-$root/build}" && pwd)
# hyperfine runs its commands through a shell: the paths go in single quotes.
case $build in *\'*) echo "peers.sh: the build folder's path must not hold a single quote" >&2; exit 2 ;; esac
# scripts/install-deps.sh installs all but Node.js and npm.
for tool in hyperfine node npm soffice /usr/bin/python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "peers.sh: $tool is missing" >&2; exit 1; }
done
cmake --build "$build" -j2 --target tallowin-batch tallowin-bench >/dev/null
bin=$build/bin
peers=$build/peers
data=$build/bench-data/peers-$rows
out=$peers/out
needle=gamma

# The workbooks, each made under a temporary name so a run cut short never
# leaves half a file taken for a whole one.
mkdir -p "$data"
xls_rows=$((rows < 65000 ? rows : 65000))
for made in book.xlsx:--generate-book:$rows book.xls:--generate-xls:$xls_rows \
    book.xlsb:--generate-xlsb:$rows book.ods:--generate-ods:$rows; do
    name=${made%%:*} rest=${made#*:}
    if [ ! -f "$data/$name" ]; then
        "$bin/tallowin-bench" "${rest%%:*}" "$data/$name.part" "${rest#*:}"
        mv "$data/$name.part" "$data/$name"
    fi
done

# SheetJS, exactly as locked: npm ci checks every package against its hash.
mkdir -p "$peers"
if ! cmp -s "$root/bench/package-lock.json" "$peers/package-lock.json" || [ ! -d "$peers/node_modules/xlsx" ]; then
    cp "$root/bench/package.json" "$root/bench/package-lock.json" "$peers/"
    (cd "$peers" && npm ci --ignore-scripts --no-audit --no-fund --registry=https://registry.npmjs.org/ >/dev/null)
fi
cat >"$peers/read.js" <<'EOF'
// Reads every cell's formatted text; prints "cells matches".
const XLSX = require("xlsx");
const [file, needle] = process.argv.slice(2);
const book = XLSX.readFile(file, { cellText: true });
let cells = 0, matches = 0;
for (const name of book.SheetNames) {
    const sheet = book.Sheets[name];
    for (const address in sheet) {
        if (address[0] === "!") continue;
        const cell = sheet[address];
        const text = cell.w !== undefined ? cell.w : cell.v !== undefined ? String(cell.v) : "";
        if (text === "") continue;
        ++cells;
        if (text.toLowerCase().includes(needle)) ++matches;
    }
}
console.log(cells + " " + matches);
EOF

# LibreOffice's macro, in its own profile; it takes its files from the
# environment and writes the count of cells it filled to PEER_COUNT.
profile=$peers/lo-profile
mkdir -p "$profile/user/Scripts/python"
cat >"$profile/user/Scripts/python/peer_fill.py" <<'EOF'
import os
import uno
from com.sun.star.beans import PropertyValue


def _property(name, value):
    item = PropertyValue()
    item.Name = name
    item.Value = value
    return item


FILTERS = {".xlsx": "Calc MS Excel 2007 XML", ".xls": "MS Excel 97", ".ods": "calc8"}


def fill():
    desktop = XSCRIPTCONTEXT.getDesktop()
    source = os.environ["PEER_INPUT"]
    target = os.environ["PEER_OUTPUT"]
    try:
        document = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0,
                                                (_property("Hidden", True),))
        matched = 0
        sheets = document.getSheets()
        for index in range(sheets.getCount()):
            sheet = sheets.getByIndex(index)
            search = sheet.createSearchDescriptor()
            search.SearchString = os.environ["PEER_NEEDLE"]
            search.SearchCaseSensitive = False
            search.SearchWords = False
            search.SearchType = 1  # the displayed values, not the formulas
            found = sheet.findAll(search)
            if found is None:
                continue
            for each in range(found.getCount()):
                area = found.getByIndex(each).getRangeAddress()
                matched += (area.EndRow - area.StartRow + 1) * (area.EndColumn - area.StartColumn + 1)
                found.getByIndex(each).CellBackColor = 0xFFFF00
        document.storeToURL(uno.systemPathToFileUrl(target),
                            (_property("FilterName", FILTERS[os.path.splitext(target)[1]]),))
        document.close(True)
        with open(os.environ["PEER_COUNT"], "w") as count:
            count.write("%d\n" % matched)
    finally:
        desktop.terminate()


g_exportedScripts = (fill,)
EOF
soffice_fill="soffice --headless --norestore -env:UserInstallation=file://$profile \
'vnd.sun.star.script:peer_fill.py\$fill?language=Python&location=user'"

report=$peers/report
said=$peers/said
: >"$report"
# row JOB FORMAT TALLOWIN_COMMAND TALLOWIN_COUNT PEER PEER_COMMAND PEER_COUNT:
# times both commands with hyperfine, then runs each once more under
# /usr/bin/time for its peak memory; its COUNT command reads what that run
# printed and prints the cells it matched.
row() {
    job=$1 format=$2 ours=$3 ours_count=$4 peer=$5 theirs=$6 theirs_count=$7
    # A command that fails (or is killed by another user of the machine) costs
    # its row only.
    if ! hyperfine --style none --runs "$runs" --warmup 1 --export-csv "$peers/times.csv" \
        --prepare "rm -rf '$out' && mkdir -p '$out'" \
        -n tallowin "$ours" -n "$peer" "$theirs" >/dev/null; then
        echo "$job $format $peer failed" >>"$report"
        return
    fi
    line="$job $format $peer"
    for name in tallowin "$peer"; do
        line="$line $(awk -F, -v n="$name" '$1 == n { print $2 }' "$peers/times.csv")"
    done
    for run in "$ours|$ours_count" "$theirs|$theirs_count"; do
        rm -rf "$out" "$peers/count" && mkdir -p "$out"
        /usr/bin/time -o "$peers/peak" -f %M sh -c "${run%%|*}" >"$said" 2>&1 || true
        matched=$(sh -c "${run#*|}" <"$said")
        line="$line ${matched:--} $(tail -1 "$peers/peak")"
    done
    echo "$line" >>"$report"
}

for format in xlsx xls xlsb ods; do
    file=$data/book.$format
    row read "$format" \
        "'$bin/tallowin-batch' --dump-text '$file'" \
        "awk -v n=$needle '{ t = \$0; for (i = 0; i < 5; i++) t = substr(t, index(t, \"\\t\") + 1); if (index(tolower(t), n)) m++ } END { print m + 0 }'" \
        sheetjs "node '$peers/read.js' '$file' $needle" "cut -d' ' -f2"
done
for format in xlsx xls ods; do
    file=$data/book.$format
    row fill "$format" \
        "'$bin/tallowin-batch' --contains $needle --scope cells --output '$out' '$file'" \
        "sed -n 's/.* failed, \\([0-9]*\\) matches.*/\\1/p'" \
        libreoffice "PEER_INPUT='$file' PEER_OUTPUT='$out/book.$format' PEER_NEEDLE=$needle PEER_COUNT='$peers/count' $soffice_fill" \
        "cat '$peers/count'"
done

echo "Tallowin beside its peers: $rows rows x 10 columns per workbook (.xls: $xls_rows), $runs runs each (load average $(cut -d' ' -f1 /proc/loadavg))"
awk '
BEGIN { printf "%-5s %-5s %-12s %9s %9s %7s %11s %11s %9s %9s\n", "job", "form", "peer", "tallowin", "peer", "ahead", "tallowin", "peer", "matched", "matched"
        printf "%-5s %-5s %-12s %9s %9s %7s %11s %11s %9s %9s\n", "", "", "", "s (mean)", "s (mean)", "by", "peak MB", "peak MB", "tallowin", "peer" }
$4 == "failed" { printf "%-5s %-5s %-12s a command failed: no figures\n", $1, $2, $3; next }
{
    # job format peer ours-s theirs-s ours-matches ours-peak-KB theirs-matches theirs-peak-KB
    same = ($6 == $8 && $6 != "") ? "" : "  counts differ: not the same job"
    printf "%-5s %-5s %-12s %9.3f %9.3f %6.1fx %11.1f %11.1f %9s %9s%s\n",
           $1, $2, $3, $4, $5, $5 / $4, $7 / 1024, $9 / 1024, $6, $8, same
}' "$report"
rm -rf "$out" "$peers/count" "$peers/times.csv" "$peers/peak" "$said" "$report"
