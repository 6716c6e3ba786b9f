#pragma once

#include <filesystem>
#include <string>
#include <vector>
#include <zip.h>

// Helpers of the tests of the engine's writing side.
namespace tallowin::engine::testing {

// A zip entry as stored: what a raw copy must keep.
struct RawEntry {
    std::string name;
    zip_uint16_t method;
    zip_uint32_t crc;
    std::string compressed;
    bool operator==(const RawEntry&) const = default;
};

// A zip file opened with libzip; closed without writing unless written.
class ZipFile {
public:
    explicit ZipFile(const std::filesystem::path& path, int flags = ZIP_RDONLY);
    ~ZipFile() {
        if (handle_)
            zip_discard(handle_);
    }
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

    zip* handle() const { return handle_; }
    // Writes a zip opened for writing; false when libzip fails.
    bool close();
    // An entry's bytes, uncompressed or (ZIP_FL_COMPRESSED) as stored.
    std::string read(zip_uint64_t index, zip_flags_t flags = 0) const;
    std::string read(const std::string& name) const;
    std::vector<RawEntry> entries() const;

private:
    zip* handle_;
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
