#include "engine/zip/zip_writer.h"

#include "engine/common/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace tallowin::engine {

namespace {

// zlib's own default: level 9 takes about six times as long on sheet XML for
// 1% less size.
constexpr int kDeflateLevel = 6;
constexpr std::size_t kBufferSize = 1 << 20;
// The window deflate looks back into.
constexpr std::size_t kDictionarySize = std::size_t{1} << 15;
constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
constexpr std::uint16_t kDataDescriptorFlag = 0x0008;
constexpr std::uint16_t kUtf8NameFlag = 0x0800;
constexpr std::uint16_t kZip64Version = 45;
constexpr std::uint16_t kDeflateVersion = 20;

void append16(std::string& out, std::uint64_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void append32(std::string& out, std::uint64_t value) {
    append16(out, value & 0xFFFF);
    append16(out, (value >> 16) & 0xFFFF);
}
void append64(std::string& out, std::uint64_t value) {
    append32(out, value & kMax32);
    append32(out, value >> 32);
}
std::uint64_t capped(std::uint64_t value) {
    return std::min(value, kMax32);
}

[[noreturn]] void failWith(int error) {
    throw WriteError(error, std::strerror(error));
}

// The largest size deflate can give for `size` bytes (stored blocks).
std::uint64_t deflateBound64(std::uint64_t size) {
    return size + size / 16000 * 5 + 64;
}

class Deflater {
public:
    Deflater() {
        if (deflateInit2(&stream_, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            failWith(ENOMEM);
    }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Deflates `chunk` on its own, with `dictionary` as the data before it.
    // A chunk that is not the last ends with a sync flush (an empty stored
    // block), so it stops on a byte boundary and the next chunk's blocks can
    // follow it; the last one ends the stream.
    std::string chunk(std::string_view dictionary, std::string_view chunk, bool last) {
        deflateReset(&stream_);
        if (!dictionary.empty() &&
            deflateSetDictionary(&stream_, reinterpret_cast<const Bytef*>(dictionary.data()),
                                 static_cast<uInt>(dictionary.size())) != Z_OK)
            failWith(EINVAL);
        std::string output(deflateBound(&stream_, static_cast<uLong>(chunk.size())) + 16, '\0');
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        stream_.avail_in = static_cast<uInt>(chunk.size());
        stream_.next_out = reinterpret_cast<Bytef*>(output.data());
        stream_.avail_out = static_cast<uInt>(output.size());
        const int result = deflate(&stream_, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (result != (last ? Z_STREAM_END : Z_OK) || stream_.avail_in != 0)
            failWith(EIO);
        output.resize(output.size() - stream_.avail_out);
        return output;
    }

private:
    z_stream stream_{};
};

// One chunk deflated, with the CRC of its bytes.
struct DeflatedChunk {
    std::string bytes;
    uLong crc = 0;
};

DeflatedChunk deflateChunk(Deflater& deflater, std::string_view data, std::size_t start) {
    const std::string_view chunk = data.substr(start, ZipWriter::kDeflateChunk);
    const std::size_t dictionaryStart = start - std::min(start, kDictionarySize);
    const std::string_view dictionary = data.substr(dictionaryStart, start - dictionaryStart);
    const bool last = start + chunk.size() == data.size();
    return {deflater.chunk(dictionary, chunk, last),
            crc32_z(0, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size())};
}

} // namespace

ZipWriter::ZipWriter(int fd, const std::atomic<bool>* cancel, unsigned threads)
    : fd_(fd), cancel_(cancel), threads_(std::max(threads, 1U)) {
    buffer_.reserve(kBufferSize);
}

unsigned ZipWriter::defaultThreads() {
    return std::max(std::thread::hardware_concurrency(), 1U);
}

void ZipWriter::checkCancel() const {
    if (cancel_ && cancel_->load(std::memory_order_relaxed))
        failWith(ECANCELED);
}

void ZipWriter::put(std::string_view bytes) {
    buffer_.append(bytes);
    offset_ += bytes.size();
    if (buffer_.size() >= kBufferSize)
        flush();
}

void ZipWriter::flush() {
    std::string_view rest = buffer_;
    while (!rest.empty()) {
        const ssize_t done = ::write(fd_, rest.data(), rest.size());
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            failWith(errno);
        rest.remove_prefix(static_cast<std::size_t>(done));
    }
    buffer_.clear();
}

void ZipWriter::writeAt(std::uint64_t offset, std::string_view bytes) {
    flush();
    while (!bytes.empty()) {
        const ssize_t done = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            failWith(errno);
        bytes.remove_prefix(static_cast<std::size_t>(done));
        offset += static_cast<std::uint64_t>(done);
    }
}

// The local header states the sizes, so no data descriptor follows the data.
// It has a zip64 field whenever a size may not fit in 32 bits.
std::string ZipWriter::localHeader(const ZipEntry& entry) const {
    const bool zip64 =
        entry.versionNeeded >= kZip64Version &&
        (entry.size >= kMax32 || deflateBound64(entry.size) >= kMax32 || entry.compressedSize >= kMax32);
    std::string header;
    append32(header, 0x04034b50);
    append16(header, entry.versionNeeded);
    append16(header, entry.flags);
    append16(header, entry.method);
    append16(header, entry.dosTime);
    append16(header, entry.dosDate);
    append32(header, entry.crc);
    append32(header, zip64 ? kMax32 : entry.compressedSize);
    append32(header, zip64 ? kMax32 : entry.size);
    append16(header, entry.name.size());
    append16(header, entry.localExtra.size() + (zip64 ? 20 : 0));
    header += entry.name;
    if (zip64) {
        append16(header, 0x0001);
        append16(header, 16);
        append64(header, entry.size);
        append64(header, entry.compressedSize);
    }
    header += entry.localExtra;
    return header;
}

void ZipWriter::copy(const ZipBytes& source, const ZipEntry& entry) {
    ZipEntry written = entry;
    written.flags &= static_cast<std::uint16_t>(~kDataDescriptorFlag);
    if (written.size >= kMax32 || written.compressedSize >= kMax32)
        written.versionNeeded = std::max(written.versionNeeded, kZip64Version);
    written.localHeaderOffset = offset_;
    put(localHeader(written));
    readStoredData(source, entry, [&](std::string_view chunk) {
        checkCancel();
        put(chunk);
    });
    entries_.push_back(std::move(written));
}

void ZipWriter::addDeflated(const ZipEntry& like, std::string_view data) {
    ZipEntry written = like;
    written.method = ZipEntry::kDeflated;
    written.flags = like.flags & kUtf8NameFlag;
    written.size = data.size();
    written.compressedSize = 0;
    written.crc = 0;
    written.versionNeeded = deflateBound64(data.size()) >= kMax32 ? kZip64Version : kDeflateVersion;
    written.localHeaderOffset = offset_;
    put(localHeader(written));
    const std::uint64_t dataStart = offset_;

    // Up to `threads_` chunks are deflated at a time, the first on this
    // thread, and written in order.
    const std::size_t chunks = std::max<std::size_t>((data.size() + kDeflateChunk - 1) / kDeflateChunk, 1);
    std::vector<Deflater> deflaters(std::min<std::size_t>(threads_, chunks));
    uLong crc = crc32(0, nullptr, 0);
    std::size_t start = 0;
    do {
        checkCancel();
        std::vector<std::future<DeflatedChunk>> others;
        std::size_t next = start + kDeflateChunk;
        for (std::size_t worker = 1; worker < deflaters.size() && next < data.size();
             ++worker, next += kDeflateChunk)
            others.push_back(std::async(std::launch::async, [&deflaters, data, worker, next] {
                return deflateChunk(deflaters[worker], data, next);
            }));
        std::vector<DeflatedChunk> done;
        done.push_back(deflateChunk(deflaters[0], data, start));
        for (auto& other : others)
            done.push_back(other.get());
        for (std::size_t i = 0; i < done.size(); ++i) {
            const std::size_t length = std::min(kDeflateChunk, data.size() - start - i * kDeflateChunk);
            crc = crc32_combine(crc, done[i].crc, static_cast<z_off_t>(length));
            put(done[i].bytes);
        }
        start = next;
    } while (start < data.size());
    written.crc = static_cast<std::uint32_t>(crc);
    written.compressedSize = offset_ - dataStart;
    writeAt(written.localHeaderOffset, localHeader(written));
    entries_.push_back(std::move(written));
}

void ZipWriter::finish(const std::vector<std::size_t>& order, std::string_view comment) {
    const std::uint64_t directoryStart = offset_;
    for (const std::size_t index : order) {
        checkCancel();
        const ZipEntry& entry = entries_.at(index);
        std::string zip64;
        if (entry.size >= kMax32)
            append64(zip64, entry.size);
        if (entry.compressedSize >= kMax32)
            append64(zip64, entry.compressedSize);
        if (entry.localHeaderOffset >= kMax32)
            append64(zip64, entry.localHeaderOffset);
        std::string extra;
        if (!zip64.empty()) {
            append16(extra, 0x0001);
            append16(extra, zip64.size());
            extra += zip64;
        }
        extra += entry.centralExtra;
        std::string record;
        append32(record, 0x02014b50);
        append16(record, entry.versionMadeBy);
        append16(record, zip64.empty() ? entry.versionNeeded : std::max(entry.versionNeeded, kZip64Version));
        append16(record, entry.flags);
        append16(record, entry.method);
        append16(record, entry.dosTime);
        append16(record, entry.dosDate);
        append32(record, entry.crc);
        append32(record, capped(entry.compressedSize));
        append32(record, capped(entry.size));
        append16(record, entry.name.size());
        append16(record, extra.size());
        append16(record, entry.comment.size());
        append16(record, 0); // disk
        append16(record, entry.internalAttributes);
        append32(record, entry.externalAttributes);
        append32(record, capped(entry.localHeaderOffset));
        record += entry.name;
        record += extra;
        record += entry.comment;
        put(record);
    }
    const std::uint64_t directorySize = offset_ - directoryStart;
    const std::uint64_t count = order.size();
    std::string end;
    if (count >= 0xFFFF || directoryStart >= kMax32 || directorySize >= kMax32) {
        const std::uint64_t recordOffset = offset_;
        append32(end, 0x06064b50);
        append64(end, 44);
        append16(end, kZip64Version);
        append16(end, kZip64Version);
        append32(end, 0);
        append32(end, 0);
        append64(end, count);
        append64(end, count);
        append64(end, directorySize);
        append64(end, directoryStart);
        append32(end, 0x07064b50);
        append32(end, 0);
        append64(end, recordOffset);
        append32(end, 1);
    }
    append32(end, 0x06054b50);
    append16(end, 0);
    append16(end, 0);
    append16(end, std::min<std::uint64_t>(count, 0xFFFF));
    append16(end, std::min<std::uint64_t>(count, 0xFFFF));
    append32(end, capped(directorySize));
    append32(end, capped(directoryStart));
    append16(end, comment.size());
    end += comment;
    put(end);
    flush();
}

} // namespace tallowin::engine
