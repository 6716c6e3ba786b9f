#!/usr/bin/python3
"""Writes small seed inputs for the fuzz targets into one folder per target:
OUT/open and OUT/write (workbooks, .xlsx and .xls made with Debian's xlwt), OUT/sheet_xml (sheet and shared-string
parts), OUT/write_parts (sheet, styles and workbook parts, NUL-separated), OUT/ods_parts (an
OpenDocument spreadsheet's content.xml and settings.xml, NUL-separated), OUT/xls_stream (the
Workbook streams of the .xls workbooks, read out with Debian's xlrd, and Excel 5.0/95 Book streams
built record by record, with byte strings in code pages 1251 and 932),
OUT/addresses (A1 address lists), OUT/numfmt (a value and a format code) and
OUT/zip (zip packages, some with entries that overlap, sizes that lie or header fields no
reader knows) and OUT/xlsb (binary workbook parts after the byte that names the part).
The workbooks include one without its content types."""
import io
import os
import struct
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"

SHEET = f"""<worksheet xmlns="{MAIN}"><sheetData>
<row r="1"><c r="A1" s="1"><v>1234.5</v></c><c r="B1" t="s"><v>0</v></c><c r="C1" t="b"><v>1</v></c>
<c r="D1" t="e"><v>#N/A</v></c><c r="E1" t="str"><f>B1</f><v>x_x000D_y</v></c></row>
<row><c t="inlineStr"><is><r><t xml:space="preserve"> in </t></r><rPh><t>p</t></rPh></is></c>
<c s="2"><v>45000</v></c><c t="d" s="2"><v>2023-03-15T12:00:00</v></c><c s="1"/><c><f>1/0</f></c></row>
</sheetData></worksheet>"""
STRINGS = f"""<sst xmlns="{MAIN}"><si><t>a &amp; b</t></si><si><r><t>rich</t></r><r><t> text</t></r></si>
<si><t><![CDATA[<c>]]></t></si></sst>"""
STYLES = f"""<styleSheet xmlns="{MAIN}"><numFmts><numFmt numFmtId="164" formatCode="#,##0.00;[Red]-0.0"/></numFmts>
<cellXfs><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="14" quotePrefix="1"/></cellXfs></styleSheet>"""

WORKBOOK = f"""<workbook xmlns="{MAIN}" xmlns:r="{REL}"><bookViews><workbookView activeTab="1"/></bookViews>
<sheets><sheet name="A" sheetId="1" r:id="rId1"/><sheet name="B" sheetId="2" r:id="rId2"/></sheets></workbook>"""
VIEWS_SHEET = f"""<worksheet xmlns="{MAIN}"><sheetViews><sheetView tabSelected="1" workbookViewId="0">
<selection activeCell="B2" sqref="B2"/></sheetView></sheetViews><cols><col min="2" max="3" style="1"/></cols>
<sheetData><row r="2" s="2" customFormat="1"><c r="B2" s="1"><v>3</v></c></row></sheetData>
<mergeCells count="1"><mergeCell ref="A1:B1"/></mergeCells></worksheet>"""


