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


def check_outputs(folder, extension, other_readers=None):
    """Checks every FOLDER/NAME.EXTENSION a write test kept: LibreOffice's
    conversion, and each of `other_readers` (name -> function of a path giving
    its yellow areas), must show yellow exactly where NAME.expected lists it.
    Prints a line per book and reader; returns the exit status."""
    import glob
    books = sorted(glob.glob(os.path.join(folder, '*.' + extension)))
    if not books:
        print('no outputs in', folder)
        return 1
    converted, errors = libreoffice_yellow_areas(books)
    failures = 0
    for book in books:
        name = os.path.splitext(os.path.basename(book))[0]
        with open(os.path.join(folder, name + '.expected'), encoding='utf-8') as f:
            expected = sorted(line.strip() for line in f if line.strip())
        shown = {reader_name: reader(book) for reader_name, reader in (other_readers or {}).items()}
        if converted[book] is not None:
            shown['LibreOffice'] = converted[book]
        else:
            print(f'FAILED: LibreOffice did not open {name}.{extension}: {errors}')
            failures += 1
        for reader_name, areas in shown.items():
            if areas != expected:
                print(f'FAILED: {name}: {reader_name} shows yellow on {areas}, expected on {expected}')
                failures += 1
            else:
                print(f'{name}: {reader_name} shows yellow exactly on {", ".join(areas)}')
    return 1 if failures else 0


def main(path):
    print('\n'.join(areas_of(path)))


if __name__ == '__main__':
    main(sys.argv[1])
