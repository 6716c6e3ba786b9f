#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tallowin::engine {

// Entries of a zip package: name and uncompressed bytes, in the order they are stored.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// The bytes of a zip package built in memory from `entries`, each deflated. For small
// packages the program makes itself (a probe workbook, test fixtures). Throws
// std::runtime_error when the zip library fails.
std::string zipBytes(const ZipEntries& entries);

} // namespace tallowin::engine
