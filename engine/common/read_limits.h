#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace tallowin::engine {

// A quarter of the machine's memory: a part is held whole while it is read,
// beside its cells and, in a batch, beside other workbooks.
inline std::size_t machineMemoryShare() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    constexpr std::size_t kAtLeast = std::size_t{1} << 30;
    if (pages <= 0 || pageSize <= 0)
        return kAtLeast;
    return std::max(kAtLeast, static_cast<std::size_t>(pages) / 4 * static_cast<std::size_t>(pageSize));
}

// Limits that protect the reader from hostile packages. A part is judged by
// what it takes to hold and by how far it inflates beyond its stored size:
// honest spreadsheet XML deflates 5 to 50 times, a zip bomb about 1000 times.
struct ReadLimits {
    // Largest uncompressed size of one part.
    std::size_t maxPartBytes = machineMemoryShare();
    // Largest uncompressed size per stored byte, for parts beyond
    // `ratioFreeBytes`, which are small enough to be held whatever their ratio.
    std::uint64_t maxRatio = 200;
    std::size_t ratioFreeBytes = std::size_t{64} << 20;
    // Worksheet parts that inflate to at least this many bytes are read and
    // rewritten as they inflate, a window of rows at a time, not held whole.
    std::size_t streamedSheetBytes = std::size_t{16} << 20;
    // When set, reading stops soon after it becomes true with
    // Error(Cancelled): between chunks of a part and between cells of a sheet.
    const std::atomic<bool>* cancel = nullptr;

    // What the part stored in `storedBytes` may inflate to.
    std::uint64_t partLimit(std::uint64_t storedBytes) const {
        const std::uint64_t byRatio =
            storedBytes > UINT64_MAX / maxRatio ? UINT64_MAX : storedBytes * maxRatio;
        return std::min<std::uint64_t>(maxPartBytes, std::max<std::uint64_t>(ratioFreeBytes, byRatio));
    }
};

} // namespace tallowin::engine
