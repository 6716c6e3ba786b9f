/*
 * Checks fillSheet, which rewrites a worksheet part so that listed cells, whole rows and whole
 * columns show a yellow clone of the format they showed before, and hands the new text to a
 * callback in pieces. The fill helper joins those pieces and checks that the first one stops just
 * after the <sheetData> start tag. sheet wraps the given cols and rows in a fixed head and tail,
 * so each case compares whole texts. kStyles maps a format to its clone and to its border. The
 * cases show which cells are created, which keep their attributes, how large the output grows, and
 * which inputs are rejected.
 */
#include "engine/xlsx/fill_sheet.h"
#include "engine/xml/xml_edit.h"
#include "engine/zip/package_writer.h"

#include <gtest/gtest.h>
#include <string>

namespace tallowin::engine {
namespace {

// Yellow clones are numbered 100 + the source format, so that every expected
// s="1xx" names the format it came from. Every format has a border of its
// own, except that format 7 has the border of format 4.
const FillStyles kStyles{[](int xf) { return 100 + xf; }, [](int xf) { return xf == 7 ? 4 : xf; }};

// The filled text, joined from its pieces; the first piece must hold the
// sheet views, that is run to the end of the <sheetData> start tag.
std::string fill(const std::string& sheet, const char* address) {
    std::string text;
    std::size_t pieces = 0;
    fillSheet(sheet, parseAddressList(address), kStyles, [&](std::string_view piece) {
        text.append(piece);
        // Only the first piece is checked. At that point the joined text is that piece alone, so
        // its last character must be the '>' that closes the sheetData start tag.
        if (pieces++ == 0) {
            const std::size_t start = text.find("sheetData");
            EXPECT_NE(start, std::string::npos);
            EXPECT_EQ(text.find('>', start) + 1, text.size()) << "the first piece ends past <sheetData>";
        }
    });
    return text;
}

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                          "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                          "<dimension ref=\"A1:D5\"/><sheetFormatPr defaultRowHeight=\"15\"/>";
const std::string kTail = "<mergeCells count=\"1\"><mergeCell ref=\"A9:B9\"/></mergeCells></worksheet>";

// An empty cols string leaves out <cols> entirely; the dimension, sheetFormatPr and mergeCells
// around the cells are never touched by a fill.
std::string sheet(const std::string& cols, const std::string& rows) {
    return kHead + cols + "<sheetData>" + rows + "</sheetData>" + kTail;
}

TEST(FillSheet, FillsEachKindOfArea) {
    // Column B carries format 4. In the whole-row case B2 and B3 are created with 104, because
    // after the fill the row's 100 would show there instead of the column's 4. No A or C cells are
    // created, since a plain column lets the row format show.
    const std::string styledB =
        "<cols><col min=\"2\" max=\"2\" width=\"20\" customWidth=\"1\" style=\"4\"/></cols>";
    // A stored cell changes only s, so C2 goes from 3 to 103. A5 has no s, reads as format 0 and
    // gains 100 even inside row 5. D5, created there, shows the row's 6 and so becomes 106. C3
    // lies in a row that is not stored, so a new row 3 goes between rows 2 and 5.
    const std::string twoRows = "<row r=\"2\" spans=\"2:3\"><c r=\"C2\" s=\"3\" t=\"s\"><v>0</v></c></row>"
                                "<row r=\"5\" s=\"6\" customFormat=\"1\"><c r=\"A5\"><v>1</v></c></row>";
    // In the whole-sheet case the rows get 104, the clone of the format 4 carried by the columns
    // from D on. A and B carry format 5, whose border differs from 4's, so cells are created there
    // with 105. C carries 7, which kStyles gives format 4's border, so no C3 is made.
    const struct {
        const char* name;
        std::string cols;
        std::string rows;
        const char* address;
        std::string expectedCols;
        std::string expectedRows;
    } cases[] = {
        {"stored cells keep their other attributes", "", twoRows, "C2,A5", "",
         "<row r=\"2\" spans=\"2:3\"><c r=\"C2\" s=\"103\" t=\"s\"><v>0</v></c></row>"
         "<row r=\"5\" s=\"6\" customFormat=\"1\"><c r=\"A5\" s=\"100\"><v>1</v></c></row>"},
        {"cells that are not stored are created in order with the format they show", styledB, twoRows,
         "A2,B2,D5,C3", styledB,
         "<row r=\"2\" spans=\"2:3\"><c r=\"A2\" s=\"100\"/><c r=\"B2\" s=\"104\"/>"
         "<c r=\"C2\" s=\"3\" t=\"s\"><v>0</v></c></row><row r=\"3\"><c r=\"C3\" s=\"100\"/></row>"
         "<row r=\"5\" s=\"6\" customFormat=\"1\"><c r=\"A5\"><v>1</v></c><c r=\"D5\" s=\"106\"/></row>"},
        {"a rectangle over empty rows creates its cells", "", "", "B2:A1", "",
         "<row r=\"1\"><c r=\"A1\" s=\"100\"/><c r=\"B1\" s=\"100\"/></row>"
         "<row r=\"2\"><c r=\"A2\" s=\"100\"/><c r=\"B2\" s=\"100\"/></row>"},
        {"whole rows get a row format; a filled row meets a formatted column", styledB, twoRows, "2:3,5:5",
         styledB,
         "<row r=\"2\" spans=\"2:3\" s=\"100\" customFormat=\"1\"><c r=\"B2\" s=\"104\"/>"
         "<c r=\"C2\" s=\"103\" t=\"s\"><v>0</v></c></row>"
         "<row r=\"3\" s=\"100\" customFormat=\"1\"><c r=\"B3\" s=\"104\"/></row>"
         // A row's own format is what its cells show over their columns'.
         "<row r=\"5\" s=\"106\" customFormat=\"1\"><c r=\"A5\" s=\"100\"><v>1</v></c></row>"},
        {"a sheet formatted as a whole gives its format to filled rows, cells only where the border differs",
         "<cols><col min=\"1\" max=\"2\" style=\"5\"/><col min=\"3\" max=\"3\" style=\"7\"/>"
         "<col min=\"4\" max=\"16384\" style=\"4\"/></cols>",
         twoRows, "2:3",
         "<cols><col min=\"1\" max=\"2\" style=\"5\"/><col min=\"3\" max=\"3\" style=\"7\"/>"
         "<col min=\"4\" max=\"16384\" style=\"4\"/></cols>",
         "<row r=\"2\" spans=\"2:3\" s=\"104\" customFormat=\"1\"><c r=\"A2\" s=\"105\"/><c r=\"B2\" "
         "s=\"105\"/>"
         "<c r=\"C2\" s=\"103\" t=\"s\"><v>0</v></c></row>"
         "<row r=\"3\" s=\"104\" customFormat=\"1\"><c r=\"A3\" s=\"105\"/><c r=\"B3\" s=\"105\"/></row>"
         "<row r=\"5\" s=\"6\" customFormat=\"1\"><c r=\"A5\"><v>1</v></c></row>"},
        {"whole columns get a column format; a filled column meets a formatted row", "", twoRows, "A:A,C:D",
         "<cols><col min=\"1\" max=\"1\" width=\"9.140625\" style=\"100\"/>"
         "<col min=\"3\" max=\"4\" width=\"9.140625\" style=\"100\"/></cols>",
         "<row r=\"2\" spans=\"2:3\"><c r=\"C2\" s=\"103\" t=\"s\"><v>0</v></c></row>"
         "<row r=\"5\" s=\"6\" customFormat=\"1\"><c r=\"A5\" s=\"100\"><v>1</v></c><c r=\"C5\" s=\"106\"/>"
         "<c r=\"D5\" s=\"106\"/></row>"},
        {"existing column ranges are split at the filled columns",
         "<cols><col min=\"1\" max=\"5\" width=\"20\" customWidth=\"1\" style=\"4\"/>"
         "<col min=\"7\" max=\"7\" width=\"3\"></col></cols>",
         "", "C:C,G:H",
         "<cols><col min=\"1\" max=\"2\" width=\"20\" customWidth=\"1\" style=\"4\"/>"
         "<col min=\"3\" max=\"3\" width=\"20\" customWidth=\"1\" style=\"104\"/>"
         "<col min=\"4\" max=\"5\" width=\"20\" customWidth=\"1\" style=\"4\"/>"
         "<col min=\"7\" max=\"7\" width=\"3\" style=\"100\"/>"
         "<col min=\"8\" max=\"8\" width=\"9.140625\" style=\"100\"/></cols>",
         ""},
        {"a filled row meets a filled column without extra cells", styledB, "", "B:B,3:3",
         "<cols><col min=\"2\" max=\"2\" width=\"20\" customWidth=\"1\" style=\"104\"/></cols>",
         "<row r=\"3\" s=\"100\" customFormat=\"1\"/>"},
        {"unnumbered rows and cells keep their implicit numbers", "",
         "<row><c><v>1</v></c><c><v>2</v></c></row><row r=\"3\"><c/><c r=\"D3\"/><c><v>3</v></c></row>",
         "B1,2:2,E3,C3,F3", "",
         "<row><c><v>1</v></c><c s=\"100\"><v>2</v></c></row><row r=\"2\" s=\"100\" customFormat=\"1\"/>"
         "<row r=\"3\"><c/><c r=\"C3\" s=\"100\"/><c r=\"D3\"/><c s=\"100\"><v>3</v></c>"
         "<c r=\"F3\" s=\"100\"/></row>"},
        // As the reader takes it: an unsignedInt, white space around it allowed.
        {"a format index written with spaces around it",
         "<cols><col min=\"2\" max=\"2\" style=\" 4\"/></cols>",
         "<row r=\"2\"><c r=\"A2\" s=\" 3 \"><v>1</v></c></row>", "A2,B2",
         "<cols><col min=\"2\" max=\"2\" style=\" 4\"/></cols>",
         "<row r=\"2\"><c r=\"A2\" s=\"103\"><v>1</v></c><c r=\"B2\" s=\"104\"/></row>"},
    };
    // A reversed rectangle B2:A1 covers A1 to B2. Filling C:C splits the range 1 to 5 into 1-2, 3
    // and 4-5, each keeping width and customWidth. Filling G:H leaves G's <col> self-closing with
    // style 100 and adds H with the default width. Filling B:B and row 3 together creates no B3.
    // Unnumbered rows and cells count on from the one before, so the bare cell after D3 is E3.
    for (const auto& c : cases) {
        // s=" 3 " is read as 3 and written back as "103" without spaces. The col style " 4" gives
        // the created B2 its 104 but stays as written, since column B itself is not filled.
        EXPECT_EQ(fill(sheet(c.cols, c.rows), c.address), sheet(c.expectedCols, c.expectedRows)) << c.name;
    }
}

TEST(FillSheet, KeepsPrefixesAndExpandsAnEmptySheetData) {
    const std::string prefixed = "<x:worksheet xmlns:x=\"http://purl.oclc.org/ooxml/spreadsheetml/main\">"
                                 "<x:sheetData/><x:pageMargins left=\"0.7\"/></x:worksheet>";
    // Every element the fill creates takes the x: prefix, and <x:cols> goes before <x:sheetData>.
    // The empty <x:sheetData/> is opened up around the new row, and what follows it is copied
    // unchanged.
    EXPECT_EQ(fill(prefixed, "B2,C:C"),
              "<x:worksheet xmlns:x=\"http://purl.oclc.org/ooxml/spreadsheetml/main\">"
              "<x:cols><x:col min=\"3\" max=\"3\" width=\"9.140625\" style=\"100\"/></x:cols>"
              "<x:sheetData><x:row r=\"2\"><x:c r=\"B2\" s=\"100\"/></x:row></x:sheetData>"
              "<x:pageMargins left=\"0.7\"/></x:worksheet>");
}

TEST(FillSheet, CopiesEverythingElseByteForByte) {
    // Text with escapes, preserved spaces, CDATA holding markup, comments and
    // a processing instruction all pass through untouched.
    const std::string rows =
        "\n  <row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> a &amp; &lt;b&gt; </t>"
        "</is></c></row>\n  <!-- <row r=\"9\"> --><?pi x?>"
        "<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t><![CDATA[</row></c>]]></t></is></c></row>\n";
    const std::string original = sheet("", rows);
    const std::string out = fill(original, "B2");
    // Only the start tag of the stored B2 changes, gaining s="100" after its attributes. The
    // commented-out row 9 and the </row></c> inside CDATA are not taken as markup.
    std::string expected = original;
    const std::string cellB2 = "<c r=\"B2\" t=\"inlineStr\">";
    expected.replace(expected.find(cellB2), cellB2.size(), "<c r=\"B2\" t=\"inlineStr\" s=\"100\">");
    EXPECT_EQ(out, expected);
    // A created row goes after the last stored row and the line break that follows it, right
    // before </sheetData>.
    EXPECT_EQ(fill(original, "C3"), sheet("", rows + "<row r=\"3\"><c r=\"C3\" s=\"100\"/></row>"))
        << "a new row goes after the last stored one";
}

TEST(FillSheet, CostFollowsTheStoredCells) {
    const std::string corner = sheet("", "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>");
    // The list names the last row twice, the last column, and their corner cell. Each is applied
    // once, so the output grows by one col, the row attributes and one s. No cell is made for the
    // other 16383 columns of the row.
    const std::string out = fill(corner, "1048576:1048576,XFD:XFD,XFD1048576,1048576:1048576");
    EXPECT_LT(out.size(), corner.size() + 200);
    EXPECT_EQ(out,
              sheet("<cols><col min=\"16384\" max=\"16384\" width=\"9.140625\" style=\"100\"/></cols>",
                    "<row r=\"1048576\" s=\"100\" customFormat=\"1\"><c r=\"XFD1048576\" s=\"100\"><v>1</v>"
                    "</c></row>"));
}

TEST(FillSheet, FilledRowsCostTheSameWhateverTheColumnFormats) {
    std::string rows;
    for (int row = 1; row <= 1000; ++row)
        rows +=
            "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\"><v>1</v></c></row>";
    const std::string plain = sheet("", rows);
    const std::string wholeSheet =
        sheet("<cols><col min=\"1\" max=\"16384\" width=\"9\" style=\"4\"/></cols>", rows);
    const std::size_t plainGrowth = fill(plain, "1:1000").size() - plain.size();
    // The growth is equal, so no cell is created per formatted column. Even with columns 1 to
    // 16384 all carrying format 4, each row gains only a row format and an s on A, and clones 100
    // and 104 have the same length.
    EXPECT_EQ(fill(wholeSheet, "1:1000").size() - wholeSheet.size(), plainGrowth);
    EXPECT_LT(plainGrowth, 1000u * 64);
}

TEST(FillSheet, UsesTheSheetsDefaultColumnWidth) {
    const std::string withWidth = "<worksheet><sheetFormatPr baseColWidth=\"10\" defaultColWidth=\"12.5\"/>"
                                  "<sheetData/></worksheet>";
    // An explicit defaultColWidth is copied as written into a filled column's width. With only
    // baseColWidth, the width is derived from that base.
    EXPECT_NE(fill(withWidth, "A:A").find("width=\"12.5\""), std::string::npos);
    const std::string withBase = "<worksheet><sheetFormatPr baseColWidth=\"10\"/><sheetData/></worksheet>";
    EXPECT_NE(fill(withBase, "A:A").find("width=\"11.42578125\""), std::string::npos);
}

// A long sheet goes out in many pieces, long runs of it as they are stored,
// and they join to the part with only the filled cells changed.
TEST(FillSheet, ALongSheetGoesOutInPiecesThatJoinToTheFilledText) {
    std::string rows;
    for (int row = 1; row <= 40000; ++row)
        rows +=
            "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\" s=\"3\"/></row>";
    const std::string stored = sheet("", rows);
    std::string expected = stored;
    // Only A2 and A39999 change, from s="3" to 103; every other byte must come out as stored.
    for (const char* cell : {"A2", "A39999"}) {
        const std::string tag = "<c r=\"" + std::string(cell) + "\" s=\"3\"/>";
        expected.replace(expected.find(tag), tag.size(), "<c r=\"" + std::string(cell) + "\" s=\"103\"/>");
    }
    std::string text;
    std::size_t pieces = 0;
    fillSheet(stored, parseAddressList("A2,A39999"), kStyles, [&](std::string_view piece) {
        text.append(piece);
        ++pieces;
    });
    EXPECT_EQ(text, expected);
    // More than two pieces shows the 40000 rows are not handed over as one block.
    EXPECT_GT(pieces, 2u);
}

TEST(FillSheet, StopsWhenCancelled) {
    std::string rows;
    for (int row = 1; row <= 10000; ++row)
        rows += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\"/></row>";
    // The flag is set before the call, so the fill must throw WriteError carrying ECANCELED rather
    // than return; the callback drops every piece.
    const std::atomic<bool> cancel = true;
    try {
        fillSheet(
            sheet("", rows), parseAddressList("A:A"), kStyles, [](std::string_view) {}, &cancel);
        ADD_FAILURE() << "not cancelled";
    } catch (const WriteError& e) {
        EXPECT_EQ(e.systemError(), ECANCELED);
    }
}

TEST(FillSheet, RejectsDamagedSheets) {
    for (const char* bad :
         {"<worksheet></worksheet>", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\">",
          "<worksheet><sheetData><row r=\"1\"><c r=\"1A\"/></row></sheetData></worksheet>",
          "<worksheet><sheetData><row r=\"0\"/></sheetData></worksheet>",
          // A cell naming another row than its own, or outside any row: the
          // fill would store a second, empty A2 in row 2 that hides this one.
          "<worksheet><sheetData><row r=\"1\"><c r=\"A2\"><v>3</v></c></row></sheetData></worksheet>",
          "<worksheet><sheetData><c r=\"A2\"><v>3</v></c></sheetData></worksheet>",
          "<worksheet><cols><col min=\"3\" max=\"2\"/></cols><sheetData/></worksheet>",
          // Rows and cells out of order: a row or cell created before the
          // next stored one could be stored already.
          "<worksheet><sheetData><row r=\"3\"/><row r=\"2\"/></sheetData></worksheet>",
          "<worksheet><sheetData><row r=\"2\"/><row r=\"2\"/></sheetData></worksheet>",
          "<worksheet><sheetData><row r=\"2\"><c r=\"C2\"/><c r=\"A2\"/></row></sheetData></worksheet>",
          "\xFF\xFE<\0w\0o\0r\0k\0s\0h\0e\0e\0t\0>\0"}) {
        // Among these are a part without sheetData, text that breaks off inside a cell, a
        // malformed cell reference, row 0 and a column range with min above max. The fill of A1
        // and row 2 must throw xml::XmlError for each.
        EXPECT_THROW(fill(bad, "A1,2:2"), xml::XmlError) << bad;
    }
}

} // namespace
} // namespace tallowin::engine
