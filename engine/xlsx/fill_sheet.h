#pragma once

#include "engine/common/a1_address.h"
#include "engine/common/byte_sink.h"
#include "engine/common/fill_plan.h"

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine {

class SheetText;

// Rewrites a worksheet part so that every area shows a yellow fill when the
// workbook is opened, and gives the new text to `write` piece by piece (the
// first piece runs to the end of the <sheetData> start tag, so it holds the
// sheet views; the others are at most a few hundred KiB or a run of the
// part copied as it is):
//  - stored cells inside an area get the yellow clone of their format;
//  - whole rows get a row format (<row s=".." customFormat="1">), created when
//    the row is not stored: the yellow clone of the row's own format, or for a
//    row without one, of the format most of its columns show; whole columns
//    get a column format in <cols>, splitting existing column ranges where
//    needed;
//  - cells that are not stored but would not show the yellow otherwise are
//    created with the yellow clone of the format they show: cells of
//    rectangles, and cells where a filled column meets a formatted row. A
//    row's format is shown by its cells that are not stored, over their
//    columns' formats, so a filled row gets cells only under the columns whose
//    border differs from that of the row's new format.
// Every other byte of the part is copied as it was, and the part is read in
// one pass, so the cost follows the stored cells and the cells created.
// Throws xml::XmlError for a part that is not a well-formed worksheet, and
// WriteError (ECANCELED) soon after `*cancel` is set.
void fillSheet(std::string_view sheetXml, const std::vector<Area>& areas, const FillStyles& styles,
               const ByteSink& write, const std::atomic<bool>* cancel = nullptr);
// The same for a text held or streamed (inflated as the rows are rewritten).
void fillSheet(SheetText& sheetXml, const std::vector<Area>& areas, const FillStyles& styles,
               const ByteSink& write, const std::atomic<bool>* cancel = nullptr);

} // namespace tallowin::engine
