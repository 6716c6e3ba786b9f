/*
 * Opens workbooks built in memory and checks what a reader of their cells sees. This covers the
 * text each cell shows under its number format, shared and inline strings, both date systems,
 * UTF-16 parts, strict-namespace packages with unusual part names, used ranges, and cell tags
 * written in many ways. Helpers build a package from BookContent with bookEntries and zipBytes,
 * open it with XlsxBook::openBytes, and collect every visited cell in order. A long table of
 * damaged zip and sheet inputs must be refused with a given ErrorCode and reason text, while cells
 * whose values alone are bad are shown as repaired and noted on the sheet. Read limits,
 * cancellation and opening files from disk come last.
 */
#include "engine/testing/zip_builder.h"
#include "engine/xlsx/xlsx_book.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace tallowin::engine {
namespace {

using testing::BookContent;
using testing::bookEntries;
using testing::Entries;
using testing::zipBytes;

// A BookContent whose only sheet holds the given row XML; every other field stays at its default.
BookContent withSheet(std::string sheetData) {
    BookContent content;
    content.sheetData = {std::move(sheetData)};
    return content;
}

std::unique_ptr<XlsxBook> openBook(const BookContent& content) {
    return XlsxBook::openBytes(zipBytes(bookEntries(content)));
}

// (row, column, text) of every stored cell of a sheet, in visiting order.
struct Visited {
    // One-based row and column, as the expected tables show: A1 is 1, 1.
    std::uint32_t row, column;
    std::string text;
    // The defaulted comparison lets whole visit lists be compared with EXPECT_EQ.
    bool operator==(const Visited&) const = default;
};
// Collects cells in the order forEachCell reports them, so a test checks values and order
// together.
std::vector<Visited> visitAll(const XlsxSheet& sheet) {
    std::vector<Visited> cells;
    sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, std::string_view text) {
        cells.push_back({row, column, std::string(text)});
    });
    return cells;
}

TEST(XlsxBook, DisplayedTextOfEveryCellKind) {
    BookContent content;
    // Cell format indices used below: 1 is custom format 164 (#,##0.00), 2 is built-in 9, 3 is
    // built-in 14, 4 is the text format 165 that puts "Item " before the text, and 5 carries
    // quotePrefix.
    content.styles = R"(<numFmts count="2"><numFmt numFmtId="164" formatCode="#,##0.00"/>
        <numFmt numFmtId="165" formatCode="&quot;Item &quot;@"/></numFmts>
        <cellXfs><xf numFmtId="0"/><xf numFmtId="164" applyNumberFormat="1"/><xf numFmtId="9"/><xf numFmtId="14"/>
        <xf numFmtId="165"/><xf numFmtId="0" quotePrefix="1"/></cellXfs>)";
    // Shared strings 0 to 6: plain text, rich runs with a phonetic run, escapes, digits, padding
    // without xml:space, preserved line ends, and runs that include a lone space.
    content.sharedStrings = R"(<si><t>plain</t></si>
        <si><r><t>Bold</t></r><r><rPr><b/></rPr><t xml:space="preserve"> part</t></r>
            <rPh sb="0" eb="1"><t>ふりがな</t></rPh><phoneticPr fontId="1"/></si>
        <si><t>line_x000D_break &amp; &#x263A;</t></si>
        <si><t>0123</t></si>
        <si><t>
            padded </t></si>)"
                            "<si><t xml:space=\"preserve\">a\r\nb\rc&#13; </t></si>"
                            "<si><r><t>hello</t></r><r><t> </t></r><r><rPr><b/></rPr><t>world</t></r></si>";
    // Row 1 holds numbers under formats, rows 2 and 5 shared strings, row 3 inline strings,
    // formulas and booleans, and row 4 errors, an ISO date, CDATA and extreme exponents.
    content.sheetData = {R"(
        <row r="1"><c r="A1" s="1"><v>1234</v></c><c r="B1" s="2"><v>0.1</v></c><c r="C1" s="3"><v>45000</v></c>
            <c r="D1"><v>42</v></c><c r="E1" s="1"><f>A1/1000</f><v>1.234</v></c></row>
        <row r="2"><c r="A2" t="s"><v>0</v></c><c r="B2" t="s"><v>1</v></c><c r="C2" t="s"><v>2</v></c>
            <c r="D2" t="s" s="5"><v>3</v></c><c r="E2" t="s" s="4"><v>0</v></c></row>
        <row r="3"><c r="A3" t="inlineStr"><is><r><t>in</t></r><r><t>line</t></r></is></c>
            <c r="B3" t="str"><f>A2&amp;""</f><v>from formula</v></c><c r="C3"><f>1/0</f></c>
            <c r="D3" t="b"><v>1</v></c><c r="E3" t="b"><v>0</v></c></row>
        <row r="4"><c r="A4" t="e"><v>#N/A</v></c><c r="B4" t="e"><f>1/0</f><v>#DIV/0!</v></c>
            <c r="C4" t="d" s="3"><v>2023-03-15T00:00:00Z</v></c>
            <c r="D4" t="inlineStr"><is><t><![CDATA[<a & b>]]></t></is></c><c r="E4"><v>-1.5E-3</v></c><c r="F4"><v>0.0001E-396</v></c></row>
        <row r="5"><c r="A5" t="s"><v>4</v></c><c r="B5" t="s"><v>5</v></c>
            <c r="C5" t="str"><f>A5</f><v> spaced </v></c><c r="D5" t="s"><v>6</v></c>
            <c r="E5" t="inlineStr"><is><r><t>a</t></r><r><t>
</t></r><r><t>b</t></r></is></c></row>)"};
    const auto book = openBook(content);
    const XlsxSheet& sheet = book->worksheet(0);

    // Worked examples: 1234 under format 1 shows 1,234.00, 0.1 under built-in 9 shows 10%, and
    // serial 45000 under built-in 14 shows 3/15/2023. The phonetic run of string 1 is left out.
    // 0.0001E-396 is below the smallest double and shows 0. String 4 loses its padding, while the
    // preserved string 5 turns CR LF and a lone CR into LF but keeps the CR written as a character
    // reference.
    const std::vector<Visited> expected = {
        {1, 1, "1,234.00"},
        {1, 2, "10%"},
        {1, 3, "3/15/2023"},
        {1, 4, "42"},
        {1, 5, "1.23"},
        {2, 1, "plain"},
        {2, 2, "Bold part"},
        {2, 3, "line\rbreak & ☺"},
        {2, 4, "0123"},
        {2, 5, "Item plain"},
        {3, 1, "inline"},
        {3, 2, "from formula"},
        {3, 3, ""},
        {3, 4, "TRUE"},
        {3, 5, "FALSE"},
        {4, 1, "#N/A"},
        {4, 2, "#DIV/0!"},
        {4, 3, "3/15/2023"},
        {4, 4, "<a & b>"},
        {4, 5, "-0.0015"},
        {4, 6, "0"},
        {5, 1, "padded"},
        {5, 2, "a\nb\nc\r "},
        {5, 3, "spaced"},
        {5, 4, "hello world"},
        {5, 5, "a\nb"},
    };
    // Visiting and lookup by position must agree for every cell.
    EXPECT_EQ(visitAll(sheet), expected);
    for (const Visited& cell : expected)
        EXPECT_EQ(sheet.text(cell.row, cell.column), cell.text) << cell.row << "," << cell.column;
    // A column past the row's last cell and a row past the end of the sheet both read empty.
    EXPECT_EQ(sheet.text(1, 6), "");
    EXPECT_EQ(sheet.text(100, 1), "");
}

