/*
 * Test helpers for the writing side. ZipFile reads a package's bytes and directory once, in its
 * constructor, and its accessors index into that directory. entries() collects the name, method,
 * CRC and stored bytes of each entry, so two packages can be compared entry for entry. TempFolder
 * creates a uniquely named folder and removes it with its content when destroyed.
 */
#include "engine/testing/write_support.h"

#include <algorithm>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace tallowin::engine::testing {

namespace fs = std::filesystem;

ZipFile::ZipFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path.string());
    bytes_ = ZipBytes::ofFile(fd);
    directory_ = readZipDirectory(*bytes_);
}

std::string ZipFile::read(std::size_t index) const {
    // at() throws std::out_of_range for an index past the last entry.
    return inflateWholeEntry(*bytes_, directory_.entries.at(index), nullptr);
}

std::string ZipFile::stored(std::size_t index) const {
    std::string bytes;
    readStoredData(*bytes_, directory_.entries.at(index), [&](std::string_view chunk) { bytes += chunk; });
    return bytes;
}

// When names repeat, the first matching entry wins.
std::string ZipFile::read(const std::string& name) const {
    const auto& all = directory_.entries;
    const auto entry =
        std::find_if(all.begin(), all.end(), [&](const ZipEntry& e) { return e.name == name; });
    if (entry == all.end())
        throw std::runtime_error("no entry " + name);
    return read(static_cast<std::size_t>(entry - all.begin()));
}

std::vector<RawEntry> ZipFile::entries() const {
    std::vector<RawEntry> all;
    for (std::size_t i = 0; i < directory_.entries.size(); ++i) {
        const ZipEntry& entry = directory_.entries[i];
        // stored(i) gives the compressed bytes as they are, so the comparison also covers the
        // compression output.
        all.push_back({entry.name, entry.method, entry.crc, stored(i)});
    }
    return all;
}

TempFolder::TempFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp fills in the XXXXXX in place, so pattern then holds the path of the created folder.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a folder from " + pattern);
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Owner permissions are restored on every directory before removal, so a folder a test made
    // unreadable or unwritable still gets removed. Errors are collected and ignored, so the
    // destructor does not throw.
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
        if (entry.is_directory(ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::files() const {
    std::vector<std::string> names;
    // The directory iteration order is unspecified, hence the sort.
    for (const auto& entry : fs::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace tallowin::engine::testing
