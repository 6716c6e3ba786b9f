#pragma once

#include "engine/a1_address.h"

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine {

// Maps a cell format index to the index of its yellow clone (see StylePatch).
using YellowStyleMap = std::function<int(int)>;

// Rewrites a worksheet part so that every area shows a yellow fill when the
// workbook is opened, and returns the new text:
//  - stored cells inside an area get the yellow clone of their format;
//  - whole rows get a row format (<row s=".." customFormat="1">), created when
//    the row is not stored; whole columns get a column format in <cols>,
//    splitting existing column ranges where needed;
//  - cells that are not stored but would not show the yellow otherwise are
//    created with the yellow clone of the format they show: cells of
//    rectangles, and cells where a filled row meets a formatted column or a
//    filled column meets a formatted row.
// Every other byte of the part is copied as it was, and the part is read in
// one pass, so the cost follows the stored cells and the cells created.
// Throws xml::XmlError for a part that is not a well-formed worksheet, and
// WriteError (ECANCELED) soon after `*cancel` is set.
std::string fillSheet(std::string_view sheetXml, const std::vector<Area>& areas,
                      const YellowStyleMap& yellowOf, const std::atomic<bool>* cancel = nullptr);

} // namespace tallowin::engine
