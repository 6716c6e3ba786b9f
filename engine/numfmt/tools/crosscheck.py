#!/usr/bin/env python3
"""Compares the renderer with Excel's own CSV exports of real workbooks.

For every numeric cell (and every text cell whose format has a text section) of every
workbook in CORPUS/xlsx, takes the raw value from the sheet XML, the cell's format code and
the workbook's date system, renders it through the probe (the --format filter) and compares
with the text in CORPUS/excel_csv/<workbook>.<sheet index>.csv.

    crosscheck.py PROBE CORPUS [--show N] [--max-cells N] [--only SUBSTRING] [--formulas] [--codes]

PROBE is build/tools/tallowin_numfmt_probe. Prints the agreement and one example per format
code that disagrees. Formula cells are counted apart: Excel recalculated them when it opened
the file, so volatile ones (NOW, RAND) differ from their cached values.

Built-in formats 14, 20, 21 and 22 are compared as m/d/yy, hh:mm, hh:mm:ss and m/d/yy hh:mm:
the CSV files come from Excel for Mac, which shows those ids so, where Windows en-US shows
m/d/yyyy, h:mm, h:mm:ss and m/d/yyyy h:mm.
"""

import argparse
import collections
import csv
import glob
import os
import posixpath
import re
import subprocess
import sys
import zipfile
import xml.etree.ElementTree as ET

REL_NS = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
STRICT_REL_NS = "{http://purl.oclc.org/ooxml/officeDocument/relationships}"
MAC_OVERRIDES = {14: "m/d/yy", 20: "hh:mm", 21: "hh:mm:ss", 22: "m/d/yy hh:mm"}


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n", "r": "\r", "\\": "\\"}[m.group(1)], text)


def local(tag):
    return tag.rsplit("}", 1)[-1]


def column_index(ref):
    letters = re.match(r"[A-Z]+", ref).group(0)
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n


def read_rels(zf, part):
    folder, name = posixpath.split(part)
    rels_path = posixpath.join(folder, "_rels", name + ".rels")
    rels = {}
    names = {n.lower(): n for n in zf.namelist()}
    if rels_path not in zf.namelist():
        return rels
    for rel in ET.fromstring(zf.read(rels_path)):
        target = rel.get("Target")
        if rel.get("TargetMode") == "External":
            continue
        path = target.lstrip("/") if target.startswith("/") else posixpath.normpath(posixpath.join(folder, target))
        # Part names ignore case, as Excel treats them.
        rels[rel.get("Id")] = names.get(path.lower(), path)
    return rels


def workbook_part(zf):
    for rel in ET.fromstring(zf.read("_rels/.rels")):
        if local(rel.get("Type", "")).endswith("officeDocument") or rel.get("Type", "").endswith("/officeDocument"):
            return rel.get("Target").lstrip("/")
    return "xl/workbook.xml"


def read_styles(zf, rels, builtin):
    styles_path = next((p for p in rels.values() if p.lower().endswith("styles.xml")), None)
    if not styles_path or styles_path not in zf.namelist():
        return []
    root = ET.fromstring(zf.read(styles_path))
    custom = {}
    for el in root.iter():
        if local(el.tag) == "numFmt":
            custom[int(el.get("numFmtId"))] = el.get("formatCode")
    codes = []
    for el in root.iter():
        if local(el.tag) == "cellXfs":
            for xf in el:
                fid = int(xf.get("numFmtId", "0"))
                if fid in custom:
                    codes.append(custom[fid])
                elif fid in MAC_OVERRIDES:
                    codes.append(MAC_OVERRIDES[fid])
                else:
                    codes.append(builtin[fid] if 0 <= fid < len(builtin) and builtin[fid] else "General")
            break
    return codes


def shared_strings(zf, rels):
    path = next((p for p in rels.values() if p.lower().endswith("sharedstrings.xml")), None)
    if not path or path not in zf.namelist():
        return []
    out = []
    for si in ET.fromstring(zf.read(path)):
        if local(si.tag) != "si":
            continue
        # Plain text or rich-text runs; phonetic runs (rPh) are not shown.
        parts = []
        for child in si:
            if local(child.tag) == "t":
                parts.append(child.text or "")
            elif local(child.tag) == "r":
                parts.extend(x.text or "" for x in child if local(x.tag) == "t")
        text = "".join(parts)
        out.append(text)
    return out


def sheet_cells(zf, path, strings, codes):
    """Yields (row, column, kind, value, code, is_formula) for every cell with a value."""
    with zf.open(path) as f:
        for _, el in ET.iterparse(f):
            if local(el.tag) != "c":
                continue
            ref = el.get("r")
            t = el.get("t", "n")
            v = next((x.text for x in el if local(x.tag) == "v"), None)
            formula = any(local(x.tag) == "f" for x in el)
            s = int(el.get("s", "0"))
            el.clear()
            if ref is None or v is None:
                continue
            code = codes[s] if s < len(codes) else "General"
            m = re.match(r"([A-Z]+)(\d+)", ref)
            row, col = int(m.group(2)), column_index(m.group(1))
            if t == "s":
                idx = int(v)
                yield row, col, "s", strings[idx] if idx < len(strings) else "", code, formula
            else:
                yield row, col, t, v, code, formula