ODS_CONTENT = """<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0">
<office:automatic-styles><style:style style:name="ta2" style:family="table"><style:table-properties table:display="false"/></style:style>
<style:style style:name="ce1" style:family="table-cell" style:parent-style-name="Default"><style:table-cell-properties fo:border="0.5pt solid #000000"/></style:style>
<style:style style:name="ce2" style:family="table-cell"/></office:automatic-styles>
<office:body><office:spreadsheet><table:calculation-settings><table:null-date table:date-value="1904-01-01"/></table:calculation-settings>
<table:table table:name="A"><table:table-column table:number-columns-repeated="2"/><table:table-column table:default-cell-style-name="ce1"/>
<table:table-header-rows><table:table-row><table:table-cell office:value-type="string"><text:p>a<text:s text:c="2"/>b<text:tab/></text:p><text:p>c</text:p></table:table-cell>
<table:table-cell table:style-name="ce2" table:number-columns-repeated="3" office:value-type="float" office:value="1.5"><text:p>1.50</text:p></table:table-cell></table:table-row></table:table-header-rows>
<table:table-row table:number-rows-repeated="4" table:default-cell-style-name="ce1"><table:table-cell table:number-columns-spanned="2" office:value-type="boolean" office:boolean-value="true"/><table:covered-table-cell/>
<table:table-cell><text:p><text:span>s</text:span><office:annotation><text:p>n</text:p></office:annotation></text:p></table:table-cell></table:table-row>
<table:table-row table:number-rows-repeated="1048570"><table:table-cell table:number-columns-repeated="16384"/></table:table-row></table:table>
<table:table table:name="B" table:style-name="ta2"><table:table-row><table:table-cell/></table:table-row></table:table></office:spreadsheet></office:body></office:document-content>"""
ODS_NUMBERS = """<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0">
<office:automatic-styles><number:number-style style:name="N0"><number:number number:min-integer-digits="1"/></number:number-style>
<number:date-style style:name="N37"><number:month/><number:text>/</number:text><number:day/></number:date-style>
<style:style style:name="ce1" style:family="table-cell" style:data-style-name="N0"/>
<style:style style:name="ce2" style:family="table-cell" style:parent-style-name="Dated"/></office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="N"><table:table-columns><table:table-column table:number-columns-repeated="2"
 table:default-cell-style-name="ce2"/><table:table-column/></table:table-columns>
<table:table-row><table:table-cell office:value-type="float" office:value="1e-7"><text:p>1E-07</text:p></table:table-cell>
<table:table-cell table:style-name="ce1" office:value-type="float" office:value="0.974826388888889"><text:p>0.974826389</text:p></table:table-cell>
<table:table-cell table:style-name="ce1" office:value-type="float" office:value="-0" table:formula="of:=1/0"><text:p>#DIV/0!</text:p></table:table-cell></table:table-row>
<table:table-row table:default-cell-style-name="ce1"><table:table-cell office:value-type="float" office:value="1e16"/></table:table-row></table:table>
</office:spreadsheet></office:body></office:document-content>"""

