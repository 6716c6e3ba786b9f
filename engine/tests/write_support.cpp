/*
 * Test helpers: ZipFile wraps a libzip archive so a test can read entries decoded or as stored,
 * and TempFolder creates a unique folder under the test's temporary folder and later removes it
 * with its content. ZipFile holds its handle until close() succeeds. The destructor discards any
 * handle still held, so an archive whose write failed is dropped unwritten. read(name) finds the
 * index for a name, and entries() reads each entry's stored bytes by index.
 */
#include "engine/tests/write_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>
#include <unistd.h>

namespace tallowin::engine::testing {

namespace fs = std::filesystem;

ZipFile::ZipFile(const fs::path& path, int flags) {
    int error = 0;
    // zip_open puts the reason for a failure in `error`, but only a null handle is checked; it
    // throws with the path.
    handle_ = zip_open(path.c_str(), flags, &error);
    if (!handle_)
        throw std::runtime_error("cannot open " + path.string());
}

bool ZipFile::close() {
    const bool written = zip_close(handle_) == 0;
    // Only a successful close clears the handle; after a failure the handle is kept for the
    // destructor to discard.
    if (written)
        handle_ = nullptr;
    return written;
}

std::string ZipFile::read(zip_uint64_t index, zip_flags_t flags) const {
    zip_stat_t st;
    zip_stat_index(handle_, index, 0, &st);
    // With ZIP_FL_COMPRESSED the buffer takes the stored size, otherwise the decoded size.
    std::string bytes((flags & ZIP_FL_COMPRESSED) ? st.comp_size : st.size, '\0');
    zip_file_t* file = zip_fopen_index(handle_, index, flags);
    const zip_int64_t got = file ? zip_fread(file, bytes.data(), bytes.size()) : -1;
    if (file)
        zip_fclose(file);
    // A failed open (got is -1) or a short read records a test failure, but the zero-padded buffer
    // is still returned.
    EXPECT_EQ(got, static_cast<zip_int64_t>(bytes.size()));
    return bytes;
}

std::string ZipFile::read(const std::string& name) const {
    const zip_int64_t index = zip_name_locate(handle_, name.c_str(), 0);
    if (index < 0)
        throw std::runtime_error("no entry " + name);
    return read(static_cast<zip_uint64_t>(index));
}

std::vector<RawEntry> ZipFile::entries() const {
    std::vector<RawEntry> all;
    for (zip_int64_t i = 0; i < zip_get_num_entries(handle_, 0); ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_index(handle_, index, 0, &st);
        // Stored bytes, not decoded ones, so two archives compare equal only when a raw copy kept
        // each entry's compressed data byte for byte.
        all.push_back({st.name, st.comp_method, st.crc, read(index, ZIP_FL_COMPRESSED)});
    }
    return all;
}

TempFolder::TempFolder(const std::string& prefix) {
    std::string pattern = (fs::path(::testing::TempDir()) / (prefix + "-XXXXXX")).string();
    // mkdtemp rewrites the trailing XXXXXX in place, so pattern then holds the created path.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a folder from " + pattern);
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Directories get owner rights back first so that remove_all can enter them even if a test
    // took those rights away; every error is ignored so the destructor never throws.
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
        if (entry.is_directory(ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace tallowin::engine::testing
