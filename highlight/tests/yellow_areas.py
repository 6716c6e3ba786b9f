#!/usr/bin/python3
"""Prints where a workbook shows the highlight's yellow, as openpyxl reads it:
one line per yellow thing, "Sheet!5:5" for a row format, "Sheet!B:B" for a
column format and "Sheet!B5" for a cell, sorted."""
import sys

import openpyxl

YELLOW = 'FFFFFF00'


def yellow(styled):
    return styled.fill is not None and styled.fill.fill_type == 'solid' and styled.fill.fgColor.rgb == YELLOW


def main(path):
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
    print('\n'.join(sorted(areas)))


if __name__ == '__main__':
    main(sys.argv[1])
