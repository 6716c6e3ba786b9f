#pragma once

#include "engine/book.h"
#include "engine/common/cell_formats.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine::xls {

// One BoundSheet8 record: a sheet of any kind, in workbook order.
struct SheetEntry {
    std::string name;
    SheetVisibility visibility = SheetVisibility::Visible;
    bool isWorksheet = false; // not a chart, macro, module or dialog sheet
    std::size_t recordOffset = 0;
    std::size_t substreamOffset = 0; // lbPlyPos: the sheet's BOF record
};

// What the workbook globals hold for reading cells and for writing fills.
struct WorkbookGlobals {
    std::vector<SheetEntry> sheets;
    std::vector<std::string> sharedStrings;
    CellFormats formats;
    bool date1904 = false;
    std::vector<std::size_t> xfOffsets; // every XF record, in index order
    std::size_t window1Offset = 0;      // 0 when there is none
    std::size_t paletteOffset = 0;      // 0 when the default palette applies
};

// Reads the globals substream. Throws Error: UnsupportedFormat for BIFF5 and
// older, PasswordProtected for FilePass, Damaged.
WorkbookGlobals readGlobals(std::string_view stream);

enum class CellKind : std::uint8_t { Blank, Number, SharedString, Text, Boolean, Error };

// One stored cell, 1-based, with the stream position of its ixfe field so
// that a fill can change its format in place.
struct XlsCell {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    std::uint32_t ixfeOffset = 0;
    std::uint16_t ixfe = 0;
    CellKind kind = CellKind::Blank;
    std::uint32_t index = 0; // shared string, own text, boolean or error code
    double number = 0;

    std::uint64_t positionKey() const { return std::uint64_t{row} << 32 | column; }
};

struct SheetContent {
    std::vector<XlsCell> cells;     // row-major, one per position
    std::vector<std::string> texts; // Label and formula string results
    CellRange usedRange;
};

// The cells of the worksheet whose BOF record is at `substreamOffset`.
SheetContent readSheet(std::string_view stream, std::size_t substreamOffset);

// The displayed text of a cell: a view of stored text or of `buffer`.
std::string_view displayedText(const XlsCell& cell, const SheetContent& content,
                               const WorkbookGlobals& globals, std::string& buffer);

} // namespace tallowin::engine::xls
