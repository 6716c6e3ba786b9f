// Zips a worksheet, a styles and a workbook part cut from the input (NUL-separated) into a workbook, then
// fills, saves and reads it back; mutated XML reaches the writers past the zip checksums.
#include "fuzz/drivers/fuzz_drivers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tallowin::fuzzing::fillBuiltWorkbook(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
