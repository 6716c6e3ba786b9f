#pragma once

#include "engine/testing/zip_bytes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Builds binary workbooks (.xlsb) from records for the tests: no program at
// hand writes them, so the fixtures are made here field by field.
namespace tallowin::engine::xlsb::testing {

using engine::testing::Entries;
using engine::testing::zipBytes;

std::string u8(std::uint8_t value);
std::string u16(std::uint16_t value);
std::string u32(std::uint32_t value);
std::string f64(double value);
// An XLWideString of UTF-8 text.
std::string wide(std::string_view utf8);
std::string record(std::uint32_t type, std::string_view body = {});

// Cell records (0-based column) and a row header with one column span.
std::string cellHead(std::uint32_t column, std::uint32_t style);
std::string rowHeader(std::uint32_t row, std::uint32_t style = 0, bool ownFormat = false,
                      std::uint32_t firstColumn = 0, std::uint32_t lastColumn = 0);
// A BrtColInfo record, 0-based columns.
std::string columnInfo(std::uint32_t first, std::uint32_t last, std::uint32_t style,
                       std::uint32_t width = 2340);

struct SheetSpec {
    std::string name;
    std::string sheetData;    // the records between BrtBeginSheetData and BrtEndSheetData
    std::string columns;      // BrtColInfo records; no column list when empty
    std::uint32_t hidden = 0; // hsState
    bool selected = false;
    bool chart = false; // a chart sheet, whose part holds nothing the reader wants
};

SheetSpec worksheet(std::string name, std::string sheetData, std::string columns = {});
SheetSpec hiddenSheet(std::string name, std::string sheetData);
SheetSpec chartSheet(std::string name);

struct StyleSpec {
    std::vector<std::pair<std::uint16_t, std::string>> formats; // BrtFmt: id, code
    // Cell formats: number format id and border index; every one has font 0 and fill 0.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> cellFormats{{0, 0}};
};

struct BookParts {
    std::vector<SheetSpec> sheets;
    StyleSpec styles;
    std::vector<std::string> sharedStrings; // whole BrtSSTItem bodies; no part when empty
    bool date1904 = false;
    bool fullCalcOnLoad = false; // a BrtCalcProp that asks for every formula to be recalculated on opening
    std::uint32_t activeTab = 0;
    Entries extra; // added after the generated entries
};

// A BrtSSTItem body of plain text, or with rich runs and phonetic text.
std::string plainString(std::string_view utf8);
std::string richString(std::string_view utf8, std::string_view phonetic);

std::string sheetPart(const SheetSpec& sheet);
std::string stylesPart(const StyleSpec& styles);
Entries bookEntries(const BookParts& book);
std::string bookBytes(const BookParts& book);

} // namespace tallowin::engine::xlsb::testing
