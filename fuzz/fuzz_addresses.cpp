// Parses arbitrary text as an A1 address list and checks the areas.
#include "fuzz/drivers/fuzz_drivers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tallowin::fuzzing::parseAddresses(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
