#include "engine/common/error.h"
#include "engine/common/output_file.h"
#include "engine/open_book.h"
#include "engine/testing/record_builder.h"
#include "engine/xlsb/records.h"
#include "engine/zip/package.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sstream>

namespace tallowin::engine::xlsb {
namespace {

using namespace testing;

constexpr const char* kBinaryIndexType =
    "http://schemas.microsoft.com/office/2006/relationships/xlBinaryIndex";

std::vector<Record> recordsOf(std::string_view part) {
    std::vector<Record> records;
    RecordCursor cursor(part);
    Record record;
    while (cursor.next(record))
        records.push_back(record);
    return records;
}

std::string bytesOf(std::string_view part, const Record& record) {
    return std::string(part.substr(record.offset, record.end() - record.offset));
}

// The records of `original` that `saved` does not hold unchanged in the same
// order, as (type, first field) pairs.
std::vector<std::pair<std::uint32_t, std::uint32_t>> changedRecords(std::string_view original,
                                                                    std::string_view saved) {
    const std::vector<Record> before = recordsOf(original);
    const std::vector<Record> after = recordsOf(saved);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> changed;
    std::size_t next = 0;
    for (const Record& record : before) {
        std::size_t at = next;
        while (at < after.size() && bytesOf(saved, after[at]) != bytesOf(original, record))
            ++at;
        if (at == after.size()) {
            changed.emplace_back(record.type, record.body.size() >= 4 ? readU32(record.body.data()) : 0);
        } else {
            next = at + 1;
        }
    }
    return changed;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Sheet "Data": A1 B1 C1 in row 1, A3 (date format) in row 3, row 6 with a
// format of its own and A6, A8; column E has a border, G:H a percent format.
// A chart sheet, "Other" and a hidden sheet follow. Data's part has a binary
// index, which a save that moves records must drop.
BookParts fixture() {
    BookParts book;
    book.styles.formats = {{164, "0.0%"}};
    book.styles.cellFormats = {{0, 0}, {14, 0}, {164, 0}, {0, 1}};
    book.sharedStrings = {plainString("text")};
    const std::string data =
        rowHeader(0, 0, false, 0, 2) + record(rt::kCellReal, cellHead(0, 0) + f64(1)) +
        record(rt::kCellReal, cellHead(1, 2) + f64(0.25)) + record(rt::kCellIsst, cellHead(2, 0) + u32(0)) +
        rowHeader(2, 0, false, 0, 0) + record(rt::kCellReal, cellHead(0, 1) + f64(45000)) +
        rowHeader(5, 1, true, 0, 0) + record(rt::kCellReal, cellHead(0, 1) + f64(45001)) +
        rowHeader(7, 0, false, 0, 0) + record(rt::kCellSt, cellHead(0, 0) + wide("x"));
    SheetSpec sheet = worksheet("Data", data, columnInfo(4, 4, 3) + columnInfo(6, 7, 2));
    sheet.selected = true;
    book.sheets = {sheet, chartSheet("Chart"),
                   worksheet("Other", rowHeader(0) + record(rt::kCellRk, cellHead(0, 0) + u32(2 << 2 | 2))),
                   hiddenSheet("Hidden", "")};
    book.extra = {
        {"xl/worksheets/_rels/sheet1.bin.rels",
         std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                     R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                     R"(<Relationship Id="rId1" Type=")") +
             kBinaryIndexType + R"(" Target="binaryIndex1.bin"/></Relationships>)"},
        {"xl/worksheets/binaryIndex1.bin", record(42, std::string(24, '\0'))},
        {"docProps/app.xml", "<Properties/>"}};
    return book;
}

class XlsbWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("tallowin-xlsb-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                   "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Writes the file for the LibreOffice check, with the yellow it must show.
    static void keepForLibreOffice(const std::string& name, const std::filesystem::path& file,
                                   const std::vector<std::string>& yellow) {
        const char* folder = std::getenv("TALLOWIN_XLSB_OUTPUT_DIR");
        if (folder == nullptr)
            return;
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(file, std::filesystem::path(folder) / (name + ".xlsb"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::ofstream expected(std::filesystem::path(folder) / (name + ".expected"));
        for (const std::string& area : yellow)
            expected << area << "\n";
    }

    std::filesystem::path folder_;
};

TEST_F(XlsbWriteTest, FillsCellsRowsAndColumnsKeepingEveryOtherByte) {
    const std::string original = bookBytes(fixture());
    const auto book = openBookBytes(original);
    ASSERT_EQ(book->worksheetCount(), 3);
    book->worksheet(0).fillYellow("B1,C5:C6,3:3,D:D,G:G");
    book->worksheet(1).select();
    EXPECT_THROW(book->worksheet(2).select(), std::invalid_argument);
    const std::filesystem::path saved = folder_ / "highlighted.xlsb";
    book->saveAs(saved.string());
    keepForLibreOffice("highlighted", saved,
                       {"Data!3:3", "Data!A3", "Data!B1", "Data!C5", "Data!C6", "Data!D:D", "Data!D6",
                        "Data!E3", "Data!G6", "Data!G:G"});

    const auto before = Package::openBytes(original);
    const auto after = Package::openFile(saved.string());
    ASSERT_EQ(after->partNames(), before->partNames());
    const std::set<std::string> changed = {"xl/styles.bin", "xl/workbook.bin", "xl/worksheets/sheet1.bin",
                                           "xl/worksheets/sheet3.bin", "xl/worksheets/_rels/sheet1.bin.rels"};
    for (std::size_t i = 0; i < before->directory().entries.size(); ++i) {
        const ZipEntry& entry = before->directory().entries[i];
        const ZipEntry& copy = after->directory().entries[i];
        if (changed.contains(entry.name))
            continue;
        EXPECT_EQ(copy.crc, entry.crc) << entry.name;
        EXPECT_EQ(copy.compressedSize, entry.compressedSize) << entry.name;
        EXPECT_EQ(after->read(entry.name), before->read(entry.name)) << entry.name;
    }

    // The data sheet: only the filled cells' and rows' records, the column
    // ranges and the view changed; everything else is where it was.
    const std::string sheet = after->read("xl/worksheets/sheet1.bin");
    EXPECT_EQ(changedRecords(before->read("xl/worksheets/sheet1.bin"), sheet),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{rt::kBeginWsView, 0x019C | 0x40},
                                                                    {rt::kColInfo, 6},
                                                                    {rt::kCellReal, 1},
                                                                    {rt::kRowHdr, 2},
                                                                    {rt::kCellReal, 0},
                                                                    {rt::kRowHdr, 5}}));
    // The new records, in order: (type, first field, style).
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> styled;
    for (const Record& record : recordsOf(sheet)) {
        if (record.type == rt::kColInfo)
            styled.emplace_back(record.type, readU32(record.body.data()), readU32(record.body.data() + 12));
        else if (record.type == rt::kRowHdr)
            styled.emplace_back(record.type, readU32(record.body.data()),
                                readU16(record.body.data() + 10) & 0x4000 ? readU32(record.body.data() + 4)
                                                                          : 99);
        else if (record.type <= rt::kFmlaError)
            styled.emplace_back(record.type, readU32(record.body.data()), readU32(record.body.data() + 4));
    }
    // Yellow clones, in the order asked for: 4 of XF 0 (column D), 5 of XF 2
    // (column G), 6 of XF 1, 7 of XF 3.
    EXPECT_EQ(styled, (std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>{
                          {rt::kColInfo, 3, 4},                           // D, new
                          {rt::kColInfo, 4, 3},                           // E
                          {rt::kColInfo, 6, 5},                           // G, split from G:H
                          {rt::kColInfo, 7, 2},                           // H
                          {rt::kRowHdr, 0, 99},   {rt::kCellReal, 0, 0},  // A1
                          {rt::kCellReal, 1, 5},                          // B1
                          {rt::kCellIsst, 2, 0},  {rt::kRowHdr, 2, 4},    // row 3, whole
                          {rt::kCellReal, 0, 6},                          // A3
                          {rt::kCellBlank, 4, 7},                         // E3: its border shows
                          {rt::kRowHdr, 4, 99},   {rt::kCellBlank, 2, 4}, // C5, a new row
                          {rt::kRowHdr, 5, 1},    {rt::kCellReal, 0, 1},  // row 6 keeps its format
                          {rt::kCellBlank, 2, 6}, {rt::kCellBlank, 3, 6}, // C6; D6 and G6 under
                          {rt::kCellBlank, 6, 6},                         // the filled columns
                          {rt::kRowHdr, 7, 99},   {rt::kCellSt, 0, 0}}));

    // styles.bin: one yellow fill and four clones added, the counts raised.
    const std::string styles = after->read("xl/styles.bin");
    std::vector<std::string> fills;
    std::vector<std::string> xfs;
    bool inCellXfs = false;
    for (const Record& record : recordsOf(styles)) {
        if (record.type == rt::kBeginFills) {
            EXPECT_EQ(readU32(record.body.data()), 3u);
        }
        if (record.type == rt::kBeginCellXfs) {
            EXPECT_EQ(readU32(record.body.data()), 8u);
            inCellXfs = true;
        }
        if (record.type == rt::kEndCellXfs)
            inCellXfs = false;
        if (record.type == rt::kFill)
            fills.emplace_back(record.body);
        if (record.type == rt::kXf && inCellXfs)
            xfs.emplace_back(record.body);
    }
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_EQ(readU32(fills[2].data()), 1u); // solid
    EXPECT_EQ(fills[2].substr(4, 8), std::string("\x05\x00\x00\x00\xFF\xFF\x00\xFF", 8));
    ASSERT_EQ(xfs.size(), 8u);
    for (const auto& [clone, source] : {std::pair{4, 0}, {5, 2}, {6, 1}, {7, 3}}) {
        std::string expected = xfs[static_cast<std::size_t>(source)];
        writeU16(expected.data() + 6, 2);
        expected[14] = static_cast<char>(expected[14] | 0x10);
        EXPECT_EQ(xfs[static_cast<std::size_t>(clone)], expected) << clone;
    }

    // The selection: "Other" (position 2) active and selected, "Data" not.
    const std::string workbook = after->read("xl/workbook.bin");
    for (const Record& record : recordsOf(workbook)) {
        if (record.type == rt::kBookView) {
            EXPECT_EQ(readU32(record.body.data() + 24), 2u);
        }
    }
    const auto viewFlags = [](const std::string& part) {
        for (const Record& record : recordsOf(part))
            if (record.type == rt::kBeginWsView)
                return readU16(record.body.data());
        return std::uint16_t{0xFFFF};
    };
    EXPECT_EQ(viewFlags(sheet), 0x019C);
    EXPECT_EQ(viewFlags(after->read("xl/worksheets/sheet3.bin")), 0x019C | 0x40);
    // Records moved: the binary index's relationship is gone, its part stays.
    EXPECT_EQ(after->read("xl/worksheets/_rels/sheet1.bin.rels").find("xlBinaryIndex"), std::string::npos);

    // The saved workbook reads as the original did, new blank cells aside.
    const auto reread = openBook(saved.string());
    std::vector<std::string> texts;
    reread->worksheet(0).forEachCell([&](std::uint32_t, std::uint32_t, std::string_view text) {
        if (!text.empty())
            texts.emplace_back(text);
    });
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "25.0%", "text", "3/15/2023", "3/16/2023", "x"}));
}

