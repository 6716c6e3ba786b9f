#!/usr/bin/python3
"""Has LibreOffice open the .ods files ods_fill_output_test wrote (converting
them to .xlsx, read with openpyxl) and checks that yellow shows exactly on the
expected cells, that every other look and value stayed, that the active sheet
moved, and that every zip entry other than content.xml and settings.xml kept
its stored bytes."""
import os
import pathlib
import sys
import tempfile
import zipfile

from openpyxl.utils.cell import range_boundaries

# The output checks live in the repository's scripts/, wherever this folder sits.
root = next(p for p in pathlib.Path(__file__).resolve().parents if (p / "scripts" / "output_checks").is_dir())
sys.path.insert(0, str(root / "scripts"))
from output_checks.looks import open_books, rectangle, sheet_problems  # noqa: E402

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
    paths = {name: os.path.join(folder, name + '.ods') for name in ['source'] + [name for name, _ in cases]}
    with tempfile.TemporaryDirectory() as work:
        books = open_books('ods', list(paths.values()), work)
    source = books[paths['source']].sheets['Main']
    original = raw_entries(paths['source'])
    failures = []
    for name, addresses in cases:
        book = books[paths[name]]
        yellow = cells_of(addresses)
        failures += sheet_problems(source, book.sheets['Main'], lambda row, column: (row, column) in yellow,
                                   rectangle(ROWS, COLUMNS), name=name)
        if book.active != 'Other':
            failures.append(f'{name}: the active sheet is {book.active}')
        written = raw_entries(paths[name])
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
