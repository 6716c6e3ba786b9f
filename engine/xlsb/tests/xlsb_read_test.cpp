/*
 * Tests the reading of binary workbooks built in memory from record builders. They check that
 * every cell kind shows its text, that dates follow either date system, and that a shared-string
 * index past its table is shown empty and reported. They also check that damaged parts, and a
 * package without content types, are refused with an Error whose code and message say why. cellsOf
 * flattens a sheet into (row, column, text) triples in the order forEachCell gives them, and
 * everyKind builds the workbook most tests share.
 */
#include "engine/common/error.h"
#include "engine/open_book.h"
#include "engine/testing/record_builder.h"
#include "engine/xlsb/records.h"

#include <gtest/gtest.h>
#include <tuple>

namespace tallowin::engine::xlsb {
namespace {

using namespace testing;
using Cell = std::tuple<std::uint32_t, std::uint32_t, std::string>;

std::vector<Cell> cellsOf(const BookSheet& sheet) {
    std::vector<Cell> cells;
    sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, std::string_view text) {
        cells.emplace_back(row, column, std::string(text));
    });
    return cells;
}

// A formula cell's value, flags and an empty parsed formula after its head.
std::string formula(std::uint32_t type, std::uint32_t column, std::uint32_t style, const std::string& value) {
    return record(type, cellHead(column, style) + value + u16(0) + u32(0) + u32(0));
}

// Every cell record kind, shared strings plain and rich, number formats of
// both kinds; a hidden sheet and a chart sheet beside.
BookParts everyKind(bool date1904) {
    BookParts book;
    book.date1904 = date1904;
    book.styles.formats = {{164, "0.0%"}};
    // Cell format 1 uses number format 14 and format 2 the custom format 164, which is why 45000
    // under style 1 shows 3/15/2023 and 0.5 under style 2 shows 50.0%.
    book.styles.cellFormats = {{0, 0}, {14, 0}, {164, 0}};
    book.sharedStrings = {plainString("plain"), richString("rich \xE2\x82\xAC", "\xE3\x83\xAB\xE3\x83\x93")};
    const std::string values =
        rowHeader(0, 0, false, 0, 8) + record(rt::kCellBlank, cellHead(0, 0)) +
        record(rt::kCellRk, cellHead(1, 0) + u32(5 << 2 | 2)) +   // integer 5
        record(rt::kCellRk, cellHead(2, 0) + u32(125 << 2 | 3)) + // 125 / 100
        record(rt::kCellReal, cellHead(3, 0) + f64(3.5)) + record(rt::kCellError, cellHead(4, 0) + u8(0x07)) +
        record(rt::kCellBool, cellHead(5, 0) + u8(1)) +
        record(rt::kCellSt, cellHead(6, 0) + wide("Gr\xC3\xBC\xC3\x9F"
                                                  "e \xF0\x9F\x98\x80")) +
        record(rt::kCellIsst, cellHead(7, 0) + u32(0)) + record(rt::kCellIsst, cellHead(8, 0) + u32(1));
    // Formula records carry only their cached results here, so kFmlaError with 0x2A reads #N/A and
    // kFmlaBool with 0 reads FALSE, as plain values would.
    const std::string formulas = rowHeader(2, 0, false, 0, 6) + formula(rt::kFmlaString, 0, 0, wide("abc")) +
                                 formula(rt::kFmlaNum, 1, 0, f64(2.5)) + formula(rt::kFmlaBool, 2, 0, u8(0)) +
                                 formula(rt::kFmlaError, 3, 0, u8(0x2A)) +
                                 record(rt::kCellRString, cellHead(4, 0) + plainString("own rich")) +
                                 record(rt::kCellReal, cellHead(5, 1) + f64(45000)) +
                                 record(rt::kCellReal, cellHead(6, 2) + f64(0.5));
    // The chart sheet stands between the two worksheets, yet worksheet(1) is the hidden one,
    // because worksheet indexes pass over chart sheets.
    book.sheets = {
        worksheet("Values", values + formulas), chartSheet("Chart"),
        hiddenSheet("Secret", rowHeader(0) + record(rt::kCellRk, cellHead(0, 0) + u32(7 << 2 | 2)))};
    return book;
}