TEST_F(XlsbWriteTest, AFillInPlaceKeepsTheBinaryIndexAndASaveWithoutEditsKeepsEveryEntry) {
    const std::string original = bookBytes(fixture());
    const auto book = openBookBytes(original);
    const std::filesystem::path same = folder_ / "same.xlsb";
    book->saveAs(same.string());
    EXPECT_EQ(readFile(same), original);

    book->worksheet(0).fillYellow("A1:C1");
    const std::filesystem::path saved = folder_ / "in-place.xlsb";
    book->saveAs(saved.string());
    keepForLibreOffice("in-place", saved, {"Data!A1", "Data!B1", "Data!C1"});
    const auto after = Package::openFile(saved.string());
    const auto before = Package::openBytes(original);
    const std::string sheet = after->read("xl/worksheets/sheet1.bin");
    EXPECT_EQ(sheet.size(), before->read("xl/worksheets/sheet1.bin").size());
    EXPECT_EQ(after->read("xl/worksheets/_rels/sheet1.bin.rels"),
              before->read("xl/worksheets/_rels/sheet1.bin.rels"));
}

// Each record of a part, the record itself or what `change` gives for it.
std::string withRecordsChanged(std::string_view part,
                               const std::function<std::optional<std::string>(const Record&)>& change) {
    std::string out;
    for (const Record& record : recordsOf(part))
        out += change(record).value_or(bytesOf(part, record));
    return out;
}

