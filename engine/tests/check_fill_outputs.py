#!/usr/bin/python3
"""Reads the workbooks fill_output_test wrote with openpyxl and checks that the
yellow shows where it was asked for and that every other format stayed."""
import os
import sys

import openpyxl

YELLOW = 'FFFFFF00'


def yellow(styled):
    return styled.fill.fill_type == 'solid' and styled.fill.fgColor.rgb == YELLOW


def main(folder):
    book = openpyxl.load_workbook(os.path.join(folder, 'highlighted.xlsx'))
    report, notes = book['Report'], book['Notes']
    failures = []

    def check(what, ok):
        if not ok:
            failures.append(what)

    b2 = report['B2']
    check('B2 is yellow', yellow(b2))
    check('B2 keeps its number format', b2.number_format == '0.00%')
    check('B2 keeps its bold font', b2.font.b)
    check('B2 keeps its border', b2.border.left.style == 'thin')
    check('B2 keeps its value', b2.value == 0.25)
    check('A2 is not yellow', not yellow(report['A2']))

    check('row 5 has a yellow row format', yellow(report.row_dimensions[5]))
    check('row 5 is marked as formatted', report.row_dimensions[5].customFormat)
    d5 = report['D5']
    check('D5, under the formatted column D, is yellow', yellow(d5))
    check('D5 keeps the column\'s number format', d5.number_format == '0.00')

    check('column F has a yellow column format', yellow(report.column_dimensions['F']))
    check('column D keeps its format', report.column_dimensions['D'].number_format == '0.00'
          and not yellow(report.column_dimensions['D']))
    f7 = report['F7']
    check('F7, in the formatted row 7, is yellow', yellow(f7))
    check('F7 keeps the row\'s italic font', f7.font.i)
    check('A7 is not yellow', not yellow(report['A7']))

    check('C3 on Notes is yellow', yellow(notes['C3']))
    check('Notes is the active sheet', book.active.title == 'Notes')
    check('only Notes is selected', notes.sheet_view.tabSelected and not report.sheet_view.tabSelected)
    check('the defined name is kept', 'Total' in book.defined_names)

    for failure in failures:
        print('FAILED:', failure)
    print('%d checks failed' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
