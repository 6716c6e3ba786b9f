#!/usr/bin/python3
"""Highlights .ods files with tallowin-batch and has LibreOffice open every output
(its .xlsx export, read with Debian's openpyxl): the matched cells (with --scope
rows: every cell of their rows) must show a solid yellow fill and keep their font,
border and number format; every other cell must look as it did; every value stays.
The used area of each sheet is compared, up to --window rows and columns.

usage: check-ods-highlight.py [--batch PATH] [--contains TEXT] [--scope cells|rows]
                              [--window N] [--fixture FOLDER] [FILE.ods ...]
--fixture writes a spreadsheet made with Debian's python3-odf into FOLDER and checks
it too, with --dump-text's lines. Exits 1 when any check fails, listing what failed.
"""
import argparse
import os
import subprocess
import sys
import tempfile

from openpyxl.cell.cell import MergedCell

sys.path.insert(0, os.path.dirname(__file__))
from libreoffice_look import convert, look_problems  # noqa: E402
from matched_cells import matched_cells  # noqa: E402


def make_fixture(folder):
    from odf.number import Number, NumberStyle
    from odf.opendocument import OpenDocumentSpreadsheet
    from odf.style import Style, TableCellProperties, TableProperties, TextProperties
    from odf.table import CoveredTableCell, Table, TableCell, TableColumn, TableRow
    from odf.text import P, S, Span

    doc = OpenDocumentSpreadsheet()
    bold = Style(name="bold", family="table-cell")
    bold.addElement(TextProperties(fontweight="bold"))
    bordered = Style(name="bordered", family="table-cell")
    bordered.addElement(TableCellProperties(border="0.06pt solid #000000"))
    hidden_table = Style(name="hiddenTable", family="table")
    hidden_table.addElement(TableProperties(display="false"))
    two_decimals = NumberStyle(name="N2")
    two_decimals.addElement(Number(decimalplaces="2", minintegerdigits="1"))
    money = Style(name="money", family="table-cell", datastylename="N2")
    for style in (bold, bordered, hidden_table, two_decimals, money):
        doc.automaticstyles.addElement(style)

    def text_cell(text, **attributes):
        cell = TableCell(valuetype="string", **attributes)
        cell.addElement(P(text=text))
        return cell

    data = Table(name="Data")
    data.addElement(TableColumn(numbercolumnsrepeated=2))
    data.addElement(TableColumn(defaultcellstylename="bordered"))
    data.addElement(TableColumn(numbercolumnsrepeated=3))
    row = TableRow()
    row.addElement(text_cell("name"))
    row.addElement(text_cell("apple", stylename="bold"))
    data.addElement(row)
    row = TableRow(numberrowsrepeated=3)
    row.addElement(text_cell("pear", numbercolumnsrepeated=2))
    row.addElement(text_cell("apple twice", numbercolumnsrepeated=2))
    data.addElement(row)
    row = TableRow()
    merged = TableCell(valuetype="string", numbercolumnsspanned=2)
    paragraph = P(text="an")
    paragraph.addElement(S(c=2))
    paragraph.addElement(Span(text="apple"))
    merged.addElement(paragraph)
    row.addElement(merged)
    row.addElement(CoveredTableCell())
    number = TableCell(valuetype="float", value="12.5", stylename="money")
    number.addElement(P(text="12.50"))
    row.addElement(number)
    data.addElement(row)
    row = TableRow(numberrowsrepeated=4)
    row.addElement(TableCell(numbercolumnsrepeated=6))
    data.addElement(row)
    row = TableRow()
    row.addElement(TableCell(numbercolumnsrepeated=4))
    row.addElement(text_cell("last apple"))
    data.addElement(row)
    doc.spreadsheet.addElement(data)

    hidden = Table(name="Hidden", stylename="hiddenTable")
    row = TableRow()
    row.addElement(text_cell("banana"))
    hidden.addElement(row)
    doc.spreadsheet.addElement(hidden)
    path = os.path.join(folder, "fixture.ods")
    doc.save(path)
    return path


def highlight(batch, path, contains, scope, out_folder):
    """The cells the run matched, {(sheet, (row, column))}, and the failure when no output was written."""
    matched = matched_cells(batch, contains, scope, out_folder, path)
    run = subprocess.run([batch, "--contains", contains, "--scope", scope, "--output", out_folder, path],
                         capture_output=True)
    if not os.path.exists(os.path.join(out_folder, os.path.basename(path))):
        return matched, run.stderr.decode(errors="replace").strip()
    return matched, None


def compare(before, after, matched, scope, window):
    problems = []
    matched_rows = {(sheet, cell[0]) for sheet, cell in matched} if scope == "rows" else set()
    for sheet_before in before.worksheets:
        sheet_after = after[sheet_before.title]
        rows = min(max(sheet_before.max_row, sheet_after.max_row), window)
        columns = min(max(sheet_before.max_column, sheet_after.max_column), window)
        for r in range(1, rows + 1):
            for c in range(1, columns + 1):
                if isinstance(sheet_after._cells.get((r, c)), MergedCell):
                    continue  # hidden under a merged cell, which shows the first cell's format
                filled = (sheet_before.title, (r, c)) in matched or (sheet_before.title, r) in matched_rows
                problems += look_problems(sheet_before, sheet_after, r, c, filled, f"{sheet_before.title}!R{r}C{c}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "tallowin-batch"))
    parser.add_argument("--contains", default="e")
    parser.add_argument("--scope", choices=("cells", "rows"), default="cells")
    parser.add_argument("--window", type=int, default=200)
    parser.add_argument("--fixture")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    files = list(args.files)
    failures = []
    if args.fixture:
        os.makedirs(args.fixture, exist_ok=True)
        fixture = make_fixture(args.fixture)
        files.insert(0, fixture)
        dump = subprocess.run([args.batch, "--dump-text", fixture], capture_output=True, text=True)
        lines = [line.split("\t", 1)[1] for line in dump.stdout.splitlines()]
        expected = ["1\tData\t1\t1\tname", "1\tData\t1\t2\tapple"] + \
            [f"1\tData\t{r}\t{c}\t{t}" for r in (2, 3, 4) for c, t in ((1, "pear"), (2, "pear"), (3, "apple twice"), (4, "apple twice"))] + \
            ["1\tData\t5\t1\tan  apple", "1\tData\t5\t3\t12.50", "1\tData\t10\t5\tlast apple", "2\tHidden\t1\t1\tbanana"]
        if lines != expected:
            failures.append(f"--dump-text of the fixture: {lines}")
    with tempfile.TemporaryDirectory() as work:
        out_folder = os.path.join(work, "out")
        os.makedirs(out_folder)
        outputs = {}
        for path in files:
            matched, failure = highlight(args.batch, path, args.contains, args.scope, out_folder)
            if failure is not None:
                failures.append(f"{os.path.basename(path)}: not highlighted: {failure}")
            else:
                outputs[path] = (os.path.join(out_folder, os.path.basename(path)), matched)
        before = convert(list(outputs), os.path.join(work, "before"))
        after = convert([output for output, _ in outputs.values()], os.path.join(work, "after"))
        for path, (output, matched) in outputs.items():
            name = os.path.basename(path)
            if path not in before:
                print(f"{name}: the original cannot be read back; skipped")
                continue
            if output not in after:
                failures.append(f"{name}: LibreOffice does not open the output")
                continue
            problems = compare(before[path], after[output], matched, args.scope, args.window)
            failures += [f"{name}: {problem}" for problem in problems[:10]]
            print(f"{name}: {len(matched)} matched cells, {len(problems)} problems")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
