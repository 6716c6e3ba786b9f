/*
 * Saves edited workbooks and checks what reaches the disk. Fills and tab selections are written,
 * cell content reads the same after a round trip, a cancelled or refused save leaves no file, and
 * an unchanged workbook keeps every part as it was. The fixture copies a sample macro workbook
 * from the source folder into a temporary folder. The other tests build packages in memory with
 * BookContent, bookEntries and zipBytes, edit them with fillYellow or select, call saveAs, and
 * reopen the output to compare parts or cell texts. The last tests require streamed and held sheet
 * parts to give byte-identical results.
 */
#include "engine/testing/write_support.h"
#include "engine/testing/zip_builder.h"
#include "engine/xlsx/xlsx_book.h"
#include "engine/zip/package_writer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>

namespace tallowin::engine {
namespace {

namespace fs = std::filesystem;

// Every stored cell of a sheet as "A1=text" lines, to compare a workbook's
// content before and after a save.
std::string cellTexts(const XlsxSheet& sheet) {
    std::string all;
    sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, std::string_view text) {
        // Each cell adds one line: its row and column numbers joined by a comma, then its text.
        // Row 2, column 3 holding x adds "2,3=x", so any change to a cell's place or text changes
        // the string.
        all += std::to_string(row) + "," + std::to_string(column) + "=" + std::string(text) + "\n";
    });
    return all;
}

class WorkbookSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The build supplies the source folder. Without it the sample workbook cannot be found,
        // and the test stops here.
        const char* sourceDir = std::getenv("TALLOWIN_SOURCE_DIR");
        ASSERT_NE(sourceDir, nullptr) << "set by the build";
        // Each test works on its own copy, so saving over book_ never touches the sample in the
        // source tree.
        fs::copy_file(fs::path(sourceDir) / "engine/xlsx/tests/data/rich.xlsm", book_);
    }
    // Names of the files now in the temporary folder. Tests compare this list with the single
    // copied workbook to prove a save left no stray file.
    std::vector<std::string> filesInDir() const { return folder_.files(); }

    // folder_ must be declared first because dir_ and book_ are initialised from it in declaration
    // order. Reordering these members would read the folder's path before the folder exists.
    testing::TempFolder folder_{"workbook-save"};
    fs::path dir_ = folder_.path();
    fs::path book_ = dir_ / "rich.xlsm";
};

TEST_F(WorkbookSaveTest, SavesOverTheFileItWasOpenedFrom) {
    std::string textsBefore;
    {
        // The workbook lives inside this block, so it is destroyed before the file is reopened and
        // the folder is listed.
        const auto workbook = XlsxBook::open(book_.string());
        textsBefore = cellTexts(workbook->worksheet(0));
        // Two edits on different sheets, a fill on the first and a new active tab, both of which
        // must survive a save over the open file.
        workbook->worksheet(0).fillYellow("A1:C9");
        workbook->worksheet(1).select();
        workbook->saveAs(book_.string());
    }
    // Only the workbook remains: a save over its own source leaves no temporary file beside it.
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"rich.xlsm"});
    const auto reopened = XlsxBook::open(book_.string());
    EXPECT_EQ(cellTexts(reopened->worksheet(0)), textsBefore) << "the content reads as before";
    // select on the second worksheet makes position 1 the active tab.
    EXPECT_EQ(reopened->activeSheetPosition(), 1);
    // The fill colour value must appear in the saved styles part.
    EXPECT_NE(reopened->package().read("xl/styles.xml").find("FFFFFF00"), std::string::npos);
    // The macro part survives the rewrite.
    EXPECT_TRUE(reopened->package().contains("xl/vbaProject.bin"));
}

TEST_F(WorkbookSaveTest, ACancelledSaveLeavesNoFileBehind) {
    const auto workbook = XlsxBook::open(book_.string());
    workbook->worksheet(0).fillYellow("B2");
    // The flag is already set when the save starts, so saveAs must stop and throw a WriteError
    // carrying ECANCELED.
    const std::atomic<bool> cancel = true;
    try {
        workbook->saveAs((dir_ / "out.xlsm").string(), &cancel);
        ADD_FAILURE() << "not cancelled";
    } catch (const WriteError& e) {
        EXPECT_EQ(e.systemError(), ECANCELED);
    }
    // No partial out.xlsm may remain after the cancelled save.
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"rich.xlsm"});
}

