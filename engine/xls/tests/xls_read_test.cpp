#include "engine/book.h"
#include "engine/common/error.h"
#include "engine/xls/tests/biff_builder.h"
#include "engine/xls/xls_book.h"

#include <gtest/gtest.h>

namespace tallowin::engine::xls {
namespace {

using namespace testing;

struct Text {
    std::uint32_t row;
    std::uint32_t column;
    std::string text;
    bool operator==(const Text&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Text& cell) {
    return out << cell.row << ',' << cell.column << ':' << cell.text;
}

std::vector<Text> textsOf(const BookSheet& sheet) {
    std::vector<Text> texts;
    sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, std::string_view text) {
        texts.push_back({row, column, std::string(text)});
    });
    return texts;
}

std::unique_ptr<Book> openStream(const std::string& stream) {
    return openBookBytes(compoundFileWith(stream));
}

std::string rk(std::uint32_t value) {
    return u32(value);
}

TEST(XlsReadTest, ShowsEveryCellRecordKindThroughItsFormat) {
    // XF 16: format 4 (#,##0.00); XF 17: format 14 (a date); XF 18: format
    // 6, a currency format, whose Format record the file's own currency
    // shows through, where format 14's record of the saving locale is not.
    const std::string globals = standardGlobals(xf(4) + xf(14) + xf(6)) +
                                record(0x041E, u16(6) + unicodeString("\"\xA3\"#,##0")) +
                                record(0x041E, u16(14) + unicodeString("dd/mm/yyyy")) +
                                record(0x00FC, u32(1) + u32(1) + unicodeString("shared"));
    const std::string formulaTail = u16(0) + u32(0) + u16(0);
    const std::string cells =
        record(0x00FD, cellHead(0, 0, 15) + u32(0)) +                      // LabelSst A1
        record(0x0204, cellHead(0, 1, 15) + unicodeString("wide", true)) + // Label B1
        record(0x027E, cellHead(0, 2, 15) + rk(42 << 2 | 0x02)) +          // RK integer C1
        record(0x027E, cellHead(0, 3, 15) + rk(1234 << 2 | 0x03)) +        // RK integer / 100 D1
        record(0x00BD,
               cellHead(1, 0, 15) + rk(7 << 2 | 2) + u16(16) + rk(1234 << 2 | 2) + u16(1)) + // MulRk A2:B2
        record(0x0203, cellHead(2, 0, 16) + f64(0.5)) +                                      // Number A3
        record(0x0203, cellHead(2, 1, 17) + f64(45000)) +                 // Number B3, a date
        record(0x0205, cellHead(3, 0, 15) + std::string("\x01\x00", 2)) + // BoolErr TRUE A4
        record(0x0205, cellHead(3, 1, 15) + std::string("\x07\x01", 2)) + // BoolErr #DIV/0! B4
        record(0x0006, cellHead(4, 0, 16) + f64(2.5) + formulaTail) +     // Formula number A5
        record(0x0006,
               cellHead(4, 1, 15) + std::string("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8) + formulaTail) +
        record(0x0207, unicodeString("from formula")) + // its String record, B5
        record(0x0006,
               cellHead(4, 2, 15) + std::string("\x01\x00\x01\x00\x00\x00\xFF\xFF", 8) + formulaTail) +
        record(0x0006,
               cellHead(4, 3, 15) + std::string("\x02\x00\x2A\x00\x00\x00\xFF\xFF", 8) + formulaTail) +
        record(0x0006,
               cellHead(4, 4, 15) + std::string("\x03\x00\x00\x00\x00\x00\xFF\xFF", 8) + formulaTail) +
        record(0x0201, cellHead(5, 0, 16)) +                       // Blank A6
        record(0x00BE, cellHead(5, 1, 16) + u16(16) + u16(2)) +    // MulBlank B6:C6
        record(0x0406, cellHead(6, 0, 18) + f64(3) + formulaTail); // Formula of BIFF4's type A7
    const auto book = openStream(workbookStream(globals, {{"Data", 0, 0, cells}}));
    ASSERT_EQ(book->worksheetCount(), 1);
    EXPECT_EQ(textsOf(book->worksheet(0)),
              (std::vector<Text>{
                  {1, 1, "shared"}, {1, 2, "wide"},     {1, 3, "42"},   {1, 4, "12.34"},
                  {2, 1, "7"},      {2, 2, "1,234.00"}, {3, 1, "0.50"}, {3, 2, "3/15/2023"},
                  {4, 1, "TRUE"},   {4, 2, "#DIV/0!"},  {5, 1, "2.50"}, {5, 2, "from formula"},
                  {5, 3, "TRUE"},   {5, 4, "#N/A"},     {5, 5, ""},     {6, 1, ""},
                  {6, 2, ""},       {6, 3, ""},         {7, 1, "£3"},
              }));
    EXPECT_EQ(book->worksheet(0).usedRange(), (CellRange{1, 1, 7, 5}));
}

// Cell records out of row-major order, and a position stored twice (the
// later record counts, as in spreadsheet applications): the cells still come
// in row-major order, once each, and fill as they are shown.
TEST(XlsReadTest, ShowsCellsOfRecordsOutOfOrderInRowMajorOrder) {
    const std::string cells = record(0x0203, cellHead(1, 0, 15) + f64(3)) + // A2
                              record(0x0203, cellHead(0, 1, 15) + f64(2)) + // B1
                              record(0x0203, cellHead(0, 0, 15) + f64(0)) + // A1, then again:
                              record(0x0203, cellHead(0, 0, 15) + f64(1));
    const auto book = openStream(workbookStream(standardGlobals(), {{"Data", 0, 0, cells}}));
    BookSheet& sheet = book->worksheet(0);
    EXPECT_EQ(textsOf(sheet), (std::vector<Text>{{1, 1, "1"}, {1, 2, "2"}, {2, 1, "3"}}));
    EXPECT_EQ(sheet.usedRange(), (CellRange{1, 1, 2, 2}));
    sheet.unload();
    // A1:B2 holds three stored cells of four, however many records A1 has.
    EXPECT_THROW(sheet.fillYellow("A1:B2"), std::invalid_argument);
    EXPECT_NO_THROW(sheet.fillYellow("A1:B1,A2"));
}

TEST(XlsReadTest, JoinsSharedStringsSplitAcrossContinueRecords) {
    // String 1 is split inside its characters: three 8-bit characters, then
    // the Continue record restarts with a flags byte that switches to 16-bit.
    // String 2 has rich-text runs that run into the next Continue record,
    // and string 3's header starts a Continue record of its own (no flags).
    // String 4 is split by a Continue record holding only a flags byte; the
    // next one starts with its own.
    // The header counts one string more than stored, as some writers do.
    const std::string sst =
        record(0x00FC, u32(4) + u32(5) + u16(6) + std::string(1, '\0') + "abc") +
        record(0x003C, std::string(1, '\x01') + u16('d') + u16('e') + u16(0x00E9) + u16(2) +
                           std::string(1, '\x08') + u16(1) + "xy" + u16(0)) +
        record(0x003C, u16(5) /* rest of the run */) +
        record(0x003C, unicodeString("third") + u16(3) + std::string(1, '\x01') + u16('f')) +
        record(0x003C, std::string(1, '\x01')) + record(0x003C, std::string(1, '\x01') + u16('g') + u16('h'));
    const std::string cells =
        record(0x00FD, cellHead(0, 0, 15) + u32(0)) + record(0x00FD, cellHead(0, 1, 15) + u32(1)) +
        record(0x00FD, cellHead(0, 2, 15) + u32(2)) + record(0x00FD, cellHead(0, 3, 15) + u32(3));
    const auto book = openStream(workbookStream(standardGlobals() + sst, {{"S", 0, 0, cells}}));
    EXPECT_EQ(textsOf(book->worksheet(0)),
              (std::vector<Text>{{1, 1, "abcde\xC3\xA9"}, {1, 2, "xy"}, {1, 3, "third"}, {1, 4, "fgh"}}));
}

TEST(XlsReadTest, ListsWorksheetsWithVisibilityAndSkipsOtherSheets) {
    const std::string cell = record(0x0203, cellHead(0, 0, 17) + f64(0));
    const std::string globals = standardGlobals(xf(0) + xf(14)) + record(0x0022, u16(1));
    const auto book = openStream(workbookStream(
        globals, {{"First", 0, 0, cell}, {"Chart", 0, 2, {}}, {"Hidden", 1, 0, {}}, {"Deep", 2, 0, {}}}));
    ASSERT_EQ(book->worksheetCount(), 3);
    EXPECT_EQ(book->worksheet(0).name(), "First");
    EXPECT_EQ(book->worksheet(1).visibility(), SheetVisibility::Hidden);
    EXPECT_EQ(book->worksheet(2).visibility(), SheetVisibility::VeryHidden);
    EXPECT_TRUE(book->date1904());
    EXPECT_EQ(textsOf(book->worksheet(0)), (std::vector<Text>{{1, 1, "1/1/1904"}}));
    EXPECT_EQ(book->worksheet(1).usedRange(), (CellRange{1, 1, 1, 1}));
}

TEST(XlsReadTest, NamesTheReasonAWorkbookCannotBeRead) {
    struct Case {
        std::string file;
        ErrorCode code;
        std::string_view messagePart;
    };
    CompoundEntry biff5;
    biff5.name = "Book";
    biff5.bytes = workbookStream({}, {}, {}, 0x0500);
    CompoundEntry other;
    other.name = "Contents";
    const Case cases[] = {
        {compoundFileWith(workbookStream(standardGlobals(), {}, {}, 0x0500)), ErrorCode::UnsupportedFormat,
         "BIFF5"},
        {[&] {
             CompoundEntry root;
             root.isStorage = true;
             root.children.push_back(biff5);
             return writeCompoundFile(root);
         }(),
         ErrorCode::UnsupportedFormat, "BIFF5"},
        {compoundFileWith(
             workbookStream(record(0x002F, u16(1) + std::string(52, '\0')) + standardGlobals(), {})),
         ErrorCode::PasswordProtected, "password"},
        {[&] {
             CompoundEntry root;
             root.isStorage = true;
             root.children.push_back(other);
             return writeCompoundFile(root);
         }(),
         ErrorCode::NotAWorkbook, "not a workbook"},
        {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(100, '\0'), ErrorCode::Damaged,
         "damaged"},
    };
    for (const Case& c : cases) {
        try {
            openBookBytes(c.file);
            ADD_FAILURE() << "opened: " << c.messagePart;
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), c.code) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace tallowin::engine::xls
