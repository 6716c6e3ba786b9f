/*
 * Opens a zip package from a file or from a byte buffer and refuses anything not starting with
 * "PK". It then reads the zip directory once and indexes the entries by exact name and by
 * lower-case name. Every part lookup goes through locate, which strips leading slashes, tries the
 * exact name first and then the lower-case one. read, openPart and extentOf pass the entry found
 * to the inflate functions, with a limit derived from its compressed size and the shared cancel
 * flag. verified_ records the entries already inflated in full, so verify skips the entries a read
 * has checked.
 */
#include "engine/zip/package.h"

#include "engine/common/error.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallowin::engine {

namespace {

constexpr std::string_view kZipMagic = "PK";

// Which format a file is, and what to say about one that is none, is told
// before a package is opened; here a file is a zip package or nothing.
[[noreturn]] void refuseNonZip() {
    throw Error(ErrorCode::NotAWorkbook, "not a workbook (the file is not a zip package)");
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

// The initializers depend on the declaration order in the class: bytes_ comes before directory_,
// which reads from it, and directory_ comes before verified_, which is sized from its entries.
Package::Package(std::unique_ptr<ZipBytes> bytes, ReadLimits limits)
    : bytes_(std::move(bytes)), directory_(readZipDirectory(*bytes_)), limits_(limits),
      verified_(directory_.entries.size(), false) {
    for (std::size_t i = 0; i < directory_.entries.size(); ++i) {
        // emplace keeps an existing key, so the first entry of a name wins in both maps; for
        // example, "A.xml" and "a.xml" both map to the earlier one in byLowerName_.
        byName_.emplace(directory_.entries[i].name, i);
        byLowerName_.emplace(lowerCase(directory_.entries[i].name), i);
    }
}

std::unique_ptr<Package> Package::openFile(const std::string& path, ReadLimits limits) {
    // O_CLOEXEC keeps the descriptor from being inherited by child processes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        // errno is saved before close, which could overwrite it.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (error == ENOENT || error == ENOTDIR)
            throw Error(ErrorCode::FileNotFound, "the file does not exist");
        throw Error(ErrorCode::FileUnreadable,
                    std::string("the file cannot be read: ") + std::strerror(error));
    }
    std::unique_ptr<ZipBytes> bytes = ZipBytes::ofFile(fd);
    if (!S_ISREG(info.st_mode))
        throw Error(ErrorCode::FileUnreadable, "not a regular file");
    // The head is min(2, file size) bytes long, so a file of 0 or 1 byte gives a shorter head that
    // cannot equal "PK", and it is refused without reading past its end.
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(kZipMagic.size(), bytes->size())),
                     '\0');
    bytes->read(0, head.size(), head.data());
    if (head != kZipMagic)
        refuseNonZip();
    // Plain new is used because the constructor is private and std::make_unique could not reach
    // it.
    std::unique_ptr<Package> package(new Package(std::move(bytes), limits));
    package->path_ = path;
    return package;
}

std::unique_ptr<Package> Package::openBytes(std::string bytes, ReadLimits limits) {
    if (!bytes.starts_with(kZipMagic))
        refuseNonZip();
    return std::unique_ptr<Package>(new Package(ZipBytes::ofBuffer(std::move(bytes)), limits));
}

Package::~Package() = default;

// The result is signed so that -1 can mark a missing part; otherwise it is an index into
// directory_.entries.
long long Package::locate(std::string_view partName) const {
    // All leading slashes are stripped, so "/xl/a.xml" and "//xl/a.xml" both find "xl/a.xml".
    while (partName.starts_with('/'))
        partName.remove_prefix(1);
    std::string name(partName);
    if (const auto found = byName_.find(name); found != byName_.end())
        return static_cast<long long>(found->second);
    // The lower-case map is tried only after an exact miss, so an exact match wins among names
    // that differ only in case.
    if (const auto found = byLowerName_.find(lowerCase(std::move(name))); found != byLowerName_.end())
        return static_cast<long long>(found->second);
    return -1;
}

bool Package::contains(std::string_view partName) const {
    return locate(partName) >= 0;
}

std::string Package::entryName(std::string_view partName) const {
    const long long index = locate(partName);
    return index < 0 ? std::string() : directory_.entries[static_cast<std::size_t>(index)].name;
}

const ZipEntry& Package::entryOf(std::string_view partName) const {
    const long long index = locate(partName);
    if (index < 0)
        throw Error(ErrorCode::Damaged, "the part " + std::string(partName) + " is missing");
    return directory_.entries[static_cast<std::size_t>(index)];
}

std::unique_ptr<EntryInflater> Package::openPart(std::string_view partName) const {
    const ZipEntry& entry = entryOf(partName);
    return std::make_unique<EntryInflater>(*bytes_, entry, limits_.partLimit(entry.compressedSize),
                                           limits_.cancel);
}

std::uint64_t Package::extentOf(std::string_view partName) const {
    const ZipEntry& entry = entryOf(partName);
    // For example, an entry claiming 1 GiB whose stored data can hold only 10 MiB reports at most
    // 10 MiB, and less still when the limit is lower.
    return std::min(plausibleSize(entry), limits_.partLimit(entry.compressedSize));
}

std::string Package::read(std::string_view partName) const {
    const ZipEntry& entry = entryOf(partName);
    // entryOf returns a reference into directory_.entries, so subtracting the vector's data
    // pointer gives the entry's index for verified_.
    const auto index = static_cast<std::size_t>(&entry - directory_.entries.data());
    // A part whose declared size is within the limit and one its stored data
    // can hold is inflated in one pass into a buffer of that size, unless it
    // is too large to inflate within a moment: one pass cannot be cancelled.
    constexpr std::uint64_t kOnePassBytes = std::uint64_t{32} << 20;
    const std::uint64_t limit = limits_.partLimit(entry.compressedSize);
    if (entry.size <= limit && entry.size <= kOnePassBytes && plausibleSize(entry) == entry.size) {
        std::string bytes = inflateWholeEntry(*bytes_, entry, limits_.cancel);
        // This is set only after inflation returns; a failed size or CRC check throws before it,
        // so the entry stays unverified.
        verified_[index] = true;
        return bytes;
    }
    // Otherwise the buffer grows as the data inflates: a size the directory claims is
    // reserved only as far as the stored data can hold it.
    std::string bytes;
    // The reservation is capped by both plausibleSize and the limit, so a directory that declares
    // gigabytes for a few stored bytes does not make a huge allocation.
    bytes.reserve(static_cast<std::size_t>(std::min(plausibleSize(entry), limit)));
    inflateEntry(
        *bytes_, entry, limit, [&](std::string_view chunk) { bytes.append(chunk); }, limits_.cancel);
    verified_[index] = true;
    return bytes;
}

void Package::verify(std::size_t index) const {
    const ZipEntry& entry = directory_.entries.at(index);
    // at() throws std::out_of_range for a bad index before verified_ is indexed.
    if (verified_[index])
        return;
    inflateEntry(
        *bytes_, entry, UINT64_MAX, [](std::string_view) {}, limits_.cancel);
    verified_[index] = true;
}

std::vector<std::string> Package::partNames() const {
    std::vector<std::string> names;
    for (const ZipEntry& entry : directory_.entries)
        names.push_back(entry.name);
    return names;
}

} // namespace tallowin::engine
