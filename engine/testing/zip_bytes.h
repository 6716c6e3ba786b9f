#pragma once

#include "engine/zip/zip_bytes.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Zip packages for the tests, the fuzz drivers and the benchmark's workbooks.
namespace tallowin::engine::testing {

// Entries of a zip package: name and uncompressed bytes, in the order they are stored.
using Entries = ZipEntries;

// The bytes of a zip package with `entries`, each deflated, written by the
// engine's own zip writer (engine::zipBytes). Throws what the writer throws.
std::string zipBytes(const Entries& entries);
// The same package written into a file, which it replaces only once complete;
// throws WriteError.
void writeZip(const std::filesystem::path& path, const Entries& entries);

// An entry laid out byte by byte: stored, or deflated by zlib at a level of
// its own, which the engine's writer never does.
struct LaidOutEntry {
    std::string name;
    std::string data;                // uncompressed
    std::optional<int> deflateLevel; // stored when empty
};

// 1980-01-01, the first DOS date.
inline constexpr std::uint16_t kFirstDosDate = (1 << 5) | 1;

// A zip package of such entries, all with one DOS time and date, and a
// comment: for packages whose layout a copy must keep as it is.
std::string laidOutZipBytes(const std::vector<LaidOutEntry>& entries, std::uint16_t dosTime,
                            std::uint16_t dosDate, std::string_view comment = {});

} // namespace tallowin::engine::testing