TEST_F(WorkbookSaveTest, AnUnchangedWorkbookIsCopiedAsItIs) {
    const auto workbook = XlsxBook::open(book_.string());
    // Nothing was edited, so each part of the copy must read byte for byte as in the source
    // package.
    workbook->saveAs((dir_ / "copy.xlsm").string());
    const auto copy = XlsxBook::open((dir_ / "copy.xlsm").string());
    for (const std::string& part : workbook->package().partNames())
        EXPECT_EQ(copy->package().read(part), workbook->package().read(part)) << part;
}

TEST(WorkbookEditing, RejectsMalformedAddressesAndHiddenSheets) {
    testing::BookContent content;
    // Two sheets: the first holds one cell and the second is empty. The workbook part below marks
    // the second as hidden.
    content.sheetData = {"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", ""};
    content.extra = {
        {"xl/workbook.xml",
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
         "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
         "<sheet name=\"Sheet2\" sheetId=\"2\" state=\"hidden\" r:id=\"rId2\"/></sheets></workbook>"}};
    const auto workbook = XlsxBook::openBytes(testing::zipBytes(testing::bookEntries(content)));
    // The empty item between the two commas makes the whole address list invalid.
    EXPECT_THROW(workbook->worksheet(0).fillYellow("A1,,B2"), AddressError);
    // A hidden sheet cannot become the active tab, and the refused select leaves the active
    // position at 0.
    EXPECT_THROW(workbook->worksheet(1).select(), std::invalid_argument);
    EXPECT_EQ(workbook->activeSheetPosition(), 0);
}

TEST(WorkbookEditing, ReplacesPartsStoredUnderNamesInAnotherCase) {
    testing::BookContent content;
    content.sheetData = {"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"};
    content.styles = "<cellXfs count=\"1\"><xf/></cellXfs>";
    testing::Entries entries = testing::bookEntries(content);
    // Only the stored name of the sheet part changes letter case; every other entry stays as
    // bookEntries built it.
    for (auto& [name, text] : entries) {
        if (name == "xl/worksheets/sheet1.xml")
            name = "xl/worksheets/Sheet1.XML";
    }
    const auto workbook = XlsxBook::openBytes(testing::zipBytes(entries));
    workbook->worksheet(0).fillYellow("A1");
    const testing::TempFolder folder("case");
    const fs::path target = folder.path() / "out.xlsx";
    workbook->saveAs(target.string());

    const auto saved = XlsxBook::open(target.string());
    // The saved package lists the same part names, so the edited sheet replaced the part under its
    // stored name instead of adding a second one.
    EXPECT_EQ(saved->package().partNames(), workbook->package().partNames()) << "replaced, not added";
    // The styles held one cell format, at index 0, so the fill's format is the next one, index 1,
    // which A1 now carries.
    EXPECT_NE(saved->package().read("xl/worksheets/Sheet1.XML").find("<c r=\"A1\" s=\"1\">"),
              std::string::npos);
}

TEST(WorkbookEditing, AddsTheStylesPartARelationshipNamesButThePackageLacks) {
    testing::BookContent content;
    content.sheetData = {"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"};
    content.styles = "<cellXfs count=\"1\"><xf/></cellXfs>";
    testing::Entries entries = testing::bookEntries(content);
    // The styles part is dropped from the package, so stylesPartName reads empty when the workbook
    // opens.
    std::erase_if(entries, [](const auto& entry) { return entry.first == "xl/styles.xml"; });
    const auto workbook = XlsxBook::openBytes(testing::zipBytes(entries));
    ASSERT_EQ(workbook->stylesPartName(), "");
    workbook->worksheet(0).fillYellow("A1");
    const testing::TempFolder folder("dangling");
    const fs::path target = folder.path() / "out.xlsx";
    // The save must create the styles part that the fill needs.
    workbook->saveAs(target.string());

    const auto saved = XlsxBook::open(target.string());
    EXPECT_EQ(saved->stylesPartName(), "xl/styles.xml");
    // The relationships part is written unchanged because it already named xl/styles.xml.
    EXPECT_EQ(saved->package().read("xl/_rels/workbook.xml.rels"),
              workbook->package().read("xl/_rels/workbook.xml.rels"))
        << "the relationship was there already";
    // The created part is also registered in the content types part.
    EXPECT_NE(saved->package().read("[Content_Types].xml").find("PartName=\"/xl/styles.xml\""),
              std::string::npos);
    EXPECT_NE(saved->package().read("xl/styles.xml").find("FFFFFF00"), std::string::npos);
}

