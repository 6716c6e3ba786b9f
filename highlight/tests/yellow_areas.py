#!/usr/bin/python3
"""Prints where a workbook shows the highlight's yellow, as openpyxl reads it:
one line per yellow thing, "Sheet!5:5" for a row format, "Sheet!B:B" for a
column format and "Sheet!B5" for a cell, sorted.

As a module it also reads workbooks of other formats through LibreOffice's
conversion to .xlsx (libreoffice_yellow_areas)."""
import os
import subprocess
import sys
import tempfile

import openpyxl

YELLOW = 'FFFFFF00'


def yellow(styled):
    return styled.fill is not None and styled.fill.fill_type == 'solid' and styled.fill.fgColor.rgb == YELLOW


def areas_of(path):
    """The sorted yellow areas of an .xlsx file."""
    book = openpyxl.load_workbook(path)
    areas = []
    for sheet in book.worksheets:
        for number, row in sheet.row_dimensions.items():
            if row.customFormat and yellow(row):
                areas.append(f'{sheet.title}!{number}:{number}')
        for letters, column in sheet.column_dimensions.items():
            if yellow(column):
                areas.append(f'{sheet.title}!{letters}:{letters}')
        for row in sheet.iter_rows():
            for cell in row:
                if yellow(cell):
                    areas.append(f'{sheet.title}!{cell.coordinate}')
    return sorted(areas)


def libreoffice_yellow_areas(books):
    """Converts the workbooks to .xlsx with LibreOffice in one call and gives
    each book's yellow areas, or None for a book LibreOffice did not open,
    with what LibreOffice printed on its error stream."""
    with tempfile.TemporaryDirectory() as converted:
        profile = 'file://' + os.path.join(converted, 'profile')
        run = subprocess.run(['libreoffice', '-env:UserInstallation=' + profile, '--headless', '--convert-to', 'xlsx',
                              '--outdir', converted] + books, capture_output=True, timeout=240)
        shown = {}
        for book in books:
            xlsx = os.path.join(converted, os.path.splitext(os.path.basename(book))[0] + '.xlsx')
            shown[book] = areas_of(xlsx) if os.path.exists(xlsx) else None
    return shown, run.stderr.decode(errors='replace')


def main(path):
    print('\n'.join(areas_of(path)))


if __name__ == '__main__':
    main(sys.argv[1])
