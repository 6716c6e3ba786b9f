#!/usr/bin/python3
"""Compares tallowin-batch --dump-text with the spreadsheet application's own CSV
exports of the same workbooks, and reports the agreement per file.

usage: crosscheck-corpus.py [--batch PATH] [--show N] [--format xlsx|xls|xlsb] CORPUS_FOLDER
       crosscheck-corpus.py [--batch PATH] [--show N] --format ods|xls|xlsb --shown DIR CORPUS_FOLDER

For .ods there are no such exports, nor for most Excel 5.0/95 .xls files: DIR holds
LibreOffice's shown text of each workbook as lo_shown_text.py --out DIR CORPUS_FOLDER/ods/*.ods
writes it (DIR/NAME.tsv), compared cell by cell at the same sheet, row and column.

CORPUS_FOLDER holds xlsx/NAME (or xls/NAME, xlsb/NAME) and excel_csv/NAME.I.csv, where I is the 0-based
position of the sheet in the workbook (chart sheets counted). Differences are
reported, never fatal: the exit status is 0 whenever the comparison ran.

Known differences of the exports count as agreement: characters the export could
not encode appear there as "?" or "_"; line breaks are written there as CR, LF or CR LF;
built-in date format 14 shows a two-digit year there (m/d/yy) where en-US shows
four (m/d/yyyy). An export starts at the first used row and column, so both sides
are compared relative to their first non-empty cell.
"""
import argparse
import collections
import csv
import os
import re
import subprocess
import sys
import zipfile
import xml.etree.ElementTree as ET


def unescape(field):
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n", "r": "\r", "\\": "\\"}.get(m.group(1), m.group(0)), field)


def sheet_names_in_order(path):
    """Names of all sheets, chart sheets included, in workbook order (positions of the CSV files)."""
    if path.lower().endswith(".xls"):
        return xls_sheet_names_in_order(path)
    if path.lower().endswith(".xlsb"):
        return xlsb_sheet_names_in_order(path)
    try:
        with zipfile.ZipFile(path) as z:
            for name in z.namelist():
                if name.lower().endswith("workbook.xml"):
                    root = ET.fromstring(z.read(name))
                    return [e.get("name") for e in root.iter() if e.tag.split("}")[-1] == "sheet"]
    except Exception:
        pass
    return []


def xls_sheet_names_in_order(path):
    """The same for a legacy .xls workbook, read by Debian's xlrd; None for a sheet it does not load."""
    try:
        import xlrd
        book = xlrd.open_workbook(path, on_demand=True)
        names = book.sheet_names()
        return [names[index] if index >= 0 else None for index in book._all_sheets_map]
    except Exception:
        return []


def xlsb_sheet_names_in_order(path):
    """The same for a binary workbook: the names of the BrtBundleSh records of xl/workbook.bin."""
    try:
        with zipfile.ZipFile(path) as z:
            data = z.read(next(n for n in z.namelist() if n.lower().endswith("workbook.bin")))
    except Exception:
        return []
    names = []
    at = 0
    while at < len(data):
        kind = data[at]
        at += 1
        if kind & 0x80:
            kind = (kind & 0x7F) | (data[at] & 0x7F) << 7
            at += 1
        size = shift = 0
        for _ in range(4):
            byte = data[at]
            at += 1
            size |= (byte & 0x7F) << shift
            shift += 7
            if not byte & 0x80:
                break
        body = data[at:at + size]
        at += size
        if kind == 156:  # BrtBundleSh: hsState, iTabID, strRelID, strName
            count = int.from_bytes(body[8:12], "little")
            name_at = 12 + (0 if count == 0xFFFFFFFF else 2 * count)
            length = int.from_bytes(body[name_at:name_at + 4], "little")
            names.append(body[name_at + 4:name_at + 4 + 2 * length].decode("utf-16-le", errors="replace"))
    return names


def same_text(ours, theirs):
    for a, b in ((ours.replace("\n", "\r"), theirs),
                 (re.sub(r"\r\n?", "\n", ours), re.sub(r"\r\n?", "\n", theirs))):
        if a == b:
            return True
        if ("?" in b or "_" in b) and re.fullmatch("".join("." if c in "?_" else re.escape(c) for c in b), a, re.S):
            return True
        date = re.fullmatch(r"(\d{1,2}/\d{1,2}/)\d\d(\d\d)( .*)?", a)
        if date and b == date.group(1) + date.group(2) + (date.group(3) or ""):
            return True
    return False


def csv_cells(path):
    cells = {}
    with open(path, encoding="utf-8", errors="replace", newline="") as f:
        for r, row in enumerate(csv.reader(f), start=1):
            for c, text in enumerate(row, start=1):
                if text != "":
                    cells[(r, c)] = text
    return cells


def relative(cells):
    """The cells keyed from their first used row and column."""
    if not cells:
        return cells
    top = min(r for r, _ in cells) - 1
    left = min(c for _, c in cells) - 1
    return {(r - top, c - left): text for (r, c), text in cells.items()}


