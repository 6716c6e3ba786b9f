#pragma once

#include "engine/zip/zip_archive.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Helpers of the tests of the engine's writing side.
namespace tallowin::engine::testing {

// A zip entry as stored: what a raw copy must keep.
struct RawEntry {
    std::string name;
    std::uint16_t method;
    std::uint32_t crc;
    std::string compressed;
    bool operator==(const RawEntry&) const = default;
};

// A zip file read with the engine's zip reader, which checks its directory
// and every entry's CRC.
class ZipFile {
public:
    explicit ZipFile(const std::filesystem::path& path);

    const ZipDirectory& directory() const { return directory_; }
    // An entry's bytes, uncompressed or as stored.
    std::string read(std::size_t index) const;
    std::string stored(std::size_t index) const;
    std::string read(const std::string& name) const;
    std::vector<RawEntry> entries() const;

private:
    std::unique_ptr<ZipBytes> bytes_;
    ZipDirectory directory_;
};

// A new folder under the test's temporary folder, removed with its content.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The names of the files directly inside, sorted.
    std::vector<std::string> files() const;

private:
    std::filesystem::path path_;
};

} // namespace tallowin::engine::testing
