#!/usr/bin/python3
"""Makes rich.xlsm, the fixture of the engine's save tests: a macro-enabled
workbook with a chart, an image, comments, data validation, conditional
formatting, a table, defined names, hyperlinks, row and column formats and a
VBA project part. openpyxl writes most of it; the image and the VBA project
are added to its output by hand, since they need libraries this project does
not use (the VBA project holds placeholder bytes, enough to check that the
part is carried over untouched).

    make_rich_workbook.py OUTPUT.xlsm
"""
import base64
import io
import sys
import zipfile

from openpyxl import Workbook
from openpyxl.chart import BarChart, Reference
from openpyxl.comments import Comment
from openpyxl.formatting.rule import CellIsRule
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.table import Table

PNG = base64.b64decode(
    'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==')
MAIN_XLSM = 'application/vnd.ms-excel.sheet.macroEnabled.main+xml'
MAIN_XLSX = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml'
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
DML = 'http://schemas.openxmlformats.org/drawingml/2006/main'


def build():
    book = Workbook()
    data = book.active
    data.title = 'Data'
    data.append(['Item', 'Amount', 'Share'])
    for i in range(1, 9):
        data.append(['item %d' % i, i * 100, i / 36])
    thin = Side(style='thin')
    for row in data.iter_rows(min_row=2, min_col=2, max_col=3):
        row[0].number_format = '#,##0.00'
        row[0].font = Font(bold=True)
        row[0].border = Border(left=thin, bottom=thin)
        row[1].number_format = '0.0%'
        row[1].alignment = Alignment(horizontal='center')
    data.column_dimensions['D'].number_format = '0.000'
    data.column_dimensions['D'].font = Font(italic=True)
    data.column_dimensions['E'].width = 20
    data.column_dimensions['E'].fill = PatternFill('solid', fgColor='FFC0C0C0')
    data.row_dimensions[12].font = Font(color='FFFF0000')
    data.row_dimensions[12].number_format = '0.0'
    data['A12'] = 'styled row'

    data['A2'].comment = Comment('first item', 'tester')
    data['A11'] = 'site'
    data['A11'].hyperlink = 'https://example.com/'
    validation = DataValidation(type='whole', operator='between', formula1='0', formula2='1000')
    validation.add('B2:B9')
    data.add_data_validation(validation)
    data.conditional_formatting.add('C2:C9', CellIsRule(operator='greaterThan', formula=['0.1'],
                                                         font=Font(color='FF008000')))
    data.add_table(Table(displayName='Items', ref='A1:C9'))
    book.defined_names.append(DefinedName('Total', attr_text='Data!$B$2:$B$9'))

    chart = BarChart()
    chart.add_data(Reference(data, min_col=2, min_row=1, max_row=9), titles_from_data=True)
    charts = book.create_sheet('Charts')
    charts['A1'] = 'chart below'
    charts.add_chart(chart, 'B3')
    book.create_sheet('Notes')['B2'] = 'notes'
    out = io.BytesIO()
    book.save(out)
    return out.getvalue()


def add_image_and_macros(xlsx):
    """The image goes into the chart sheet's drawing; the VBA project hangs off
    the workbook, which becomes macro-enabled."""
    source = zipfile.ZipFile(io.BytesIO(xlsx))
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as target:
        for info in source.infolist():
            text = source.read(info.filename)
            if info.filename == '[Content_Types].xml':
                text = text.decode().replace(MAIN_XLSX, MAIN_XLSM).replace(
                    '</Types>',
                    '<Default Extension="png" ContentType="image/png"/>'
                    '<Default Extension="bin" ContentType="application/vnd.ms-office.vbaProject"/></Types>'
                ).encode()
            elif info.filename == 'xl/_rels/workbook.xml.rels':
                text = text.decode().replace(
                    '</Relationships>',
                    '<Relationship Id="rIdVba" Type="http://schemas.microsoft.com/office/2006/relationships/'
                    'vbaProject" Target="vbaProject.bin"/></Relationships>').encode()
            elif info.filename == 'xl/drawings/drawing1.xml':
                text = text.decode().replace(
                    '</wsDr>',
                    '<oneCellAnchor><from><col>10</col><colOff>0</colOff><row>2</row><rowOff>0</rowOff></from>'
                    '<ext cx="190500" cy="190500"/><pic><nvPicPr><cNvPr id="9" name="Picture 9"/><cNvPicPr/>'
                    '</nvPicPr><blipFill><a:blip xmlns:a="%s" xmlns:r="%s" r:embed="rIdImg"/><a:stretch '
                    'xmlns:a="%s"><a:fillRect/></a:stretch></blipFill><spPr><a:prstGeom xmlns:a="%s" '
                    'prst="rect"/></spPr></pic><clientData/></oneCellAnchor></wsDr>' % (DML, REL, DML, DML)).encode()
                assert b'rIdImg' in text
            elif info.filename == 'xl/drawings/_rels/drawing1.xml.rels':
                text = text.decode().replace(
                    '</Relationships>',
                    '<Relationship Id="rIdImg" Type="%s/image" Target="../media/image1.png"/></Relationships>'
                    % REL).encode()
            target.writestr(info, text)
        target.writestr('xl/media/image1.png', PNG, zipfile.ZIP_STORED)
        target.writestr('xl/vbaProject.bin', b'\xd0\xcf\x11\xe0placeholder VBA project' * 20)
    return out.getvalue()


if __name__ == '__main__':
    with open(sys.argv[1], 'wb') as f:
        f.write(add_image_and_macros(build()))