// Records read for a field or two may be shorter than the current layout, as
// older writers leave them (Excel 2007's 20-byte file version, the code name's
// GUID and a string count with nothing after it): what they hold is taken, the
// defaults stand for the rest, and the file reads and fills.
TEST_F(XlsbWriteTest, ShortRecordsTheReaderTakesFieldsFromReadAndFill) {
    constexpr std::uint32_t kFileVersion = 128;
    BookParts parts;
    parts.sheets = {worksheet("Data", rowHeader(0) + record(rt::kCellReal, cellHead(0, 0) + f64(45000)))};
    parts.styles.cellFormats = {{14, 0}};
    Entries entries = bookEntries(parts);
    for (auto& [name, bytes] : entries) {
        if (name == "xl/workbook.bin")
            bytes = withRecordsChanged(bytes, [&](const Record& record) -> std::optional<std::string> {
                if (record.type == rt::kBeginBook)
                    return bytesOf(bytes, record) +
                           testing::record(kFileVersion, std::string(16, 'Z') + u32(2));
                if (record.type == rt::kWbProp)
                    return testing::record(rt::kWbProp, u16(0));
                if (record.type == rt::kBookView)
                    return testing::record(rt::kBookView, u32(0) + u32(0));
                return std::nullopt;
            });
        if (name == "xl/worksheets/sheet1.bin")
            bytes = withRecordsChanged(bytes, [](const Record& record) -> std::optional<std::string> {
                if (record.type == rt::kWsFmtInfo)
                    return testing::record(rt::kWsFmtInfo, u32(0xFFFFFFFF) + u16(10));
                return std::nullopt;
            });
    }
    const std::string original = zipBytes(entries);
    const auto book = openBookBytes(original);
    EXPECT_FALSE(book->date1904());
    std::vector<std::string> texts;
    book->worksheet(0).forEachCell(
        [&](std::uint32_t, std::uint32_t, std::string_view text) { texts.emplace_back(text); });
    EXPECT_EQ(texts, (std::vector<std::string>{"3/15/2023"}));

    book->worksheet(0).fillYellow("A1,C:C");
    const std::filesystem::path saved = folder_ / "short-records.xlsb";
    book->saveAs(saved.string());
    keepForLibreOffice("short-records", saved, {"Data!A1", "Data!C:C"});
    const auto after = Package::openFile(saved.string());
    EXPECT_EQ(after->read("xl/workbook.bin"), Package::openBytes(original)->read("xl/workbook.bin"));
    const std::string sheet = after->read("xl/worksheets/sheet1.bin");
    std::vector<std::uint32_t> filledColumns;
    for (const Record& record : recordsOf(sheet))
        if (record.type == rt::kColInfo)
            filledColumns.push_back(readU32(record.body.data()));
    EXPECT_EQ(filledColumns, (std::vector<std::uint32_t>{2}));
    const auto reopened = openBook(saved.string());
    texts.clear();
    reopened->worksheet(0).forEachCell(
        [&](std::uint32_t, std::uint32_t, std::string_view text) { texts.emplace_back(text); });
    EXPECT_EQ(texts, (std::vector<std::string>{"3/15/2023"}));
}

