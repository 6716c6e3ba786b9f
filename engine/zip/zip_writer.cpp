#include "engine/zip/zip_writer.h"

#include "engine/common/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <libdeflate.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace tallowin::engine {

namespace {

// On sheet XML in chunks of kDeflateChunk, level 5 takes 60% of the time of
// zlib's default level 6 for 1.6% more size; level 4 half the time for 5%
// more. (ISA-L, which also takes a dictionary, is six times as fast as level
// 6 at its best ratio but 15% larger, and libdeflate takes no dictionary.)
constexpr int kDeflateLevel = 5;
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

// An entry deflated whole needs no dictionary, so libdeflate deflates it. On
// sheet XML its level 4 takes half the time of zlib's level 5 in chunks for
// the same size; level 6 takes 80% of the time for 10% less.
constexpr int kWholeDeflateLevel = 4;

// The libdeflate compressor of the thread, kept for the next part it deflates.
class WholeDeflater {
public:
    WholeDeflater() : compressor_(libdeflate_alloc_compressor(kWholeDeflateLevel)) {
        if (compressor_ == nullptr)
            failWith(ENOMEM);
    }
    ~WholeDeflater() { libdeflate_free_compressor(compressor_); }
    WholeDeflater(const WholeDeflater&) = delete;
    WholeDeflater& operator=(const WholeDeflater&) = delete;

    static WholeDeflater& current() {
        thread_local WholeDeflater deflater;
        return deflater;
    }

    // `data` as one complete deflate stream.
    std::string deflate(std::string_view data) {
        std::string output(libdeflate_deflate_compress_bound(compressor_, data.size()), '\0');
        const std::size_t written =
            libdeflate_deflate_compress(compressor_, data.data(), data.size(), output.data(), output.size());
        if (written == 0)
            failWith(EIO);
        output.resize(written);
        return output;
    }

private:
    libdeflate_compressor* compressor_;
};

// One chunk deflated, with the CRC of its bytes.
struct DeflatedChunk {
    std::string bytes;
    uLong crc = 0;
    std::size_t length = 0; // of the chunk's bytes before deflating
};

} // namespace

// Deflates the bytes of one entry as they come. An entry of at most
// kWholeDeflateLimit bytes is held and deflated whole by libdeflate; a larger
// one in chunks of kDeflateChunk bytes, up to one chunk per thread at a time,
// written in order. A chunk is sent off once the first byte after it arrives
// (or the entry ends), so that it is known whether it ends the stream. Which
// way an entry goes and where its chunks start depend only on its size, so
// the bytes written are the same however the source splits its pieces and
// however many threads deflate.
class ChunkedDeflate {
public:
    ChunkedDeflate(ZipWriter& writer, unsigned threads, std::uint64_t sizeHint)
        : writer_(writer), deflaters_(threads) {
        held_.reserve(
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeHint, ZipWriter::kWholeDeflateLimit)));
    }

    void append(std::string_view bytes) {
        if (holding_) {
            if (held_.size() + bytes.size() <= ZipWriter::kWholeDeflateLimit) {
                held_.append(bytes);
                return;
            }
            // Too large to deflate whole: the bytes held become its first chunks.
            holding_ = false;
            gathered_.reserve(kDictionarySize + ZipWriter::kDeflateChunk);
            appendChunked(held_);
            std::string().swap(held_);
        }
        appendChunked(bytes);
    }

    // Deflates what is held or sends the last chunk, and writes every chunk
    // still out; returns the CRC and size of all the bytes.
    std::pair<uLong, std::uint64_t> finish() {
        writer_.checkCancel();
        if (holding_)
            sendDone(DeflatedChunk{WholeDeflater::current().deflate(held_), crcOf(held_), held_.size()});
        else
            send(true);
        while (!sent_.empty())
            writeFirstSent();
        return {crc_, size_};
    }