TEST(XlsxBook, CountsAlternateContentInTheCellFormatsAsOneEntry) {
    BookContent content;
    // The AlternateContent block fills index 1 of the cell formats, and its Choice's format 9 is
    // the one used. The xf after it is index 2, not 3 as counting every xf element would give.
    content.styles = R"(<cellXfs count="3"><xf numFmtId="0"/><mc:AlternateContent
        xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><mc:Choice Requires="x14ac">
        <xf numFmtId="9" applyNumberFormat="1"/></mc:Choice><mc:Fallback><xf numFmtId="10"/></mc:Fallback>
        </mc:AlternateContent><xf numFmtId="4" applyNumberFormat="1"/></cellXfs>)";
    content.sheetData = {R"(<row r="1"><c r="A1" s="1"><v>0.5</v></c><c r="B1" s="2"><v>1234</v></c></row>)"};
    const auto book = openBook(content);
    EXPECT_EQ(book->worksheet(0).text(1, 1), "50%");
    EXPECT_EQ(book->worksheet(0).text(1, 2), "1,234.00");
}

TEST(XlsxBook, DateSystem1904) {
    BookContent content;
    content.workbookPr = R"(date1904="1")";
    content.styles = R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs>)";
    content.sheetData = {R"(<row r="1"><c r="A1" s="1"><v>0</v></c><c r="B1" s="1"><v>45000</v></c>
        <c r="C1" t="d" s="1"><v>1904-01-03</v></c></row>)"};
    const auto book = openBook(content);
    EXPECT_TRUE(book->date1904());
    // In the 1904 system, serial 0 is 1 January 1904. Serial 45000 lands on 3/16/2027, which is
    // 1462 days later than the 3/15/2023 the same serial gives in the 1900 system above.
    EXPECT_EQ(book->worksheet(0).text(1, 1), "1/1/1904");
    EXPECT_EQ(book->worksheet(0).text(1, 2), "3/16/2027");
    // A t="d" cell holds an ISO date, so the date system does not shift it.
    EXPECT_EQ(book->worksheet(0).text(1, 3), "1/3/1904");
}

TEST(XlsxBook, ToleratesWhatSpreadsheetApplicationsOpen) {
    // A shared strings part that the relationships name but the package lacks,
    // and a shared-string cell with an empty value.
    BookContent content = withSheet(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c>
        <c r="B1" t="s" s="1"><v/></c></row>)");
    content.sharedStrings = "<si/>";
    Entries entries = bookEntries(content);
    std::erase_if(entries, [](const auto& entry) { return entry.first == "xl/sharedStrings.xml"; });
    const auto book = XlsxBook::openBytes(zipBytes(entries));
    const std::vector<Visited> expected = {{1, 1, "x"}, {1, 2, ""}};
    EXPECT_EQ(visitAll(book->worksheet(0)), expected);
    // A missing shared strings part reads as having no part rather than as an error.
    EXPECT_EQ(book->sharedStringsPartName(), "");
}