// Cells may name cell formats past the last one, which show the first. The
// yellow clones go after the highest index any worksheet names (here a row of
// a sheet the save does not fill), never onto one in use, and the indexes
// between get copies of the first format.
TEST_F(XlsbWriteTest, ClonesTakeNoIndexACellOrRowNamesPastTheLastFormat) {
    BookParts parts;
    parts.styles.cellFormats = {{0, 0}, {14, 0}};
    parts.sheets = {
        worksheet("Filled", rowHeader(0, 0, false, 0, 1) +
                                record(rt::kCellReal, cellHead(0, 5) + f64(45000)) +
                                record(rt::kCellReal, cellHead(1, 1) + f64(45000))),
        worksheet("Other", rowHeader(0, 9, true, 0, 0) + record(rt::kCellReal, cellHead(0, 7) + f64(2)))};
    const auto book = openBookBytes(bookBytes(parts));
    book->worksheet(0).fillYellow("A1:B1");
    const std::filesystem::path saved = folder_ / "past-the-last.xlsb";
    book->saveAs(saved.string());
    keepForLibreOffice("past-the-last", saved, {"Filled!A1", "Filled!B1"});

    const auto after = Package::openFile(saved.string());
    std::vector<std::uint32_t> cellStyles;
    const std::string filledPart = after->read("xl/worksheets/sheet1.bin");
    for (const Record& record : recordsOf(filledPart))
        if (record.type == rt::kCellReal)
            cellStyles.push_back(readU32(record.body.data() + 4));
    EXPECT_EQ(cellStyles, (std::vector<std::uint32_t>{10, 11}));

    std::vector<std::string> xfs;
    bool inCellXfs = false;
    const std::string stylesPart = after->read("xl/styles.bin");
    for (const Record& record : recordsOf(stylesPart)) {
        if (record.type == rt::kBeginCellXfs) {
            EXPECT_EQ(readU32(record.body.data()), 12u);
            inCellXfs = true;
        }
        if (record.type == rt::kEndCellXfs)
            inCellXfs = false;
        if (record.type == rt::kXf && inCellXfs)
            xfs.emplace_back(record.body);
    }
    ASSERT_EQ(xfs.size(), 12u);
    for (std::size_t index = 2; index < 10; ++index)
        EXPECT_EQ(xfs[index], xfs[0]) << index;
    for (const auto& [clone, source] : {std::pair{10, 0}, {11, 1}}) {
        std::string expected = xfs[static_cast<std::size_t>(source)];
        writeU16(expected.data() + 6, 2);
        expected[14] = static_cast<char>(expected[14] | 0x10);
        EXPECT_EQ(xfs[static_cast<std::size_t>(clone)], expected) << clone;
    }

    // Both sheets read as before: A1 in the first format, B1 a date.
    const auto reread = openBook(saved.string());
    std::vector<std::string> texts;
    for (int sheet = 0; sheet < 2; ++sheet)
        reread->worksheet(sheet).forEachCell(
            [&](std::uint32_t, std::uint32_t, std::string_view text) { texts.emplace_back(text); });
    EXPECT_EQ(texts, (std::vector<std::string>{"45000", "3/15/2023", "2"}));
}