# Cells that store no text, shown through data styles of every kind.
ODS_DATA_STYLES = """<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0">
<office:automatic-styles><number:number-style style:name="N1" number:language="de" number:country="DE"><number:number
 number:decimal-places="2" number:min-decimal-places="1" number:min-integer-digits="6" number:grouping="true"
 number:display-factor="1000"/><number:text> k</number:text></number:number-style>
<number:number-style style:name="N2"><number:scientific-number number:decimal-places="2" number:min-integer-digits="1"
 number:min-exponent-digits="2"/><style:map style:condition="value()&lt;0" style:apply-style-name="N3"/></number:number-style>
<number:number-style style:name="N3"><number:fraction number:min-integer-digits="0" number:min-numerator-digits="1"
 number:min-denominator-digits="2" number:denominator-value="8"/></number:number-style>
<number:percentage-style style:name="N4"><number:number number:decimal-places="1" number:min-integer-digits="1"/><number:text>%</number:text></number:percentage-style>
<number:currency-style style:name="N5P"><number:currency-symbol>$</number:currency-symbol><number:number number:decimal-places="2"
 number:min-integer-digits="1" number:grouping="true"/></number:currency-style><number:currency-style style:name="N5">
<number:text>(</number:text><number:currency-symbol>$</number:currency-symbol><number:number number:decimal-places="2"
 number:min-integer-digits="1"/><number:text>)</number:text><style:map style:condition="value()&gt;=0" style:apply-style-name="N5P"/></number:currency-style>
<number:date-style style:name="N6"><number:day-of-week number:style="long"/><number:text>, </number:text><number:month
 number:textual="true"/><number:text> </number:text><number:day/><number:text> </number:text><number:year number:style="long"/>
<number:text> </number:text><number:hours/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text>
<number:seconds number:style="long" number:decimal-places="2"/><number:text> </number:text><number:am-pm/></number:date-style>
<number:time-style style:name="N7" number:truncate-on-overflow="false"><number:hours/><number:text>:</number:text><number:minutes
 number:style="long"/></number:time-style><number:boolean-style style:name="N8"><number:boolean/></number:boolean-style>
<number:text-style style:name="N9"><number:text>"</number:text><number:text-content/><number:text>"</number:text></number:text-style>
<style:style style:name="c1" style:family="table-cell" style:data-style-name="N1"/><style:style style:name="c2" style:family="table-cell" style:data-style-name="N2"/>
<style:style style:name="c4" style:family="table-cell" style:data-style-name="N4"/><style:style style:name="c5" style:family="table-cell" style:data-style-name="N5"/>
<style:style style:name="c6" style:family="table-cell" style:data-style-name="N6"/><style:style style:name="c7" style:family="table-cell" style:data-style-name="N7"/>
<style:style style:name="c8" style:family="table-cell" style:data-style-name="N8"/><style:style style:name="c9" style:family="table-cell" style:data-style-name="N9"/>
</office:automatic-styles><office:body><office:spreadsheet><table:table table:name="D"><table:table-column table:default-cell-style-name="c1"/>
<table:table-column table:default-cell-style-name="c6"/><table:table-row><table:table-cell table:number-columns-repeated="2"
 office:value-type="float" office:value="-1234.5678"/><table:table-cell table:style-name="c2" office:value-type="float" office:value="-2.375"/>
<table:table-cell table:style-name="c4" office:value-type="percentage" office:value="0.256"/><table:table-cell table:style-name="c5"
 office:value-type="currency" office:currency="USD" office:value="-3"/></table:table-row><table:table-row><table:table-cell table:style-name="c6"
 office:value-type="date" office:date-value="1999-12-31T13:45:30.25"/><table:table-cell table:style-name="c7" office:value-type="time"
 office:time-value="PT30H05M00S"/><table:table-cell table:style-name="c8" office:value-type="boolean" office:boolean-value="true"/>
<table:table-cell table:style-name="c9" office:value-type="string" office:string-value="a&amp;b"/></table:table-row></table:table>
</office:spreadsheet></office:body></office:document-content>"""

ODS_STYLES = """<office:document-styles xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0">
<office:styles><style:default-style style:family="table-cell" style:data-style-name="N0"/>
<number:number-style style:name="N0"><number:number number:min-integer-digits="1"/></number:number-style>
<number:date-style style:name="N37"><number:month/><number:text>/</number:text><number:day/></number:date-style>
<style:style style:name="Default" style:family="table-cell"/>
<style:style style:name="Dated" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="N37"/>
</office:styles></office:document-styles>"""

ODS_SETTINGS = """<office:document-settings xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:config="urn:oasis:names:tc:opendocument:xmlns:config:1.0"><office:settings><config:config-item-set config:name="ooo:view-settings">
<config:config-item-map-indexed config:name="Views"><config:config-item-map-entry><config:config-item config:name="ActiveTable"
 config:type="string">A</config:config-item></config:config-item-map-entry></config:config-item-map-indexed></config:config-item-set></office:settings></office:document-settings>"""


