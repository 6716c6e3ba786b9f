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
constexpr std::string_view kOleMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

std::string lowerExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

bool containsUtf16Name(std::string_view bytes, std::string_view asciiName) {
    std::string wide;
    for (char c : asciiName) {
        wide += c;
        wide += '\0';
    }
    return bytes.find(wide) != std::string_view::npos;
}

// An OLE compound file is either a legacy .xls or, when it holds the streams
// of an encrypted package, a password-protected Office Open XML workbook.
[[noreturn]] void rejectOle(std::string_view bytes) {
    if (containsUtf16Name(bytes, "EncryptedPackage") || containsUtf16Name(bytes, "EncryptionInfo"))
        throw Error(ErrorCode::PasswordProtected, "the workbook is password-protected");
    if (containsUtf16Name(bytes, "Workbook") || containsUtf16Name(bytes, "Book"))
        throw Error(ErrorCode::UnsupportedFormat,
                    "legacy Excel 97-2003 workbooks (.xls) are not supported; save it as .xlsx");
    throw Error(ErrorCode::NotAWorkbook, "not a workbook (an OLE compound file of another kind)");
}

// Throws the reason a file that does not start like a zip cannot be read.
[[noreturn]] void rejectNonZip(std::string_view head, const std::string& extension) {
    if (head.empty())
        throw Error(ErrorCode::NotAWorkbook, "the file is empty");
    if (extension == "csv" || extension == "tsv" || extension == "txt")
        throw Error(ErrorCode::UnsupportedFormat, "text files (." + extension + ") are not supported");
    if (extension == "xls")
        throw Error(ErrorCode::NotAWorkbook, "not a workbook (the .xls file is not an Excel file)");
    throw Error(ErrorCode::NotAWorkbook, "not a workbook (the file is not a zip package)");
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

Package::Package(std::unique_ptr<ZipBytes> bytes, ReadLimits limits)
    : bytes_(std::move(bytes)), directory_(readZipDirectory(*bytes_)), limits_(limits),
      verified_(directory_.entries.size(), false) {
    for (std::size_t i = 0; i < directory_.entries.size(); ++i) {
        byName_.emplace(directory_.entries[i].name, i);
        byLowerName_.emplace(lowerCase(directory_.entries[i].name), i);
    }
}

std::unique_ptr<Package> Package::openFile(const std::string& path, ReadLimits limits) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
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
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(kOleMagic.size(), bytes->size())),
                     '\0');
    bytes->read(0, head.size(), head.data());
    if (head == kOleMagic) {
        // Only the directory names matter; encrypted packages are ordinary
        // sized, and the cap keeps a huge .xls from being read whole.
        std::string ole(static_cast<std::size_t>(std::min<std::uint64_t>(bytes->size(), limits.maxPartBytes)),
                        '\0');
        bytes->read(0, ole.size(), ole.data());
        rejectOle(ole);
    }
    if (!head.starts_with(kZipMagic))
        rejectNonZip(head, lowerExtension(path));
    std::unique_ptr<Package> package(new Package(std::move(bytes), limits));
    package->path_ = path;
    return package;
}

std::unique_ptr<Package> Package::openBytes(std::string bytes, ReadLimits limits) {
    const std::string_view head = std::string_view(bytes).substr(0, kOleMagic.size());
    if (head == kOleMagic)
        rejectOle(bytes);
    if (!head.starts_with(kZipMagic))
        rejectNonZip(head, {});
    return std::unique_ptr<Package>(new Package(ZipBytes::ofBuffer(std::move(bytes)), limits));
}

Package::~Package() = default;

long long Package::locate(std::string_view partName) const {
    while (partName.starts_with('/'))
        partName.remove_prefix(1);
    std::string name(partName);
    if (const auto found = byName_.find(name); found != byName_.end())
        return static_cast<long long>(found->second);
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
    return std::min(plausibleSize(entry), limits_.partLimit(entry.compressedSize));
}

std::string Package::read(std::string_view partName) const {
    const ZipEntry& entry = entryOf(partName);
    const auto index = static_cast<std::size_t>(&entry - directory_.entries.data());
    // A part whose declared size is within the limit and one its stored data
    // can hold is inflated in one pass into a buffer of that size, unless it
    // is too large to inflate within a moment: one pass cannot be cancelled.
    constexpr std::uint64_t kOnePassBytes = std::uint64_t{32} << 20;
    const std::uint64_t limit = limits_.partLimit(entry.compressedSize);
    if (entry.size <= limit && entry.size <= kOnePassBytes && plausibleSize(entry) == entry.size) {
        std::string bytes = inflateWholeEntry(*bytes_, entry, limits_.cancel);
        verified_[index] = true;
        return bytes;
    }
    // Otherwise the buffer grows as the data inflates: a size the directory claims is
    // reserved only as far as the stored data can hold it.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(std::min(plausibleSize(entry), limit)));
    inflateEntry(
        *bytes_, entry, limit, [&](std::string_view chunk) { bytes.append(chunk); }, limits_.cancel);
    verified_[index] = true;
    return bytes;
}

void Package::verify(std::size_t index) const {
    const ZipEntry& entry = directory_.entries.at(index);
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