// A cell naming a format past the last one shows its value as General, even
// where the first format is a date: so do its clone and the copies that fill
// the gap up to the clones.
TEST_F(XlsbWriteTest, CellsPastTheLastFormatKeepShowingGeneralWhateverTheFirstFormatIs) {
    BookParts parts;
    parts.styles.cellFormats = {{14, 0}};
    parts.sheets = {worksheet("S", rowHeader(0, 0, false, 0, 2) +
                                       record(rt::kCellReal, cellHead(0, 4) + f64(45000)) +
                                       record(rt::kCellReal, cellHead(1, 0) + f64(45000)) +
                                       record(rt::kCellReal, cellHead(2, 2) + f64(45000)))};
    const auto book = openBookBytes(bookBytes(parts));
    const auto textsOf = [](const Book& workbook) {
        std::vector<std::string> texts;
        workbook.worksheet(0).forEachCell(
            [&](std::uint32_t, std::uint32_t, std::string_view text) { texts.emplace_back(text); });
        return texts;
    };
    const std::vector<std::string> expected{"45000", "3/15/2023", "45000"};
    ASSERT_EQ(textsOf(*book), expected);
    book->worksheet(0).fillYellow("A1:B1");
    const std::filesystem::path saved = folder_ / "past-the-last-dated.xlsb";
    book->saveAs(saved.string());
    EXPECT_EQ(textsOf(*openBook(saved.string())), expected);
}

