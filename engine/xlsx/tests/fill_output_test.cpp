// Writes highlighted workbooks for a spreadsheet library to read back (see
// check_fill_outputs.py): workbooks are opened, filled, selected and saved
// through the engine's XlsxBook.

#include "engine/testing/write_support.h"
#include "engine/testing/zip_bytes.h"
#include "engine/xlsx/xlsx_book.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace tallowin::engine {
namespace {

namespace fs = std::filesystem;

// The SpreadsheetML main namespace and the office relationships namespace, joined into the part
// texts below.
const char* const kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A two-sheet workbook. Report (sheet1) is the selected tab and has a styled column D, a styled
// cell B2 and a styled row 7. Notes (sheet2) has one plain cell, and a defined name points at
// Report!$B$2. Each key is an entry name in the zip.
std::map<std::string, std::string> sourceParts() {
    const std::string main = kMain, rel = kRel;
    return {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet2.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "<Override PartName=\"/xl/styles.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/_rels/workbook.xml.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel +
             "/worksheet\" Target=\"worksheets/sheet2.xml\"/><Relationship Id=\"rId3\" Type=\"" + rel +
             "/styles\" Target=\"styles.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook xmlns=\"" + main +
             "\" xmlns:r=\"" + rel +
             "\"><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>"
             "<sheet name=\"Report\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Notes\" sheetId=\"2\" "
             "r:id=\"rId2\"/></sheets><definedNames><definedName name=\"Total\">Report!$B$2</definedName>"
             "</definedNames></workbook>"},
        // Formats: 0 plain; 1 percent, bold, thin border; 2 two decimals (column D);
        // 3 italic (row 7).
        {"xl/styles.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet xmlns=\"" + main +
             "\">\n<fonts count=\"3\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
             "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font>"
             "<font><i/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>\n"
             "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
             "<fill><patternFill patternType=\"gray125\"/></fill></fills>\n"
             "<borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border>"
             "<border><left style=\"thin\"><color "
             "auto=\"1\"/></left><right/><top/><bottom/><diagonal/></border>"
             "</borders>\n<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
             "borderId=\"0\"/></cellStyleXfs>\n<cellXfs count=\"4\">"
             "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
             "<xf numFmtId=\"10\" fontId=\"1\" fillId=\"0\" borderId=\"1\" xfId=\"0\" "
             "applyNumberFormat=\"1\" "
             "applyFont=\"1\" applyBorder=\"1\"/>"
             "<xf numFmtId=\"2\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
             "applyNumberFormat=\"1\"/>"
             "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
             "</cellXfs>\n<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
             "</cellStyles>\n</styleSheet>"},
        {"xl/worksheets/sheet1.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + main +
             "\"><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
             "<sheetFormatPr defaultRowHeight=\"15\"/><cols><col min=\"4\" max=\"4\" width=\"12\" "
             "customWidth=\"1\" style=\"2\"/></cols><sheetData>"
             "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Name</t></is></c></row>"
             "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Share</t></is></c><c r=\"B2\" "
             "s=\"1\"><v>0.25</v>"
             "</c></row>"
             "<row r=\"7\" s=\"3\" customFormat=\"1\"><c r=\"A7\" s=\"3\"><v>7</v></c></row>"
             "</sheetData></worksheet>"},
        {"xl/worksheets/sheet2.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + main +
             "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>"},
    };
}

// The entries are taken in the map's sorted key order.
void writeZip(const fs::path& path, const std::map<std::string, std::string>& parts) {
    testing::writeZip(path, testing::Entries(parts.begin(), parts.end()));
}

// Where the outputs the reader checks afterwards are kept; empty when the build
// did not say.
fs::path keptOutputsFolder() {
    // When the variable is unset the result is empty and each test stops at its ASSERT.
    // create_directories leaves an existing folder as it is.
    const char* folder = std::getenv("TALLOWIN_ENGINE_OUTPUT_DIR");
    if (folder == nullptr)
        return {};
    fs::create_directories(folder);
    return folder;
}

// The source and the output stay in the folder for the reader script to check. This test checks
// only that the output file was written.
TEST(FillOutput, WritesHighlightedWorkbooksForAReader) {
    const fs::path dir = keptOutputsFolder();
    ASSERT_FALSE(dir.empty()) << "set by the build";
    const auto parts = sourceParts();
    const fs::path source = dir / "source.xlsx";
    writeZip(source, parts);

    // B2: a cell with a number format, font and border; row 5 meets the
    // formatted column D; column F meets the formatted row 7; Notes selected.
    const auto book = XlsxBook::open(source.string());
    // One call takes comma-separated references: a cell, a whole row, a whole column and an
    // absolute reference. $B$2 names the same cell as B2.
    book->worksheet(0).fillYellow("B2,5:5,F:F,$B$2");
    // C3 on Notes has no cell in the source.
    book->worksheet(1).fillYellow("C3");
    // Selecting Notes moves the selected tab away from Report, so the save must change which sheet
    // the workbook marks as selected.
    book->worksheet(1).select();
    book->saveAs((dir / "highlighted.xlsx").string());
    EXPECT_TRUE(fs::exists(dir / "highlighted.xlsx"));
}

