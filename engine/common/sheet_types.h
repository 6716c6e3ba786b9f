#pragma once

#include <cstdint>

namespace tallowin::engine {

enum class SheetVisibility { Visible, Hidden, VeryHidden };

// A rectangle of cells, 1-based and inclusive.
struct CellRange {
    std::uint32_t firstRow = 1;
    std::uint32_t firstColumn = 1;
    std::uint32_t lastRow = 1;
    std::uint32_t lastColumn = 1;
    bool operator==(const CellRange&) const = default;
};

// What a stored cell of a binary workbook holds: a number, an index into the
// shared strings, text stored with the sheet, a boolean or an error code;
// a Blank cell holds only its format.
enum class CellKind : std::uint8_t { Blank, Number, SharedString, Text, Boolean, Error };

} // namespace tallowin::engine
