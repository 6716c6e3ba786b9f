#!/usr/bin/python3
"""Highlights .xls workbooks with tallowin-batch and reads every output back with
Debian's xlrd (formatting_info=True), an independent reader: each output must open,
the matched cells (with --scope rows: every cell of their rows, stored or not,
as xlrd resolves row and column formats) must have a solid yellow fill, and every
other cell must keep its XF as it was; a filled cell keeps its borders, and a stored
one its font and number format too.

usage: check-xls-highlight.py [--batch PATH] [--contains TEXT] [--scope cells|rows]
                              [--fixture FOLDER] [FILE.xls ...]

--fixture writes a workbook made with Debian's xlwt into FOLDER and checks it too.
Exits 1 when any check fails, listing what failed; files that xlrd cannot read
even before the highlight are reported and skipped.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import xlrd

from matched_cells import matched_cells

YELLOW = (255, 255, 0)


def make_fixture(folder):
    import xlwt
    book = xlwt.Workbook()
    data = book.add_sheet("Data")
    bold = xlwt.easyxf("font: bold on")
    money = xlwt.easyxf(num_format_str="#,##0.00")
    data.write(0, 0, "name")
    data.write(0, 1, "apple", bold)
    data.write(1, 0, 1234.5, money)
    data.write(1, 1, "pear")
    data.write(2, 2, True)
    data.write(3, 0, xlwt.Formula('"app"&"le"'))
    for row in range(4, 2004):  # enough strings for the SST to need Continue records
        data.write(row, 0, "text %d with padding to grow the shared strings" % row)
        data.write(row, 1, "apple pie %d" % row if row % 97 == 0 else row)
    # A bordered column and a formatted row, which a filled row must keep.
    data.col(4).set_style(xlwt.easyxf("borders: left thick, right thick"))
    data.row(5).set_style(xlwt.easyxf("font: italic on"))
    data.write(5, 3, "apple in a formatted row")
    data.write(6, 6, "beyond the bordered column")
    hidden = book.add_sheet("Hidden")
    hidden.write(0, 0, "banana")
    hidden.visibility = 1
    other = book.add_sheet("Other")
    other.write(5, 3, "Apple", xlwt.easyxf("pattern: pattern solid, fore_colour red"))
    path = os.path.join(folder, "fixture.xls")
    book.save(path)
    return path


def is_yellow(book, xf):
    return xf.background.fill_pattern == 1 and book.colour_map.get(xf.background.pattern_colour_index) == YELLOW


def borders(xf):
    b = xf.border
    return (b.left_line_style, b.right_line_style, b.top_line_style, b.bottom_line_style,
            b.left_colour_index, b.right_colour_index, b.top_colour_index, b.bottom_colour_index)


def check(batch, path, contains, scope, out_folder):
    """The problems of one file; None when xlrd cannot read the original or the format is refused."""
    try:
        before = xlrd.open_workbook(path, formatting_info=True)
    except Exception:
        return None
    # xlrd counts rows and columns from 0.
    matched = {(sheet, (row - 1, column - 1))
               for sheet, (row, column) in matched_cells(batch, contains, scope, out_folder, path)}
    run = subprocess.run([batch, "--contains", contains, "--scope", scope, "--output", out_folder, path],
                         capture_output=True)
    output = os.path.join(out_folder, os.path.basename(path))
    # A run that reports a failed step (a match on a hidden sheet, which
    # cannot be selected) still writes its output; only a missing one fails.
    if not os.path.exists(output):
        reason = run.stderr.decode(errors="replace").strip()
        if "are not supported" in reason:
            return None  # Excel 4.0 and older, refused with their own message
        return [f"not highlighted: {reason}"]
    try:
        after = xlrd.open_workbook(output, formatting_info=True)
    except Exception as error:
        return [f"the output does not open in xlrd: {error}"]
    matched_rows = {(sheet, cell[0]) for sheet, cell in matched} if scope == "rows" else set()
    problems = []
    if after.biff_version != before.biff_version:
        problems.append(f"saved as BIFF{after.biff_version // 10}, read as BIFF{before.biff_version // 10}")
    for sheet_before in before.sheets():
        sheet_after = after.sheet_by_name(sheet_before.name)
        for r in range(sheet_before.nrows):
            for c in range(sheet_before.ncols):
                xf_before = before.xf_list[sheet_before.cell_xf_index(r, c)]
                xf_after = after.xf_list[sheet_after.cell_xf_index(r, c)]
                if (sheet_before.name, (r, c)) in matched or (sheet_before.name, r) in matched_rows:
                    if not is_yellow(after, xf_after):
                        problems.append(f"{sheet_before.name}!R{r + 1}C{c + 1} matched but not yellow")
                    # A cell not stored shows a filled row's new format, the yellow clone of the
                    # format most of the row's columns show; only its border is kept, as
                    # nothing else of an empty cell shows.
                    stored = sheet_before.cell_type(r, c) != xlrd.XL_CELL_EMPTY
                    if stored and ((xf_after.font_index, xf_after.format_key) !=
                                   (xf_before.font_index, xf_before.format_key)):
                        problems.append(f"{sheet_before.name}!R{r + 1}C{c + 1} lost its font or number format")
                    if borders(xf_after) != borders(xf_before):
                        problems.append(f"{sheet_before.name}!R{r + 1}C{c + 1} lost its borders")
                elif sheet_after.cell_xf_index(r, c) != sheet_before.cell_xf_index(r, c):
                    problems.append(f"{sheet_before.name}!R{r + 1}C{c + 1} changed but did not match")
                if sheet_after.cell_value(r, c) != sheet_before.cell_value(r, c):
                    problems.append(f"{sheet_before.name}!R{r + 1}C{c + 1} changed its value")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "tallowin-batch"))
    parser.add_argument("--contains", default="e")
    parser.add_argument("--scope", choices=("cells", "rows"), default="cells")
    parser.add_argument("--fixture")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    files = list(args.files)
    if args.fixture:
        os.makedirs(args.fixture, exist_ok=True)
        files.insert(0, make_fixture(args.fixture))
    failed = checked = skipped = 0
    for path in files:
        with tempfile.TemporaryDirectory() as out_folder:
            problems = check(args.batch, path, args.contains, args.scope, out_folder)
        if problems is None:
            skipped += 1
            print(f"{path}: skipped, xlrd cannot read the original or the format is not supported")
            continue
        checked += 1
        if problems:
            failed += 1
            print(f"{path}: {len(problems)} problems")
            for problem in problems[:5]:
                print(f"    {problem}")
    print(f"checked {checked} files, {failed} with problems, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