TEST(XlsxBook, ReadsPartsWrittenInUtf16) {
    // Encodes UTF-16 with a byte order mark in either byte order, writing each code unit's low and
    // high byte in the order asked for. A character outside the basic plane, such as the emoji
    // below, arrives as two code units and so takes four bytes.
    const auto utf16 = [](std::u16string_view text, bool littleEndian) {
        std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
        for (const char16_t unit : text) {
            const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
            bytes += littleEndian ? low : high;
            bytes += littleEndian ? high : low;
        }
        return bytes;
    };
    BookContent content = withSheet("");
    content.sharedStrings = "<si/>";
    // The shared strings part is little endian and the sheet part big endian, so one workbook
    // reads both byte orders.
    content.extra = {{"xl/sharedStrings.xml",
                      utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><sst><si><t>Gr\u00FC\u00DFe "
                            u"\U0001F600</t></si></sst>",
                            true)},
                     {"xl/worksheets/sheet1.xml", utf16(u"<worksheet><sheetData><row r=\"1\"><c r=\"A1\" "
                                                        u"t=\"s\"><v>0</v></c></row></sheetData></worksheet>",
                                                        false)}};
    // The umlaut, the sharp s and the surrogate pair come back as UTF-8.
    EXPECT_EQ(openBook(content)->worksheet(0).text(1, 1), "Grüße 😀");
}

// A strict-namespace workbook with prefixed element names, a main part in an
// unusual folder with a space in its name, and targets written relative,
// absolute and with "./"; a chart sheet between the worksheets.
Entries strictBook(int activeTab) {
    // Strict namespaces for relationship types and sheet elements; the package relationships
    // namespace stays transitional.
    const std::string rel = "http://purl.oclc.org/ooxml/officeDocument/relationships";
    const std::string main = "http://purl.oclc.org/ooxml/spreadsheetml/main";
    const std::string rels = "http://schemas.openxmlformats.org/package/2006/relationships";
    auto sheet = [&](const std::string& rows) {
        return "<x:worksheet xmlns:x=\"" + main + "\"><x:sheetData>" + rows + "</x:sheetData></x:worksheet>";
    };
    // Targets resolve against the main part's folder book/: ../data/first.xml becomes
    // data/first.xml, /data/second.xml stays absolute, and ./third.xml becomes book/third.xml. The
    // percent-encoded space in the root target names book/Main Book.xml. activeTab counts every
    // sheet in workbook order, the chart sheet included.
    return {
        {"_rels/.rels", "<Relationships xmlns=\"" + rels + "\"><Relationship Id=\"a\" Type=\"" + rel +
                            "/officeDocument\" Target=\"/book/Main%20Book.xml\"/></Relationships>"},
        {"book/Main Book.xml", "<x:workbook xmlns:x=\"" + main + "\" xmlns:rr=\"" + rel +
                                   "\"><x:bookViews><x:workbookView activeTab=\"" +
                                   std::to_string(activeTab) +
                                   "\"/></x:bookViews><x:sheets>"
                                   "<x:sheet name=\"Data\" sheetId=\"4\" rr:id=\"r7\"/><x:sheet "
                                   "name=\"Chart\" sheetId=\"1\" rr:id=\"r8\"/>"
                                   "<x:sheet name=\"Hidden\" sheetId=\"2\" state=\"hidden\" rr:id=\"r9\"/>"
                                   "<x:sheet name=\"Secret\" sheetId=\"3\" state=\"veryHidden\" "
                                   "rr:id=\"r10\"/></x:sheets></x:workbook>"},
        {"book/_rels/Main Book.xml.rels",
         "<Relationships xmlns=\"" + rels + "\"><Relationship Id=\"r7\" Type=\"" + rel +
             "/worksheet\" Target=\"../data/first.xml\"/><Relationship Id=\"r8\" Type=\"" + rel +
             "/chartsheet\" Target=\"charts/c.xml\"/><Relationship Id=\"r9\" Type=\"" + rel +
             "/worksheet\" Target=\"/data/second.xml\"/><Relationship Id=\"r10\" Type=\"" + rel +
             "/worksheet\" Target=\"./third.xml\"/><Relationship Id=\"r11\" Type=\"" + rel +
             "/sharedStrings\" Target=\"strings/s.xml\"/></Relationships>"},
        {"book/strings/s.xml", "<x:sst xmlns:x=\"" + main + "\"><x:si><x:t>strict text</x:t></x:si></x:sst>"},
        {"data/first.xml", sheet(R"(<x:row r="2"><x:c r="B2" t="s"><x:v>0</x:v></x:c></x:row>)")},
        {"data/second.xml", sheet(R"(<x:row r="1"><x:c r="A1"><x:v>7</x:v></x:c></x:row>)")},
        {"book/third.xml", sheet("")},
    };
}

