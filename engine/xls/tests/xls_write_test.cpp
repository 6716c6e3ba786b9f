#include "engine/common/error.h"
#include "engine/common/output_file.h"
#include "engine/open_book.h"
#include "engine/testing/biff_builder.h"
#include "engine/xls/biff.h"
#include "engine/xls/fill_sheet.h"
#include "engine/xls/workbook_stream.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace tallowin::engine::xls {
namespace {

using namespace testing;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::vector<Record> recordsOf(std::string_view stream) {
    std::vector<Record> records;
    RecordCursor cursor(stream, 0);
    Record record;
    while (cursor.next(record))
        records.push_back(record);
    return records;
}

std::vector<std::string> cellTexts(const BookSheet& sheet) {
    std::vector<std::string> texts;
    sheet.forEachCell([&](std::uint32_t, std::uint32_t, std::string_view text) { texts.emplace_back(text); });
    return texts;
}

void expectSameEntries(const CompoundEntry& saved, const CompoundEntry& original) {
    EXPECT_EQ(saved.classId, original.classId) << original.name;
    EXPECT_EQ(saved.bytes, original.bytes) << original.name;
    ASSERT_EQ(saved.children.size(), original.children.size()) << original.name;
    for (const CompoundEntry& child : original.children) {
        const CompoundEntry* found = findChild(saved, child.name);
        ASSERT_NE(found, nullptr) << child.name;
        if (child.name != "Workbook")
            expectSameEntries(*found, child);
    }
}

class XlsWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("tallowin-xls-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Keeps an output for the independent readers (xlrd, LibreOffice), with
    // the yellow they must find.
    static void keepForReaders(const std::string& name, const std::filesystem::path& file,
                               const std::vector<std::string>& yellow) {
        const char* folder = std::getenv("TALLOWIN_XLS_OUTPUT_DIR");
        if (folder == nullptr)
            return;
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(file, std::filesystem::path(folder) / (name + ".xls"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::ofstream expected(std::filesystem::path(folder) / (name + ".expected"));
        for (const std::string& area : yellow)
            expected << area << "\n";
    }

    std::filesystem::path folder_;
};

// Sheet "A": cells A1 (XF 15), B1 (XF 16), A2 (XF 15), Row records for rows
// 1 and 2, one ColInfo for A:D, an Index pointing at its DbCell; sheet "B"
// selected. A VBA project storage and a summary stream sit beside.
struct Fixture {
    std::string file;
    CompoundEntry tree;
};

Fixture makeFixture() {
    const std::string row =
        u16(0) + u16(0) + u16(2) + u16(0x00FF) + u16(0) + u16(0) + u16(0x0100) + u16(0x000F);
    const std::string row2 =
        u16(1) + u16(0) + u16(1) + u16(0x00FF) + u16(0) + u16(0) + u16(0x0100) + u16(0x000F);
    const std::string sheetA =
        record(0x020B, u32(0) + u32(0) + u32(2) + u32(0) + u32(0xABCDEF01)) + // Index, rgibRw patched below
        record(0x0055, u16(8)) +                                              // DefColWidth
        record(0x007D, u16(0) + u16(3) + u16(3000) + u16(15) + u16(0) + u16(0)) +
        record(0x0200, u32(0) + u32(2) + u16(0) + u16(2) + u16(0)) + record(0x0208, row) +
        record(0x0208, row2) + record(0x0203, cellHead(0, 0, 15) + f64(1)) +
        record(0x0203, cellHead(0, 1, 16) + f64(2)) + record(0x0203, cellHead(1, 0, 15) + f64(3)) +
        record(0x00D7, u32(52) + u16(20)) + record(0x023E, u16(0x06B6) + u16(0) + u16(0) + u32(0x40));
    const std::string sheetB = record(0x0200, u32(0) + u32(1) + u16(0) + u16(1) + u16(0)) +
                               record(0x0203, cellHead(0, 0, 15) + f64(9)) +
                               record(0x023E, u16(0x00B6) + u16(0) + u16(0) + u32(0x40));
    const std::string sst = record(0x00FC, u32(1) + u32(1) + unicodeString("s")) +
                            record(0x00FF, u16(8) + u32(0) + u16(12) + u16(0));
    std::string stream =
        workbookStream(standardGlobals(xf(4)), {{"A", 0, 0, sheetA}, {"B", 0, 0, sheetB}}, sst);
    // Point Index at the DbCell record and ExtSST at the SST record.
    const std::size_t dbCell = stream.find(record(0x00D7, u32(52) + u16(20)));
    stream.replace(stream.find(u32(0xABCDEF01)), 4, u32(static_cast<std::uint32_t>(dbCell)));
    const std::size_t sstAt = stream.find(u16(0x00FC) + u16(12));
    const std::size_t extSst = stream.find(u16(0x00FF) + u16(10));
    stream.replace(extSst + 6, 4, u32(static_cast<std::uint32_t>(sstAt + 12)));

    CompoundEntry vba;
    vba.name = "_VBA_PROJECT_CUR";
    vba.isStorage = true;
    vba.classId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    CompoundEntry module;
    module.name = "Module1";
    module.bytes = std::string(5000, 'm');
    vba.children.push_back(module);
    CompoundEntry summary;
    summary.name = "\x05SummaryInformation";
    summary.bytes = "summary bytes";
    Fixture fixture;
    fixture.file = compoundFileWith(stream, {vba, summary});
    fixture.tree = readCompoundFile(fixture.file);
    return fixture;
}

TEST_F(XlsWriteTest, FillsCellsRowsAndColumnsAndChangesNothingElse) {
    const Fixture fixture = makeFixture();
    const std::string original = findChild(fixture.tree, "Workbook")->bytes;
    const WorkbookGlobals before = readGlobals(original);
    {
        const auto book = openBookBytes(fixture.file);
        book->worksheet(0).fillYellow("B1,2:2,D:D");
        book->worksheet(1).select();
        book->saveAs(folder_ / "out.xls");
    }
    const std::string file = readFile(folder_ / "out.xls");
    const CompoundEntry saved = readCompoundFile(file);
    expectSameEntries(saved, fixture.tree);
    const std::string stream = findChild(saved, "Workbook")->bytes;
    const WorkbookGlobals after = readGlobals(stream);

    // Two clones: of XF 16 (B1) and of XF 15 (row 2, its cell A2, column D).
    ASSERT_EQ(after.xfOffsets.size(), before.xfOffsets.size() + 2);
    const std::uint16_t clone16 = static_cast<std::uint16_t>(before.xfOffsets.size());
    const std::uint16_t clone15 = clone16 + 1;
    for (const std::size_t index : {clone16, clone15}) {
        const char* body = stream.data() + after.xfOffsets[index] + 4;
        EXPECT_EQ(readU32(body + 14) >> 26, 1u) << "solid pattern";
        EXPECT_EQ(readU16(body + 18) & 0x7F, 13) << "yellow of the default palette";
    }
    EXPECT_EQ(readU16(stream.data() + after.xfOffsets[clone16] + 4 + 2), 4) << "keeps the number format";

    const SheetContent cellsA = readSheet(stream, after, after.sheets[0].substreamOffset);
    std::vector<std::uint16_t> xfs;
    for (const XlsCell& cell : cellsA.cells)
        xfs.push_back(cell.ixfe);
    EXPECT_EQ(xfs, (std::vector<std::uint16_t>{15, clone16, clone15}));

    // Records: the clones added after the last XF, ColInfo split around D,
    // Row 2, Window1/Window2 and the moved positions changed; the rest as it was.
    std::vector<Record> oldRecords = recordsOf(original);
    std::vector<Record> newRecords = recordsOf(stream);
    ASSERT_EQ(newRecords.size(), oldRecords.size() + 3);
    std::size_t changed = 0;
    std::size_t boundSheets = 0;
    std::size_t windows2 = 0;
    std::size_t j = 0;
    for (std::size_t i = 0; i < oldRecords.size(); ++i, ++j) {
        if (i > 0 && oldRecords[i - 1].offset == before.xfOffsets.back())
            j += 2; // the clones follow the last XF
        if (oldRecords[i].type == 0x007D) {
            EXPECT_EQ(newRecords[j].body, u16(0) + u16(2) + u16(3000) + u16(15) + u16(0) + u16(0));
            EXPECT_EQ(newRecords[++j].body, u16(3) + u16(3) + u16(3000) + u16(clone15) + u16(0) + u16(0));
            continue;
        }
        ASSERT_EQ(newRecords[j].type, oldRecords[i].type) << i;
        if (newRecords[j].body != oldRecords[i].body)
            ++changed;
        switch (oldRecords[i].type) {
        case 0x0085: // BoundSheet8
            EXPECT_EQ(readU32(newRecords[j].body.data()), after.sheets[boundSheets++].substreamOffset);
            break;
        case 0x020B: { // Index -> DbCell
            const std::size_t dbCell = readU32(newRecords[j].body.data() + 16);
            EXPECT_EQ(readU16(stream.data() + dbCell), 0x00D7);
            break;
        }
        case 0x00FF: // ExtSST -> inside SST
            EXPECT_EQ(readU16(stream.data() + readU32(newRecords[j].body.data() + 2) - 12), 0x00FC);
            break;
        case 0x0208:
            if (readU16(oldRecords[i].body.data()) == 1) {
                EXPECT_EQ(readU16(newRecords[j].body.data() + 12), 0x0180);
                EXPECT_EQ(readU16(newRecords[j].body.data() + 14), clone15);
            }
            break;
        case 0x003D: // Window1: the second sheet active
            EXPECT_EQ(readU16(newRecords[j].body.data() + 10), 1);
            break;
        case 0x023E:
            EXPECT_EQ(readU16(newRecords[j].body.data()) & 0x0600, windows2++ == 1 ? 0x0600 : 0);
            break;
        }
    }
    // BoundSheet8 x2, Index, ExtSST, B1, A2, Row 2, Window1, Window2 x2.
    EXPECT_EQ(changed, 10u);

    const auto reopened = openBookBytes(file);
    EXPECT_EQ(cellTexts(reopened->worksheet(0)), (std::vector<std::string>{"1", "2.00", "3"}));
    EXPECT_EQ(cellTexts(reopened->worksheet(1)), (std::vector<std::string>{"9"}));
}

// Row blocks of a sheet: dbRtrw back to the block's first Row record, rgdb
// from the end of that record to the first cell of each row with cells.
void expectDbCellsMatchTheirBlocks(std::string_view stream, std::size_t substreamOffset) {
    std::size_t firstRow = 0; // none yet: a sheet's records never start the stream
    std::vector<std::size_t> firstCells;
    int lastCellRow = -1;
    std::size_t dbCells = 0;
    RecordCursor cursor(stream, substreamOffset);
    Record record;
    while (cursor.next(record) && record.type != 0x000A) {
        if (record.type == 0x0208 && firstRow == 0) {
            firstRow = record.offset;
        } else if ((record.type == 0x0201 || record.type == 0x0203 || record.type == 0x0204) &&
                   readU16(record.body.data()) != lastCellRow) {
            lastCellRow = readU16(record.body.data());
            firstCells.push_back(record.offset);
        } else if (record.type == 0x00D7) {
            ++dbCells;
            ASSERT_NE(firstRow, 0u);
            ASSERT_EQ(record.body.size(), 4 + 2 * firstCells.size());
            EXPECT_EQ(readU32(record.body.data()), record.offset - firstRow);
            std::size_t from = firstRow + 20;
            for (std::size_t i = 0; i < firstCells.size(); ++i) {
                EXPECT_EQ(readU16(record.body.data() + 4 + 2 * i), firstCells[i] - from) << i;
                from = firstCells[i];
            }
            firstRow = 0;
            firstCells.clear();
            lastCellRow = -1;
        }
    }
    EXPECT_EQ(dbCells, 1u);
}

// An Excel 5.0/95 workbook in its "Book" stream, code page 1251: sheet
// "Лист" holds A1 and A2 (Labels), B1 (a Number in XF 16), Row records for
// rows 1 and 2, a ColInfo for A:D and an Index (BIFF5's layout) pointing at
// its DbCell; a summary stream sits beside.
TEST_F(XlsWriteTest, HighlightsAnExcel5WorkbookInItsOwnVersion) {
    const auto row = [](unsigned number, unsigned lastColumn) {
        return record(0x0208, u16(number) + u16(0) + u16(lastColumn) + u16(0x00FF) + u16(0) + u16(0) +
                                  u16(0x0100) + u16(0x000F));
    };
    const std::string sheet =
        record(0x020B, u32(0) + u16(0) + u16(2) + u32(0) + u32(0xABCDEF01)) + // DbCell position patched below
        record(0x0055, u16(8)) + record(0x007D, u16(0) + u16(3) + u16(3000) + u16(15) + u16(0) + u16(0)) +
        record(0x0200, u16(0) + u16(2) + u16(0) + u16(2) + u16(0)) + row(0, 2) + row(1, 1) +
        record(0x0204, cellHead(0, 0, 15) + byteString("\xFF\xE1\xEB\xEE\xEA\xEE")) + // яблоко
        record(0x0203, cellHead(0, 1, 16) + f64(2)) +
        record(0x0204, cellHead(1, 0, 15) + byteString("\xE3\xF0\xF3\xF8\xE0")) + // груша
        record(0x00D7, u32(0) + u16(0) + u16(0)) + record(0x023E, u16(0x06B6) + u16(0) + u16(0) + u32(0x40));
    const std::string other = record(0x0203, cellHead(0, 0, 15) + f64(9)) +
                              record(0x023E, u16(0x00B6) + u16(0) + u16(0) + u32(0x40));
    std::string stream =
        workbookStream(record(0x0042, u16(1251)) + standardGlobals(xf(4, false, kBiff5), kBiff5),
                       {{"\xCB\xE8\xF1\xF2", 0, 0, sheet}, {"B", 0, 0, other}}, {}, kBiff5);
    const std::size_t dbCell = stream.find(u16(0x00D7) + u16(8));
    stream.replace(stream.find(u32(0xABCDEF01)), 4, u32(static_cast<std::uint32_t>(dbCell)));
    // The DbCell record: back to the first Row record, on to each row's first cell.
    const std::size_t firstRow = stream.find(u16(0x0208) + u16(16));
    const std::size_t firstCell = stream.find(u16(0x0204) + u16(14));
    const std::size_t secondRowCell = stream.find(u16(0x0204) + u16(13));
    stream.replace(dbCell + 4, 8,
                   u32(static_cast<std::uint32_t>(dbCell - firstRow)) +
                       u16(static_cast<unsigned>(firstCell - (firstRow + 20))) +
                       u16(static_cast<unsigned>(secondRowCell - firstCell)));
    CompoundEntry summary;
    summary.name = "\x05SummaryInformation";
    summary.bytes = "summary bytes";
    const std::string file = compoundFileWith(stream, {summary}, "Book");
    const CompoundEntry tree = readCompoundFile(file);
    const WorkbookGlobals before = readGlobals(stream);
    ASSERT_EQ(before.version, BiffVersion::Biff5);
    expectDbCellsMatchTheirBlocks(stream, before.sheets[0].substreamOffset);
    {
        const auto book = openBookBytes(file);
        ASSERT_EQ(book->worksheet(0).name(), "Лист");
        book->worksheet(0).fillYellow("A1,2:2,D:D,A3:B3");
        book->worksheet(1).select();
        book->saveAs(folder_ / "out.xls");
    }
    keepForReaders("excel5", folder_ / "out.xls",
                   {"Лист!2:2", "Лист!A1", "Лист!A2", "Лист!A3", "Лист!B3", "Лист!D:D"});

    const CompoundEntry saved = readCompoundFile(readFile(folder_ / "out.xls"));
    ASSERT_EQ(findChild(saved, "Workbook"), nullptr) << "the output stays an Excel 5.0/95 file";
    ASSERT_NE(findChild(saved, "Book"), nullptr);
    EXPECT_EQ(findChild(saved, "\x05SummaryInformation")->bytes, summary.bytes);
    const std::string out = findChild(saved, "Book")->bytes;
    const WorkbookGlobals after = readGlobals(out);
    EXPECT_EQ(after.version, BiffVersion::Biff5);
    EXPECT_EQ(readU16(out.data() + 4), kBiff5);

    // One clone of XF 15 (A1, row 2 and its A2, column D, the Blank cells
    // A3 and B3): BIFF5's 16 bytes, the source's with a solid fill of the
    // default palette's yellow.
    ASSERT_EQ(after.xfOffsets.size(), before.xfOffsets.size() + 1);
    Record source;
    Record clone;
    RecordCursor(out, after.xfOffsets[15]).peek(source);
    RecordCursor(out, after.xfOffsets.back()).peek(clone);
    std::string expected(source.body);
    writeU16(expected.data() + 6, static_cast<std::uint16_t>(readU16(expected.data() + 6) | 0x4000));
    writeU32(expected.data() + 8, 1u << 16 | 64u << 7 | 13u);
    EXPECT_EQ(clone.body, expected);
    const std::uint16_t yellow = static_cast<std::uint16_t>(after.xfOffsets.size() - 1);

    std::vector<std::uint16_t> xfs;
    for (const XlsCell& cell : readSheet(out, after, after.sheets[0].substreamOffset).cells)
        xfs.push_back(cell.ixfe);
    EXPECT_EQ(xfs, (std::vector<std::uint16_t>{yellow, 16, yellow, yellow, yellow}));
    expectDbCellsMatchTheirBlocks(out, after.sheets[0].substreamOffset);
    Record index;
    RecordCursor(out, after.sheets[0].substreamOffset + 20).peek(index); // after the BOF
    ASSERT_EQ(index.type, 0x020B);
    EXPECT_EQ(readU16(out.data() + readU32(index.body.data() + 12)), 0x00D7)
        << "Index still finds the DbCell";
    // The second sheet selected: Window1's active tab, each Window2's flags.
    EXPECT_EQ(readU16(out.data() + after.window1Offset + 4 + 10), 1);
    std::vector<std::uint16_t> windowFlags;
    for (const Record& record : recordsOf(out)) {
        if (record.type == 0x023E)
            windowFlags.push_back(readU16(record.body.data()) & 0x0600);
    }
    EXPECT_EQ(windowFlags, (std::vector<std::uint16_t>{0, 0x0600}));

    const auto reopened = openBookBytes(writeCompoundFile(saved));
    EXPECT_EQ(cellTexts(reopened->worksheet(0)),
              (std::vector<std::string>{"яблоко", "2.00", "груша", "", ""}));
}

// An XF as "yellow N" for a yellow clone of an XF with number format N, or "N".
std::string describeXf(std::string_view stream, const WorkbookGlobals& globals, std::uint16_t ixfe) {
    const char* body = stream.data() + globals.xfOffsets.at(ixfe) + 4;
    const bool yellow = readU32(body + 14) >> 26 == 1 && (readU16(body + 18) & 0x7F) == 13;
    return std::string(yellow ? "yellow " : "") + std::to_string(readU16(body + 2));
}

// The cells of the first sheet as read, each as "B2 " and its XF described.
std::vector<std::string> describeCells(std::string_view stream) {
    const WorkbookGlobals globals = readGlobals(stream);
    std::vector<std::string> cells;
    for (const XlsCell& cell : readSheet(stream, globals, globals.sheets[0].substreamOffset).cells)
        cells.push_back(std::string(1, static_cast<char>('A' + cell.column - 1)) + std::to_string(cell.row) +
                        " " + describeXf(stream, globals, cell.ixfe));
    return cells;
}

// The Row records, each as its 1-based row, its flags and its XF described.
std::vector<std::string> describeRows(std::string_view stream) {
    const WorkbookGlobals globals = readGlobals(stream);
    std::vector<std::string> rows;
    for (const Record& record : recordsOf(stream)) {
        if (record.type == 0x0208)
            rows.push_back(std::to_string(readU16(record.body.data()) + 1) + " " +
                           std::to_string(readU16(record.body.data() + 12)) + " " +
                           describeXf(stream, globals, readU16(record.body.data() + 14) & 0x0FFF));
    }
    return rows;
}

// Columns C (XF 17, bordered) and E (XF 16) formatted; row 1 unformatted with
// A1, row 2 formatted with XF 16 holding A2, row 4 with no Row record. A
// filled row keeps the bordered column through a Blank cell, a formatted row
// shows a filled column through one, and row 4 gets a Row record.
TEST_F(XlsWriteTest, StoresBlankCellsWhereRowAndColumnFormatsMeet) {
    const std::string bordered = record(0x00E0, u16(0) + u16(10) + u16(1) + u16(0x20) + u16(0) +
                                                    u32(0x00080001) + u32(0) + u16(0x20C0));
    const auto rowRecord = [](unsigned row, unsigned flags, unsigned xfIndex) {
        return record(0x0208,
                      u16(row) + u16(0) + u16(1) + u16(0x00FF) + u16(0) + u16(0) + u16(flags) + u16(xfIndex));
    };
    const std::string sheet =
        record(0x007D, u16(2) + u16(2) + u16(3000) + u16(17) + u16(0) + u16(0)) +
        record(0x007D, u16(4) + u16(4) + u16(3000) + u16(16) + u16(0) + u16(0)) +
        record(0x0200, u32(0) + u32(4) + u16(0) + u16(5) + u16(0)) + rowRecord(0, 0x0100, 15) +
        rowRecord(1, 0x0180, 16) + record(0x0203, cellHead(0, 0, 15) + f64(1)) +
        record(0x0203, cellHead(1, 0, 15) + f64(2)) + record(0x00D7, u32(76) + u16(20) + u16(18)) +
        rowRecord(0, 0x0100, 15); // row 1 again, as some writers store it: both are filled
    const std::string stream = workbookStream(standardGlobals(xf(4) + bordered), {{"A", 0, 0, sheet}});
    {
        const auto book = openBookBytes(compoundFileWith(stream));
        book->worksheet(0).fillYellow("1:1,4:4,D:D");
        book->saveAs(folder_ / "out.xls");
    }
    const std::string saved = findChild(readCompoundFile(readFile(folder_ / "out.xls")), "Workbook")->bytes;
    EXPECT_EQ(describeCells(saved), (std::vector<std::string>{"A1 yellow 0", "C1 yellow 10", "A2 0",
                                                              "D2 yellow 4", "C4 yellow 10"}));
    EXPECT_EQ(describeRows(saved),
              (std::vector<std::string>{"1 384 yellow 0", "2 384 4", "4 384 yellow 0", "1 384 yellow 0"}));
    expectDbCellsMatchTheirBlocks(saved, readGlobals(saved).sheets[0].substreamOffset);
}

// Rectangle A1:C3 over A1 (XF 15), B1 (XF 16) and A2 (XF 15); column C has
// XF 17, row 2 is formatted with XF 16, row 3 has no Row record. Every empty
// cell gets a Blank record in the yellow of what it showed: its row's
// format, else its column's; row 3 gets a plain Row record.
TEST_F(XlsWriteTest, FillsTheEmptyCellsOfARectangleWithBlankCells) {
    const auto rowRecord = [](unsigned row, unsigned flags, unsigned xfIndex) {
        return record(0x0208,
                      u16(row) + u16(0) + u16(2) + u16(0x00FF) + u16(0) + u16(0) + u16(flags) + u16(xfIndex));
    };
    const std::string sheet =
        record(0x007D, u16(2) + u16(2) + u16(3000) + u16(17) + u16(0) + u16(0)) +
        record(0x0200, u32(0) + u32(2) + u16(0) + u16(2) + u16(0)) + rowRecord(0, 0x0100, 15) +
        rowRecord(1, 0x0180, 16) + record(0x0203, cellHead(0, 0, 15) + f64(1)) +
        record(0x0203, cellHead(0, 1, 16) + f64(2)) + record(0x0203, cellHead(1, 0, 15) + f64(3)) +
        record(0x00D7, u32(0) + u16(0) + u16(0)) + record(0x023E, u16(0x06B6) + u16(0) + u16(0) + u32(0x40));
    const std::string stream = workbookStream(standardGlobals(xf(4) + xf(10)), {{"A", 0, 0, sheet}});
    {
        const auto book = openBookBytes(compoundFileWith(stream));
        book->worksheet(0).fillYellow("A1:C3");
        book->saveAs(folder_ / "out.xls");
    }
    keepForReaders("rectangle", folder_ / "out.xls",
                   {"A!A1", "A!A2", "A!A3", "A!B1", "A!B2", "A!B3", "A!C1", "A!C2", "A!C3"});
    const std::string saved = findChild(readCompoundFile(readFile(folder_ / "out.xls")), "Workbook")->bytes;
    EXPECT_EQ(describeCells(saved), (std::vector<std::string>{"A1 yellow 0", "B1 yellow 4", "C1 yellow 10",
                                                              "A2 yellow 0", "B2 yellow 4", "C2 yellow 4",
                                                              "A3 yellow 0", "B3 yellow 0", "C3 yellow 10"}));
    EXPECT_EQ(describeRows(saved), (std::vector<std::string>{"1 256 0", "2 384 4", "3 256 0"}));
    expectDbCellsMatchTheirBlocks(saved, readGlobals(saved).sheets[0].substreamOffset);
    const auto reopened = openBookBytes(readFile(folder_ / "out.xls"));
    EXPECT_EQ(cellTexts(reopened->worksheet(0)),
              (std::vector<std::string>{"1", "2.00", "", "3", "", "", "", "", ""}));
}

// Sheets as some writers leave them: no Row or DbCell records, cell records
// out of order with A1 stored twice (the later one is read), or no cells at
// all. Every cell of the rectangle ends up yellow, each position once.
TEST_F(XlsWriteTest, FillsRectanglesOnSheetsWithoutRowRecords) {
    const std::string dimensions = record(0x0200, u32(0) + u32(2) + u16(0) + u16(2) + u16(0));
    const struct {
        const char* what;
        std::string cells;
        const char* rectangle;
        std::vector<std::string> expected;
    } cases[] = {
        {"in order",
         record(0x0203, cellHead(0, 0, 15) + f64(1)) + record(0x0203, cellHead(0, 1, 16) + f64(2)),
         "B1:C2",
         {"A1 0", "B1 yellow 4", "C1 yellow 0", "B2 yellow 0", "C2 yellow 0"}},
        {"out of order",
         record(0x0203, cellHead(1, 0, 15) + f64(3)) + record(0x0203, cellHead(0, 1, 16) + f64(2)) +
             record(0x0203, cellHead(0, 0, 16) + f64(0)) + record(0x0203, cellHead(0, 0, 15) + f64(1)),
         "A1:B2",
         {"A1 yellow 0", "B1 yellow 4", "A2 yellow 0", "B2 yellow 0"}},
        {"no cells", "", "B2:B3", {"B2 yellow 0", "B3 yellow 0"}},
    };
    for (const auto& c : cases) {
        const std::string stream =
            workbookStream(standardGlobals(xf(4)), {{"A", 0, 0, dimensions + c.cells}});
        {
            const auto book = openBookBytes(compoundFileWith(stream));
            book->worksheet(0).fillYellow(c.rectangle);
            book->saveAs(folder_ / "out.xls");
        }
        const std::string saved =
            findChild(readCompoundFile(readFile(folder_ / "out.xls")), "Workbook")->bytes;
        EXPECT_EQ(describeCells(saved), c.expected) << c.what;
    }
}

// A cell XF record with a thin bottom border of the given palette colour.
std::string bottomBorderXf(std::uint16_t version, unsigned colour) {
    const std::string head = u16(0) + u16(0) + u16(0x0001);
    if (version == kBiff5)
        return record(0x00E0, head + u16(0) + u32(1u << 22 | colour << 25 | 0x20C0) + u32(0));
    return record(0x00E0, head + u16(0x0020) + u16(0) + u32(0x1000) + u32(colour << 7) + u16(0x20C0));
}

// The palette colour of an XF record's fill.
unsigned fillColour(std::string_view stream, std::size_t xfOffset, BiffVersion version) {
    const char* body = stream.data() + xfOffset + 4;
    return version == BiffVersion::Biff5 ? readU32(body + 8) & 0x7F : readU16(body + 18) & 0x7Fu;
}

// A Window1 too short for the active tab's fields and an empty Date1904 (as
// some writers leave them): the file reads, and its save selects the sheet
// through Window2 alone, writing nothing past the short record.
TEST_F(XlsWriteTest, ShortRecordsItNeedsNoFieldOfStayAsTheyAre) {
    const std::string shortWindow = record(0x003D, u16(0) + u16(0) + u16(0x4000) + u16(0x2000));
    std::string globals = shortWindow + record(0x0022, {});
    for (int i = 0; i < 15; ++i)
        globals += xf(0, true);
    globals += xf(0);
    const auto sheet = [](double value, unsigned flags) {
        return record(0x0203, cellHead(0, 0, 15) + f64(value)) +
               record(0x023E, u16(flags) + u16(0) + u16(0) + u32(0x40));
    };
    const std::string stream =
        workbookStream(globals, {{"A", 0, 0, sheet(1, 0x06B6)}, {"B", 0, 0, sheet(2, 0x00B6)}});
    {
        const auto book = openBookBytes(compoundFileWith(stream));
        EXPECT_FALSE(book->date1904());
        EXPECT_EQ(cellTexts(book->worksheet(0)), (std::vector<std::string>{"1"}));
        book->worksheet(0).fillYellow("A1");
        book->worksheet(1).select();
        book->saveAs(folder_ / "out.xls");
    }
    const std::string saved = findChild(readCompoundFile(readFile(folder_ / "out.xls")), "Workbook")->bytes;
    const std::vector<Record> before = recordsOf(stream);
    const std::vector<Record> after = recordsOf(saved);
    ASSERT_EQ(after.size(), before.size() + 1); // the yellow clone
    // Window1, Date1904 and the XFs after them as they were.
    for (std::size_t i = 1; i <= 18; ++i) {
        EXPECT_EQ(after[i].type, before[i].type) << i;
        EXPECT_EQ(after[i].body, before[i].body) << i;
    }
    std::vector<std::uint16_t> windows2;
    for (const Record& record : after)
        if (record.type == 0x023E)
            windows2.push_back(readU16(record.body.data()) & 0x0600);
    EXPECT_EQ(windows2, (std::vector<std::uint16_t>{0, 0x0600}));
    const auto reopened = openBookBytes(readFile(folder_ / "out.xls"));
    EXPECT_EQ(cellTexts(reopened->worksheet(0)), (std::vector<std::string>{"1"}));
    EXPECT_EQ(cellTexts(reopened->worksheet(1)), (std::vector<std::string>{"2"}));
}

TEST_F(XlsWriteTest, FindsOrMakesYellowInTheWorkbooksOwnPalette) {
    struct Case {
        int yellowEntry;       // -1: none
        unsigned borderColour; // of a border in use; 0 for none
        unsigned expectedColour;
    };
    for (const std::uint16_t version : {kBiff8, kBiff5}) {
        for (const Case c : {Case{20, 0, 28}, Case{-1, 0, 63}, Case{-1, 63, 62}, Case{-1, 0, 13}}) {
            // The last case has a short palette that leaves the default yellow.
            const int entries = c.expectedColour == 13 ? 3 : 56;
            std::string palette = u16(static_cast<unsigned>(entries));
            for (int entry = 0; entry < entries; ++entry)
                palette += entry == c.yellowEntry ? std::string("\xFF\xFF\x00\x00", 4) : u32(0x00102030);
            const std::string globals =
                standardGlobals(c.borderColour != 0 ? bottomBorderXf(version, c.borderColour) : "", version) +
                record(0x0092, palette);
            const auto book = openBookBytes(compoundFileWith(workbookStream(
                globals, {{"A", 0, 0, record(0x0203, cellHead(0, 0, 15) + f64(1))}}, {}, version)));
            book->worksheet(0).fillYellow("A1");
            book->saveAs(folder_ / "out.xls");
            const std::string stream =
                findChild(readCompoundFile(readFile(folder_ / "out.xls")), "Workbook")->bytes;
            const WorkbookGlobals after = readGlobals(stream);
            EXPECT_EQ(fillColour(stream, after.xfOffsets.back(), after.version), c.expectedColour) << version;
            Record saved;
            RecordCursor(stream, after.paletteOffset).peek(saved);
            std::string expected = palette;
            if (c.expectedColour - 8 < static_cast<unsigned>(entries))
                expected.replace(2 + 4 * (c.expectedColour - 8), 4, std::string("\xFF\xFF\x00\x00", 4));
            EXPECT_EQ(saved.body, expected) << "only the entry made yellow changes";
        }
    }
}

// Highlighting an output again reuses the XF records the first run added,
// with the yellow of the default palette or one the first run made.
TEST_F(XlsWriteTest, FiveFillsInARowLeaveTheXfCountWhereTheFirstLeftIt) {
    std::string fullPalette = u16(56);
    for (int entry = 0; entry < 56; ++entry)
        fullPalette += u32(0x00102030);
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"default palette", makeFixture().file},
        {"a palette the fill makes yellow in",
         compoundFileWith(workbookStream(standardGlobals(xf(4)) + record(0x0092, fullPalette),
                                         {{"A", 0, 0,
                                           record(0x0200, u32(0) + u32(2) + u16(0) + u16(2) + u16(0)) +
                                               record(0x0203, cellHead(0, 0, 15) + f64(1)) +
                                               record(0x0203, cellHead(1, 1, 16) + f64(2))}}))},
    };
    for (const auto& c : cases) {
        std::filesystem::path source = folder_ / "run0.xls";
        std::ofstream(source, std::ios::binary) << c.file;
        const std::size_t originalXfs =
            readGlobals(findChild(readCompoundFile(c.file), "Workbook")->bytes).xfOffsets.size();
        std::vector<std::string> streams;
        for (int run = 1; run <= 5; ++run) {
            const auto book = openBook(source.string());
            book->worksheet(0).fillYellow("A1,2:2,D:D");
            source = folder_ / ("run" + std::to_string(run) + ".xls");
            book->saveAs(source.string());
            streams.push_back(findChild(readCompoundFile(readFile(source)), "Workbook")->bytes);
        }
        EXPECT_GT(readGlobals(streams[0]).xfOffsets.size(), originalXfs) << c.what;
        for (std::size_t run = 1; run < streams.size(); ++run) {
            EXPECT_EQ(readGlobals(streams[run]).xfOffsets.size(), readGlobals(streams[0]).xfOffsets.size())
                << c.what << ", run " << run + 1;
            // The cells name the records the first run gave them.
            EXPECT_EQ(streams[run], streams[0]) << c.what << ", run " << run + 1;
        }
    }
}

// A yellow XF record like the clone a fill would make is reused, unless an
// XFExt record describes it: its colours may then be others.
TEST_F(XlsWriteTest, ReusesAYellowXfOnlyWhenNoXfExtDescribesIt) {
    const auto filledA1 = [&](const std::string& globals) {
        const auto book = openBookBytes(compoundFileWith(
            workbookStream(globals, {{"A", 0, 0,
                                      record(0x0200, u32(0) + u32(1) + u16(0) + u16(1) + u16(0)) +
                                          record(0x0203, cellHead(0, 0, 15) + f64(1))}})));
        book->worksheet(0).fillYellow("A1");
        book->saveAs(folder_ / "out.xls");
        return findChild(readCompoundFile(readFile(folder_ / "out.xls")), "Workbook")->bytes;
    };
    // The clone a first fill makes of XF 15, as record 16.
    const std::string first = filledA1(standardGlobals());
    const WorkbookGlobals firstGlobals = readGlobals(first);
    ASSERT_EQ(firstGlobals.xfOffsets.size(), 17u);
    Record clone;
    RecordCursor(first, firstGlobals.xfOffsets[16]).peek(clone);
    const std::string cloneRecord = record(0x00E0, clone.body);
    const std::string xfExt =
        record(0x087D, u16(0x087D) + u16(0) + u32(0) + u32(0) + u16(0) + u16(16) + u16(0) + u16(0));
    for (const auto& [described, expectedXf] : {std::pair{false, 16}, {true, 17}}) {
        const std::string stream = filledA1(standardGlobals(cloneRecord + (described ? xfExt : "")));
        const WorkbookGlobals after = readGlobals(stream);
        EXPECT_EQ(after.xfOffsets.size(), static_cast<std::size_t>(expectedXf) + 1) << described;
        EXPECT_EQ(readSheet(stream, after, after.sheets[0].substreamOffset).cells.at(0).ixfe, expectedXf)
            << described;
    }
}

// B1 names XF 17, past the last of the 16 records, and shows the default cell
// format; a yellow clone must not land on that index.
TEST_F(XlsWriteTest, ClonesGoAfterTheHighestXfACellNames) {
    const std::string cells =
        record(0x0203, cellHead(0, 0, 15) + f64(1)) + record(0x0203, cellHead(0, 1, 17) + f64(2));
    const auto book =
        openBookBytes(compoundFileWith(workbookStream(standardGlobals(), {{"A", 0, 0, cells}})));
    book->worksheet(0).fillYellow("A1");
    book->saveAs(folder_ / "out.xls");
    const std::string stream = findChild(readCompoundFile(readFile(folder_ / "out.xls")), "Workbook")->bytes;
    const WorkbookGlobals after = readGlobals(stream);
    ASSERT_EQ(after.xfOffsets.size(), 19u); // 16, two plain ones for 16 and 17, the clone
    Record plain;
    Record padded;
    for (const std::size_t index : {16u, 17u}) {
        RecordCursor(stream, after.xfOffsets[15]).peek(plain);
        RecordCursor(stream, after.xfOffsets[index]).peek(padded);
        EXPECT_EQ(padded.body, plain.body) << index;
    }
    const SheetContent sheet = readSheet(stream, after, after.sheets[0].substreamOffset);
    ASSERT_EQ(sheet.cells.size(), 2u);
    EXPECT_EQ(sheet.cells[0].ixfe, 18);
    EXPECT_EQ(sheet.cells[1].ixfe, 17);
}

TEST_F(XlsWriteTest, RefusesAFillBeyondTheXfLimitAndWritesNothing) {
    std::string manyXfs;
    for (int i = 0; i < 4048 - 16; ++i)
        manyXfs += xf(static_cast<std::uint16_t>(i % 50));
    std::string cells;
    for (unsigned column = 0; column < 3; ++column)
        cells += record(0x0203, cellHead(0, column, 20 + column) + f64(column));
    const auto book =
        openBookBytes(compoundFileWith(workbookStream(standardGlobals(manyXfs), {{"A", 0, 0, cells}})));
    book->worksheet(0).fillYellow("A1,B1");
    book->saveAs(folder_ / "two.xls"); // 4048 + 2 clones fit
    book->worksheet(0).fillYellow("C1");
    try {
        book->saveAs(folder_ / "three.xls");
        ADD_FAILURE() << "saved beyond the limit";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("4050"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(std::filesystem::exists(folder_ / "two.xls"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "three.xls"));
}

// Closing the window during a run sets the cancel flag: reading cells,
// rewriting the Workbook stream and writing the compound file each stop with
// their own error, and a cancelled save leaves no file behind.
TEST_F(XlsWriteTest, StopsReadingAndSavingOnceCancelled) {
    const Fixture fixture = makeFixture();
    std::atomic<bool> cancel = false;
    ReadLimits limits;
    limits.cancel = &cancel;
    const auto book = openBookBytes(fixture.file, limits);
    book->worksheet(0).fillYellow("A1,2:2");
    cancel = true;
    try {
        cellTexts(book->worksheet(1));
        ADD_FAILURE() << "reading not cancelled";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), ErrorCode::Cancelled) << error.what();
    }
    const std::string stream = findChild(fixture.tree, "Workbook")->bytes;
    PendingEdits edits;
    edits.fills[0] = parseAddressList("2:2");
    const auto expectCancelledSave = [](const auto& save, const char* what) {
        try {
            save();
            ADD_FAILURE() << what << " not cancelled";
        } catch (const WriteError& error) {
            EXPECT_EQ(error.systemError(), ECANCELED) << what;
        }
    };
    expectCancelledSave([&] { applyStreamEdits(stream, readGlobals(stream), edits, &cancel); }, "the stream");
    expectCancelledSave([&] { writeCompoundFile(fixture.tree, {}, &cancel); }, "the compound file");
    expectCancelledSave([&] { book->saveAs((folder_ / "out.xls").string(), &cancel); }, "the save");
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

} // namespace
} // namespace tallowin::engine::xls