private:
    void appendChunked(std::string_view bytes) {
        while (!bytes.empty()) {
            if (gathered_.size() - dictionary_ == ZipWriter::kDeflateChunk)
                send(false);
            const std::size_t take =
                std::min(bytes.size(), ZipWriter::kDeflateChunk - (gathered_.size() - dictionary_));
            gathered_.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
        }
    }

    void send(bool last) {
        writer_.checkCancel();
        if (sent_.size() == deflaters_.size())
            writeFirstSent();
        std::unique_ptr<Deflater>& slot = deflaters_[chunks_++ % deflaters_.size()];
        if (!slot)
            slot = std::make_unique<Deflater>();
        Deflater& deflater = *slot;
        const std::size_t dictionary = dictionary_;
        const std::size_t nextDictionary = std::min(gathered_.size(), kDictionarySize);
        std::string next = gathered_.substr(gathered_.size() - nextDictionary);
        next.reserve(kDictionarySize + ZipWriter::kDeflateChunk);
        auto deflate = [&deflater, input = std::move(gathered_), dictionary, last] {
            const std::string_view all = input;
            const std::string_view chunk = all.substr(dictionary);
            return DeflatedChunk{deflater.chunk(all.substr(0, dictionary), chunk, last), crcOf(chunk),
                                 chunk.size()};
        };
        // The last chunk is deflated here, beside the threads still at work.
        if (last || deflaters_.size() == 1) {
            sendDone(deflate());
        } else {
            sent_.push_back(std::async(std::launch::async, std::move(deflate)));
        }
        gathered_ = std::move(next);
        dictionary_ = nextDictionary;
    }

    void sendDone(DeflatedChunk chunk) {
        std::promise<DeflatedChunk> done;
        done.set_value(std::move(chunk));
        sent_.push_back(done.get_future());
    }

    static uLong crcOf(std::string_view bytes) { return libdeflate_crc32(0, bytes.data(), bytes.size()); }

    void writeFirstSent() {
        const DeflatedChunk done = sent_.front().get();
        sent_.pop_front();
        crc_ = crc32_combine(crc_, done.crc, static_cast<z_off_t>(done.length));
        size_ += done.length;
        writer_.put(done.bytes);
    }

    ZipWriter& writer_;
    // Declared before the chunks sent, whose threads use them: a chunk's
    // future waits for its thread when destroyed.
    std::vector<std::unique_ptr<Deflater>> deflaters_; // made as first needed
    std::deque<std::future<DeflatedChunk>> sent_;
    bool holding_ = true;        // while the entry may still be deflated whole
    std::string held_;           // its bytes until then
    std::string gathered_;       // the dictionary, then the chunk being gathered
    std::size_t dictionary_ = 0; // bytes of gathered_ that are the dictionary
    std::size_t chunks_ = 0;
    uLong crc_ = crc32(0, nullptr, 0);
    std::uint64_t size_ = 0;
};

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

// Whether the entry's local header needs a zip64 field: whenever a size may
// not fit in 32 bits.
bool ZipWriter::needsZip64(const ZipEntry& entry) {
    return entry.versionNeeded >= kZip64Version &&
           (entry.size >= kMax32 || deflateBound64(entry.size) >= kMax32 || entry.compressedSize >= kMax32);
}

// The local header states the sizes, so no data descriptor follows the data.
std::string ZipWriter::localHeader(const ZipEntry& entry, bool zip64) const {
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
    put(localHeader(written, needsZip64(written)));
    readStoredData(source, entry, [&](std::string_view chunk) {
        checkCancel();
        put(chunk);
    });
    entries_.push_back(std::move(written));
}

void ZipWriter::addDeflated(const ZipEntry& like, std::string_view data) {
    addDeflated(like, data.size(), [data](const ByteSink& sink) { sink(data); });
}

void ZipWriter::addDeflated(const ZipEntry& like, std::uint64_t sizeHint, const ByteSource& source) {
    ZipEntry written = like;
    written.method = ZipEntry::kDeflated;
    written.flags = like.flags & kUtf8NameFlag;
    written.size = sizeHint;
    written.compressedSize = 0;
    written.crc = 0;
    written.versionNeeded = deflateBound64(sizeHint) >= kMax32 ? kZip64Version : kDeflateVersion;
    written.localHeaderOffset = offset_;
    const bool zip64 = needsZip64(written);
    put(localHeader(written, zip64));
    const std::uint64_t dataStart = offset_;
    ChunkedDeflate deflate(*this, threads_, sizeHint);
    source([&deflate](std::string_view bytes) { deflate.append(bytes); });
    const auto [crc, size] = deflate.finish();
    written.crc = static_cast<std::uint32_t>(crc);
    written.size = size;
    written.compressedSize = offset_ - dataStart;
    if (!zip64 && (written.size >= kMax32 || written.compressedSize >= kMax32))
        failWith(EFBIG); // the header written first has no room for such sizes
    writeAt(written.localHeaderOffset, localHeader(written, zip64));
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