TEST(XlsxBook, StrictNamespaceAndUnusualPartNames) {
    const auto book = XlsxBook::openBytes(zipBytes(strictBook(2)));
    EXPECT_EQ(book->workbookPartName(), "book/Main Book.xml");
    // The chart sheet is not a worksheet, so three of the four sheets count.
    ASSERT_EQ(book->worksheetCount(), 3);
    struct Expected {
        std::string name;
        SheetVisibility visibility;
        std::string part;
        int position;
    };
    // sheetPosition counts every sheet in workbook order, chart included, so Hidden stands at
    // position 2 while its worksheet index is 1.
    const Expected expected[] = {{"Data", SheetVisibility::Visible, "data/first.xml", 0},
                                 {"Hidden", SheetVisibility::Hidden, "data/second.xml", 2},
                                 {"Secret", SheetVisibility::VeryHidden, "book/third.xml", 3}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(book->worksheet(i).name(), expected[i].name);
        EXPECT_EQ(book->worksheet(i).visibility(), expected[i].visibility);
        EXPECT_EQ(book->worksheet(i).partName(), expected[i].part);
        EXPECT_EQ(book->worksheet(i).sheetPosition(), expected[i].position);
    }
    // The strict shared string is reached through the relationship with the rr prefix.
    EXPECT_EQ(book->worksheet(0).text(2, 2), "strict text");
    EXPECT_EQ(book->worksheet(1).text(1, 1), "7");
    // activeTab 2 names Hidden, so the active position is 2 and the active worksheet index is 1.
    EXPECT_EQ(book->activeSheetPosition(), 2);
    EXPECT_EQ(book->activeWorksheetIndex(), 1);

    // A chart sheet can be the active sheet; no worksheet is then.
    EXPECT_EQ(XlsxBook::openBytes(zipBytes(strictBook(1)))->activeWorksheetIndex(), -1);
}

TEST(XlsxSheet, UsedRange) {
    struct Case {
        const char* what;
        std::string sheetData;
        CellRange expected;
    };
    // Ranges are first row, first column, last row, last column. C3 and E7 span rows 3 to 7 and
    // columns 3 to 5, and an empty sheet reports A1 alone.
    const Case cases[] = {
        {"empty sheet", "", {1, 1, 1, 1}},
        {"values",
         R"(<row r="3"><c r="C3"><v>1</v></c></row><row r="7"><c r="E7"><v>2</v></c></row>)",
         {3, 3, 7, 5}},
        {"a styled empty cell counts, an unstyled one not",
         R"(<row r="2"><c r="B2"><v>1</v></c><c r="Z2"/></row><row r="9"><c r="F9" s="1"/></row>)",
         {2, 2, 9, 6}},
        {"a formula without a cached value counts",
         R"(<row r="4"><c r="D4"><f>1+1</f></c></row>)",
         {4, 4, 4, 4}},
        {"rows and cells without references follow their predecessors",
         R"(<row r="3"><c><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>)",
         {3, 1, 4, 2}},
    };
    for (const Case& c : cases) {
        BookContent content;
        content.sheetData = {c.sheetData};
        EXPECT_EQ(openBook(content)->worksheet(0).usedRange(), c.expected) << c.what;
    }
}

TEST(XlsxSheet, VisitsCellsInRowMajorOrder) {
    BookContent content;
    // The cell after A2 has no reference and takes column 2 from the cell before it.
    content.sheetData = {R"(<row r="1"><c r="C1"><v>10</v></c></row>
        <row r="2"><c r="A2"><v>1</v></c><c><v>2</v></c></row>)"};
    const auto book = openBook(content);
    const std::vector<Visited> expected = {{1, 3, "10"}, {2, 1, "1"}, {2, 2, "2"}};
    EXPECT_EQ(visitAll(book->worksheet(0)), expected);
    EXPECT_EQ(book->worksheet(0).text(1, 3), "10");

    // Unloading frees the cells; they come back on the next access.
    book->worksheet(0).unload();
    // The second visit must read the same cells again, in the same order.
    EXPECT_EQ(visitAll(book->worksheet(0)), expected);
}

TEST(XlsxSheet, ReadsCellTagsHoweverTheyAreWritten) {
    // Each sheet holds 2.5 in A1 (style 1: "0.00") and the text "s" in B1.
    const char* const sheets[] = {
        R"(<row r="1"><c r="A1" s="1"><v>2.5</v></c><c r="B1" t="s"><v>0</v></c></row>)",
        R"(<row r='1'><c t='n' s='1' r='A1'><v>2.5</v></c><c t='s' r='B1'><v>0</v></c></row>)",
        "<row\n r=\"1\"\t><c\r\n r=\"A1\"  s=\"1\" ><v> 2.5 </v></c><c r=\"B1\" "
        "t=\"s\"\n><v>0</v>\n</c></row>",
        R"(<row r = "1"><c r = "A1" s= "1"><v>2.5</v></c><c r ="B1" t="s"><v>0</v></c></row>)",
        R"(<row r="1" spans="1:2"><c r="A1" s="1" x:note="a>b" xmlns:x="urn:x"><v>2.5</v></c>)"
        R"(<cm r="A1"><v>9</v></cm><c r="B1" t="s"><f>"s"</f><v>0</v></c></row>)",
        R"(<x:row xmlns:x="urn:x" r="1"><x:c r="A1" s="1"><x:v>2.5</x:v></x:c><x:c r="B1" t="s"><x:v>0</x:v></x:c></x:row>)",
        R"(<row r="1"><c s="1"><v>2.5</v></c><c t="s"><v>0</v></c><c r="C1"/></row>)",
        R"(<row r="1"><c r="A1" s="1"><v>2.5</v><f>1+1.5</f></c><c r="B1" t="str"><v>&#115;</v></c></row>)",
    };
    // The variants cover quote style, whitespace and spacing around =, a foreign attribute holding
    // '>', an unknown cm element, prefixed names, cells without references, a formula after its
    // value, and a character reference for the text.
    for (const char* sheetData : sheets) {
        BookContent content = withSheet(sheetData);
        // Format 1 is built-in 2, which shows 2.5 as 2.50.
        content.styles = R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="2"/></cellXfs>)";
        content.sharedStrings = "<si><t>s</t></si>";
        const std::vector<Visited> expected = {{1, 1, "2.50"}, {1, 2, "s"}};
        EXPECT_EQ(visitAll(openBook(content)->worksheet(0)), expected) << sheetData;
    }
}