// A sheet far longer than the pieces the save writes it in: rows between
// the fills go out as stored, filled rows come out whole with their cells.
TEST_F(XlsbWriteTest, ALongSheetIsWrittenInPiecesWithEveryRowInPlace) {
    constexpr std::uint32_t kRows = 40000;
    std::string data;
    for (std::uint32_t row = 0; row < kRows; ++row) {
        data += rowHeader(row, 0, false, 0, 1) + record(rt::kCellRk, cellHead(0, 0) + u32(row << 2 | 2)) +
                record(rt::kCellRk, cellHead(1, 0) + u32(row << 2 | 2));
        // Row 20000 alone is longer than a piece: its header waits for all of it.
        if (row == 19999)
            data += record(rt::kCellSt, cellHead(2, 0) + wide(std::string(200000, 'x'))) +
                    record(rt::kCellRk, cellHead(3, 0) + u32(row << 2 | 2));
    }
    BookParts parts;
    parts.sheets = {worksheet("Long", data)};
    const std::string original = bookBytes(parts);
    const auto book = openBookBytes(original);
    book->worksheet(0).fillYellow("B2,20000:20000,A39999:A40000,A40002");
    const std::filesystem::path saved = folder_ / "long.xlsb";
    book->saveAs(saved.string());

    const auto after = Package::openFile(saved.string());
    const std::string sheet = after->read("xl/worksheets/sheet1.bin");
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> yellow; // row, column, clone
    std::uint32_t row = 0;
    std::uint32_t rows = 0;
    std::uint32_t cells = 0;
    for (const Record& record : recordsOf(sheet)) {
        if (record.type == rt::kRowHdr) {
            const std::uint32_t number = readU32(record.body.data());
            EXPECT_TRUE(rows == 0 || number > row) << number;
            row = number;
            ++rows;
            if (readU16(record.body.data() + 10) & 0x4000)
                yellow.emplace_back(row + 1, 0, readU32(record.body.data() + 4));
        } else if (record.type == rt::kCellRk || record.type == rt::kCellBlank ||
                   record.type == rt::kCellSt) {
            ++cells;
            const std::uint32_t column = readU32(record.body.data());
            if (record.type == rt::kCellRk) {
                EXPECT_EQ(readU32(record.body.data() + 8), row << 2 | 2) << row;
            }
            if (const std::uint32_t style = readU32(record.body.data() + 4); style != 0)
                yellow.emplace_back(row + 1, column + 1, style);
        }
    }
    EXPECT_EQ(rows, kRows + 1);
    EXPECT_EQ(cells, 2 * kRows + 3);
    EXPECT_EQ(yellow, (std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>{{2, 2, 1},
                                                                                            {20000, 0, 1},
                                                                                            {20000, 1, 1},
                                                                                            {20000, 2, 1},
                                                                                            {20000, 3, 1},
                                                                                            {20000, 4, 1},
                                                                                            {39999, 1, 1},
                                                                                            {40000, 1, 1},
                                                                                            {40002, 1, 1}}));
}

// The cell formats of styles.bin (the count and the records of cellXfs) and
// its fills.
struct StyleCounts {
    std::uint32_t declaredFormats = 0;
    std::size_t formats = 0;
    std::size_t fills = 0;
    bool operator==(const StyleCounts&) const = default;
};
StyleCounts styleCountsOf(const std::filesystem::path& file) {
    const std::string part = Package::openFile(file.string())->read("xl/styles.bin");
    StyleCounts counts;
    bool inCellXfs = false;
    for (const Record& record : recordsOf(part)) {
        if (record.type == rt::kBeginCellXfs) {
            counts.declaredFormats = readU32(record.body.data());
            inCellXfs = true;
        }
        if (record.type == rt::kEndCellXfs)
            inCellXfs = false;
        counts.formats += record.type == rt::kXf && inCellXfs ? 1 : 0;
        counts.fills += record.type == rt::kFill ? 1 : 0;
    }
    return counts;
}