TEST(XlsbRead, EveryCellKindShowsItsText) {
    const auto book = openBookBytes(bookBytes(everyKind(false)));
    ASSERT_EQ(book->worksheetCount(), 2); // the chart sheet is not a worksheet
    EXPECT_FALSE(book->date1904());
    const BookSheet& values = book->worksheet(0);
    EXPECT_EQ(values.name(), "Values");
    EXPECT_EQ(values.visibility(), SheetVisibility::Visible);
    // Blank A1 still appears, with empty text, while row 2, which has no records, yields nothing.
    EXPECT_EQ(cellsOf(values), (std::vector<Cell>{{1, 1, ""},
                                                  {1, 2, "5"},
                                                  {1, 3, "1.25"},
                                                  {1, 4, "3.5"},
                                                  {1, 5, "#DIV/0!"},
                                                  {1, 6, "TRUE"},
                                                  {1, 7,
                                                   "Gr\xC3\xBC\xC3\x9F"
                                                   "e \xF0\x9F\x98\x80"},
                                                  {1, 8, "plain"},
                                                  {1, 9, "rich \xE2\x82\xAC"},
                                                  {3, 1, "abc"},
                                                  {3, 2, "2.5"},
                                                  {3, 3, "FALSE"},
                                                  {3, 4, "#N/A"},
                                                  {3, 5, "own rich"},
                                                  {3, 6, "3/15/2023"},
                                                  {3, 7, "50.0%"}}));
    // Row 2 holds no cells but still lies inside the range, which reaches the ninth column from
    // row 1 and the third row from the formulas.
    EXPECT_EQ(values.usedRange(), (CellRange{1, 1, 3, 9}));
    const BookSheet& secret = book->worksheet(1);
    EXPECT_EQ(secret.name(), "Secret");
    EXPECT_EQ(secret.visibility(), SheetVisibility::Hidden);
    EXPECT_EQ(cellsOf(secret), (std::vector<Cell>{{1, 1, "7"}}));
}

// A cell naming a shared string past the table shows nothing, as in the
// spreadsheet application; the sheet names the cell.
TEST(XlsbRead, NamesACellThatRefersToASharedStringPastTheTable) {
    BookParts parts;
    parts.sharedStrings = {plainString("plain")};
    parts.sheets = {worksheet("Values", rowHeader(0) + record(rt::kCellIsst, cellHead(0, 0) + u32(3)) +
                                            record(rt::kCellIsst, cellHead(1, 0) + u32(0)))};
    const auto book = openBookBytes(bookBytes(parts));
    const BookSheet& sheet = book->worksheet(0);
    // Index 3 of a one-item table shows empty and is reported, while the next cell's valid index 0
    // still reads.
    EXPECT_EQ(cellsOf(sheet), (std::vector<Cell>{{1, 1, ""}, {1, 2, "plain"}}));
    EXPECT_EQ(sheet.repairedCells(), R"(A1 refers to shared string "3" of a table of 1: shown empty)");
}

TEST(XlsbRead, DatesCountFrom1904WhenTheWorkbookSaysSo) {
    // The same serial 45000 that shows 3/15/2023 under the 1900 system shows a date four years and
    // a day later here.
    const auto book = openBookBytes(bookBytes(everyKind(true)));
    EXPECT_TRUE(book->date1904());
    std::string date;
    book->worksheet(0).forEachCell([&](std::uint32_t row, std::uint32_t column, std::string_view text) {
        if (row == 3 && column == 6)
            date = text;
    });
    EXPECT_EQ(date, "3/16/2027");
}

