/*
 * Tests that saving an edited workbook keeps its content and package, and writes nothing when the
 * save fails. A fixture copies a macro-enabled sample into a fresh temporary folder; its tests
 * open it, fill ranges yellow, select a sheet, save and reopen it to compare. The other tests
 * build small packages in memory with bookEntries and zipBytes, then alter entries to reach odd
 * cases. After a failed save, a listing of the folder checks that no file was left.
 */
#include "engine/tests/write_support.h"
#include "engine/tests/zip_builder.h"
#include "engine/xlsx/workbook.h"
#include "engine/zip/package_writer.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>

namespace tallowin::engine {
namespace {

namespace fs = std::filesystem;

// Every stored cell of a sheet as "A1=text" lines, to compare a workbook's
// content before and after a save.
std::string cellTexts(const Worksheet& sheet) {
    // Every call adds a line, empty text included, in the order forEachCell gives, so two sheets
    // compare equal only when their cells come in the same order.
    std::string all;
    sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, std::string_view text) {
        all += std::to_string(row) + "," + std::to_string(column) + "=" + std::string(text) + "\n";
    });
    return all;
}

class WorkbookSaveTest : public ::testing::Test {
protected:
    // The source folder comes from the environment; ASSERT_NE ends SetUp before the copy when it
    // is missing. copy_file with default options throws if the target exists, which a fresh folder
    // for each test avoids.
    void SetUp() override {
        const char* sourceDir = std::getenv("TALLOWIN_SOURCE_DIR");
        ASSERT_NE(sourceDir, nullptr) << "set by the build";
        fs::copy_file(fs::path(sourceDir) / "engine/tests/data/rich.xlsm", book_);
    }
    std::vector<std::string> filesInDir() const { return folder_.files(); }

    // Declared before dir_ and book_, which are initialised from it in this order; moving it below
    // them would read a folder not yet made.
    testing::TempFolder folder_{"workbook-save"};
    fs::path dir_ = folder_.path();
    fs::path book_ = dir_ / "rich.xlsm";
};

// The inner block ends the first workbook before the folder is listed and the file reopened.
// Saving over the opened file leaves only that file and keeps the cell texts, the selected sheet,
// the new fill and the VBA part.
TEST_F(WorkbookSaveTest, SavesOverTheFileItWasOpenedFrom) {
    std::string textsBefore;
    {
        const auto workbook = Workbook::open(book_.string());
        textsBefore = cellTexts(workbook->worksheet(0));
        workbook->worksheet(0).fillYellow("A1:C9");
        workbook->worksheet(1).select();
        workbook->saveAs(book_.string());
    }
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"rich.xlsm"});
    const auto reopened = Workbook::open(book_.string());
    EXPECT_EQ(cellTexts(reopened->worksheet(0)), textsBefore) << "the content reads as before";
    EXPECT_EQ(reopened->activeSheetPosition(), 1);
    EXPECT_NE(reopened->package().read("xl/styles.xml").find("FFFFFF00"), std::string::npos);
    EXPECT_TRUE(reopened->package().contains("xl/vbaProject.bin"));
}

TEST_F(WorkbookSaveTest, ACancelledSaveLeavesNoFileBehind) {
    const auto workbook = Workbook::open(book_.string());
    workbook->worksheet(0).fillYellow("B2");
    // Set before the call, so the save must throw WriteError with ECANCELED and leave no out.xlsm.
    const std::atomic<bool> cancel = true;
    try {
        workbook->saveAs((dir_ / "out.xlsm").string(), &cancel);
        ADD_FAILURE() << "not cancelled";
    } catch (const WriteError& e) {
        EXPECT_EQ(e.systemError(), ECANCELED);
    }
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"rich.xlsm"});
}

// With nothing edited, each part of the copy reads byte for byte as the original part.
TEST_F(WorkbookSaveTest, AnUnchangedWorkbookIsCopiedAsItIs) {
    const auto workbook = Workbook::open(book_.string());
    workbook->saveAs((dir_ / "copy.xlsm").string());
    const auto copy = Workbook::open((dir_ / "copy.xlsm").string());
    for (const std::string& part : workbook->package().partNames())
        EXPECT_EQ(copy->package().read(part), workbook->package().read(part)) << part;
}

