// Opens arbitrary bytes as a workbook and reads every cell of every sheet, as
// tallowin-batch --dump-text does. A file the engine refuses must be refused
// with engine::Error; anything else (a crash, another exception, a sanitizer
// report) is a fault.
#include "engine/workbook.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallowin::engine;
    try {
        ReadLimits limits;
        limits.maxPartBytes = 8u << 20;
        const auto book = Workbook::openBytes(std::string(reinterpret_cast<const char*>(data), size), limits);
        for (int i = 0; i < book->worksheetCount(); ++i) {
            const Worksheet& sheet = book->worksheet(i);
            std::size_t characters = 0;
            sheet.forEachCell(
                [&](std::uint32_t, std::uint32_t, std::string_view text) { characters += text.size(); });
            const CellRange range = sheet.usedRange();
            characters += sheet.text(range.lastRow, range.lastColumn).size();
        }
        book->activeWorksheetIndex();
    } catch (const Error&) {
    }
    return 0;
}
