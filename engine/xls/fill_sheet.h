#pragma once

#include "engine/common/a1_address.h"
#include "engine/common/pending_edits.h"
#include "engine/xls/workbook_stream.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine::xls {

// The Workbook stream with the edits applied, each area showing a yellow
// fill (see YellowXfs for the clones):
//  - stored cells inside an area get the yellow clone of their XF, their
//    ixfe field changed in place;
//  - whole rows through their Row records (ixfe and fGhostDirty), created
//    when the row has none; whole columns through ColInfo records, ranges
//    split where needed;
//  - Blank records where a cell is not stored but would not show the yellow
//    otherwise: empty cells of a cell or rectangle (their row gets a Row
//    record when it has none), cells where a filled column meets a formatted
//    row, and a filled row's cells under columns whose border differs from
//    the row's new format;
//  - Window1/Window2 for the selection, DbCell records of the row blocks
//    that grow, and every stream position that the added records move.
// Areas beyond the sheet's 65536 rows and 256 columns fill nothing there.
// Every other record keeps its bytes. Throws std::runtime_error when the
// workbook would pass the XF limit or its palette has no yellow, Error
// (Damaged) for a stream the records cannot be placed in, WriteError
// (ECANCELED) soon after `*cancel` is set.
std::string applyStreamEdits(std::string_view stream, const WorkbookGlobals& globals,
                             const PendingEdits& edits, const std::atomic<bool>* cancel = nullptr);

} // namespace tallowin::engine::xls
