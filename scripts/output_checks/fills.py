"""The highlight's yellow, and where a workbook shows it: one area per yellow
thing, "Sheet!5:5" for a row format, "Sheet!B:B" for a column format and
"Sheet!B5" for a cell."""
import openpyxl
import xlrd
from xlrd.formula import colname

YELLOW_RGB = (255, 255, 0)
YELLOW_ARGB = "FF%02X%02X%02X" % YELLOW_RGB  # as openpyxl spells colours


def yellow(styled):
    """Whether an openpyxl cell, row or column has the solid yellow fill."""
    fill = styled.fill
    return fill is not None and fill.fill_type == "solid" and fill.fgColor.rgb == YELLOW_ARGB


def xls_yellow(book, xf_index):
    """Whether an XF of an xlrd workbook (read with formatting_info) fills solid yellow."""
    background = book.xf_list[xf_index].background
    return background.fill_pattern == 1 and book.colour_map.get(background.pattern_colour_index) == YELLOW_RGB


def xlsx_yellow_areas(path):
    """The sorted yellow areas of an .xlsx file, as openpyxl reads it."""
    book = openpyxl.load_workbook(path)
    areas = []
    for sheet in book.worksheets:
        for number, row in sheet.row_dimensions.items():
            if row.customFormat and yellow(row):
                areas.append(f"{sheet.title}!{number}:{number}")
        for letters, column in sheet.column_dimensions.items():
            if yellow(column):
                areas.append(f"{sheet.title}!{letters}:{letters}")
        for row in sheet.iter_rows():
            for cell in row:
                if yellow(cell):
                    areas.append(f"{sheet.title}!{cell.coordinate}")
    return sorted(areas)


def xls_yellow_areas(path):
    """The sorted yellow rows, columns and stored cells of an .xls file, as xlrd reads it."""
    book = xlrd.open_workbook(path, formatting_info=True)
    areas = []
    for sheet in book.sheets():
        for row, info in sheet.rowinfo_map.items():
            if info.has_default_xf_index and xls_yellow(book, info.xf_index):
                areas.append(f"{sheet.name}!{row + 1}:{row + 1}")
        for column, info in sheet.colinfo_map.items():
            if xls_yellow(book, info.xf_index):
                areas.append(f"{sheet.name}!{colname(column)}:{colname(column)}")
        for row in range(sheet.nrows):
            for column in range(sheet.ncols):
                if sheet.cell_type(row, column) != xlrd.XL_CELL_EMPTY and xls_yellow(book, sheet.cell_xf_index(row, column)):
                    areas.append(f"{sheet.name}!{colname(column)}{row + 1}")
    return sorted(areas)