// Opens the workbook and reads every cell of every sheet, as the scan does.
void readEverything(std::string bytes, ReadLimits limits = {}) {
    // The book is kept only while its cells are read, so a refusal during any sheet read surfaces
    // inside this call.
    const auto book = XlsxBook::openBytes(std::move(bytes), limits);
    for (int i = 0; i < book->worksheetCount(); ++i)
        visitAll(book->worksheet(i));
}

// The bytes with a little-endian value of `width` bytes written `offset`
// bytes from the n-th (0-based; -1: the last) occurrence of `find`.
std::string withValue(std::string bytes, std::string_view find, int n, std::ptrdiff_t offset,
                      std::uint32_t value, int width = 4) {
    // With n 1 the search finds the first hit and steps on once more; with n -1 it takes the last
    // hit. The value is then written low byte first, so 0x01020304 over four bytes becomes 04 03
    // 02 01.
    std::size_t at = n < 0 ? bytes.rfind(find) : bytes.find(find);
    for (int i = 0; i < n && at != std::string::npos; ++i)
        at = bytes.find(find, at + 1);
    // A pattern that is not found is reported as a test failure.
    EXPECT_NE(at, std::string::npos) << find;
    for (int i = 0; i < width; ++i)
        bytes.at(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + offset + i)) =
            static_cast<char>(value >> (8 * i));
    return bytes;
}

// The signature that begins each central directory entry of a zip file.
constexpr std::string_view kCentralEntry = "PK\x01\x02";

std::string bookBytes(BookContent content, Entries extra = {}) {
    content.extra = std::move(extra);
    return zipBytes(bookEntries(content));
}

