#pragma once

#include "engine/xls/workbook_stream.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine::xls {

// The fills of one sheet: cell records by the stream position of their ixfe
// field (in any order, repeats allowed), and whole rows and columns, 0-based.
struct SheetFills {
    std::vector<std::uint32_t> cellIxfeOffsets;
    std::set<std::uint32_t> rows;
    std::set<std::uint32_t> columns;
};

// Everything a save changes in the Workbook stream.
struct StreamEdits {
    std::map<std::size_t, SheetFills> fills; // by sheet position among all sheets
    int selectedSheet = -1;                  // sheet position; -1 keeps the selection
};

// Records at most this many XF records; a fill that needs more is refused.
inline constexpr std::size_t kMaxXfRecords = 4050;

// The Workbook stream with the edits applied: a yellow clone of the XF
// record of every filled cell, row and column (one per original XF),
// ixfe fields changed in place, Row and ColInfo records for whole rows and
// columns, Window1/Window2 for the selection, and every stream position that
// the added records move. Every other record keeps its bytes. Throws
// std::runtime_error when the workbook would pass the XF limit or its palette
// has no yellow, WriteError (ECANCELED) soon after `*cancel` is set.
std::string applyStreamEdits(std::string_view stream, const WorkbookGlobals& globals,
                             const StreamEdits& edits, const std::atomic<bool>* cancel = nullptr);

} // namespace tallowin::engine::xls