TEST(WorkbookEditing, RefusesToFillASheetTheReaderRefusesBeforeWritingAnything) {
    // A7 stored in row 1: a filled A7 in a new row 7 would hide it. Rows and
    // cells out of order: a row or cell the fill creates could be there twice.
    for (const char* sheetData :
         {"<row r=\"1\"><c r=\"A7\"><v>5</v></c></row>", "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>",
          "<row r=\"8\"><c r=\"A8\"><v>1</v></c></row><row r=\"7\"><c r=\"B7\"><v>1</v></c></row>",
          "<row r=\"7\"/><row r=\"7\"><c r=\"B7\"><v>1</v></c></row>",
          "<row r=\"7\"><c r=\"B7\"><v>1</v></c><c r=\"A7\"><v>1</v></c></row>"}) {
        testing::BookContent content;
        // Sheet 0 gets the damaged data under test. Sheet 1 holds one good cell, so the second
        // half of the loop can fill it.
        content.sheetData = {sheetData, "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"};
        content.styles = "<cellXfs count=\"1\"><xf/></cellXfs>";
        const auto workbook = XlsxBook::openBytes(testing::zipBytes(testing::bookEntries(content)));
        // The fill itself is accepted. The refusal comes only when the save rewrites the damaged
        // sheet.
        workbook->worksheet(0).fillYellow("A7");
        const testing::TempFolder folder("refused");
        const fs::path target = folder.path() / "out.xlsx";
        try {
            workbook->saveAs(target.string());
            ADD_FAILURE() << sheetData << ": saved";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), ErrorCode::Damaged) << error.what();
        }
        // The refusal comes before any output exists, so the folder stays empty.
        EXPECT_TRUE(folder.files().empty()) << sheetData;

        // A sheet the reader refuses does not stop the fill of another.
        const auto other = XlsxBook::openBytes(testing::zipBytes(testing::bookEntries(content)));
        other->worksheet(1).fillYellow("A1");
        other->saveAs(target.string());
        // Sheet 0 is not edited in this workbook, so its damaged part is copied as stored and
        // reads back identical.
        EXPECT_EQ(XlsxBook::open(target.string())->package().read("xl/worksheets/sheet1.xml"),
                  other->package().read("xl/worksheets/sheet1.xml"));
    }
}