TEST(XlsxBook, RefusesBadInputWithTheReason) {
    const std::string good = bookBytes(withSheet(R"(<row r="1"><c r="A1"><v>1</v></c></row>)"));
    Entries withoutSheetPart = bookEntries(withSheet(""));
    std::erase_if(withoutSheetPart,
                  [](const auto& entry) { return entry.first == "xl/worksheets/sheet1.xml"; });
    const std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">
        <!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">]><worksheet><sheetData>
        <row r="1"><c r="A1" t="inlineStr"><is><t>&lol2;</t></is></c></row></sheetData></worksheet>)";

    // The sheet's sizes, as stored and inflated, from its central directory entry.
    const auto sheetEntry = good.rfind("xl/worksheets/sheet1.xml");
    // Reads four bytes as a little-endian number: bytes 10 00 00 00 give 16.
    const auto field32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(good.at(at + static_cast<std::size_t>(i)));
        return value;
    };
    // In a central directory entry the name starts 46 bytes after the signature. The compressed
    // size sits 26 bytes before the name and the inflated size 22 bytes before it.
    const std::uint32_t sheetStored = field32(sheetEntry - 26), sheetSize = field32(sheetEntry - 22);

    // Fields of the central directory entry of a part no fill changes, by
    // their distance from its name.
    const std::string_view copiedPart = "[Content_Types].xml";
    // These offsets are version needed, flags and method, at 6, 8 and 10 bytes from the entry
    // start, that is 46 bytes before the name. A version needed of 0x94 is 148, which the message
    // shows as 14.8.
    constexpr std::ptrdiff_t kVersionNeeded = -40, kFlags = -38, kMethod = -36;
    // The sheet's name in its local header, one letter changed.
    std::string renamedLocally = good;
    // The first hit of the name is in the local header, which comes before the central directory,
    // so only that copy changes.
    renamedLocally[good.find("xl/worksheets/sheet1.xml")] = 'X';

    // The same workbook with one byte of the sheet's compressed data changed.
    std::string corrupted = good;
    const auto sheetHeader = corrupted.find("xl/worksheets/sheet1.xml");
    // Flips bits in the byte four past the name in the local header, which lies in the stored data
    // when that header has no extra field.
    corrupted[sheetHeader + std::string_view("xl/worksheets/sheet1.xml").size() + 4] ^= 0x55;

    struct Case {
        const char* what;
        std::string bytes;
        ErrorCode code;
        std::string reason;
        ReadLimits limits = {};
    };
    // Each case gives the bytes, the expected code and part of the expected message; limits stay
    // at their defaults except in the two size cases. 16 bytes past the end record's signature is
    // the central directory offset, and 42 bytes past a central entry's signature is its local
    // header offset.
    const Case cases[] = {
        {"not a zip", "name,value\n", ErrorCode::NotAWorkbook, "not a zip"},
        {"truncated zip", good.substr(0, good.size() / 2), ErrorCode::Damaged, "damaged or truncated"},
        {"corrupted part data", corrupted, ErrorCode::Damaged, "sheet1.xml is damaged"},
        {"zip without a workbook", zipBytes({{"readme.txt", "hi"}}), ErrorCode::NotAWorkbook, "no workbook"},
        {"central directory beyond the file", withValue(good, "PK\x05\x06", 0, 16, 0xFFFFFFFF),
         ErrorCode::Damaged, "the central directory is declared at 4294967295"},
        // The second entry's local header offset set to the first's: both
        // inflate the same data.
        {"entries that overlap", withValue(good, kCentralEntry, 1, 42, 0), ErrorCode::Damaged, "overlap"},
        {"an entry name twice",
         [] {
             std::string bytes = zipBytes({{"a.xml", "1"}, {"b.xml", "2"}});
             // Renames the last occurrence, the central directory copy, so the directory lists
             // a.xml twice.
             bytes[bytes.rfind("b.xml")] = 'a';
             return bytes;
         }(),
         ErrorCode::Damaged, "the entry a.xml is listed twice"},
        // The sheet claims 1 GB: the reader neither reserves nor expects it.
        {"size that lies", withValue(good, "xl/worksheets/sheet1.xml", -1, -22, 1u << 30), ErrorCode::Damaged,
         "sheet1.xml is damaged (it inflates to"},
        // Sizes a little off: a buffer of the declared size is too small or
        // is not filled; data cut short of its end does not inflate.
        {"size one byte short", withValue(good, "xl/worksheets/sheet1.xml", -1, -22, sheetSize - 1),
         ErrorCode::Damaged, "sheet1.xml is damaged (it inflates to more than the"},
        {"size one byte long", withValue(good, "xl/worksheets/sheet1.xml", -1, -22, sheetSize + 1),
         ErrorCode::Damaged, "sheet1.xml is damaged (it inflates to"},
        {"compressed data cut short", withValue(good, "xl/worksheets/sheet1.xml", -1, -26, sheetStored - 2),
         ErrorCode::Damaged, "sheet1.xml is damaged"},
        {"checksum that lies", withValue(good, "xl/worksheets/sheet1.xml", -1, -30, 1234), ErrorCode::Damaged,
         "sheet1.xml is damaged (its CRC does not match)"},
        {"missing sheet part", zipBytes(withoutSheetPart), ErrorCode::Damaged, "sheet1.xml is missing"},
        // A part copied unread must be one every reader can read.
        {"a part compressed by method 99", withValue(good, copiedPart, -1, kMethod, 99, 2),
         ErrorCode::Damaged, "the part [Content_Types].xml is compressed by method 99"},
        {"a part compressed by bzip2", withValue(good, copiedPart, -1, kMethod, 12, 2), ErrorCode::Damaged,
         "the part [Content_Types].xml is compressed by method 12"},
        {"flags no reader knows", withValue(good, copiedPart, -1, kFlags, 0x0010, 2), ErrorCode::Damaged,
         "the part [Content_Types].xml is damaged (its zip entry has flags 16"},
        {"an impossible version needed", withValue(good, copiedPart, -1, kVersionNeeded, 0x94, 2),
         ErrorCode::Damaged,
         "the part [Content_Types].xml is damaged (its zip entry asks for zip version 14.8)"},
        {"a local header naming another part", renamedLocally, ErrorCode::NotAWorkbook,
         "the zip entry xl/worksheets/sheet1.xml has another name in its local header"},
        // Where such cells stand readers do not agree, and a fill could
        // store a cell twice.
        {"rows out of order",
         bookBytes(
             withSheet(R"(<row r="2"><c r="A2"><v>1</v></c></row><row r="1"><c r="A1"><v>2</v></c></row>)")),
         ErrorCode::Damaged, "sheet1.xml has row 1 after row 2"},
        {"a row twice", bookBytes(withSheet(R"(<row r="1"/><row r="1"><c r="A1"><v>2</v></c></row>)")),
         ErrorCode::Damaged, "has row 1 after row 1"},
        {"cells out of order",
         bookBytes(withSheet(R"(<row r="1"><c r="B1"><v>2</v></c><c r="A1"><v>1</v></c></row>)")),
         ErrorCode::Damaged, "has the cell A1 after column 2 of its row"},
        {"a cell twice",
         bookBytes(withSheet(R"(<row r="1"><c r="C1"><v>9</v></c><c r="C1"><v>10</v></c></row>)")),
         ErrorCode::Damaged, "has the cell C1 after column 3 of its row"},
        {"malformed workbook part", bookBytes(withSheet(""), {{"xl/workbook.xml", "<workbook><sheets>"}}),
         ErrorCode::Damaged, "not well-formed"},
        {"malformed sheet part", bookBytes(withSheet(R"(<row r="1"><c r="A1" t="n")")), ErrorCode::Damaged,
         "'<' inside a tag"},
        {"row 0", bookBytes(withSheet(R"(<row r="1"><c r="A0"><v>1</v></c></row>)")), ErrorCode::Damaged,
         "impossible cell reference \"A0\""},
        {"column beyond XFD", bookBytes(withSheet(R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)")),
         ErrorCode::Damaged, "impossible cell reference"},
        {"row beyond the sheet", bookBytes(withSheet(R"(<row r="1048577"><c><v>1</v></c></row>)")),
         ErrorCode::Damaged, "impossible row number"},
        {"reference without a row", bookBytes(withSheet(R"(<row r="1"><c r="ABCD"><v>1</v></c></row>)")),
         ErrorCode::Damaged, "impossible cell reference"},
        // A cell in a row its reference does not name, or in none: where it
        // stands is not certain, and a fill could hide it.
        {"cell in another row", bookBytes(withSheet(R"(<row r="1"><c r="A7"><v>1</v></c></row>)")),
         ErrorCode::Damaged, "the cell A7 in row 1"},
        {"cell outside any row",
         bookBytes(withSheet(R"(<row r="1"><c r="A1"><v>1</v></c></row><c r="A2"><v>2</v></c>)")),
         ErrorCode::Damaged, "outside any row"},
        {"cell after a row without cells", bookBytes(withSheet(R"(<row r="1"/><c r="A1"><v>1</v></c>)")),
         ErrorCode::Damaged, "outside any row"},
        {"zip bomb", bookBytes(withSheet(std::string(200000, ' '))), ErrorCode::TooLarge,
         "sheet1.xml inflates", ReadLimits{.maxPartBytes = 100000}},
        // Below the memory limit, but inflating about 1000 times its stored size.
        {"zip bomb by its ratio", bookBytes(withSheet(std::string(200000, ' '))), ErrorCode::TooLarge,
         "sheet1.xml inflates", ReadLimits{.ratioFreeBytes = 100000}},
        {"document type in the workbook part",
         bookBytes(withSheet(""), {{"xl/workbook.xml", "<!DOCTYPE w [<!ENTITY e \"x\">]><workbook/>"}}),
         ErrorCode::Damaged, "document type declaration"},
        {"entity expansion in a sheet", bookBytes(withSheet(""), {{"xl/worksheets/sheet1.xml", laughs}}),
         ErrorCode::Damaged, "document type declaration"},
    };
    // Every case must throw; a read that returns is a failure.
    for (const Case& c : cases) {
        try {
            readEverything(c.bytes, c.limits);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), c.code) << c.what << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
                << c.what << ": " << error.what();
        }
    }
}