TEST(XlsbRead, DamagedPartsAreRefusedWithTheirReason) {
    // Each case's one sheet is the first sheet part, so messages about it name sheet1.bin.
    const auto withSheetData = [](const std::string& sheetData) {
        BookParts book;
        book.sheets = {worksheet("S", sheetData)};
        return book;
    };
    struct Case {
        const char* what;
        BookParts book;
        std::string reason;
    };
    BookParts shortStrings = withSheetData("");
    // A shared string that claims 100 code units but has two bytes; the failure must name
    // sharedStrings.bin rather than the sheet.
    shortStrings.sharedStrings = {u8(0) + u32(100) + "ab"};
    // Each reason is matched as a substring of the message, so a case can check the part's name,
    // the detail or both.
    const std::vector<Case> cases = {
        {"record past the end", withSheetData(rowHeader(0) + std::string("\x05\x30", 2) + "short"),
         "runs past the end"},
        {"cell too short", withSheetData(rowHeader(0) + record(rt::kCellReal, cellHead(0, 0) + "abc")),
         "shorter than its fields"},
        {"string past its record",
         withSheetData(rowHeader(0) + record(rt::kCellSt, cellHead(0, 0) + u32(50) + "x")),
         "runs past the end"},
        {"row beyond the sheet", withSheetData(rowHeader(1048576)), "beyond the sheet's last row"},
        {"column beyond the sheet", withSheetData(rowHeader(0) + record(rt::kCellBlank, cellHead(16384, 0))),
         "beyond the sheet's last column"},
        {"shared string past its record", shortStrings, "sharedStrings.bin"},
        // Where such cells stand readers do not agree, and a fill could
        // store a row or a cell twice.
        {"rows out of order",
         withSheetData(rowHeader(1) + record(rt::kCellBlank, cellHead(0, 0)) + rowHeader(0) +
                       record(rt::kCellBlank, cellHead(0, 0))),
         "sheet1.bin is damaged (row 1 is stored after row 2)"},
        {"a row twice", withSheetData(rowHeader(0) + rowHeader(0)), "row 1 is stored after row 1"},
        {"cells out of order",
         withSheetData(rowHeader(0) + record(rt::kCellBlank, cellHead(1, 0)) +
                       record(rt::kCellBlank, cellHead(0, 0))),
         "a cell of row 1 is stored after a cell to its right"},
        {"a cell twice",
         withSheetData(rowHeader(0) + record(rt::kCellBlank, cellHead(1, 0)) +
                       record(rt::kCellBlank, cellHead(1, 0))),
         "a cell of row 1 is stored after a cell to its right"},
    };
    for (const Case& c : cases) {
        try {
            // Opening alone may throw; cellsOf then walks every cell, so a failure met while
            // reading the cells is caught too.
            const auto book = openBookBytes(bookBytes(c.book));
            cellsOf(book->worksheet(0));
            // Reaching this line means neither step threw; the case fails without stopping the
            // loop.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), ErrorCode::Damaged) << c.what << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
                << c.what << ": " << error.what();
        }
    }
}

// Spreadsheet applications open no Office package without its content
// types; neither does the engine, whatever the rest holds.
TEST(XlsbRead, APackageWithoutContentTypesIsNoWorkbook) {
    BookParts book;
    book.sheets = {worksheet("S", rowHeader(0) + record(rt::kCellBlank, cellHead(0, 0)))};
    Entries entries = bookEntries(book);
    // erase_if returns how many entries it removed, so the assert also proves the package held
    // exactly one content types entry.
    ASSERT_EQ(std::erase_if(entries, [](const auto& entry) { return entry.first == "[Content_Types].xml"; }),
              1u);
    try {
        openBookBytes(zipBytes(entries));
        ADD_FAILURE() << "opened";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), ErrorCode::NotAWorkbook);
        EXPECT_STREQ(error.what(), "not a workbook (the package has no [Content_Types].xml)");
    }
}

} // namespace
} // namespace tallowin::engine::xlsb
