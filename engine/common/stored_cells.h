#pragma once

#include "engine/common/sheet_types.h"

#include <algorithm>
#include <vector>

namespace tallowin::engine {

// Sorts cells read in file order row-major, keeping the last record of each
// position as the spreadsheet application does, and returns the rectangle
// they cover (A1:A1 for none). A cell has row, column and positionKey().
template <class Cell> CellRange sortCellsKeepingLast(std::vector<Cell>& cells) {
    const auto byPosition = [](const Cell& a, const Cell& b) { return a.positionKey() < b.positionKey(); };
    if (!std::is_sorted(cells.begin(), cells.end(), byPosition))
        std::stable_sort(cells.begin(), cells.end(), byPosition);
    auto kept = cells.begin();
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        if (kept != cells.begin() && std::prev(kept)->positionKey() == it->positionKey())
            *std::prev(kept) = *it;
        else
            *kept++ = *it;
    }
    cells.erase(kept, cells.end());
    if (cells.empty())
        return {};
    CellRange range{cells.front().row, cells.front().column, cells.back().row, cells.front().column};
    for (const Cell& cell : cells) {
        range.firstColumn = std::min(range.firstColumn, cell.column);
        range.lastColumn = std::max(range.lastColumn, cell.column);
    }
    return range;
}

} // namespace tallowin::engine