// A cell whose stored value cannot be read costs only itself: it shows what
// a spreadsheet application's repair shows, the cells around it are read, and
// the sheet notes it.
TEST(XlsxSheet, ShowsACellWhoseValueCannotBeReadAsTheRepairShowsIt) {
    struct Case {
        const char* what;
        std::string cell; // B1, between two cells that read well
        std::string shown;
        std::string note;
    };
    // Worked examples: "1,5" shows its leading 1, "1e5x" shows 100000, and "abc" shows 0. A note
    // quotes the stored text, but the long negative case quotes only the minus and 31 of its 400
    // nines.
    const Case cases[] = {
        {"date that is not ISO 8601", R"(<c r="B1" t="d"><v>31/02/2023</v></c>)", "31/02/2023",
         R"(B1 holds a date that is not ISO 8601, "31/02/2023": shown as that text)"},
        {"date beyond its calendar", R"(<c r="B1" t="d"><v>2023-13-05</v></c>)", "2023-13-05",
         R"(B1 holds a date that is not ISO 8601, "2023-13-05": shown as that text)"},
        {"date without a value", R"(<c r="B1" t="d"><v></v></c>)", "", ""},
        {"number followed by text", R"(<c r="B1"><v>12abc</v></c>)", "12",
         R"(B1 holds a number that is not one, "12abc": shown as the number 12)"},
        {"number with a decimal comma", R"(<c r="B1"><v>1,5</v></c>)", "1",
         R"(B1 holds a number that is not one, "1,5": shown as the number 1)"},
        {"number in exponent form followed by text", R"(<c r="B1"><v>1e5x</v></c>)", "100000",
         R"(B1 holds a number that is not one, "1e5x": shown as the number 100000)"},
        {"text for a number", R"(<c r="B1"><v>abc</v></c>)", "0",
         R"(B1 holds a number that is not one, "abc": shown as the number 0)"},
        {"number too large", R"(<c r="B1"><v>1e309</v></c>)", "INF",
         R"(B1 holds a number beyond the largest a spreadsheet can hold, "1e309": shown as INF)"},
        {"negative number too large", R"(<c r="B1"><v>-)" + std::string(400, '9') + R"(.5</v></c>)", "-INF",
         R"(B1 holds a number beyond the largest a spreadsheet can hold, "-)" + std::string(31, '9') +
             R"(": shown as -INF)"},
        {"shared string index past the table", R"(<c r="B1" t="s"><v>5</v></c>)", "",
         R"(B1 refers to shared string "5" of a table of 1: shown empty)"},
        {"shared string index that is text", R"(<c r="B1" t="s"><v>x</v></c>)", "only",
         R"(B1 holds the shared string index "x": shown as shared string 0)"},
        {"unknown cell type", R"(<c r="B1" t="q"><v>42</v></c>)", "",
         R"(B1 has the unknown cell type "q": shown empty)"},
    };
    for (const Case& c : cases) {
        BookContent content = withSheet(R"(<row r="1"><c r="A1"><v>1</v></c>)" + c.cell +
                                        R"(<c r="C1" t="inlineStr"><is><t>after</t></is></c></row>)"
                                        R"(<row r="2"><c r="A2"><v>2</v></c></row>)");
        content.sharedStrings = "<si><t>only</t></si>";
        const auto book = openBook(content);
        const XlsxSheet& sheet = book->worksheet(0);
        // The neighbours A1, C1 and A2 must read normally around the repaired cell.
        const std::vector<Visited> expected = {{1, 1, "1"}, {1, 2, c.shown}, {1, 3, "after"}, {2, 1, "2"}};
        EXPECT_EQ(visitAll(sheet), expected) << c.what;
        // An empty date value is shown empty and leaves no note.
        EXPECT_EQ(sheet.repairedCells(), c.note) << c.what;
    }
}