// Some generators write no styles part: the source parts without it, its
// relationship and its content type, and with no styled cells.
std::map<std::string, std::string> unstyledParts() {
    // Starting from the full source keeps the same entry names as sourceParts, less styles.xml.
    auto parts = sourceParts();
    parts.erase("xl/styles.xml");
    // cut erases from the first `from` through the end of the next `to` after it; both strings
    // must be present in the part.
    const auto cut = [&](const std::string& part, const std::string& from, const std::string& to) {
        std::string& text = parts.at(part);
        const std::size_t begin = text.find(from);
        text.erase(begin, text.find(to, begin) + to.size() - begin);
    };
    // The styles relationship rId3 and the styles content type override are removed, so nothing
    // points to a styles part.
    cut("xl/_rels/workbook.xml.rels", "<Relationship Id=\"rId3\"", "/>");
    cut("[Content_Types].xml", "<Override PartName=\"/xl/styles.xml\"", "/>");
    // Sheet1 is replaced by a sheet with no styled rows, columns or cells, so no format index
    // needs the missing part.
    parts["xl/worksheets/sheet1.xml"] =
        "<worksheet xmlns=\"" + std::string(kMain) +
        "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Name</t></is></c></row></sheetData>"
        "</worksheet>";
    return parts;
}

TEST(FillOutput, GivesAWorkbookWithoutStylesAStylesPart) {
    const fs::path dir = keptOutputsFolder();
    ASSERT_FALSE(dir.empty()) << "set by the build";
    const fs::path source = dir / "unstyled.xlsx";
    const fs::path target = dir / "unstyled-highlighted.xlsx";
    writeZip(source, unstyledParts());

    const auto book = XlsxBook::open(source.string());
    // An empty name means the book found no styles part.
    ASSERT_EQ(book->stylesPartName(), "");
    // A1 on Notes holds a number and no style; C3 has no cell.
    book->worksheet(1).fillYellow("A1,C3");
    book->saveAs(target.string());

    const testing::ZipFile before(source);
    const testing::ZipFile after(target);
    const std::vector<testing::RawEntry> original = before.entries();
    const std::vector<testing::RawEntry> written = after.entries();
    // The only new entry is the styles part, and it comes after all the existing entries.
    ASSERT_EQ(written.size(), original.size() + 1);
    // These entries change: the content types gain the styles override, the workbook relationships
    // gain the styles relationship, and the filled sheet gains style indexes. Every other entry
    // must stay as it was.
    const std::set<std::string> changed = {"[Content_Types].xml", "xl/_rels/workbook.xml.rels",
                                           "xl/worksheets/sheet2.xml"};
    for (std::size_t i = 0; i < original.size(); ++i) {
        EXPECT_EQ(written[i].name, original[i].name);
        // RawEntry is compared whole, so an unchanged part must be copied as stored.
        if (!changed.contains(original[i].name)) {
            EXPECT_EQ(written[i], original[i]) << original[i].name << " is stored as it was";
        }
    }
    EXPECT_EQ(written.back().name, "xl/styles.xml");
    // The yellow format is a clone of format 0, which cells without a style use.
    const auto saved = XlsxBook::open(target.string());
    EXPECT_EQ(saved->stylesPartName(), "xl/styles.xml");
    // Format 0 of the new part stays the default and the yellow clone becomes index 1, so A1 takes
    // s="1".
    EXPECT_NE(after.read("xl/worksheets/sheet2.xml").find("<c r=\"A1\" s=\"1\">"), std::string::npos);
    // Notes' A1 still reads "1" after the fill, so the value survives the new style.
    EXPECT_EQ(saved->worksheet(1).text(1, 1), "1");
}