def workbook(path, compression, content_types=True):
    with zipfile.ZipFile(path, "w", compression) as z:
        if content_types:
            z.writestr("[Content_Types].xml", "<Types/>")
        z.writestr("_rels/.rels", f'<Relationships xmlns="{PKG}"><Relationship Id="r" '
                   f'Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><workbookPr date1904="0"/>'
                   '<bookViews><workbookView activeTab="0"/></bookViews><sheets>'
                   '<sheet name="One" sheetId="1" r:id="a"/><sheet name="Two" sheetId="2" state="hidden" r:id="b"/>'
                   '</sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", f'<Relationships xmlns="{PKG}">'
                   f'<Relationship Id="a" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
                   f'<Relationship Id="b" Type="{REL}/worksheet" Target="/xl/worksheets/sheet2.xml"/>'
                   f'<Relationship Id="s" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>'
                   f'<Relationship Id="t" Type="{REL}/styles" Target="styles.xml"/></Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", SHEET)
        z.writestr("xl/worksheets/sheet2.xml", f'<worksheet xmlns="{MAIN}"><sheetData/></worksheet>')
        z.writestr("xl/sharedStrings.xml", STRINGS)
        z.writestr("xl/styles.xml", STYLES)


def hostile_zips(folder):
    """A sound package, one whose entries all point at the first one's data,
    and one whose sizes and checksums lie."""
    def packed(entries):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
            for name, text in entries:
                z.writestr(name, text)
        return bytearray(buffer.getvalue())

    def central_entries(data):
        at = data.find(b"PK\x01\x02")
        while at >= 0:
            yield at
            at = data.find(b"PK\x01\x02", at + 4)

    entries = [("a.xml", "<x>" + "a" * 2000 + "</x>"), ("b/", ""), ("c.xml", "<y/>"), ("d.xml", "<z/>")]
    with open(os.path.join(folder, "sound.zip"), "wb") as f:
        f.write(packed(entries))
    overlapping = packed(entries)
    for at in central_entries(overlapping):
        struct.pack_into("<I", overlapping, at + 42, 0)
    with open(os.path.join(folder, "overlapping.zip"), "wb") as f:
        f.write(overlapping)
    lying = packed(entries)
    first, _, third, _ = central_entries(lying)
    struct.pack_into("<I", lying, first + 24, 1 << 30)  # the size
    struct.pack_into("<I", lying, third + 16, 0x12345678)  # the checksum
    with open(os.path.join(folder, "lying.zip"), "wb") as f:
        f.write(lying)
    # Damage to one entry's header fields that no reader gets past: a method
    # other than stored and deflate, flags and a "version needed" no reader
    # knows, a local header naming another entry.
    for name, offset, size, value in (("method-99", 10, 2, 99), ("method-bzip2", 10, 2, 12),
                                      ("unknown-flags", 8, 2, 0x0010), ("version-needed", 6, 2, 0x94)):
        damaged = packed(entries)
        third = list(central_entries(damaged))[2]
        damaged[third + offset:third + offset + size] = value.to_bytes(size, "little")
        with open(os.path.join(folder, name + ".zip"), "wb") as f:
            f.write(damaged)
    renamed = packed(entries)
    renamed[renamed.find(b"c.xml")] = ord("C")
    with open(os.path.join(folder, "renamed-locally.zip"), "wb") as f:
        f.write(renamed)


def legacy_workbooks(folder):
    """.xls (BIFF8) workbooks: shared strings long enough for Continue records,
    every value kind, a formula, column and row formats, a hidden sheet."""
    import xlwt
    book = xlwt.Workbook()
    data = book.add_sheet("Data")
    bordered = xlwt.easyxf("borders: left thin, right thin")
    data.col(3).set_style(bordered)
    data.col(4).set_style(xlwt.easyxf(num_format_str="0.00%"))
    data.row(2).set_style(xlwt.easyxf("pattern: pattern solid, fore_colour red"))
    data.write(0, 0, "name")
    data.write(0, 1, 1234.5, xlwt.easyxf(num_format_str="#,##0.00"))
    data.write(0, 2, True)
    data.write(1, 0, xlwt.Formula('"a"&"b"'))
    data.write(1, 1, 40000, xlwt.easyxf(num_format_str="yyyy-mm-dd"))
    data.write(3, 3, "x", bordered)
    for row in range(4, 400):
        data.write(row, 0, "string %d padded to grow the shared string table" % row)
        data.write(row, 1, row)
    hidden = book.add_sheet("Hidden")
    hidden.write(0, 0, "h")
    hidden.visibility = 1
    book.save(os.path.join(folder, "legacy.xls"))
    small = xlwt.Workbook()
    small.add_sheet("S").write(0, 0, "one")
    small.save(os.path.join(folder, "small.xls"))


def workbook_streams(source, folder):
    """The Workbook stream of every .xls workbook in `source`."""
    from xlrd import compdoc
    for name in os.listdir(source):
        if name.endswith(".xls"):
            with open(os.path.join(source, name), "rb") as f:
                stream = compdoc.CompDoc(f.read()).get_named_stream("Workbook")
            with open(os.path.join(folder, name[:-len(".xls")]), "wb") as f:
                f.write(stream)


def biff_record(kind, body=b""):
    return struct.pack("<HH", kind, len(body)) + body


def excel5_stream(code_page, sheet_name, texts):
    """An Excel 5.0/95 Book stream: globals with a code page, a palette, BIFF5 XF and Format records,
    one sheet with an Index and a row block, Label, RString, formula String, RK, MulRk, Number,
    BoolErr and MulBlank records."""
    bof = lambda kind: biff_record(0x0809, struct.pack("<HHHH", 0x0500, kind, 0x0DBB, 0x07CC))
    eof = biff_record(0x000A)
    byte_string = lambda data: struct.pack("<H", len(data)) + data
    xf = lambda number_format, kind, fill: biff_record(0x00E0, struct.pack("<HHHHII", 0, number_format, kind, 0, fill, 0))
    globals_ = (biff_record(0x0042, struct.pack("<H", code_page)) + biff_record(0x0022, struct.pack("<H", 1)) +
                biff_record(0x003D, struct.pack("<HHHHHHHHH", 0, 0, 0x4000, 0x2000, 0x38, 0, 0, 1, 0x258)) +
                biff_record(0x0031, struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0) + b"\x05Arial") +
                biff_record(0x041E, struct.pack("<HB", 164, 7) + b'0.0"' + texts[2] + b'"') +
                b"".join(xf(0, 0xFFF5, 0x20C0) for _ in range(15)) + xf(0, 1, 0x20C0) + xf(164, 1, 0x20C0) +
                xf(14, 1, 1 << 16 | 65 << 7 | 10) +
                biff_record(0x0092, struct.pack("<H", 56) + b"".join(struct.pack("<I", 0x102030) for _ in range(56))))
    cell = lambda row, column, xf_index: struct.pack("<HHH", row, column, xf_index)
    row = lambda number: biff_record(0x0208, struct.pack("<HHHHHHHH", number, 0, 4, 0xFF, 0, 0, 0x100, 15))
    formula_tail = struct.pack("<HIH", 0, 0, 0)
    cells = (biff_record(0x0204, cell(0, 0, 15) + byte_string(texts[0])) +
             biff_record(0x00D6, cell(0, 1, 15) + byte_string(texts[1]) + b"\x01\x00\x00") +
             biff_record(0x027E, cell(0, 2, 16) + struct.pack("<I", 150 << 2 | 3)) +
             biff_record(0x00BD, cell(1, 0, 17) + struct.pack("<I", 7 << 2 | 2) + struct.pack("<HIH", 16, 45000 << 2 | 2, 1)) +
             biff_record(0x0203, cell(1, 2, 16) + struct.pack("<d", 0.25)) +
             biff_record(0x0006, cell(1, 3, 15) + b"\x00" * 6 + b"\xff\xff" + formula_tail) +
             biff_record(0x0207, byte_string(texts[0])) +
             biff_record(0x0205, cell(2, 0, 15) + b"\x07\x01") +
             biff_record(0x00BE, cell(2, 1, 17) + struct.pack("<HH", 17, 2)))
    sheet_head_size = 12 + 4 + 20  # BOF, Index
    block = row(0) + row(1) + row(2) + cells
    sheet_tail = biff_record(0x023E, struct.pack("<HHHI", 0x06B6, 0, 0, 0x40)) + eof
    bound_sheet_size = 4 + 7 + len(sheet_name)
    sheet_at = len(bof(5) + globals_) + bound_sheet_size + len(eof)
    db_cell_at = sheet_at + sheet_head_size + len(block)
    index = biff_record(0x020B, struct.pack("<IHHII", 0, 0, 3, 0, db_cell_at))
    db_cell = biff_record(0x00D7, struct.pack("<I", db_cell_at - (sheet_at + sheet_head_size)))
    bound_sheet = biff_record(0x0085, struct.pack("<IBBB", sheet_at, 0, 0, len(sheet_name)) + sheet_name)
    return bof(5) + globals_ + bound_sheet + eof + bof(0x10) + index + block + db_cell + sheet_tail