// The extra workbook.xml replaces the generated one and marks Sheet2 hidden. An empty item in
// "A1,,B2" is an AddressError, and selecting the hidden sheet throws without moving the active
// sheet from 0.
TEST(WorkbookEditing, RejectsMalformedAddressesAndHiddenSheets) {
    testing::BookContent content;
    content.sheetData = {"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", ""};
    content.extra = {
        {"xl/workbook.xml",
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
         "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
         "<sheet name=\"Sheet2\" sheetId=\"2\" state=\"hidden\" r:id=\"rId2\"/></sheets></workbook>"}};
    const auto workbook = Workbook::openBytes(testing::zipBytes(testing::bookEntries(content)));
    EXPECT_THROW(workbook->worksheet(0).fillYellow("A1,,B2"), AddressError);
    EXPECT_THROW(workbook->worksheet(1).select(), std::invalid_argument);
    EXPECT_EQ(workbook->activeSheetPosition(), 0);
}

TEST(WorkbookEditing, ReplacesPartsStoredUnderNamesInAnotherCase) {
    testing::BookContent content;
    content.sheetData = {"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"};
    content.styles = "<cellXfs count=\"1\"><xf/></cellXfs>";
    testing::Entries entries = testing::bookEntries(content);
    // The binding is a reference, so this renames the entry in place; the relationship still names
    // sheet1.xml, so the part can be found only by matching names without regard to letter case.
    for (auto& [name, text] : entries) {
        if (name == "xl/worksheets/sheet1.xml")
            name = "xl/worksheets/Sheet1.XML";
    }
    const auto workbook = Workbook::openBytes(testing::zipBytes(entries));
    workbook->worksheet(0).fillYellow("A1");
    const testing::TempFolder folder("case");
    const fs::path target = folder.path() / "out.xlsx";
    workbook->saveAs(target.string());

    const auto saved = Workbook::open(target.string());
    // Equal part names show that the rewritten sheet replaced the stored one instead of being
    // added under the lower-case name; s="1" is the index after the one xf the styles part had.
    EXPECT_EQ(saved->package().partNames(), workbook->package().partNames()) << "replaced, not added";
    EXPECT_NE(saved->package().read("xl/worksheets/Sheet1.XML").find("<c r=\"A1\" s=\"1\">"),
              std::string::npos);
}

TEST(WorkbookEditing, AddsTheStylesPartARelationshipNamesButThePackageLacks) {
    testing::BookContent content;
    content.sheetData = {"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"};
    content.styles = "<cellXfs count=\"1\"><xf/></cellXfs>";
    testing::Entries entries = testing::bookEntries(content);
    // The relationship to styles.xml stays, so the workbook names a styles part the package lacks,
    // and stylesPartName is empty.
    std::erase_if(entries, [](const auto& entry) { return entry.first == "xl/styles.xml"; });
    const auto workbook = Workbook::openBytes(testing::zipBytes(entries));
    ASSERT_EQ(workbook->stylesPartName(), "");
    workbook->worksheet(0).fillYellow("A1");
    const testing::TempFolder folder("dangling");
    const fs::path target = folder.path() / "out.xlsx";
    workbook->saveAs(target.string());

    const auto saved = Workbook::open(target.string());
    EXPECT_EQ(saved->stylesPartName(), "xl/styles.xml");
    // The save adds the part and its content type override, but leaves the relationships part as
    // it was.
    EXPECT_EQ(saved->package().read("xl/_rels/workbook.xml.rels"),
              workbook->package().read("xl/_rels/workbook.xml.rels"))
        << "the relationship was there already";
    EXPECT_NE(saved->package().read("[Content_Types].xml").find("PartName=\"/xl/styles.xml\""),
              std::string::npos);
    EXPECT_NE(saved->package().read("xl/styles.xml").find("FFFFFF00"), std::string::npos);
}

