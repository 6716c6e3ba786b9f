#pragma once

#include "engine/common/a1_address.h"
#include "engine/ods/read_cells.h"

#include <atomic>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine::ods {

// content.xml rewritten so that every area of each table shows a yellow
// background when the document is opened:
//  - cells inside an area get an automatic cell style cloned from the style
//    they show (their own, else their row's or column's default cell style,
//    else "Default") with fo:background-color="#ffff00", one clone per
//    original style; cells the part does not hold are created;
//  - whole columns get the clone as their default cell style, splitting
//    column runs where needed; cells of such a column that would not show it
//    (a style of their own, a row's default cell style) get the clone too;
//  - whole rows get the clone on each of their cells up to the last column,
//    created where missing (a row's default cell style is not honoured by
//    every application, so it is left as it was);
// a repeated row or cell run is split exactly where a filled row or cell
// falls. Every other byte of the part is kept. `fills` is keyed by table
// index. Throws
// xml::XmlError for a malformed part, WriteError (ECANCELED) once `*cancel`
// is set.
std::string fillContent(std::string_view xml, const OdsContent& content,
                        const std::map<std::size_t, std::vector<Area>>& fills,
                        const std::atomic<bool>* cancel = nullptr);

// settings.xml with `tableName` as the active table; unchanged when the part
// names no active table.
std::string setActiveTable(std::string_view settingsXml, std::string_view tableName);

} // namespace tallowin::engine::ods
