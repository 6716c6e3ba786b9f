"""Small workbooks written by other programs (Debian's xlwt and python3-odf), each
holding what a highlight must get right in its format."""
import os


def make_xls_fixture(folder):
    import xlwt
    book = xlwt.Workbook()
    data = book.add_sheet("Data")
    bold = xlwt.easyxf("font: bold on")
    money = xlwt.easyxf(num_format_str="#,##0.00")
    data.write(0, 0, "name")
    data.write(0, 1, "apple", bold)
    data.write(1, 0, 1234.5, money)
    data.write(1, 1, "pear")
    data.write(2, 2, True)
    data.write(3, 0, xlwt.Formula('"app"&"le"'))
    for row in range(4, 2004):  # enough strings for the SST to need Continue records
        data.write(row, 0, "text %d with padding to grow the shared strings" % row)
        data.write(row, 1, "apple pie %d" % row if row % 97 == 0 else row)
    # A bordered column and a formatted row, which a filled row must keep.
    data.col(4).set_style(xlwt.easyxf("borders: left thick, right thick"))
    data.row(5).set_style(xlwt.easyxf("font: italic on"))
    data.write(5, 3, "apple in a formatted row")
    data.write(6, 6, "beyond the bordered column")
    hidden = book.add_sheet("Hidden")
    hidden.write(0, 0, "banana")
    hidden.visibility = 1
    other = book.add_sheet("Other")
    other.write(5, 3, "Apple", xlwt.easyxf("pattern: pattern solid, fore_colour red"))
    path = os.path.join(folder, "fixture.xls")
    book.save(path)
    return path


def make_ods_fixture(folder):
    from odf.number import Number, NumberStyle
    from odf.opendocument import OpenDocumentSpreadsheet
    from odf.style import Style, TableCellProperties, TableProperties, TextProperties
    from odf.table import CoveredTableCell, Table, TableCell, TableColumn, TableRow
    from odf.text import P, S, Span

    doc = OpenDocumentSpreadsheet()
    bold = Style(name="bold", family="table-cell")
    bold.addElement(TextProperties(fontweight="bold"))
    bordered = Style(name="bordered", family="table-cell")
    bordered.addElement(TableCellProperties(border="0.06pt solid #000000"))
    hidden_table = Style(name="hiddenTable", family="table")
    hidden_table.addElement(TableProperties(display="false"))
    two_decimals = NumberStyle(name="N2")
    two_decimals.addElement(Number(decimalplaces="2", minintegerdigits="1"))
    money = Style(name="money", family="table-cell", datastylename="N2")
    for style in (bold, bordered, hidden_table, two_decimals, money):
        doc.automaticstyles.addElement(style)

    def text_cell(text, **attributes):
        cell = TableCell(valuetype="string", **attributes)
        cell.addElement(P(text=text))
        return cell

    data = Table(name="Data")
    data.addElement(TableColumn(numbercolumnsrepeated=2))
    data.addElement(TableColumn(defaultcellstylename="bordered"))
    data.addElement(TableColumn(numbercolumnsrepeated=3))
    row = TableRow()
    row.addElement(text_cell("name"))
    row.addElement(text_cell("apple", stylename="bold"))
    data.addElement(row)
    row = TableRow(numberrowsrepeated=3)
    row.addElement(text_cell("pear", numbercolumnsrepeated=2))
    row.addElement(text_cell("apple twice", numbercolumnsrepeated=2))
    data.addElement(row)
    row = TableRow()
    merged = TableCell(valuetype="string", numbercolumnsspanned=2)
    paragraph = P(text="an")
    paragraph.addElement(S(c=2))
    paragraph.addElement(Span(text="apple"))
    merged.addElement(paragraph)
    row.addElement(merged)
    row.addElement(CoveredTableCell())
    number = TableCell(valuetype="float", value="12.5", stylename="money")
    number.addElement(P(text="12.50"))
    row.addElement(number)
    data.addElement(row)
    row = TableRow(numberrowsrepeated=4)
    row.addElement(TableCell(numbercolumnsrepeated=6))
    data.addElement(row)
    row = TableRow()
    row.addElement(TableCell(numbercolumnsrepeated=4))
    row.addElement(text_cell("last apple"))
    data.addElement(row)
    doc.spreadsheet.addElement(data)

    hidden = Table(name="Hidden", stylename="hiddenTable")
    row = TableRow()
    row.addElement(text_cell("banana"))
    hidden.addElement(row)
    doc.spreadsheet.addElement(hidden)
    path = os.path.join(folder, "fixture.ods")
    doc.save(path)
    return path


# --dump-text's lines of the .ods fixture, without the file name.
ODS_FIXTURE_TEXT = ["1\tData\t1\t1\tname", "1\tData\t1\t2\tapple"] + \
    [f"1\tData\t{r}\t{c}\t{t}" for r in (2, 3, 4) for c, t in ((1, "pear"), (2, "pear"), (3, "apple twice"), (4, "apple twice"))] + \
    ["1\tData\t5\t1\tan  apple", "1\tData\t5\t3\t12.50", "1\tData\t10\t5\tlast apple", "2\tHidden\t1\t1\tbanana"]
