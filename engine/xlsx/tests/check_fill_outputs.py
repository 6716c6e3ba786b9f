#!/usr/bin/python3
"""Reads the workbooks fill_output_test wrote with openpyxl and checks that the
yellow shows where it was asked for and that every other format stayed."""
import os
import pathlib
import sys

import openpyxl

# The output checks live in the repository's scripts/, wherever this folder sits.
root = next(p for p in pathlib.Path(__file__).resolve().parents if (p / "scripts" / "output_checks").is_dir())
sys.path.insert(0, str(root / "scripts"))
from output_checks.fills import yellow  # noqa: E402


def stored(sheet, ref):
    row, column = openpyxl.utils.cell.coordinate_to_tuple(ref)
    return (row, column) in sheet._cells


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
    # A row's format shows in its cells that are not stored, over their
    # columns' formats; column D's number format shows nothing in an empty cell.
    check('D5, under the formatted column D, is left to row 5\'s yellow', not stored(report, 'D5'))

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

    check_rich(os.path.join(folder, 'rich-highlighted.xlsm'), check)
    check_unstyled(os.path.join(folder, 'unstyled-highlighted.xlsx'), check)
    check_whole_sheet(os.path.join(folder, 'whole-sheet-highlighted.xlsx'), check)

    for failure in failures:
        print('FAILED:', failure)
    print('%d checks failed' % len(failures))
    return 1 if failures else 0


def check_rich(path, check):
    book = openpyxl.load_workbook(path, keep_vba=True)
    data = book['Data']
    b3 = data['B3']
    check('rich: B3 is yellow', yellow(b3))
    check('rich: B3 keeps format, font and border', b3.number_format == '#,##0.00' and b3.font.b
          and b3.border.left.style == 'thin' and b3.value == 200)
    check('rich: C3 keeps its own format', not yellow(data['C3']) and data['C3'].number_format == '0.0%')
    check('rich: row 12 is yellow and keeps its red font', yellow(data.row_dimensions[12])
          and data.row_dimensions[12].font.color.rgb == 'FFFF0000')
    check('rich: A12 is yellow', yellow(data['A12']))
    check('rich: column G is yellow', yellow(data.column_dimensions['G']))
    check('rich: column D keeps its italic font', data.column_dimensions['D'].font.i
          and not yellow(data.column_dimensions['D']))
    check('rich: column E keeps its width and fill', data.column_dimensions['E'].width == 20
          and data.column_dimensions['E'].fill.fgColor.rgb == 'FFC0C0C0')
    check('rich: D12 and E12 are left to the row\'s own format', not stored(data, 'D12')
          and not stored(data, 'E12'))
    check('rich: the comment is kept', data['A2'].comment is not None and data['A2'].comment.text == 'first item')
    check('rich: the link is kept', data['A11'].hyperlink is not None
          and data['A11'].hyperlink.target == 'https://example.com/')
    check('rich: the validation is kept', len(data.data_validations.dataValidation) == 1)
    check('rich: the conditional format is kept', len(data.conditional_formatting) == 1)
    check('rich: the table is kept', 'Items' in data.tables)
    check('rich: the defined name is kept', 'Total' in book.defined_names)
    check('rich: the chart is kept', len(book['Charts']._charts) == 1)
    check('rich: the macros are kept', book.vba_archive is not None
          and 'xl/vbaProject.bin' in book.vba_archive.namelist())
    check('rich: Notes is the active sheet', book.active.title == 'Notes')


def check_unstyled(path, check):
    notes = openpyxl.load_workbook(path)['Notes']
    check('unstyled: A1 and C3 are yellow', yellow(notes['A1']) and yellow(notes['C3']))
    check('unstyled: A1 keeps its value and the General format',
          notes['A1'].value == 1 and notes['A1'].number_format == 'General')
    check('unstyled: B1 is not yellow', not yellow(notes['B1']))


def check_whole_sheet(path, check):
    rows = openpyxl.load_workbook(path)['Report']
    row5 = rows.row_dimensions[5]
    check('whole sheet: row 5 is yellow', yellow(row5) and row5.customFormat)
    check('whole sheet: row 5 keeps the sheet\'s font, border and number format',
          row5.font.b and row5.border.left.style == 'thin' and row5.number_format == '0.00')
    a5 = rows['A5']
    check('whole sheet: A5 is yellow and keeps its value and font', yellow(a5) and a5.value == 5 and a5.font.b)
    check('whole sheet: no cell is added beside column A', rows.max_column == 1)
    check('whole sheet: A1001, whose format index lies beyond the list, is not yellow',
          not yellow(rows['A1001']) and rows['A1001'].value == 1001)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
