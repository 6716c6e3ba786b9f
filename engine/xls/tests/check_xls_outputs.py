#!/usr/bin/python3
"""Reads the .xls workbooks xls_write_test kept with two independent readers:
Debian's xlrd (formatting_info=True) and LibreOffice, which converts them all
to .xlsx in one call for openpyxl. Each must show yellow exactly where
NAME.expected lists it, in yellow_areas.py's notation.

usage: check_xls_outputs.py OUTPUT_FOLDER YELLOW_AREAS_SCRIPT"""
import os
import sys

import xlrd
from xlrd.formula import colname

YELLOW = (255, 255, 0)


def xlrd_yellow(path):
    """Yellow rows, columns and stored cells as xlrd reads them."""
    book = xlrd.open_workbook(path, formatting_info=True)

    def yellow(xf_index):
        background = book.xf_list[xf_index].background
        return background.fill_pattern == 1 and book.colour_map.get(background.pattern_colour_index) == YELLOW

    areas = []
    for sheet in book.sheets():
        for row, info in sheet.rowinfo_map.items():
            if info.has_default_xf_index and yellow(info.xf_index):
                areas.append(f"{sheet.name}!{row + 1}:{row + 1}")
        for column, info in sheet.colinfo_map.items():
            if yellow(info.xf_index):
                areas.append(f"{sheet.name}!{colname(column)}:{colname(column)}")
        for row in range(sheet.nrows):
            for column in range(sheet.ncols):
                if sheet.cell_type(row, column) != xlrd.XL_CELL_EMPTY and yellow(sheet.cell_xf_index(row, column)):
                    areas.append(f"{sheet.name}!{colname(column)}{row + 1}")
    return sorted(areas)


def main(folder, script):
    sys.path.insert(0, os.path.dirname(os.path.abspath(script)))
    import yellow_areas
    return yellow_areas.check_outputs(folder, "xls", {"xlrd": xlrd_yellow})


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