def excel5_streams(folder):
    for name, code_page, texts in (
            ("excel5-1251", 1251, ("Привет", "яблоко", "р")),
            ("excel5-932", 932, ("日本語", "表ｶﾅ", "円"))):
        encoded = [text.encode(f"cp{code_page}") for text in texts]
        with open(os.path.join(folder, name), "wb") as f:
            f.write(excel5_stream(code_page, encoded[1], encoded))


def xlsb_record(kind, body=b""):
    """A binary record: its type and size as 7-bit groups, then the body."""
    head = bytes([kind]) if kind < 0x80 else bytes([0x80 | (kind & 0x7F), kind >> 7])
    size = len(body)
    while True:
        head += bytes([(size & 0x7F) | (0x80 if size >= 0x80 else 0)])
        size >>= 7
        if not size:
            return head + body


def xlsb_text(text):
    return struct.pack("<I", len(text)) + text.encode("utf-16-le")


def xlsb_parts(folder):
    """One seed per part reader: workbook.bin, styles.bin, sharedStrings.bin, a worksheet."""
    cell = lambda column, style: struct.pack("<II", column, style)
    row = lambda number, style, flags: xlsb_record(0, struct.pack("<IIHHBIII", number, style, 300, flags, 0, 1, 0, 4))
    workbook = (xlsb_record(131) + xlsb_record(153, struct.pack("<II", 1, 0) + xlsb_text("")) +
                xlsb_record(158, struct.pack("<7IB", 0, 0, 9000, 6000, 600, 0, 1, 0x78)) +
                xlsb_record(156, struct.pack("<II", 0, 1) + xlsb_text("rId1") + xlsb_text("Data")) +
                xlsb_record(156, struct.pack("<II", 1, 2) + xlsb_text("rId2") + xlsb_text("Hidden")) + xlsb_record(132))
    xf = lambda number_format, border: xlsb_record(47, struct.pack("<5HBBHH", 0, number_format, 0, 0, border, 0, 0,
                                                                    0x1010, 1))
    styles = (xlsb_record(278) + xlsb_record(615, struct.pack("<I", 1)) +
              xlsb_record(44, struct.pack("<H", 164) + xlsb_text("0.0%")) + xlsb_record(616) +
              xlsb_record(603, struct.pack("<I", 1)) + xlsb_record(45, bytes(68)) + xlsb_record(604) +
              xlsb_record(617, struct.pack("<I", 3)) + xf(0, 0) + xf(164, 0) + xf(14, 1) + xlsb_record(618) +
              xlsb_record(279))
    strings = (xlsb_record(159, struct.pack("<II", 2, 2)) + xlsb_record(19, b"\0" + xlsb_text("plain")) +
               xlsb_record(19, b"\3" + xlsb_text("rich") + struct.pack("<IHH", 1, 0, 0) + xlsb_text("ri") +
                           struct.pack("<IHHHHI", 1, 0, 0, 1, 0, 0)) + xlsb_record(160))
    sheet = (xlsb_record(129) + xlsb_record(148, bytes(16)) + xlsb_record(133) +
             xlsb_record(137, struct.pack("<HIIIBBHHHHI", 0x1DC, 0, 0, 0, 64, 0, 100, 0, 0, 0, 0)) +
             xlsb_record(138) + xlsb_record(134) +
             xlsb_record(485, struct.pack("<IHHI", 0xFFFFFFFF, 8, 300, 0)) + xlsb_record(390) +
             xlsb_record(60, struct.pack("<IIIIH", 2, 3, 2340, 2, 2)) + xlsb_record(391) + xlsb_record(145) +
             row(0, 0, 0) + xlsb_record(1, cell(0, 0)) + xlsb_record(2, cell(1, 1) + struct.pack("<I", 5 << 2 | 2)) +
             xlsb_record(5, cell(2, 2) + struct.pack("<d", 45000.5)) + xlsb_record(7, cell(3, 0) + struct.pack("<I", 1)) +
             row(2, 1, 0x4000) + xlsb_record(6, cell(0, 0) + xlsb_text("text")) +
             xlsb_record(8, cell(1, 0) + xlsb_text("cached") + struct.pack("<HII", 0, 0, 0)) +
             xlsb_record(3, cell(4, 0) + b"\x07") + xlsb_record(146) + xlsb_record(130))
    for selector, name, part in ((0, "workbook", workbook), (1, "styles", styles), (2, "strings", strings),
                                 (3, "sheet", sheet)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bytes([selector]) + part)


