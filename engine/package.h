#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace tallowin::engine {

// Limits that protect the reader from hostile packages.
struct ReadLimits {
    // Largest uncompressed size of one part; a zip bomb stops here.
    std::size_t maxPartBytes = std::size_t{1} << 30;
};

// An open zip package (the container of a workbook). The zip stays open for the
// lifetime of the object, so parts can be read again and entries copied raw
// when the workbook is saved. Part names are zip entry names without a leading
// "/"; lookup falls back to ignoring letter case, as package part names do.
class Package {
public:
    // Both throw Error: FileNotFound, FileUnreadable, NotAWorkbook (not a zip),
    // Damaged (a broken zip directory), PasswordProtected (an encrypted
    // package in an OLE compound file), UnsupportedFormat (.xls, .csv).
    static std::unique_ptr<Package> openFile(const std::string& path, ReadLimits limits = {});
    static std::unique_ptr<Package> openBytes(std::string bytes, ReadLimits limits = {});
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    bool contains(std::string_view partName) const;
    // The zip entry name the part is stored under (its letter case may differ
    // from the part name's); empty when the package has no such part.
    std::string entryName(std::string_view partName) const;
    // The part's uncompressed bytes. Throws Error: Damaged (missing or corrupt
    // entry), TooLarge (beyond maxPartBytes), PasswordProtected (zip encryption).
    std::string read(std::string_view partName) const;
    // Every zip entry name, in the order the zip directory lists them.
    std::vector<std::string> partNames() const;

    // The file the package was opened from; empty for openBytes.
    const std::string& path() const { return path_; }
    zip* handle() const { return zip_; }

private:
    Package() = default;
    long long locate(std::string_view partName) const;

    zip* zip_ = nullptr;
    std::string path_;
    std::string bytes_; // backing store of an openBytes package
    ReadLimits limits_;
};

} // namespace tallowin::engine
