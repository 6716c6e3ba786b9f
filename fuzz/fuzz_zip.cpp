// Opens arbitrary bytes as a zip package (entries that overlap, sizes and
// checksums that lie), reads every entry and copies the package.
#include "fuzz/drivers/fuzz_drivers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tallowin::fuzzing::copyZipPackage(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