// Each first sheet is one the reader refuses: a cell A7 stored in row 1, or 1e400, which is beyond
// the range of a double. Filling it must fail with Damaged before any file is written.
TEST(WorkbookEditing, RefusesToFillASheetTheReaderRefusesBeforeWritingAnything) {
    // A7 stored in row 1: a filled A7 in a new row 7 would hide it.
    for (const char* sheetData :
         {"<row r=\"1\"><c r=\"A7\"><v>5</v></c></row>", "<row r=\"1\"><c r=\"A1\"><v>1e400</v></c></row>"}) {
        testing::BookContent content;
        content.sheetData = {sheetData, "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"};
        content.styles = "<cellXfs count=\"1\"><xf/></cellXfs>";
        const auto workbook = Workbook::openBytes(testing::zipBytes(testing::bookEntries(content)));
        workbook->worksheet(0).fillYellow("A7");
        const testing::TempFolder folder("refused");
        const fs::path target = folder.path() / "out.xlsx";
        try {
            workbook->saveAs(target.string());
            ADD_FAILURE() << sheetData << ": saved";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), ErrorCode::Damaged) << error.what();
        }
        EXPECT_TRUE(folder.files().empty()) << sheetData;

        // A sheet the reader refuses does not stop the fill of another.
        const auto other = Workbook::openBytes(testing::zipBytes(testing::bookEntries(content)));
        // Only sheet 2 is filled here, so the refused sheet 1 is copied unchanged and the save
        // succeeds.
        other->worksheet(1).fillYellow("A1");
        other->saveAs(target.string());
        EXPECT_EQ(Workbook::open(target.string())->package().read("xl/worksheets/sheet1.xml"),
                  other->package().read("xl/worksheets/sheet1.xml"));
    }
}

// The input must be ASCII: after the FF FE byte-order mark, each byte is followed by a zero byte,
// so "A" becomes 41 00.
std::string littleEndianUtf16(std::string_view ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// The sheet and styles parts are stored as UTF-16, each with its own declaration. After the save
// both are UTF-8, and the declaration's encoding is changed while its quotes, standalone and line
// break stay. A1 keeps its value with the fill style, and B2, absent before, is added empty.
TEST(WorkbookEditing, RewritesPartsStoredInUtf16AsUtf8) {
    testing::BookContent content;
    content.sheetData = {""};
    content.styles = "<cellXfs count=\"1\"><xf/></cellXfs>";
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    content.extra = {
        {"xl/worksheets/sheet1.xml",
         littleEndianUtf16(
             "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\r\n<worksheet xmlns=\"" + main +
             "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>")},
        {"xl/styles.xml", littleEndianUtf16("<?xml version='1.0' encoding='utf-16'?><styleSheet xmlns=\"" +
                                            main + "\"><cellXfs count=\"1\"><xf/></cellXfs></styleSheet>")}};
    const auto workbook = Workbook::openBytes(testing::zipBytes(testing::bookEntries(content)));
    workbook->worksheet(0).fillYellow("A1,B2");
    const testing::TempFolder folder("utf16");
    const fs::path target = folder.path() / "out.xlsx";
    workbook->saveAs(target.string());

    const auto saved = Workbook::open(target.string());
    const std::string sheet = saved->package().read("xl/worksheets/sheet1.xml");
    EXPECT_TRUE(
        sheet.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<worksheet"))
        << sheet;
    EXPECT_NE(sheet.find("<c r=\"A1\" s=\"1\"><v>1</v></c>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<c r=\"B2\" s=\"1\"/>"), std::string::npos) << sheet;
    const std::string styles = saved->package().read("xl/styles.xml");
    EXPECT_TRUE(styles.starts_with("<?xml version='1.0' encoding='UTF-8'?><styleSheet")) << styles;
    EXPECT_NE(styles.find("FFFFFF00"), std::string::npos);
    EXPECT_EQ(saved->worksheet(0).text(1, 1), "1");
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
    const auto workbook = Workbook::openBytes(testing::zipBytes(entries));
    workbook->worksheet(0).fillYellow("A1");
    const testing::TempFolder folder("refused");
    try {
        workbook->saveAs((folder.path() / "out.xlsx").string());
        ADD_FAILURE() << "saved";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::Damaged);
        EXPECT_NE(std::string(e.what()).find("xl/worksheets/sheet1.xml"), std::string::npos) << e.what();
    }
    EXPECT_EQ(folder.files(), std::vector<std::string>{});
}

} // namespace
} // namespace tallowin::engine
