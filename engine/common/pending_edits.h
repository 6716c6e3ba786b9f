#pragma once

#include "engine/common/a1_address.h"

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

namespace tallowin::engine {

// The fills and the selection asked of an open workbook, kept as they are
// asked for until the workbook is saved. Sheets are named by their 0-based
// position among all the workbook's sheets, chart sheets counted.
struct PendingEdits {
    // The areas to fill in each sheet, in the order they were asked for.
    std::map<std::size_t, std::vector<Area>> fills;
    // The sheet to make the active and only selected one.
    std::optional<std::size_t> selected;

    void fill(std::size_t sheetPosition, const std::vector<Area>& areas) {
        std::vector<Area>& sheetAreas = fills[sheetPosition];
        sheetAreas.insert(sheetAreas.end(), areas.begin(), areas.end());
    }
    bool empty() const { return fills.empty() && !selected; }
};

} // namespace tallowin::engine