// A sheet formatted as a whole (bold, thin border, "0.00" for every column),
// 1000 rows and one more cell that names a format beyond the list of three.
std::map<std::string, std::string> wholeSheetParts() {
    // Built from sourceParts so the rest of the package stays valid.
    auto parts = sourceParts();
    std::string& styles = parts.at("xl/styles.xml");
    const auto replace = [&styles](const std::string& from, const std::string& to) {
        styles.replace(styles.find(from), from.size(), to);
    };
    // Dropping the italic format leaves formats 0 to 2, so the s="3" on A1001 names one past the
    // list.
    replace("<cellXfs count=\"4\">", "<cellXfs count=\"3\">");
    replace("<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>", "");
    // Format 1 becomes built-in number format 2 ("0.00") together with bold and the thin border.
    replace("numFmtId=\"10\"", "numFmtId=\"2\"");
    std::string rows;
    // Each of the 1000 rows holds one cell in column A, styled with format 1.
    for (int row = 1; row <= 1000; ++row)
        rows += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\" s=\"1\"><v>" +
                std::to_string(row) + "</v></c></row>";
    rows += "<row r=\"1001\"><c r=\"A1001\" s=\"3\"><v>1001</v></c></row>";
    // One col element spans all 16384 columns with style 1, so the empty cells of every row show
    // that format too.
    parts["xl/worksheets/sheet1.xml"] =
        "<worksheet xmlns=\"" + std::string(kMain) +
        "\"><cols><col min=\"1\" max=\"16384\" width=\"12\" style=\"1\"/></cols>"
        "<sheetData>" +
        rows + "</sheetData></worksheet>";
    return parts;
}

TEST(FillOutput, FillsRowsOfASheetFormattedAsAWholeWithinABoundedSize) {
    const fs::path dir = keptOutputsFolder();
    ASSERT_FALSE(dir.empty()) << "set by the build";
    const fs::path source = dir / "whole-sheet.xlsx";
    const fs::path target = dir / "whole-sheet-highlighted.xlsx";
    writeZip(source, wholeSheetParts());

    const auto book = XlsxBook::open(source.string());
    // The fill covers rows 1 to 1000 on a sheet where every column has a style. The size check
    // below bounds what the fill writes.
    book->worksheet(0).fillYellow("1:1000");
    book->saveAs(target.string());
    // A few bytes a row: its new format, and the filled cell's.
    EXPECT_LT(fs::file_size(target), fs::file_size(source) + 1000 * 16);
    const auto saved = XlsxBook::open(target.string());
    // The filled cell keeps format 1's "0.00", so 5 reads as "5.00".
    EXPECT_EQ(saved->worksheet(0).text(5, 1), "5.00");
    // Row 1001 lies outside the fill, and its format index past the list still lets it read
    // "1001".
    EXPECT_EQ(saved->worksheet(0).text(1001, 1), "1001");
}

// The sheet text from </sheetData> to its end; the tag must be present.
std::string afterSheetData(const std::string& sheet) {
    return sheet.substr(sheet.find("</sheetData>"));
}

TEST(FillOutput, KeepsEveryOtherPartOfARichWorkbook) {
    const fs::path dir = keptOutputsFolder();
    // The rich workbook comes from the source tree instead of being built here.
    const char* sourceDir = std::getenv("TALLOWIN_SOURCE_DIR");
    ASSERT_FALSE(dir.empty()) << "set by the build";
    ASSERT_NE(sourceDir, nullptr) << "set by the build";
    // A macro-enabled workbook; the output keeps its extension.
    const fs::path source = fs::path(sourceDir) / "engine/xlsx/tests/data/rich.xlsm";
    const fs::path target = dir / "rich-highlighted.xlsm";

    // Data: B3 (number format, bold, border), the formatted row 12, which
    // meets the formatted columns D and E, and column G; Notes selected.
    const auto book = XlsxBook::open(source.string());
    book->worksheet(0).fillYellow("B3,12:12,G:G");
    // Notes is the third sheet here, so sheet3.xml is expected to change along with workbook.xml.
    book->worksheet(2).select();
    book->saveAs(target.string());
    const testing::ZipFile before(source);
    const testing::ZipFile after(target);
    const std::vector<testing::RawEntry> original = before.entries();
    const std::vector<testing::RawEntry> written = after.entries();
    // No part is added, since this workbook already has a styles part.
    ASSERT_EQ(written.size(), original.size());
    // styles.xml gains the yellow formats, workbook.xml and sheet3.xml change with the selection,
    // and sheet1.xml is the filled sheet.
    const std::set<std::string> changed = {"xl/styles.xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml",
                                           "xl/worksheets/sheet3.xml"};
    for (std::size_t i = 0; i < original.size(); ++i) {
        EXPECT_EQ(written[i].name, original[i].name);
        if (!changed.contains(original[i].name)) {
            EXPECT_EQ(written[i], original[i]) << original[i].name << " is stored as it was";
        }
    }
    // Validation, conditional formats, links, comments and the table hang off
    // the filled sheet after its cells; all of that is kept byte for byte.
    EXPECT_EQ(afterSheetData(after.read("xl/worksheets/sheet1.xml")),
              afterSheetData(before.read("xl/worksheets/sheet1.xml")));
}

} // namespace
} // namespace tallowin::engine
