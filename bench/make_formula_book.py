#!/usr/bin/python3
"""Writes the formula benchmark's workbook as openpyxl writes reports: 20,000
rows of an item, a quantity and a price, and five formulas per row that store
no result (arithmetic, text, a condition, a lookup, a date).

    make_formula_book.py PATH
"""
import sys

import openpyxl

ROWS = 20000


def main():
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet('Orders')
    sheet.append(['Item', 'Qty', 'Price', 'Total', 'Code', 'Status', 'Rate', 'Due'])
    for r in range(2, ROWS + 2):
        sheet.append(['Item %d' % (r % 97), r % 13, (r % 50) / 4, '=B%d*C%d' % (r, r),
                      '=A%d&"-"&B%d' % (r, r), '=IF(D%d>20,"CHASE","OK")' % r,
                      '=VLOOKUP(B%d,$B$2:$C$200,2,FALSE)' % r, '=DATE(2024,1,1)+MOD(%d,365)' % r])
    book.save(sys.argv[1])


if __name__ == '__main__':
    main()