// Highlighting an output again reuses the yellow formats the first run
// added: five runs in a row leave the formats where the first left them.
TEST_F(XlsbWriteTest, FiveFillsInARowLeaveTheFormatCountWhereTheFirstLeftIt) {
    std::filesystem::path source = folder_ / "run0.xlsb";
    std::ofstream(source, std::ios::binary) << bookBytes(fixture());
    const StyleCounts original = styleCountsOf(source);
    std::vector<StyleCounts> counts;
    std::vector<std::string> sheets;
    for (int run = 1; run <= 5; ++run) {
        const auto book = openBook(source.string());
        book->worksheet(0).fillYellow("A1:C1,3:3,E:E,A6,G:G,8:8");
        source = folder_ / ("run" + std::to_string(run) + ".xlsb");
        book->saveAs(source.string());
        counts.push_back(styleCountsOf(source));
        sheets.push_back(Package::openFile(source.string())->read("xl/worksheets/sheet1.bin"));
    }
    EXPECT_EQ(counts[0].fills, original.fills + 1);
    EXPECT_GT(counts[0].formats, original.formats);
    EXPECT_EQ(counts[0].declaredFormats, counts[0].formats);
    for (std::size_t run = 1; run < counts.size(); ++run) {
        EXPECT_EQ(counts[run], counts[0]) << "run " << run + 1;
        // The cells name the formats the first run gave them.
        EXPECT_EQ(sheets[run], sheets[0]) << "run " << run + 1;
    }
}

// Rows created for a fill go between the stored ones: a sheet whose rows or
// cells are out of order (refused by the reader as well) is refused before
// anything is written.
TEST_F(XlsbWriteTest, AFillRefusesRowsAndCellsOutOfOrderAndWritesNothing) {
    const struct {
        const char* what;
        std::string sheetData;
        std::string reason;
    } cases[] = {
        {"rows out of order",
         rowHeader(2) + record(rt::kCellBlank, cellHead(0, 0)) + rowHeader(0) +
             record(rt::kCellBlank, cellHead(0, 0)),
         "the part xl/worksheets/sheet1.bin is damaged (row 1 is stored after row 3)"},
        {"cells out of order",
         rowHeader(0) + record(rt::kCellBlank, cellHead(2, 0)) + record(rt::kCellBlank, cellHead(0, 0)),
         "the part xl/worksheets/sheet1.bin is damaged (a cell of row 1 is stored after a cell to its "
         "right)"},
    };
    for (const auto& c : cases) {
        BookParts parts;
        parts.sheets = {worksheet("S", c.sheetData)};
        const auto book = openBookBytes(bookBytes(parts));
        book->worksheet(0).fillYellow("A1:B2");
        try {
            book->saveAs((folder_ / "out.xlsb").string());
            ADD_FAILURE() << c.what << ": saved";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), ErrorCode::Damaged) << c.what;
            EXPECT_EQ(error.what(), c.reason) << c.what;
        }
        EXPECT_TRUE(std::filesystem::is_empty(folder_)) << c.what;
    }
}

// A damaged sheet read on the way while another is filled is the failure
// of the damaged one alone.
TEST_F(XlsbWriteTest, AFailureNamesOnlyThePartItConcerns) {
    BookParts parts;
    parts.sheets = {worksheet("Damaged", rowHeader(0) + std::string("\x05\x30", 2) + "short"),
                    worksheet("Intact", rowHeader(0) + record(rt::kCellBlank, cellHead(0, 0)))};
    const auto book = openBookBytes(bookBytes(parts));
    book->worksheet(1).fillYellow("A1");
    try {
        book->saveAs((folder_ / "out.xlsb").string());
        ADD_FAILURE() << "saved";
    } catch (const Error& error) {
        const std::string message = error.what();
        EXPECT_TRUE(message.starts_with("the part xl/worksheets/sheet1.bin is damaged (")) << message;
        EXPECT_EQ(message.find("sheet2.bin"), std::string::npos) << message;
        EXPECT_EQ(message.find("is damaged", message.find("is damaged") + 1), std::string::npos) << message;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

TEST_F(XlsbWriteTest, ACancelledSaveLeavesNothing) {
    const auto book = openBookBytes(bookBytes(fixture()));
    book->worksheet(0).fillYellow("B1");
    std::atomic<bool> cancel = true;
    const std::filesystem::path target = folder_ / "cancelled.xlsb";
    try {
        book->saveAs(target.string(), &cancel);
        ADD_FAILURE() << "not cancelled";
    } catch (const WriteError& error) {
        EXPECT_EQ(error.systemError(), ECANCELED);
    }
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

} // namespace
} // namespace tallowin::engine::xlsb
