#!/usr/bin/env python3
"""Writes small seed inputs for the fuzz targets into two folders:
OUT/open (workbooks) and OUT/sheet_xml (sheet and shared-string parts)."""
import os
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


def workbook(path, compression):
    with zipfile.ZipFile(path, "w", compression) as z:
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


def main():
    out = sys.argv[1]
    for sub in ("open", "sheet_xml"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    workbook(os.path.join(out, "open", "deflated.xlsx"), zipfile.ZIP_DEFLATED)
    workbook(os.path.join(out, "open", "stored.xlsx"), zipfile.ZIP_STORED)
    for name, text in (("sheet.xml", SHEET), ("strings.xml", STRINGS)):
        with open(os.path.join(out, "sheet_xml", name), "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
