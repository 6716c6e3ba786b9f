// Feeds arbitrary bytes straight to the readers of the large XML parts (sheet
// data and shared strings, after the UTF-16 conversion), past the zip layer
// whose checksums would stop most mutated inputs before they reach the XML.
#include "engine/common/error.h"
#include "engine/xlsx/read_cells.h"
#include "engine/xlsx/shared_strings.h"
#include "engine/xml/xml_text.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallowin::engine;
    const std::string xml = utf8Part(std::string(reinterpret_cast<const char*>(data), size));
    try {
        SharedStrings::parse(xml, "strings");
    } catch (const Error&) {
    }
    try {
        const SheetCells cells = readSheetCells(xml, "sheet", 4, size % 2 == 1);
        for (const StoredCell& cell : cells.cells) {
            if (cell.type() == CellKind::Text || cell.type() == CellKind::Error)
                static_cast<void>(cells.poolText(cell));
        }
    } catch (const Error&) {
    }
    return 0;
}
