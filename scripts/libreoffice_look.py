"""What LibreOffice shows of spreadsheet cells: files converted to .xlsx by
soffice headless (a private profile in a temporary folder) and read with
Debian's openpyxl. Shared by the .ods highlight checks."""
import os
import subprocess
import tempfile

import openpyxl

YELLOW = 'FFFFFF00'


def convert(paths, out_folder):
    """{path: openpyxl workbook} of LibreOffice's .xlsx export of each file; a file it
    cannot open is left out."""
    if not paths:
        return {}  # soffice given no file would wait for one
    os.makedirs(out_folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as profile:
        subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + profile,
                        '--convert-to', 'xlsx', '--outdir', out_folder] + list(paths),
                       capture_output=True, timeout=1800)
    books = {}
    for path in paths:
        converted = os.path.join(out_folder, os.path.splitext(os.path.basename(path))[0] + '.xlsx')
        if os.path.exists(converted):
            try:
                books[path] = openpyxl.load_workbook(converted)
            except Exception as error:  # openpyxl fails on some charts LibreOffice writes
                print(f"{os.path.basename(path)}: openpyxl cannot read LibreOffice's export: {error!r}")
    return books


def styled(sheet, row, column):
    """What a cell shows: its own format, else its row's, else its column's."""
    if (row, column) in sheet._cells:
        return sheet.cell(row, column)
    if sheet.row_dimensions[row].customFormat:
        return sheet.row_dimensions[row]
    for dimension in sheet.column_dimensions.values():
        if dimension.min and dimension.min <= column <= dimension.max:
            return dimension
    return sheet.cell(row, column)


def look(sheet, row, column):
    """(bold, italic, left border, number format, solid fill colour or None) of a cell."""
    target = styled(sheet, row, column)
    font, border = target.font, target.border
    return (bool(font.b), bool(font.i), border.left.style, target.number_format,
            None if target.fill.fill_type != 'solid' else target.fill.fgColor.rgb)


def look_problems(before, after, row, column, filled, where):
    """What is wrong with one cell of `after`, the output of `before`: a filled cell must be solid
    yellow and keep the rest of its look, any other cell all of it; every value stays."""
    was, now = look(before, row, column), look(after, row, column)
    problems = []
    if filled:
        if now[4] != YELLOW:
            problems.append(f"{where} matched but not yellow ({now[4]})")
        if now[:4] != was[:4]:
            problems.append(f"{where} lost its look: {was[:4]} -> {now[:4]}")
    elif now != was:
        problems.append(f"{where} changed but did not match: {was} -> {now}")
    if after.cell(row, column).value != before.cell(row, column).value:
        problems.append(f"{where} changed its value")
    return problems
