#pragma once

#include "engine/common/sheet_types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine::xlsb {

// One stored cell, 1-based, in 24 bytes.
struct XlsbCell {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    std::uint32_t style : 24 = 0;
    CellKind kind : 8 = CellKind::Blank;
    std::uint32_t index = 0; // shared string, own text, boolean or error code
    double number = 0;

    std::uint64_t positionKey() const { return std::uint64_t{row} << 32 | column; }
};
static_assert(sizeof(XlsbCell) == 24);

struct SheetContent {
    std::vector<XlsbCell> cells;    // row-major, one per position
    std::vector<std::string> texts; // inline strings and formula string results
    CellRange usedRange;
    // The highest cell format index that a cell, a formatted row or a column
    // range names, so that the formats a save adds never take one in use.
    std::uint32_t highestStyle = 0;
    // On request, the positions (XlsbCell::positionKey, sorted) of every formula cell.
    std::vector<std::uint64_t> formulas;
};

// The cells of a worksheet part: every value cell record and the cached
// results of formula cells. Throws Error(Damaged), Error(Cancelled).
SheetContent readSheetPart(std::string_view part, const std::string& partName,
                           const std::atomic<bool>* cancel = nullptr, bool listFormulas = false);

// Whether a record type is one of the cell records (values and formulas).
bool isCellRecord(std::uint32_t type);

} // namespace tallowin::engine::xlsb
