#pragma once

#include "engine/common/byte_sink.h"
#include "engine/zip/zip_archive.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine {

// Writes a zip file into an open file, entry by entry, with the central
// directory at the end. Entries copied from another zip keep their stored
// bytes and every header field (times, attributes, extra fields, comments);
// new data is deflated as it is written, so an entry's text can be freed as
// soon as it is written. Throws WriteError with the errno of a failed write
// (ECANCELED once `*cancel` is set, checked between chunks).
class ZipWriter {
public:
    // New data is deflated whole or, past kWholeDeflateLimit, in chunks of a
    // fixed size, `threads` chunks at a time; the bytes written are the same
    // for any number of threads.
    ZipWriter(int fd, const std::atomic<bool>* cancel, unsigned threads = defaultThreads());
    static unsigned defaultThreads();
    // Each chunk is a run of deflate blocks ending on a byte boundary, with the
    // previous chunk's last 32 KiB as its dictionary, so the chunks together
    // are one ordinary deflate stream.
    static constexpr std::size_t kDeflateChunk = std::size_t{1} << 19;
    // An entry of at most this many bytes is deflated whole, on the thread
    // that writes it: of the many small workbooks of a batch each job keeps a
    // core busy, and libdeflate deflates whole buffers faster than zlib.
    static constexpr std::size_t kWholeDeflateLimit = 4 * kDeflateChunk;

    // Copies the entry's stored bytes as they are.
    void copy(const ZipBytes& source, const ZipEntry& entry);
    // Writes `data` deflated, under the name, times and attributes of `like`.
    void addDeflated(const ZipEntry& like, std::string_view data);
    // The same with the bytes `source` gives, deflated while it runs: each
    // chunk is handed to a deflating thread once the next one begins, so an
    // entry's bytes never need to be held whole. `sizeHint` is what the
    // entry's size is expected to be, which decides whether its local header
    // has room for sizes of 4 GiB or more; a larger entry is refused with
    // EFBIG rather than written with sizes that do not fit.
    void addDeflated(const ZipEntry& like, std::uint64_t sizeHint, const ByteSource& source);
    // Writes the central directory, listing the entries in `order` (indexes
    // in the order they were written), and the end records.
    void finish(const std::vector<std::size_t>& order, std::string_view comment);

    // Entries written so far.
    std::size_t written() const { return entries_.size(); }

private:
    friend class ChunkedDeflate;
    void put(std::string_view bytes);
    void flush();
    void writeAt(std::uint64_t offset, std::string_view bytes);
    static bool needsZip64(const ZipEntry& entry);
    std::string localHeader(const ZipEntry& entry, bool zip64) const;
    void checkCancel() const;

    int fd_;
    const std::atomic<bool>* cancel_;
    unsigned threads_;
    std::string buffer_;
    std::uint64_t offset_ = 0; // of the next byte written
    std::vector<ZipEntry> entries_;
};

} // namespace tallowin::engine
