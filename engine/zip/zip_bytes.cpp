#include "engine/zip/zip_bytes.h"

#include <memory>
#include <stdexcept>
#include <zip.h>

namespace tallowin::engine {

namespace {

struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using ZipSource = std::unique_ptr<zip_source_t, ZipSourceFree>;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("cannot build a zip in memory: " + what);
}

} // namespace

std::string zipBytes(const ZipEntries& entries) {
    zip_error_t error;
    zip_error_init(&error);
    ZipSource target(zip_source_buffer_create(nullptr, 0, 0, &error));
    zip_error_fini(&error);
    if (!target)
        fail("no memory for the buffer");
    zip_t* archive = zip_open_from_source(target.get(), ZIP_TRUNCATE, nullptr);
    if (archive == nullptr)
        fail("the zip library cannot open the buffer");
    // The archive takes the source over and frees it when closed; keep it to read the result.
    zip_source_keep(target.get());
    for (const auto& [name, content] : entries) {
        zip_source_t* data = zip_source_buffer(archive, content.data(), content.size(), 0);
        if (data == nullptr || zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(data);
            zip_discard(archive);
            fail("cannot add " + name);
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        fail("cannot write the directory");
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(target.get(), &stat) != 0 || zip_source_open(target.get()) != 0)
        fail("cannot read the result");
    std::string bytes(stat.size, '\0');
    const zip_int64_t read = zip_source_read(target.get(), bytes.data(), stat.size);
    zip_source_close(target.get());
    if (read != static_cast<zip_int64_t>(stat.size))
        fail("cannot read the result");
    return bytes;
}

} // namespace tallowin::engine