TEST(XlsxSheet, KeepsNotesOfTheFirstFewRepairedCellsAndCountsTheRest) {
    std::string row = R"(<row r="1">)";
    // Eight date cells, A1 to H1, each holding text that is not a date.
    for (char column = 'A'; column <= 'H'; ++column)
        row += std::string(R"(<c r=")") + column + R"(1" t="d"><v>soon</v></c>)";
    const auto book = openBook(withSheet(row + "</row>"));
    const XlsxSheet& sheet = book->worksheet(0);
    EXPECT_EQ(visitAll(sheet).size(), 8u);
    const std::string note = R"( holds a date that is not ISO 8601, "soon": shown as that text)";
    // Five notes are kept, and the remaining three cells are only counted.
    EXPECT_EQ(sheet.repairedCells(), "A1" + note + "; B1" + note + "; C1" + note + "; D1" + note + "; E1" +
                                         note + "; and 3 more cells");
}

// Parts beyond the size that is held whatever its ratio are read when they
// inflate as sheet XML does.
TEST(XlsxBook, ReadsALargeButHonestPart) {
    std::string rows;
    // Values vary as the row number times 7919 modulo 100003, so the part compresses like real
    // data rather than a repeated pattern. Row 5000 gives 39595000 mod 100003, which is 93815.
    for (int row = 1; row <= 5000; ++row)
        rows += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\"><v>" +
                std::to_string(row * 7919 % 100003) + "</v></c></row>";
    ASSERT_GT(rows.size(), 200000u);
    // With ratioFreeBytes 100000, this part of over 200000 bytes is judged by how much it
    // inflates, and an honest one is read.
    const auto book = XlsxBook::openBytes(bookBytes(withSheet(rows)), ReadLimits{.ratioFreeBytes = 100000});
    EXPECT_EQ(book->worksheet(0).text(5000, 1), std::to_string(5000 * 7919 % 100003));
}

TEST(XlsxBook, ReadingStopsOnceCancelled) {
    std::atomic<bool> cancel = false;
    ReadLimits limits;
    limits.cancel = &cancel;
    const auto book =
        XlsxBook::openBytes(bookBytes(withSheet(R"(<row r="1"><c r="A1"><v>1</v></c></row>)")), limits);
    // The flag is set after opening, and the sheet's cells are read on first access, so the visit
    // below must see the flag and throw Cancelled.
    cancel = true;
    try {
        visitAll(book->worksheet(0));
        ADD_FAILURE() << "not cancelled";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), ErrorCode::Cancelled) << error.what();
    }
}

TEST(XlsxBook, OpensFilesAndNamesWhyNot) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tallowin-workbook-test";
    // Clears whatever an earlier run left in the fixed folder.
    std::filesystem::remove_all(folder);
    // A directory named like a workbook, for the unreadable case.
    std::filesystem::create_directories(folder / "folder.xlsx");
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return (folder / name).string();
    };
    const std::string good =
        write("good.xlsx", bookBytes(withSheet(R"(<row r="1"><c r="A1"><v>5</v></c></row>)")));
    EXPECT_EQ(XlsxBook::open(good)->worksheet(0).text(1, 1), "5");
    // The package keeps the path it was opened from.
    EXPECT_EQ(XlsxBook::open(good)->package().path(), good);

    // A missing path, a directory and a file that is not a zip each map to their own code.
    const std::pair<std::string, ErrorCode> cases[] = {
        {(folder / "missing.xlsx").string(), ErrorCode::FileNotFound},
        {(folder / "folder.xlsx").string(), ErrorCode::FileUnreadable},
        {write("data.csv", "a,b\n1,2\n"), ErrorCode::NotAWorkbook},
    };
    for (const auto& [path, code] : cases) {
        try {
            XlsxBook::open(path);
            ADD_FAILURE() << path << ": no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), code) << path << ": " << error.what();
        }
    }
    // Removes the folder so the next run starts empty.
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace tallowin::engine
