// Opens arbitrary bytes as a workbook of any format the engine reads and
// reads every cell of every sheet, as tallowin-batch --dump-text does. A file
// the engine refuses must be refused with engine::Error; anything else (a
// crash, another exception, a sanitizer report) is a fault.
#include "engine/common/error.h"
#include "engine/open_book.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallowin::engine;
    try {
        ReadLimits limits;
        limits.maxPartBytes = 8u << 20;
        if (size % 2 == 0)
            limits.streamedSheetBytes = 0; // worksheets read as they inflate, as large ones are
        const auto book = openBookBytes(std::string(reinterpret_cast<const char*>(data), size), limits);
        book->date1904();
        for (int i = 0; i < book->worksheetCount(); ++i) {
            const BookSheet& sheet = book->worksheet(i);
            std::size_t characters = 0;
            sheet.forEachCell(
                [&](std::uint32_t, std::uint32_t, std::string_view text) { characters += text.size(); });
            const CellRange range = sheet.usedRange();
            if (range.firstRow > range.lastRow || range.firstColumn > range.lastColumn)
                __builtin_trap();
            sheet.name();
            sheet.visibility();
        }
    } catch (const Error&) {
    }
    return 0;
}
