#!/usr/bin/python3
"""Writes workbooks whose formulas store no result a spreadsheet application
would show, as report-writing libraries make them, and prints the text each
formula cell shows once recalculated: one TSV line per cell (file, sheet, row,
column, text; TODAY() as the date of the day).

    make_formula_books.py FOLDER

openpyxl.xlsx stores no results; xlsxwriter.xlsx stores 0 and asks for a full
recalculation on loading; xlwt.xls leaves its Uncalced record; odfpy.ods comes
from a producer whose results LibreOffice recalculates on loading.
"""
import datetime
import os
import sys

import openpyxl
import xlsxwriter
import xlwt
from odf.opendocument import OpenDocumentSpreadsheet
from odf.table import Table, TableRow, TableCell
from odf.text import P

ROWS = [('Item', 'Qty', 'Price', 'Status'), ('Bolt', 3, 2.5, 'OK'), ('Nut', 4, 1.25, 'OVERDUE'),
        ('Washer', 10, 0.1, 'OK')]
TODAY = datetime.date.today().isoformat()
# (cell, formula, number format or None, shown text)
FORMULAS = [
    ('F2', 'B2*C2', None, '7.5'),
    ('F3', 'A2&"-"&B2', None, 'Bolt-3'),
    ('F4', 'IF(D3="OVERDUE","CHASE "&A3,"")', None, 'CHASE Nut'),
    ('F5', 'VLOOKUP("Nut",A2:C4,3,FALSE)', None, '1.25'),
    ('F6', 'DATE(2024,3,15)', 'yyyy-mm-dd', '2024-03-15'),
    ('F7', 'TODAY()', 'yyyy-mm-dd', TODAY),
    ('F8', '1/0', None, '#DIV/0!'),
    ('F9', 'Other!A1*2', None, '84'),
    ('F10', 'B4>5', None, 'TRUE'),
    ('F11', 'UPPER(A4)&LEN(A4)', None, 'WASHER6'),
    ('F12', 'SUM(C2:C4)', '0.00', '3.85'),
    ('F13', 'ROUND(C3*B3/3,1)', None, '1.7'),
]
NAMED = ('F14', 'Rate*B2', None, '1.5')   # Rate = Data!$G$1 = 0.5


def cells():
    for r, row in enumerate(ROWS, start=1):
        for c, value in enumerate(row):
            yield r, c, value


def write_openpyxl(path):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = 'Data'
    for r, c, value in cells():
        sheet.cell(row=r, column=c + 1, value=value)
    sheet['G1'] = 0.5
    for cell, formula, number_format, _ in FORMULAS + [NAMED]:
        sheet[cell] = '=' + formula
        if number_format:
            sheet[cell].number_format = number_format
    book.create_sheet('Other')['A1'] = 42
    book.defined_names.append(openpyxl.workbook.defined_name.DefinedName('Rate', attr_text='Data!$G$1'))
    book.save(path)


def write_xlsxwriter(path):
    book = xlsxwriter.Workbook(path)
    sheet = book.add_worksheet('Data')
    for r, c, value in cells():
        sheet.write(r - 1, c, value)
    sheet.write('G1', 0.5)
    for cell, formula, number_format, _ in FORMULAS + [NAMED]:
        sheet.write_formula(cell, '=' + formula, book.add_format({'num_format': number_format})
                            if number_format else None)
    book.add_worksheet('Other').write('A1', 42)
    book.define_name('Rate', '=Data!$G$1')
    book.close()


def write_xlwt(path):
    book = xlwt.Workbook()
    sheet = book.add_sheet('Data')
    other = book.add_sheet('Other')
    for r, c, value in cells():
        sheet.write(r - 1, c, value)
    sheet.write(0, 6, 0.5)
    for cell, formula, number_format, _ in FORMULAS:
        r = int(cell[1:]) - 1
        style = xlwt.easyxf(num_format_str=number_format) if number_format else xlwt.Style.default_style
        sheet.write(r, 5, xlwt.Formula(formula), style)
    other.write(0, 0, 42)
    book.save(path)


# The OpenDocument spelling of some of the formulas above.
ODS_FORMULAS = [('F2', '[.B2]*[.C2]', '7.5'), ('F3', '[.A2]&"-"&[.B2]', 'Bolt-3'),
                ('F4', 'IF([.D3]="OVERDUE";"CHASE "&[.A3];"")', 'CHASE Nut'),
                ('F5', 'VLOOKUP("Nut";[.A2:.C4];3;0)', '1.25'), ('F11', 'UPPER([.A4])&LEN([.A4])', 'WASHER6')]


def write_odfpy(path):
    document = OpenDocumentSpreadsheet()
    data = Table(name='Data')
    grid = {(r, c): value for r, c, value in cells()}
    for cell, formula, _ in ODS_FORMULAS:
        grid[(int(cell[1:]), 5)] = ('formula', formula)
    for r in range(1, max(k[0] for k in grid) + 1):
        row = TableRow()
        for c in range(0, 6):
            value = grid.get((r, c))
            if value is None:
                row.addElement(TableCell())
            elif isinstance(value, tuple):
                row.addElement(TableCell(formula='of:=' + value[1], valuetype='float', value='0'))
            elif isinstance(value, str):
                cell = TableCell(valuetype='string')
                cell.addElement(P(text=value))
                row.addElement(cell)
            else:
                cell = TableCell(valuetype='float', value=str(value))
                cell.addElement(P(text=str(value)))
                row.addElement(cell)
        data.addElement(row)
    document.spreadsheet.addElement(data)
    document.save(path)


def main():
    folder = sys.argv[1]
    books = {'openpyxl.xlsx': (write_openpyxl, FORMULAS + [NAMED]),
             'xlsxwriter.xlsx': (write_xlsxwriter, FORMULAS + [NAMED]),
             'xlwt.xls': (write_xlwt, FORMULAS),
             'odfpy.ods': (write_odfpy, [(cell, None, None, shown) for cell, _, shown in ODS_FORMULAS])}
    for name, (write, formulas) in books.items():
        path = os.path.join(folder, name)
        write(path)
        for cell, _, _, shown in formulas:
            column = ord(cell[0]) - ord('A') + 1
            print('%s\tData\t%s\t%d\t%s' % (path, cell[1:], column, shown))


if __name__ == '__main__':
    main()