def main():
    out = sys.argv[1]
    for sub in ("open", "write", "sheet_xml", "write_parts", "ods_parts", "xls_stream", "addresses", "numfmt",
                "zip", "xlsb"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    hostile_zips(os.path.join(out, "zip"))
    xlsb_parts(os.path.join(out, "xlsb"))
    for sub in ("open", "write"):
        workbook(os.path.join(out, sub, "deflated.xlsx"), zipfile.ZIP_DEFLATED)
        workbook(os.path.join(out, sub, "stored.xlsx"), zipfile.ZIP_STORED)
        workbook(os.path.join(out, sub, "no-content-types.xlsx"), zipfile.ZIP_DEFLATED, content_types=False)
        legacy_workbooks(os.path.join(out, sub))
    workbook_streams(os.path.join(out, "write"), os.path.join(out, "xls_stream"))
    excel5_streams(os.path.join(out, "xls_stream"))
    for name, text in (("sheet.xml", SHEET), ("strings.xml", STRINGS)):
        with open(os.path.join(out, "sheet_xml", name), "w") as f:
            f.write(text)
    for name, parts in (("plain", (SHEET, STYLES)), ("views", (VIEWS_SHEET, STYLES, WORKBOOK))):
        with open(os.path.join(out, "write_parts", name), "wb") as f:
            f.write(b"\0".join(part.encode() for part in parts))
    with open(os.path.join(out, "ods_parts", "content"), "wb") as f:
        f.write(ODS_CONTENT.encode() + b"\0" + ODS_SETTINGS.encode())
    with open(os.path.join(out, "ods_parts", "numbers"), "wb") as f:
        f.write(ODS_NUMBERS.encode() + b"\0" + ODS_SETTINGS.encode() + b"\0" + ODS_STYLES.encode())
    with open(os.path.join(out, "ods_parts", "data_styles"), "wb") as f:
        f.write(ODS_DATA_STYLES.encode() + b"\0" + ODS_SETTINGS.encode() + b"\0" + ODS_STYLES.encode())
    for i, text in enumerate(("B5", "$A$1:C3,5:5,B:B", "XFD1048576", "1048576:1048576,XFD:XFD", "C3:A1, D4")):
        with open(os.path.join(out, "addresses", str(i)), "w") as f:
            f.write(text)
    codes = ("#,##0.00;[Red]-0.0", "yyyy-mm-dd hh:mm:ss.000", "[h]:mm AM/PM", "0.00E+00", "# ?/?",
             '"x"@_)*-', "[>=100][$-409]0;[<0]0.0;General", "[DBNum1]mmmm d")
    for i, code in enumerate(codes):
        with open(os.path.join(out, "numfmt", str(i)), "wb") as f:
            f.write(struct.pack("<d", 45000.25 * (i - 3)) + code.encode())


if __name__ == "__main__":
    main()
