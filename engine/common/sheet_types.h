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

} // namespace tallowin::engine