def align(cells, table):
    """The CSV's first row and column: Excel exports from the first used cell, which the
    styles of empty cells can move, so the origin that matches most text cells wins."""
    if not cells:
        return 1, 1
    # Origins that put one of the first text cells where the CSV has its text.
    where = collections.defaultdict(list)
    for r, line in enumerate(table[:200]):
        for c, text in enumerate(line[:100]):
            if text:
                where[stand_in(text)].append((r, c))
    candidates = {(1, 1)}
    texts = [cell for cell in cells if cell[2] == "s" and cell[3]][:30]
    for row, col, _, value, _, _ in texts:
        for r, c in where.get(stand_in(value), [])[:5]:
            candidates.add((row - r, col - c))
    def score(origin):
        hits = 0
        for row, col, kind, value, _, _ in cells:
            if kind in ("s", "str", "inlineStr"):
                r, c = row - origin[0], col - origin[1]
                if value and 0 <= r < len(table) and 0 <= c < len(table[r]) and same_text(value, table[r][c]):
                    hits += 1
        return hits

    best = max(sorted(candidates), key=score)
    return best if score(best) > 0 else (1, 1)


def read_csv(path):
    with open(path, newline="", encoding="utf-8", errors="replace") as f:
        return list(csv.reader(f))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("probe")
    ap.add_argument("corpus")
    ap.add_argument("--show", type=int, default=40, help="disagreements to print")
    ap.add_argument("--max-cells", type=int, default=5000, help="cells per sheet")
    ap.add_argument("--only", default="", help="workbooks whose name contains this")
    ap.add_argument("--formulas", action="store_true", help="also list disagreeing formula cells")
    ap.add_argument("--codes", action="store_true", help="list the format codes compared")
    args = ap.parse_args()

    builtin = [unescape(line) for line in subprocess.run([args.probe, "--builtin"], capture_output=True, text=True,
                                                         check=True).stdout.split("\n")[:-1]]
    rows = []  # (book, sheet, ref, kind, value, code, date1904, expected)
    for book in sorted(glob.glob(os.path.join(args.corpus, "xlsx", "*.xlsx"))):
        name = os.path.basename(book)
        if args.only not in name:
            continue
        try:
            zf = zipfile.ZipFile(book)
            wb_path = workbook_part(zf)
            wb = ET.fromstring(zf.read(wb_path))
        except Exception as e:  # broken workbooks belong to the reader's checks
            print(f"skip {name}: {e}", file=sys.stderr)
            continue
        rels = read_rels(zf, wb_path)
        date1904 = any(local(el.tag) == "workbookPr" and el.get("date1904") in ("1", "true") for el in wb.iter())
        codes = read_styles(zf, rels, builtin)
        strings = shared_strings(zf, rels)
        sheets = [el for el in wb.iter() if local(el.tag) == "sheet"]
        for index, sheet in enumerate(sheets):
            csv_path = os.path.join(args.corpus, "excel_csv", f"{name}.{index}.csv")
            if not os.path.exists(csv_path):
                continue
            rid = sheet.get(REL_NS + "id") or sheet.get(STRICT_REL_NS + "id")
            part = rels.get(rid)
            if not part or part not in zf.namelist():
                continue
            table = read_csv(csv_path)
            cells = list(sheet_cells(zf, part, strings, codes))
            origin = align(cells, table)
            taken = 0
            for row, col, kind, value, code, formula in cells:
                if kind == "s" and not (";" in code or "@" in code):
                    continue
                if kind not in ("n", "s"):
                    continue
                r, c = row - origin[0], col - origin[1]
                expected = table[r][c] if 0 <= r < len(table) and 0 <= c < len(table[r]) else ""
                rows.append((name, index, f"{row}:{col}", kind, value, code, date1904, expected, formula))
                taken += 1
                if taken >= args.max_cells:
                    break

    # The filter takes a value that reads as a number for a number, so text cells that look
    # like numbers cannot be sent and are left out.
    rows = [r for r in rows if r[3] == "n" or not _is_number(r[4])]
    feed = "".join(f"{escape(r[4])}\t{escape(r[5])}\t{1 if r[6] else 0}\n" for r in rows)
    result = subprocess.run([args.probe], input=feed, capture_output=True, text=True)
    if result.returncode != 0:
        print(result.stderr, file=sys.stderr)
        return 1
    shown = [unescape(line) for line in result.stdout.split("\n")[:-1]]
    agree = 0
    formula_disagree = 0
    by_code = collections.Counter()
    examples = {}
    for r, got in zip(rows, shown):
        # The export writes '?' for characters it could not encode.
        if same_text(got, r[7]):
            agree += 1
            continue
        if r[8]:
            # Excel recalculated the formula when it opened the file; the cached value may be stale.
            formula_disagree += 1
            if args.formulas:
                by_code[r[5]] += 1
                examples.setdefault(r[5], []).append((r, got))
            continue
        by_code[r[5]] += 1
        examples.setdefault(r[5], []).append((r, got))
    print(f"cells compared: {len(rows)}, agree: {agree}, disagree: {len(rows) - agree} "
          f"(formula cells, perhaps recalculated: {formula_disagree})")
    if args.codes:
        for code, n in collections.Counter(r[5] for r in rows).most_common():
            print(f"{n:8}  {code!r}")
    printed = 0
    for code, n in by_code.most_common():
        if printed >= args.show:
            break
        r, got = examples[code][0]
        print(f"{n:6}  code {code!r}: {r[0]} sheet {r[1]} cell {r[2]} value {r[4]!r}"
              f"{' (1904)' if r[6] else ''}: excel {r[7]!r} ours {got!r}")
        printed += 1
    return 0


def _is_number(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


def stand_in(text):
    """The text as the export writes it when it cannot encode a character: '?' (or '_')
    for each such character, CR for a line break."""
    return "".join("_" if ord(ch) > 127 or ch == "?" else ch for ch in text.replace("\n", "\r"))


def same_text(ours, excel):
    return ours == excel or stand_in(ours) == stand_in(excel)


if __name__ == "__main__":
    sys.exit(main())
