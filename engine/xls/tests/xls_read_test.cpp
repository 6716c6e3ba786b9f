#include "engine/common/error.h"
#include "engine/open_book.h"
#include "engine/testing/biff_builder.h"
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
// in row-major order, once each.
TEST(XlsReadTest, ShowsCellsOfRecordsOutOfOrderInRowMajorOrder) {
    const std::string cells = record(0x0203, cellHead(1, 0, 15) + f64(3)) + // A2
                              record(0x0203, cellHead(0, 1, 15) + f64(2)) + // B1
                              record(0x0203, cellHead(0, 0, 15) + f64(0)) + // A1, then again:
                              record(0x0203, cellHead(0, 0, 15) + f64(1));
    const auto book = openStream(workbookStream(standardGlobals(), {{"Data", 0, 0, cells}}));
    BookSheet& sheet = book->worksheet(0);
    EXPECT_EQ(textsOf(sheet), (std::vector<Text>{{1, 1, "1"}, {1, 2, "2"}, {2, 1, "3"}}));
    EXPECT_EQ(sheet.usedRange(), (CellRange{1, 1, 2, 2}));
}

// A LabelSst record naming a string past the table shows nothing, as in the
// spreadsheet application; the sheet names the cell.
TEST(XlsReadTest, NamesACellThatRefersToASharedStringPastTheTable) {
    const std::string globals = standardGlobals() + record(0x00FC, u32(1) + u32(1) + unicodeString("shared"));
    const std::string cells = record(0x00FD, cellHead(0, 0, 15) + u32(5)) + // LabelSst A1, past the table
                              record(0x0203, cellHead(0, 1, 15) + f64(3)) + // Number B1
                              record(0x00FD, cellHead(1, 0, 15) + u32(0));  // LabelSst A2
    const auto book = openStream(workbookStream(globals, {{"Data", 0, 0, cells}}));
    const BookSheet& sheet = book->worksheet(0);
    const std::string note = R"(A1 refers to shared string "5" of a table of 1: shown empty)";
    EXPECT_EQ(sheet.repairedCells(), note) << "before the cells were visited";
    EXPECT_EQ(textsOf(sheet), (std::vector<Text>{{1, 1, ""}, {1, 2, "3"}, {2, 1, "shared"}}));
    EXPECT_EQ(sheet.repairedCells(), note);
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

// An Excel 5.0/95 workbook: names, texts and format codes are byte strings in
// the workbook's code page, XF records have BIFF5's size; the cells are as in
// BIFF8. The sheets' BOF records say BIFF8, as Excel for the Mac writes them.
TEST(XlsReadTest, ReadsExcel5WorkbooksThroughTheirCodePage) {
    struct Case {
        unsigned codePage;
        std::string sheetName; // in the code page
        std::string label;
        std::string formatLiteral;
        std::string expectedName;
        std::string expectedLabel;
        std::string expectedFormatted;
    };
    const Case cases[] = {
        {1251, "\xCB\xE8\xF1\xF2", "\xCF\xF0\xE8\xE2\xE5\xF2", "\xF0", "Лист", "Привет", "1.5р"},
        // 0x95 0x5C is one character whose second byte is a backslash.
        {932, "\x95\x5C", "\x93\xFA\x96\x7B\x8C\xEA \xB6\xC5", "\x89\x7E", "表", "日本語 ｶﾅ", "1.5円"},
        // A base letter and its combining mark make one character; the
        // converter holds back the text's last letter until the end.
        {1258, "Vi\xEA\xF2t", "Vi\xEA\xF2t \xEA", "\xFE", "Việt", "Việt ê", "1.5₫"},
    };
    for (const Case& c : cases) {
        const std::string globals =
            record(0x0042, u16(c.codePage)) +
            standardGlobals(xf(164, false, kBiff5) + xf(14, false, kBiff5), kBiff5) +
            record(0x041E, u16(164) + std::string(1, static_cast<char>(5 + c.formatLiteral.size())) +
                               "0.0\"" + c.formatLiteral + "\"") +
            record(0x0022, u16(1));
        const std::string formulaTail = u16(0) + u32(0) + u16(0);
        const std::string cells =
            record(0x0204, cellHead(0, 0, 15) + byteString(c.label)) +                   // Label A1
            record(0x00D6, cellHead(0, 1, 15) + byteString(c.label) + "\x01" + u16(0)) + // RString B1
            record(0x0006,
                   cellHead(0, 2, 15) + std::string("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8) + formulaTail) +
            record(0x0207, byteString(c.label)) +                       // the formula's String record, C1
            record(0x027E, cellHead(1, 0, 16) + u32(150 << 2 | 0x03)) + // RK 1.5 A2, in format 164
            record(0x0203, cellHead(1, 1, 17) + f64(0)) +               // Number B2: day 0 of 1904
            record(0x0205, cellHead(1, 2, 15) + std::string("\x00\x00", 2));
        const std::string stream = workbookStream(globals, {{c.sheetName, 0, 0, cells, kBiff8}}, {}, kBiff5);
        const auto book = openBookBytes(compoundFileWith(stream, {}, "Book"));
        ASSERT_EQ(book->worksheetCount(), 1);
        EXPECT_EQ(book->worksheet(0).name(), c.expectedName);
        EXPECT_TRUE(book->date1904());
        EXPECT_EQ(textsOf(book->worksheet(0)), (std::vector<Text>{{1, 1, c.expectedLabel},
                                                                  {1, 2, c.expectedLabel},
                                                                  {1, 3, c.expectedLabel},
                                                                  {2, 1, c.expectedFormatted},
                                                                  {2, 2, "1/1/1904"},
                                                                  {2, 3, "FALSE"}}))
            << c.codePage;
    }
}

// The version comes from the stream's BOF record, whatever the stream's
// name: some writers put BIFF5 into "Workbook" and BIFF8 into "Book".
TEST(XlsReadTest, ReadsTheVersionTheStreamHoldsUnderEitherName) {
    for (const std::uint16_t version : {kBiff5, kBiff8}) {
        const std::string label = version == kBiff5 ? byteString("caf\xE9") : unicodeString("caf\xE9");
        const std::string stream =
            workbookStream(standardGlobals({}, version),
                           {{"S", 0, 0, record(0x0204, cellHead(0, 0, 15) + label)}}, {}, version);
        for (const char* name : {"Workbook", "Book"}) {
            const auto book = openBookBytes(compoundFileWith(stream, {}, name));
            EXPECT_EQ(textsOf(book->worksheet(0)), (std::vector<Text>{{1, 1, "café"}})) << name << version;
        }
    }
}

TEST(XlsReadTest, NamesTheReasonAWorkbookCannotBeRead) {
    struct Case {
        std::string file;
        ErrorCode code;
        std::string_view messagePart;
    };
    CompoundEntry other;
    other.name = "Contents";
    const auto excel5 = [](std::string_view globals, std::string_view cells) {
        return compoundFileWith(workbookStream(std::string(globals) + standardGlobals({}, kBiff5),
                                               {{"S", 0, 0, std::string(cells)}}, {}, kBiff5),
                                {}, "Book");
    };
    const Case cases[] = {
        // Excel 2.x to 4.0 files are a bare stream.
        {record(0x0009, u16(7) + u16(0x0010)) + record(0x000A, {}), ErrorCode::UnsupportedFormat,
         "Excel 2.x (BIFF2) worksheets are not supported"},
        {record(0x0209, u16(0) + u16(0x0010) + u16(0)) + record(0x000A, {}), ErrorCode::UnsupportedFormat,
         "Excel 3.0 (BIFF3) worksheets"},
        {record(0x0409, u16(0) + u16(0x0100) + u16(0)) + record(0x000A, {}), ErrorCode::UnsupportedFormat,
         "Excel 4.0 (BIFF4) workbooks"},
        {compoundFileWith(workbookStream(standardGlobals(), {}, {}, 0x0400)), ErrorCode::UnsupportedFormat,
         "before 5.0"},
        {excel5(record(0x0042, u16(4242)), {}), ErrorCode::UnsupportedFormat, "code page 4242"},
        // A Label whose count runs past its record.
        {excel5({}, record(0x0204, cellHead(0, 0, 15) + u16(40) + "short")), ErrorCode::Damaged, "damaged"},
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
            const auto book = openBookBytes(c.file);
            for (int sheet = 0; sheet < book->worksheetCount(); ++sheet)
                textsOf(book->worksheet(sheet));
            ADD_FAILURE() << "read: " << c.messagePart;
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), c.code) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace tallowin::engine::xls
