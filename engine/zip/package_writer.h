#pragma once

#include "engine/common/byte_sink.h"
#include "engine/common/output_file.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tallowin::engine {

// Entry name -> new uncompressed bytes of that entry.
using ReplacedEntries = std::map<std::string, std::string, std::less<>>;

class Package;

// The new bytes of an entry, made piece by piece as they are written, so
// that they need not be held whole.
struct EntryBytes {
    // What the size is expected to be: an entry that may reach 4 GiB gets
    // room for such sizes in its header.
    std::uint64_t sizeHint = 0;
    ByteSource source;

    static EntryBytes whole(std::string bytes);
    // The new bytes given whole, if any.
    static std::optional<EntryBytes> whole(std::optional<std::string> bytes);
    // All the bytes in one string.
    std::string collect() const;
};

// What a save changes in a package. The writer asks for each entry's new
// bytes when it reaches the entry and frees them once written, so a save
// holds one changed entry at a time.
class PackageEdits {
public:
    virtual ~PackageEdits() = default;
    // The new bytes of a source entry, or nothing to copy it as stored.
    virtual std::optional<EntryBytes> rewrite(const std::string& entryName) = 0;
    // Entries whose new bytes follow from the others' are asked for after
    // every other entry; their place in the zip directory stays.
    virtual bool rewrittenLast(const std::string& /*entryName*/) const { return false; }
    // Entries the source lacks, with their bytes; asked for after the others.
    virtual ReplacedEntries added() = 0;
};

// Writes the package `source` to `targetPath` with the entries `edits`
// changes deflated anew (entries it adds go at the end) and every other entry
// copied as it is stored: same order, names, compressed bytes, CRCs, times
// and attributes, so that the same source and the same edits always give
// the same bytes. A changed entry keeps the time of the entry it replaces;
// an added one takes the time of the first entry. Every copied entry's data
// is checked against its CRC first (unless reading it already did).
// The package is written into a temporary file in the target's folder that
// has no name while it is written (where the file system allows it), so not
// even a killed process leaves it behind; it is flushed to disk and only then
// given the target's name, so the target is never half-written; this also
// holds when the target is the source's own file. Setting `*cancel` makes
// the save stop soon with a WriteError (ECANCELED). Throws WriteError, or
// Error(Damaged) for an entry whose stored data fails its checks.
void writePackage(const Package& source, PackageEdits& edits, const std::string& targetPath,
                  const std::atomic<bool>* cancel = nullptr);

// The same with the new bytes given in advance.
void writePackage(const Package& source, const ReplacedEntries& replaced, const std::string& targetPath,
                  const std::atomic<bool>* cancel = nullptr);

} // namespace tallowin::engine
