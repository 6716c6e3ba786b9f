#pragma once

#include "engine/common/read_limits.h"
#include "engine/zip/zip_archive.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tallowin::engine {

// An open zip package (the container of a workbook). The file stays open for
// the lifetime of the object, so parts can be read again and entries copied
// raw when the workbook is saved. A package whose entries overlap or share a
// name is refused when opened. Part names are zip entry names without a leading
// "/"; lookup falls back to ignoring letter case, as package part names do.
class Package {
public:
    // Both throw Error: FileNotFound, FileUnreadable, NotAWorkbook (not a zip,
    // or two names for one entry), Damaged (a broken zip directory, an entry
    // no spreadsheet application reads), PasswordProtected (an encrypted
    // zip entry). Telling the formats apart and naming what a file that is no
    // zip is belongs to the caller.
    static std::unique_ptr<Package> openFile(const std::string& path, ReadLimits limits = {});
    static std::unique_ptr<Package> openBytes(std::string bytes, ReadLimits limits = {});
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    bool contains(std::string_view partName) const;
    // The zip entry name the part is stored under (its letter case may differ
    // from the part name's); empty when the package has no such part.
    std::string entryName(std::string_view partName) const;
    // The part's uncompressed bytes, checked against the entry's size and
    // CRC. Throws Error: Damaged (missing or corrupt entry), TooLarge (beyond
    // maxPartBytes), Cancelled.
    std::string read(std::string_view partName) const;
    // The same bytes piece by piece as the caller asks for them, with the
    // same checks and limits.
    std::unique_ptr<EntryInflater> openPart(std::string_view partName) const;
    // How many bytes the part may inflate to: its declared size, within what
    // its stored data can hold and the limits allow (throws as read does for
    // a missing part).
    std::uint64_t extentOf(std::string_view partName) const;
    // Checks the data of the entry at `index` (in directory order) against
    // its size and CRC, unless reading it did already; throws as read does.
    void verify(std::size_t index) const;
    // Every zip entry name, in the order the zip directory lists them.
    std::vector<std::string> partNames() const;

    // The file the package was opened from; empty for openBytes.
    const std::string& path() const { return path_; }
    const ZipDirectory& directory() const { return directory_; }
    const ZipBytes& bytes() const { return *bytes_; }
    const std::atomic<bool>* cancel() const { return limits_.cancel; }
    const ReadLimits& limits() const { return limits_; }

private:
    Package(std::unique_ptr<ZipBytes> bytes, ReadLimits limits);
    long long locate(std::string_view partName) const;
    // The entry of a part; throws Error(Damaged) when it is missing.
    const ZipEntry& entryOf(std::string_view partName) const;

    std::unique_ptr<ZipBytes> bytes_;
    ZipDirectory directory_;
    // Entry index by name, and by name in lower case for lookups that
    // ignore letter case (the first entry of each name).
    std::unordered_map<std::string, std::size_t> byName_;
    std::unordered_map<std::string, std::size_t> byLowerName_;
    std::string path_;
    ReadLimits limits_;
    // Entries whose data matched their CRC when read.
    mutable std::vector<bool> verified_;
};

} // namespace tallowin::engine