class Tally:
    """Cells compared, per file and in all, with the first differences of each file."""

    def __init__(self, show, source):
        self.show, self.source = show, source
        self.total_cells = self.total_agree = 0
        self.cells, self.agree, self.shown = 0, 0, []

    def compare(self, where, mine, theirs, same):
        for key in sorted(set(mine) | set(theirs)):
            self.cells += 1
            a, b = mine.get(key, ""), theirs.get(key, "")
            if same(a, b):
                self.agree += 1
            elif len(self.shown) < self.show:
                self.shown.append(f"    {where}R{key[0]}C{key[1]}: ours {a!r}, {self.source} {b!r}")

    def end_file(self, name):
        share = 100.0 * self.agree / self.cells if self.cells else 100.0
        print(f"{name}: {self.agree}/{self.cells} cells agree ({share:.1f}%)")
        for line in self.shown:
            print(line)
        self.total_cells += self.cells
        self.total_agree += self.agree
        self.cells, self.agree, self.shown = 0, 0, []

    def end(self):
        if self.total_cells:
            print(f"all: {self.total_agree}/{self.total_cells} cells agree "
                  f"({100.0 * self.total_agree / self.total_cells:.2f}%)")


def dumped_cells(batch, path, by_name=False):
    """{sheet: {(row, column): text}} from --dump-text, the sheet given by its 1-based
    index or, by_name, by its name; None when the file was not read."""
    run = subprocess.run([batch, "--dump-text", path], capture_output=True)
    if run.returncode != 0:
        print(f"{os.path.basename(path)}: not read: {run.stderr.decode(errors='replace').strip()}")
        return None
    ours = collections.defaultdict(dict)
    for line in run.stdout.decode("utf-8", errors="replace").split("\n")[:-1]:
        fields = line.split("\t")
        sheet = unescape(fields[2]) if by_name else int(fields[1])
        ours[sheet][(int(fields[3]), int(fields[4]))] = unescape(fields[5])
    return ours


def compare_with_shown_text(args):
    """Agreement of --dump-text with LibreOffice's shown text (lo_shown_text.py's TSV files)."""
    tally = Tally(args.show, "LibreOffice")
    for tsv in sorted(os.listdir(args.shown)):
        if not tsv.endswith(".tsv") or tsv.startswith("_"):
            continue
        path = os.path.join(args.corpus, args.format, tsv[:-4])
        if not os.path.exists(path):
            continue
        ours = dumped_cells(args.batch, path)
        if ours is None:
            continue
        theirs = collections.defaultdict(dict)
        with open(os.path.join(args.shown, tsv), encoding="utf-8", errors="replace") as f:
            for line in f.read().split("\n")[1:]:
                fields = line.split("\t")
                if len(fields) == 5 and fields[4] != "":
                    theirs[int(fields[0])][(int(fields[2]), int(fields[3]))] = unescape(fields[4])
        for sheet in sorted(set(ours) | set(theirs)):
            tally.compare(f"sheet {sheet} ", ours.get(sheet, {}), theirs.get(sheet, {}), str.__eq__)
        tally.end_file(tsv[:-4])
    tally.end()
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "tallowin-batch"))
    parser.add_argument("--show", type=int, default=3, help="differences shown per file")
    parser.add_argument("--format", default="xlsx", choices=["xlsx", "xls", "xlsb", "ods"], help="the corpus subfolder")
    parser.add_argument("--shown", help="folder of lo_shown_text.py's TSV files to compare with")
    parser.add_argument("corpus")
    args = parser.parse_args()
    if args.shown:
        return compare_with_shown_text(args)
    if args.format == "ods":
        parser.error("--format ods compares with LibreOffice's shown text: give --shown DIR")

    exports = collections.defaultdict(dict)
    csv_folder = os.path.join(args.corpus, "excel_csv")
    for name in sorted(os.listdir(csv_folder)):
        m = re.fullmatch(r"(.*)\.(\d+)\.csv", name)
        if m:
            exports[m.group(1)][int(m.group(2))] = os.path.join(csv_folder, name)

    tally = Tally(args.show, "export")
    for book in sorted(exports):
        path = os.path.join(args.corpus, args.format, book)
        if not os.path.exists(path):
            continue
        ours = dumped_cells(args.batch, path, by_name=True)
        if ours is None:
            continue
        names = sheet_names_in_order(path)
        if not names and len(exports[book]) == 1 and len(ours) == 1:
            names = list(ours)  # one export, one worksheet: they pair up
        for position, csv_path in sorted(exports[book].items()):
            name = names[position] if position < len(names) else None
            tally.compare(f"{name}!", relative(ours.get(name, {})), relative(csv_cells(csv_path)), same_text)
        tally.end_file(book)
    tally.end()
    return 0


if __name__ == "__main__":
    sys.exit(main())
