// Takes arbitrary bytes as the Workbook stream of an .xls workbook, fills and
// selects, saves and reads the output back.
#include "fuzz/drivers/fuzz_drivers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tallowin::fuzzing::fillXlsWorkbookStream(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
