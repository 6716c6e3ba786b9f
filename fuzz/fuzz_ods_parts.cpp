// Zips an OpenDocument spreadsheet's content.xml, settings.xml and styles.xml cut from the input
// (NUL-separated), then fills, saves and reads it back; mutated XML reaches the reader and the writer past
// the zip checksums.
#include "fuzz/drivers/fuzz_drivers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tallowin::fuzzing::fillBuiltSpreadsheet(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
