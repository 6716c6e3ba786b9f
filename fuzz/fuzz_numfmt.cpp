// Parses arbitrary text (after an 8-byte value) as a number format code and renders numbers and text through
// it.
#include "fuzz/drivers/fuzz_drivers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tallowin::fuzzing::renderNumberFormat(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
