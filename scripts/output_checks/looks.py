"""What each cell of a worksheet shows, as an independent reader sees it, and the
comparison of an output with its original: a filled cell must show the solid
yellow and keep the rest of its look, every other cell all of its look, and
every value stays. Rows and columns count from 1."""
from collections import namedtuple

import openpyxl
import xlrd
from openpyxl.cell.cell import Cell, MergedCell

from .fills import YELLOW_ARGB, xls_yellow
from .libreoffice import convert_to_xlsx

# yellow: the fill is the highlight's; kept: what a fill must leave as it was;
# whole: everything the cell shows, which an unmatched cell keeps.
Look = namedtuple("Look", "yellow kept whole")


class OpenpyxlSheet:
    """A worksheet as openpyxl reads it (an .xlsx file or LibreOffice's export)."""

    def __init__(self, sheet):
        self.sheet = sheet
        self.name = sheet.title
        self.rows, self.columns = sheet.max_row, sheet.max_column
        self.column_formats = {}
        for dimension in sheet.column_dimensions.values():
            for column in range(dimension.min or 1, (dimension.max or 0) + 1):
                self.column_formats.setdefault(column, dimension)
        self.unformatted = Cell(sheet)  # a cell of no format of its own, never added to the sheet

    def _styled(self, row, column):
        """What gives a cell its format: the cell, else its row, else its column."""
        cell = self.sheet._cells.get((row, column))
        if cell is not None:
            return cell
        if row in self.sheet.row_dimensions and self.sheet.row_dimensions[row].customFormat:
            return self.sheet.row_dimensions[row]
        return self.column_formats.get(column, self.unformatted)

    def look(self, row, column):
        styled = self._styled(row, column)
        left = styled.border.left  # None where a file writes an empty <left/>
        border = (left and left.style,)
        text = (bool(styled.font.b), bool(styled.font.i), styled.number_format)
        fill = styled.fill.fgColor.rgb if styled.fill is not None and styled.fill.fill_type == "solid" else None
        # Of a cell without a value only the border shows (a filled row's format
        # covers its column's); one with a value keeps its font and number format too.
        kept = border + text if self.value(row, column) is not None else border
        return Look(fill == YELLOW_ARGB, kept, border + text + (fill,))

    def value(self, row, column):
        cell = self.sheet._cells.get((row, column))
        return None if cell is None else cell.value

    def stored(self):
        return self.sheet._cells.keys()

    def covered(self, row, column):
        """Hidden under a merged cell, which shows the first cell's format."""
        return isinstance(self.sheet._cells.get((row, column)), MergedCell)


class XlrdSheet:
    """A worksheet as xlrd reads it (formatting_info=True); rows and columns
    without a cell show their row's or column's format, as xlrd resolves it."""

    def __init__(self, book, sheet):
        self.book, self.sheet = book, sheet
        self.name = sheet.name
        self.rows, self.columns = sheet.nrows, sheet.ncols

    def _holds_value(self, row, column):
        return row <= self.rows and column <= self.columns and \
            self.sheet.cell_type(row - 1, column - 1) not in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK)

    def look(self, row, column):
        xf_index = self.sheet.cell_xf_index(row - 1, column - 1)
        xf = self.book.xf_list[xf_index]
        b = xf.border
        kept = (b.left_line_style, b.right_line_style, b.top_line_style, b.bottom_line_style,
                b.left_colour_index, b.right_colour_index, b.top_colour_index, b.bottom_colour_index)
        # Of a cell without a value only the border shows (a filled row may store it
        # as a blank cell); one with a value keeps its font and number format too.
        if self._holds_value(row, column):
            kept += (xf.font_index, xf.format_key)
        return Look(xls_yellow(self.book, xf_index), kept, xf_index)

    def value(self, row, column):
        return self.sheet.cell_value(row - 1, column - 1) if row <= self.rows and column <= self.columns else ""

    def stored(self):
        return [(row + 1, column + 1) for row in range(self.rows) for column in range(self.columns)
                if self.sheet.cell_type(row, column) != xlrd.XL_CELL_EMPTY]

    def covered(self, row, column):
        return False


def rectangle(rows, columns):
    return [(row, column) for row in range(1, rows + 1) for column in range(1, columns + 1)]


def compared_cells(before, after, window):
    """Every cell either sheet stores, and the cells without one (which show
    their row's or column's format) of the used area's first `window` rows and
    columns: a used area may span the whole sheet."""
    rows, columns = min(max(before.rows, after.rows), window), min(max(before.columns, after.columns), window)
    return sorted(set(before.stored()) | set(after.stored()) | set(rectangle(rows, columns)))


def sheet_problems(before, after, filled, cells, name=None):
    """What is wrong with `cells` of `after`, the output of `before`;
    filled(row, column) says which cells the highlight fills."""
    name = before.name if name is None else name
    problems = []
    for row, column in cells:
        if after.covered(row, column):
            continue
        where = f"{name}!R{row}C{column}"
        was, now = before.look(row, column), after.look(row, column)
        if filled(row, column):
            if not now.yellow:
                problems.append(f"{where} matched but not yellow ({now.whole})")
            if now.kept != was.kept:
                problems.append(f"{where} lost its look: {was.kept} -> {now.kept}")
        elif now.whole != was.whole:
            problems.append(f"{where} changed but did not match: {was.whole} -> {now.whole}")
        if after.value(row, column) != before.value(row, column):
            problems.append(f"{where} changed its value")
    return problems


# A workbook opened by an independent reader: its sheets by name, the active
# sheet's name, and for .xls the BIFF version xlrd reads (50 for Excel 5.0/95,
# 80 for 97-2003; None for the other formats).
Book = namedtuple("Book", "sheets active version")


def open_books(form, paths, work):
    """{path: Book} of the files the format's reader opens; a file it cannot open
    is left out. .xlsx is read by openpyxl, .xls by xlrd, .xlsb and .ods through
    LibreOffice's conversion (work files in `work`)."""
    books = {}
    if form == "xls":
        for path in paths:
            try:
                book = xlrd.open_workbook(path, formatting_info=True)
            except Exception:
                continue
            sheets = book.sheets()
            active = next((sheet.name for sheet in sheets if sheet.sheet_visible), None)
            books[path] = Book({sheet.name: XlrdSheet(book, sheet) for sheet in sheets}, active, book.biff_version)
        return books
    exports = {path: path for path in paths} if form == "xlsx" else convert_to_xlsx(paths, work)[0]
    for path, export in exports.items():
        try:
            book = openpyxl.load_workbook(export)
        except Exception as error:  # openpyxl fails on some charts LibreOffice writes
            print(f"{path}: openpyxl cannot read it{'' if form == 'xlsx' else ' as LibreOffice exports it'}: {error!r}")
            continue
        books[path] = Book({sheet.title: OpenpyxlSheet(sheet) for sheet in book.worksheets}, book.active.title if book.active else None, None)
    return books
