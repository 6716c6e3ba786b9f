#pragma once

#include <atomic>
#include <cstddef>

namespace tallowin::engine {

// Limits that protect the reader from hostile packages.
struct ReadLimits {
    // Largest uncompressed size of one part; a zip bomb stops here.
    std::size_t maxPartBytes = std::size_t{1} << 30;
    // When set, reading stops soon after it becomes true with
    // Error(Cancelled): between chunks of a part and between cells of a sheet.
    const std::atomic<bool>* cancel = nullptr;
};

} // namespace tallowin::engine