// Encodes ASCII text as little-endian UTF-16 with a byte order mark: each character is followed by
// a zero byte. For example, "ab" becomes the mark followed by a, 0, b, 0.
std::string littleEndianUtf16(std::string_view ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

TEST(WorkbookEditing, RewritesPartsStoredInUtf16AsUtf8) {
    testing::BookContent content;
    content.sheetData = {""};
    content.styles = "<cellXfs count=\"1\"><xf/></cellXfs>";
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    // Both the sheet and the styles parts are replaced with UTF-16 text. One declaration uses
    // double quotes and an upper-case encoding name; the other uses single quotes and lower case.
    content.extra = {
        {"xl/worksheets/sheet1.xml",
         littleEndianUtf16(
             "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\r\n<worksheet xmlns=\"" + main +
             "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>")},
        {"xl/styles.xml", littleEndianUtf16("<?xml version='1.0' encoding='utf-16'?><styleSheet xmlns=\"" +
                                            main + "\"><cellXfs count=\"1\"><xf/></cellXfs></styleSheet>")}};
    const auto workbook = XlsxBook::openBytes(testing::zipBytes(testing::bookEntries(content)));
    // B2 does not exist yet, so the fill must create it as an empty styled cell in the rewritten
    // part.
    workbook->worksheet(0).fillYellow("A1,B2");
    const testing::TempFolder folder("utf16");
    const fs::path target = folder.path() / "out.xlsx";
    workbook->saveAs(target.string());

    const auto saved = XlsxBook::open(target.string());
    const std::string sheet = saved->package().read("xl/worksheets/sheet1.xml");
    // The declaration keeps its other attributes and its line break, but now names UTF-8.
    EXPECT_TRUE(
        sheet.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<worksheet"))
        << sheet;
    EXPECT_NE(sheet.find("<c r=\"A1\" s=\"1\"><v>1</v></c>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<c r=\"B2\" s=\"1\"/>"), std::string::npos) << sheet;
    const std::string styles = saved->package().read("xl/styles.xml");
    // The single quotes of the styles declaration are kept; only the encoding name changes.
    EXPECT_TRUE(styles.starts_with("<?xml version='1.0' encoding='UTF-8'?><styleSheet")) << styles;
    EXPECT_NE(styles.find("FFFFFF00"), std::string::npos);
    // The rewritten sheet still reads back, with A1 holding 1.
    EXPECT_EQ(saved->worksheet(0).text(1, 1), "1");
}

// A large sheet part is read and rewritten as it inflates (twice, a window of
// rows at a time) instead of held whole; whatever the part holds, both ways
// read the same cells, save the same bytes and refuse the same sheets.
TEST(WorkbookEditing, StreamedAndHeldSheetsReadAndSaveAlike) {
    // About 6 MB of rows: several inflated pieces, with pages given back.
    std::string manyRows;
    // Each row holds an inline string, a styled number and a string formula with a cached value,
    // so the streamed path meets several cell kinds.
    for (int row = 1; row <= 60000; ++row) {
        const std::string r = std::to_string(row);
        manyRows += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>gamma " + r +
                    "</t></is></c><c r=\"B" + r + "\" s=\"1\"><v>" + r + ".5</v></c><c r=\"C" + r +
                    "\" t=\"str\"><f>B" + r + "*2</f><v>text " + r + "</v></c></row>";
    }
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const struct {
        const char* label;
        // Row XML for the generated sheet part. Some cases give the whole part instead, to cover
        // prefixes, UTF-16 and a part cut short.
        std::string sheetData;
        std::string sheetPart; // replaces the generated part when given
    } cases[] = {
        {"many rows", manyRows, ""},
        {"rows and cells out of order",
         "<row r=\"3\"><c r=\"B3\"><v>3</v></c><c r=\"A3\"><v>2</v></c></row><row r=\"1\"><c "
         "r=\"A1\"><v>1</v></c></row><row r=\"3\"><c r=\"A3\"><v>4</v></c></row>",
         ""},
        {"a row end tag inside character data",
         "<row r=\"1\"><c r=\"A1\" t=\"str\"><v><![CDATA[a</row>b]]></v></c><c r=\"B1\"><v>2</v></c></row>"
         "<row r=\"2\"><c r=\"A2\"><v>3</v></c></row>",
         ""},
        {"prefixed elements", "",
         "<x:worksheet xmlns:x=\"" + main +
             "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row><x:row><x:c><x:v>2</x:v>"
             "</x:c></x:row></x:sheetData></x:worksheet>"},
        {"no rows", "", ""},
        {"in UTF-16", "",
         littleEndianUtf16(
             "<?xml version=\"1.0\" encoding=\"UTF-16\"?><worksheet xmlns=\"" + main +
             "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>")},
        {"a cell in a row its reference does not name", "<row r=\"1\"><c r=\"A7\"><v>5</v></c></row>", ""},
        {"cut short", "", "<worksheet xmlns=\"" + main + "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v>"},
        {"a zip bomb", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + std::string(200000, ' '), ""},
    };
    for (const auto& c : cases) {
        testing::BookContent content;
        // The second sheet is a plain one-cell sheet; only the first one varies.
        content.sheetData = {c.sheetData, "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"};
        // Two cell formats exist, so the s="1" cells in the generated rows point at a real format.
        content.styles = "<cellXfs count=\"2\"><xf/><xf numFmtId=\"2\"/></cellXfs>";
        if (!c.sheetPart.empty())
            content.extra = {{"xl/worksheets/sheet1.xml", c.sheetPart}};
        const std::string bytes = testing::zipBytes(testing::bookEntries(content));
        const testing::TempFolder folder("streamed");
        // What the cells read, then the saved file (or the refusal).
        const auto readAndSave = [&](std::size_t streamedSheetBytes, const std::string& name) {
            // streamedSheetBytes picks the mode for each run: 0 streams every sheet part, and 1 <<
            // 30 (1073741824) holds any part these cases build. ratioFreeBytes 100000 is the same
            // in both runs, so any refusal by size must match too.
            const auto workbook = XlsxBook::openBytes(
                bytes, ReadLimits{.ratioFreeBytes = 100000, .streamedSheetBytes = streamedSheetBytes});
            std::string result;
            try {
                result = cellTexts(workbook->worksheet(0));
                // Unloading drops the cells just read, so the fill and the save must read the part
                // again, through the stream when streaming.
                workbook->worksheet(0).unload();
                // A range, a whole row, a whole column and one far cell. Row 4 and column C reach
                // cells no row stores yet, and A59999 lands among the last rows of the large case.
                workbook->worksheet(0).fillYellow("A1:B2,4:4,C:C,A59999");
                workbook->worksheet(0).select();
                const fs::path target = folder.path() / name;
                workbook->saveAs(target.string());
                // The saved sheet part and then the whole file's bytes are appended, so the two
                // modes must agree on every byte, not only on cell texts.
                result += testing::ZipFile(target).read("xl/worksheets/sheet1.xml");
                std::ifstream saved(target, std::ios::binary);
                result += std::string(std::istreambuf_iterator<char>(saved), {});
            } catch (const Error& error) {
                // A refusal becomes part of the result, so both modes must refuse the same sheets
                // with the same code.
                result += "refused: " + std::to_string(static_cast<int>(error.code()));
            }
            return result;
        };
        const std::string held = readAndSave(std::size_t{1} << 30, "held.xlsx");
        // The streamed run must equal the held one, whether as texts and bytes or as a refusal.
        EXPECT_EQ(readAndSave(0, "streamed.xlsx"), held) << c.label;
        // An empty result would let two failures that both produce nothing compare equal.
        EXPECT_FALSE(held.empty()) << c.label;
    }
    // A selection alone rewrites the head of a streamed sheet read or not.
    testing::BookContent content;
    content.sheetData = {manyRows, "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"};
    const std::string bytes = testing::zipBytes(testing::bookEntries(content));
    const testing::TempFolder folder("streamed-selection");
    std::vector<std::string> saved;
    // The same selection is saved once streamed and once held, with the streamed run first.
    for (const std::size_t streamedSheetBytes : {std::size_t{0}, std::size_t{1} << 30}) {
        const auto workbook =
            XlsxBook::openBytes(bytes, ReadLimits{.streamedSheetBytes = streamedSheetBytes});
        workbook->worksheet(0).select();
        workbook->saveAs((folder.path() / "out.xlsx").string());
        saved.push_back(testing::ZipFile(folder.path() / "out.xlsx").read("xl/worksheets/sheet1.xml"));
        // The mark shows the head was rewritten, and the last row shows the body was carried over
        // whole.
        EXPECT_NE(saved.back().find("tabSelected=\"1\""), std::string::npos);
        EXPECT_NE(saved.back().find("<row r=\"60000\">"), std::string::npos);
    }
    // Both modes produce the same sheet part.
    EXPECT_EQ(saved[0], saved[1]);
}

// A part the save cannot rewrite (here one cut short) is named in the
// refusal.
TEST(WorkbookEditing, ARefusedPartIsNamed) {
    testing::BookContent content;
    content.sheetData = {""};
    content.styles = "<cellXfs count=\"1\"><xf/></cellXfs>";
    testing::Entries entries = testing::bookEntries(content);
    for (auto& [name, text] : entries)
        if (name == "xl/worksheets/sheet1.xml")
            text = text.substr(0, text.find("<sheetData")) + "<sheetData><row r=\"1\"><c r=\"A1\"";
    const auto workbook = XlsxBook::openBytes(testing::zipBytes(entries));
    workbook->worksheet(0).fillYellow("A1");
    const testing::TempFolder folder("refused");
    try {
        workbook->saveAs((folder.path() / "out.xlsx").string());
        ADD_FAILURE() << "saved";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::Damaged);
        // The error message names the part that could not be rewritten.
        EXPECT_NE(std::string(e.what()).find("xl/worksheets/sheet1.xml"), std::string::npos) << e.what();
    }
    // Nothing is written when the save is refused.
    EXPECT_EQ(folder.files(), std::vector<std::string>{});
}

} // namespace
} // namespace tallowin::engine
