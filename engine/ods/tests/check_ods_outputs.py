#!/usr/bin/python3
"""Has LibreOffice open the .ods files ods_fill_output_test wrote (converting
them to .xlsx, read with openpyxl) and checks that yellow shows exactly on the
expected cells, that every other look and value stayed, that the active sheet
moved, and that every zip entry other than content.xml and settings.xml kept
its stored bytes."""
import os
import sys
import zipfile

from openpyxl.utils.cell import get_column_letter, range_boundaries

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', '..', '..', 'scripts'))
from libreoffice_look import convert, look_problems  # noqa: E402

ROWS, COLUMNS = 12, 7


def cells_of(addresses):
    cells = set()
    for area in addresses.split(','):
        first_column, first_row, last_column, last_row = range_boundaries(area)
        cells |= {(r, c) for r in range(first_row, last_row + 1) for c in range(first_column, last_column + 1)}
    return cells


def raw_entries(path):
    with zipfile.ZipFile(path) as z:
        return [(i.filename, i.compress_type, i.CRC, i.compress_size) for i in z.infolist()]


def main(folder):
    cases = [line.rstrip('\n').split('\t') for line in open(os.path.join(folder, 'expected.tsv'))]
    names = ['source'] + [name for name, _ in cases]
    converted = convert([os.path.join(folder, n + '.ods') for n in names], os.path.join(folder, 'xlsx'))
    books = {os.path.splitext(os.path.basename(path))[0]: book for path, book in converted.items()}
    source = books['source']['Main']
    failures = []
    for name, addresses in cases:
        book = books[name]
        sheet = book['Main']
        yellow = cells_of(addresses)
        for row in range(1, ROWS + 1):
            for column in range(1, COLUMNS + 1):
                failures += look_problems(source, sheet, row, column, (row, column) in yellow,
                                          f'{name}: {get_column_letter(column)}{row}')
        if book.active.title != 'Other':
            failures.append(f'{name}: the active sheet is {book.active.title}')
        original = raw_entries(os.path.join(folder, 'source.ods'))
        written = raw_entries(os.path.join(folder, name + '.ods'))
        if [e[0] for e in original] != [e[0] for e in written]:
            failures.append(f'{name}: the entries changed: {[e[0] for e in written]}')
        for before, after in zip(original, written):
            if before[0] not in ('content.xml', 'settings.xml') and before != after:
                failures.append(f'{name}: {before[0]} was rewritten')
    for failure in failures:
        print(failure)
    print(f'{len(cases)} outputs checked, {len(failures)} failures')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
