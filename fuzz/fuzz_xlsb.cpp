// Reads arbitrary bytes as one part of a binary workbook (.xlsb): the
// workbook, styles, shared strings or a worksheet, which is filled too.
#include "fuzz/drivers/fuzz_drivers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tallowin::fuzzing::readBinaryWorkbookPart(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
