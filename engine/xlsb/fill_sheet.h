#pragma once

#include "engine/common/a1_address.h"
#include "engine/common/byte_sink.h"
#include "engine/common/fill_plan.h"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine::xlsb {

// Rewrites a worksheet part so that every area shows a yellow fill, with the
// same rules as the Office Open XML filler (see fillSheet there):
//  - cell records inside an area get the yellow clone of their format, their
//    style field changed in place;
//  - whole rows through their BrtRowHdr (ixfe and fGhostDirty), created when
//    the row is not stored; whole columns through BrtColInfo records, ranges
//    split where needed;
//  - BrtCellBlank records where a cell is not stored but would not show the
//    yellow otherwise: cells of rectangles, cells where a filled column meets
//    a formatted row, and a filled row's cells under columns whose border
//    differs from the row's new format. A row that gets cells gets its column
//    spans widened to cover them.
// Every other record keeps its bytes. The new part goes to `write` piece by
// piece as it is made, in one pass over the part. Throws Error(Damaged) for a
// part that is not a worksheet, WriteError (ECANCELED) soon after `*cancel`
// is set; `write` may have had pieces by then.
void fillSheetPart(std::string_view part, const std::vector<Area>& areas, const FillStyles& styles,
                   const ByteSink& write, const std::atomic<bool>* cancel = nullptr);

// The part with the first view of the sheet marked selected, or every view
// unmarked; nothing when it is so already.
std::optional<std::string> setSheetSelected(std::string_view part, bool selected);

} // namespace tallowin::engine::xlsb
