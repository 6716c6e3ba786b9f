#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tallowin::engine {

// Entries of a zip package: name and uncompressed bytes, in the order they are stored.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// Writes a zip package of `entries`, each deflated, to the open file `fd`, with
// one fixed time stamp so that the same entries give the same bytes. For small
// packages the program makes itself (a probe workbook, test fixtures). Throws
// what the zip writer throws.
void writeZipEntries(int fd, const ZipEntries& entries);
// The same package's bytes, built in memory. Throws std::system_error when no
// file in memory can be had.
std::string zipBytes(const ZipEntries& entries);

} // namespace tallowin::engine
