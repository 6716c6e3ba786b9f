/*
 * Reads zip packages for the engine: it finds the end record, following it to the zip64 records
 * when the 32-bit fields are saturated, and parses the central directory into ZipEntry values.
 * Each entry is checked against its local header; split archives, overlapping or duplicate
 * entries, names that disagree and methods or flags outside stored and deflated are refused. Bytes
 * come through ZipBytes, backed either by a file descriptor read with pread or by a string in
 * memory. Entry data is then read as stored bytes, streamed through EntryInflater (ISA-L) or
 * inflated whole by a per-thread libdeflate decompressor. Every complete read ends by comparing
 * the produced size and CRC with the directory's.
 */
#include "engine/zip/zip_archive.h"

#include "engine/common/error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <set>
#include <unistd.h>
#include <zlib.h>

namespace tallowin::engine {

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
// Fixed parts of the records; the names, extra fields and comments that follow them are read
// separately using the lengths these parts give.
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
// Compressed data is read and inflated in pieces of this size.
constexpr std::size_t kChunk = 256 * 1024;
// Deflate cannot expand data more than this (258 bytes per 2-bit code, plus
// block overhead); a declared size beyond it is a lie.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// Every structural fault goes through here as ErrorCode::Damaged; being noreturn, it can end a
// branch that would otherwise need a value.
[[noreturn]] void damaged(const std::string& what) {
    throw Error(ErrorCode::Damaged, "the zip package is damaged or truncated (" + what + ")");
}

// Little-endian fields of a header held in memory.
class Fields {
public:
    explicit Fields(std::string_view bytes) : bytes_(bytes) {}
    // Reads least significant byte first, so the bytes 0x34, 0x12 give 0x1234; byte() uses
    // string_view::at, so a field read past the view throws std::out_of_range instead of reading
    // beyond it.
    std::uint16_t u16(std::size_t at) const {
        return static_cast<std::uint16_t>(byte(at) | byte(at + 1) << 8);
    }
    std::uint32_t u32(std::size_t at) const {
        return u16(at) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    }
    std::uint64_t u64(std::size_t at) const {
        return u32(at) | static_cast<std::uint64_t>(u32(at + 4)) << 32;
    }

private:
    unsigned byte(std::size_t at) const { return static_cast<unsigned char>(bytes_.at(at)); }
    std::string_view bytes_;
};

// Allocates the full length before reading, so callers bound the length first; ZipBytes::read
// refuses any range past the end.
std::string readAt(const ZipBytes& bytes, std::uint64_t offset, std::size_t length) {
    std::string out(length, '\0');
    bytes.read(offset, length, out.data());
    return out;
}

class FileBytes : public ZipBytes {
public:
    // The size is taken once, here. If lseek fails the size is 0, and every later read is refused
    // as lying beyond the end. The object owns fd and closes it, which is why copying is deleted.
    explicit FileBytes(int fd) : fd_(fd) {
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        size_ = end < 0 ? 0 : static_cast<std::uint64_t>(end);
    }
    ~FileBytes() override { ::close(fd_); }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::uint64_t size() const override { return size_; }
    void read(std::uint64_t offset, std::size_t length, char* out) const override {
        // Written as a subtraction so that offset + length cannot overflow and wrap past the
        // check.
        if (offset > size_ || length > size_ - offset)
            damaged("an entry lies beyond the end of the file");
        // pread may return fewer bytes than asked, so the loop continues from where it stopped;
        // EINTR is retried, and 0 means the file shrank after its size was taken.
        while (length > 0) {
            const ssize_t got = ::pread(fd_, out, length, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw Error(ErrorCode::FileUnreadable,
                            std::string("the file cannot be read: ") + std::strerror(errno));
            if (got == 0)
                damaged("the file became shorter while it was read");
            out += got;
            offset += static_cast<std::uint64_t>(got);
            length -= static_cast<std::size_t>(got);
        }
    }

private:
    int fd_;
    std::uint64_t size_;
};

class BufferBytes : public ZipBytes {
public:
    // Owns its bytes, so the views and copies that read() hands out never outlive them.
    explicit BufferBytes(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    void read(std::uint64_t offset, std::size_t length, char* out) const override {
        if (offset > bytes_.size() || length > bytes_.size() - offset)
            damaged("an entry lies beyond the end of the file");
        std::memcpy(out, bytes_.data() + offset, length);
    }

private:
    std::string bytes_;
};

// The extra fields without the zip64 field, which a writer makes anew.
std::string withoutZip64Field(std::string_view extra) {
    std::string kept;
    std::size_t at = 0;
    // Each field is a 2-byte id and a 2-byte length. The length is clamped to what remains, so a
    // truncated last field is kept as it stands and the loop always ends. Example: a 12-byte zip64
    // field followed by a 9-byte other field keeps only those 9 bytes.
    while (at + 4 <= extra.size()) {
        const Fields fields(extra.substr(at, 4));
        const std::size_t length = std::min<std::size_t>(fields.u16(2), extra.size() - at - 4);
        if (fields.u16(0) != kZip64ExtraId)
            kept.append(extra.substr(at, 4 + length));
        at += 4 + length;
    }
    return kept;
}

// Replaces the entry's 32-bit values that say "see the zip64 field" by the
// field's 64-bit ones, in the order the format gives them.
void applyZip64Field(ZipEntry& entry, std::string_view extra, std::uint32_t size32,
                     std::uint32_t compressed32, std::uint32_t offset32) {
    // Only the values whose 32-bit field is all ones appear in the zip64 field, always in the
    // order size, compressed size, offset. Example: if only compressed32 is saturated, the field's
    // first 8 bytes are the compressed size. Only the first zip64 field found is used.
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        const Fields header(extra.substr(at, 4));
        const std::size_t length = std::min<std::size_t>(header.u16(2), extra.size() - at - 4);
        if (header.u16(0) == kZip64ExtraId) {
            const Fields values(extra.substr(at + 4, length));
            std::size_t next = 0;
            auto take = [&](std::uint64_t& value) {
                if (next + 8 > length)
                    damaged("the zip64 field of " + entry.name + " is too short");
                value = values.u64(next);
                next += 8;
            };
            if (size32 == 0xFFFFFFFF)
                take(entry.size);
            if (compressed32 == 0xFFFFFFFF)
                take(entry.compressedSize);
            if (offset32 == 0xFFFFFFFF)
                take(entry.localHeaderOffset);
            return;
        }
        at += 4 + length;
    }
    // A saturated value with no zip64 field to replace it would leave a size of 4 GB minus one, so
    // the entry is refused.
    if (size32 == 0xFFFFFFFF || compressed32 == 0xFFFFFFFF || offset32 == 0xFFFFFFFF)
        damaged("the entry " + entry.name + " lacks its zip64 sizes");
}

struct DirectoryPlace {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t entries;
    // Absolute file offset; it moves to the zip64 record when one is found, and the directory must
    // end at or before it.
    std::uint64_t end; // where the directory's end records start
    std::string comment;
};

DirectoryPlace findDirectory(const ZipBytes& bytes) {
    const std::uint64_t fileSize = bytes.size();
    if (fileSize < kEndSize)
        damaged("no end of central directory");
    // The end record is 22 bytes plus a comment of at most 0xFFFF bytes, so it must lie within
    // this tail.
    const std::size_t tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kEndSize + 0xFFFF));
    const std::string tail = readAt(bytes, fileSize - tailSize, tailSize);
    // The last end record whose comment reaches to (or stops before) the end.
    std::size_t at = tailSize - kEndSize + 1;
    // Scans backward from the last offset where a whole record fits. Example: in a 100-byte file
    // the first offset tried is 78. A signature counts only if its declared comment fits inside
    // the tail, which skips the same bytes appearing inside a comment.
    for (;;) {
        if (at == 0)
            damaged("no end of central directory");
        --at;
        const Fields fields(std::string_view(tail).substr(at));
        if (fields.u32(0) == kEndSignature && at + kEndSize + fields.u16(20) <= tailSize)
            break;
    }
    const Fields end(std::string_view(tail).substr(at));
    // Offset at 16, size at 12 and total entry count at 10; place.end turns the tail position into
    // a file offset.
    DirectoryPlace place{end.u32(16), end.u32(12), end.u16(10), fileSize - tailSize + at,
                         tail.substr(at + kEndSize, end.u16(20))};
    // A single-disk archive has both disk numbers 0 and as many entries on this disk as in total.
    if (end.u16(4) != 0 || end.u16(6) != 0 || end.u16(8) != end.u16(10))
        damaged("a zip split over several disks");

    // Any saturated value means the real ones live in the zip64 record, found through the locator
    // that must sit just before the end record.
    const bool zip64 = place.offset == 0xFFFFFFFF || place.size == 0xFFFFFFFF || place.entries == 0xFFFF;
    if (zip64 && place.end >= kZip64LocatorSize) {
        const std::string locator = readAt(bytes, place.end - kZip64LocatorSize, kZip64LocatorSize);
        const Fields fields(locator);
        if (fields.u32(0) == kZip64LocatorSignature) {
            const std::uint64_t recordOffset = fields.u64(8);
            // The record must fit wholly before the locator; the subtraction form keeps a huge
            // recordOffset from wrapping.
            if (recordOffset > place.end - kZip64LocatorSize ||
                place.end - kZip64LocatorSize - recordOffset < kZip64EndSize)
                damaged("the zip64 end of central directory lies outside the file");
            const std::string record = readAt(bytes, recordOffset, kZip64EndSize);
            const Fields values(record);
            if (values.u32(0) != kZip64EndSignature)
                damaged("the zip64 end of central directory is missing");
            place.entries = values.u64(32);
            place.size = values.u64(40);
            place.offset = values.u64(48);
            place.end = recordOffset;
        }
    }
    // The directory must lie wholly before the end records, so data checks against place.offset
    // later also bound it.
    if (place.offset > place.end || place.size > place.end - place.offset)
        damaged("the central directory is declared at " + std::to_string(place.offset) + " with " +
                std::to_string(place.size) + " bytes, beyond the " + std::to_string(fileSize) +
                " bytes of the file");
    // Each central header is at least 46 bytes, so a declared count larger than this is false;
    // this also bounds the reserve in readZipDirectory.
    if (place.entries > place.size / kCentralHeaderSize)
        damaged("the central directory declares more entries than it can hold");
    return place;
}

// Reads the entry's local header and sets where its data starts; returns
// the name the header gives.
std::string readLocalHeader(const ZipBytes& bytes, ZipEntry& entry) {
    // The local name and extra lengths may differ from the central ones, and the data starts after
    // the local ones, so dataOffset is computed here and not from the directory.
    if (entry.localHeaderOffset > bytes.size() || bytes.size() - entry.localHeaderOffset < kLocalHeaderSize)
        damaged("the local header of " + entry.name + " lies beyond the end of the file");
    const std::string header = readAt(bytes, entry.localHeaderOffset, kLocalHeaderSize);
    const Fields fields(header);
    if (fields.u32(0) != kLocalHeaderSignature)
        damaged("the local header of " + entry.name + " is missing");
    const std::uint16_t nameLength = fields.u16(26);
    const std::uint16_t extraLength = fields.u16(28);
    const std::uint64_t extraOffset = entry.localHeaderOffset + kLocalHeaderSize + nameLength;
    entry.localExtra = withoutZip64Field(readAt(bytes, extraOffset, extraLength));
    entry.dataOffset = extraOffset + extraLength;
    return readAt(bytes, entry.localHeaderOffset + kLocalHeaderSize, nameLength);
}

// Flags a stored or deflated entry may carry: encryption, the deflate
// level, sizes after the data, UTF-8 names.
constexpr std::uint16_t kKnownFlags = 0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0800;
// Zip64 sizes are the newest feature stored and deflated data need.
constexpr std::uint16_t kHighestVersionNeeded = 45;

// Throws unless every spreadsheet application can read the entry's data as
// stored, so that a part copied unread is as readable as the rest.
void checkReadableByAll(const ZipEntry& entry) {
    // Encryption is tested first so that an encrypted workbook reports PasswordProtected instead
    // of a Damaged error about its method or flags.
    if (entry.encrypted())
        throw Error(ErrorCode::PasswordProtected, "the workbook is password-protected");
    if (entry.method != ZipEntry::kStored && entry.method != ZipEntry::kDeflated)
        throw Error(ErrorCode::Damaged, "the part " + entry.name + " is compressed by method " +
                                            std::to_string(entry.method) +
                                            ", which spreadsheet packages do not use");
    if ((entry.flags & ~kKnownFlags) != 0)
        throw Error(ErrorCode::Damaged, "the part " + entry.name + " is damaged (its zip entry has flags " +
                                            std::to_string(entry.flags) + ", which no reader knows)");
    // The low byte holds the version times ten: 45 is shown as "4.5" and passes, while 51 is
    // refused.
    if ((entry.versionNeeded & 0xFF) > kHighestVersionNeeded)
        throw Error(ErrorCode::Damaged, "the part " + entry.name +
                                            " is damaged (its zip entry asks for zip version " +
                                            std::to_string((entry.versionNeeded & 0xFF) / 10) + "." +
                                            std::to_string((entry.versionNeeded & 0xFF) % 10) + ")");
}

} // namespace

std::unique_ptr<ZipBytes> ZipBytes::ofFile(int fd) {
    return std::make_unique<FileBytes>(fd);
}

std::unique_ptr<ZipBytes> ZipBytes::ofBuffer(std::string bytes) {
    return std::make_unique<BufferBytes>(std::move(bytes));
}

// Each central header is parsed in order, its local header read and its data placed before the
// directory; localNames keeps the same order as entries for the name comparison at the end.
ZipDirectory readZipDirectory(const ZipBytes& bytes) {
    const DirectoryPlace place = findDirectory(bytes);
    const std::string directory = readAt(bytes, place.offset, static_cast<std::size_t>(place.size));
    ZipDirectory result;
    result.comment = place.comment;
    result.entries.reserve(static_cast<std::size_t>(place.entries));
    std::vector<std::string> localNames;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < place.entries; ++i) {
        // at never exceeds directory.size(), so this unsigned subtraction cannot wrap.
        if (directory.size() - at < kCentralHeaderSize)
            damaged("the central directory ends within an entry");
        const Fields fields(std::string_view(directory).substr(at, kCentralHeaderSize));
        if (fields.u32(0) != kCentralHeaderSignature)
            damaged("entry " + std::to_string(i + 1) + " of the central directory is not where it should be");
        const std::size_t nameLength = fields.u16(28), extraLength = fields.u16(30),
                          commentLength = fields.u16(32);
        if (directory.size() - at - kCentralHeaderSize < nameLength + extraLength + commentLength)
            damaged("the central directory ends within an entry");
        ZipEntry entry;
        entry.versionMadeBy = fields.u16(4);
        entry.versionNeeded = fields.u16(6);
        entry.flags = fields.u16(8);
        entry.method = fields.u16(10);
        entry.dosTime = fields.u16(12);
        entry.dosDate = fields.u16(14);
        entry.crc = fields.u32(16);
        entry.compressedSize = fields.u32(20);
        entry.size = fields.u32(24);
        entry.internalAttributes = fields.u16(36);
        entry.externalAttributes = fields.u32(38);
        entry.localHeaderOffset = fields.u32(42);
        std::size_t next = at + kCentralHeaderSize;
        entry.name = directory.substr(next, nameLength);
        next += nameLength;
        const std::string_view extra = std::string_view(directory).substr(next, extraLength);
        // The raw 32-bit values are passed so that only the saturated ones are replaced by the
        // zip64 values.
        applyZip64Field(entry, extra, fields.u32(24), fields.u32(20), fields.u32(42));
        entry.centralExtra = withoutZip64Field(extra);
        next += extraLength;
        entry.comment = directory.substr(next, commentLength);
        at = next + commentLength;
        // The local header is read before the bounds check below because that check needs the
        // dataOffset it sets.
        localNames.push_back(readLocalHeader(bytes, entry));
        checkReadableByAll(entry);
        // The data must end at or before the directory's start. Example: with the directory at
        // 1000, data at 900 may be at most 100 bytes long.
        if (entry.dataOffset > place.offset || entry.compressedSize > place.offset - entry.dataOffset)
            damaged("the data of " + entry.name + " runs into the central directory");
        result.entries.push_back(std::move(entry));
    }

    // Each entry's bytes, from its local header to the end of its data, are
    // its own.
    std::vector<const ZipEntry*> byOffset;
    // Views into the entries' names are safe because the vector no longer grows after the loop
    // above.
    std::set<std::string_view> names;
    for (const ZipEntry& entry : result.entries) {
        byOffset.push_back(&entry);
        if (!names.insert(entry.name).second)
            damaged("the entry " + entry.name + " is listed twice");
    }
    // Sorted by header offset, each header must start at or after the end of the previous entry's
    // data. Example: data at 40 with 100 compressed bytes ends at 140, so a header at 120 is
    // refused.
    std::sort(byOffset.begin(), byOffset.end(), [](const ZipEntry* a, const ZipEntry* b) {
        return a->localHeaderOffset < b->localHeaderOffset;
    });
    for (std::size_t i = 1; i < byOffset.size(); ++i) {
        const ZipEntry& before = *byOffset[i - 1];
        if (byOffset[i]->localHeaderOffset < before.dataOffset + before.compressedSize)
            damaged("the entries " + before.name + " and " + byOffset[i]->name +
                    " overlap; a package whose entries share their data is refused");
    }
    // Readers differ on which of two names a part has; none of them opens
    // such a package as a workbook.
    for (std::size_t i = 0; i < result.entries.size(); ++i) {
        // Checked only after every structural check, so a damaged package reports Damaged before a
        // name mismatch reports NotAWorkbook.
        if (localNames[i] != result.entries[i].name)
            throw Error(ErrorCode::NotAWorkbook, "not a workbook (the zip entry " + result.entries[i].name +
                                                     " has another name in its local header)");
    }
    return result;
}

// Copies compressedSize bytes in pieces of at most kChunk, without checking size or CRC. Example:
// 600 KiB arrive as 256, 256 and 88 KiB. The view passed to sink is reused, so it is valid only
// during each call.
void readStoredData(const ZipBytes& bytes, const ZipEntry& entry,
                    const std::function<void(std::string_view chunk)>& sink) {
    std::string chunk;
    for (std::uint64_t done = 0; done < entry.compressedSize;) {
        chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, entry.compressedSize - done)));
        bytes.read(entry.dataOffset + done, chunk.size(), chunk.data());
        done += chunk.size();
        sink(chunk);
    }
}

namespace {

void checkCancel(const std::atomic<bool>* cancel) {
    // Relaxed ordering is enough because only the flag itself is read; nothing else is published
    // through it.
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw Error(ErrorCode::Cancelled, "the run was interrupted");
}

[[noreturn]] void inflatesBeyondSize(const ZipEntry& entry) {
    throw Error(ErrorCode::Damaged, "the part " + entry.name + " is damaged (it inflates to more than the " +
                                        std::to_string(entry.size) + " bytes its directory entry says)");
}

[[noreturn]] void dataEndsEarly(const ZipEntry& entry) {
    throw Error(ErrorCode::Damaged, "the part " + entry.name + " is damaged (its data ends before its " +
                                        "declared compressed size)");
}

// The checks every complete read ends with: the size and CRC the directory declares.
void checkSizeAndCrc(const ZipEntry& entry, std::uint64_t produced, std::uint32_t crc) {
    if (produced != entry.size)
        throw Error(ErrorCode::Damaged, "the part " + entry.name + " is damaged (it inflates to " +
                                            std::to_string(produced) + " bytes; its directory entry says " +
                                            std::to_string(entry.size) + ")");
    if (crc != entry.crc)
        throw Error(ErrorCode::Damaged, "the part " + entry.name + " is damaged (its CRC does not match)");
}

// The inflater's state and the compressed data of the last entry, reused by
// the next whole-entry read of the same thread.
class ThreadInflater {
public:
    // A failed allocation of the decompressor is reported as TooLarge, the same as other memory
    // limits.
    ThreadInflater() : decompressor_(libdeflate_alloc_decompressor()) {
        if (decompressor_ == nullptr)
            throw Error(ErrorCode::TooLarge, "not enough memory to inflate a part");
    }
    ~ThreadInflater() { libdeflate_free_decompressor(decompressor_); }
    ThreadInflater(const ThreadInflater&) = delete;
    ThreadInflater& operator=(const ThreadInflater&) = delete;

    // One per thread, made on first use and freed at thread exit, so no locking is needed and the
    // input buffer carries over between entries.
    static ThreadInflater& current() {
        thread_local ThreadInflater inflater;
        return inflater;
    }

    // The output is sized to the declared size, so data that inflates further fails with
    // INSUFFICIENT_SPACE; a shorter result is kept, and inflateWholeEntry refuses it in
    // checkSizeAndCrc. The input is released before any throw, so a failed large read keeps no
    // large buffer either.
    std::string inflate(const ZipBytes& bytes, const ZipEntry& entry) {
        input_.resize(static_cast<std::size_t>(entry.compressedSize));
        bytes.read(entry.dataOffset, input_.size(), input_.data());
        std::string output(static_cast<std::size_t>(entry.size), '\0');
        std::size_t consumed = 0, produced = 0;
        const libdeflate_result result = libdeflate_deflate_decompress_ex(
            decompressor_, input_.data(), input_.size(), output.data(), output.size(), &consumed, &produced);
        releaseLargeInput();
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE)
            inflatesBeyondSize(entry);
        if (result != LIBDEFLATE_SUCCESS)
            throw Error(ErrorCode::Damaged,
                        "the part " + entry.name + " is damaged (its data does not inflate)");
        // Consuming fewer bytes than declared means bytes follow the end of the deflate stream.
        if (consumed != entry.compressedSize)
            dataEndsEarly(entry);
        output.resize(produced);
        return output;
    }

private:
    // A buffer the size of a large part is not kept for the small ones that follow.
    void releaseLargeInput() {
        // 4 MiB; a smaller buffer is kept and reused by the next entry.
        constexpr std::size_t kKept = 4 << 20;
        if (input_.capacity() > kKept)
            std::string().swap(input_);
    }

    libdeflate_decompressor* decompressor_;
    std::string input_;
};

} // namespace

// ISA-L's inflater: it streams (libdeflate does not) at about libdeflate's
// speed, twice zlib's.
struct EntryInflater::Stream {
    // state.next_in points into input, so input keeps its bytes until state has consumed them all.
    Stream() { isal_inflate_init(&state); }
    inflate_state state{};
    std::string input;
};

EntryInflater::EntryInflater(const ZipBytes& bytes, const ZipEntry& entry, std::uint64_t maxBytes,
                             const std::atomic<bool>* cancel)
    : bytes_(bytes), entry_(entry), maxBytes_(maxBytes), cancel_(cancel), crc_(crc32(0, nullptr, 0)) {
    if (entry.method == ZipEntry::kDeflated)
        stream_ = std::make_unique<Stream>();
}

EntryInflater::~EntryInflater() = default;

// Returns 0 on every call once finished. The first 0 from the stream or copy triggers the end
// checks, so callers must read until 0 to have the data verified.
std::size_t EntryInflater::read(char* out, std::size_t capacity) {
    if (finished_)
        return 0;
    checkCancel(cancel_);
    const std::size_t count = stream_ ? inflateInto(out, capacity) : copyInto(out, capacity);
    if (count == 0) {
        // Bytes after the end of the stream, whole ones the inflater took in included.
        if (stream_ && (stream_->state.avail_in != 0 || stream_->state.read_in_length >= 8 ||
                        stored_ != entry_.compressedSize))
            dataEndsEarly(entry_);
        checkSizeAndCrc(entry_, produced_, static_cast<std::uint32_t>(crc_));
        finished_ = true;
        return 0;
    }
    produced_ += count;
    // Checked before the declared size so that an oversized entry reports TooLarge; the limit is
    // shown in MB, so 100 MiB appears as 100.
    if (produced_ > maxBytes_)
        throw Error(ErrorCode::TooLarge, "the part " + entry_.name + " inflates to more than " +
                                             std::to_string(maxBytes_ >> 20) + " MB (a zip bomb?)");
    if (produced_ > entry_.size)
        inflatesBeyondSize(entry_);
    crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(out), count);
    return count;
}

std::size_t EntryInflater::copyInto(char* out, std::size_t capacity) {
    // Limited to kChunk and to what remains, so the last call, with nothing left, returns 0.
    const auto count = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::min(capacity, kChunk), entry_.compressedSize - stored_));
    bytes_.read(entry_.dataOffset + stored_, count, out);
    stored_ += count;
    return count;
}

std::size_t EntryInflater::inflateInto(char* out, std::size_t capacity) {
    inflate_state& state = stream_->state;
    // ISA-L counts output in 32 bits, so a larger buffer is only partly filled.
    capacity = std::min<std::size_t>(capacity, UINT32_MAX);
    // Refills input only when the previous piece is used up. Returns as soon as a call produces
    // output; 0 is returned only after the final block.
    while (state.block_state != ISAL_BLOCK_FINISH) {
        if (state.avail_in == 0 && stored_ < entry_.compressedSize) {
            std::string& input = stream_->input;
            input.resize(
                static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, entry_.compressedSize - stored_)));
            bytes_.read(entry_.dataOffset + stored_, input.size(), input.data());
            stored_ += input.size();
            state.next_in = reinterpret_cast<std::uint8_t*>(input.data());
            state.avail_in = static_cast<std::uint32_t>(input.size());
        }
        // Taken before inflating: if all input was already in and a call produces nothing without
        // finishing, the data is truncated.
        const bool allIn = state.avail_in == 0 && stored_ == entry_.compressedSize;
        state.next_out = reinterpret_cast<std::uint8_t*>(out);
        state.avail_out = static_cast<std::uint32_t>(capacity);
        if (isal_inflate(&state) != ISAL_DECOMP_OK)
            throw Error(ErrorCode::Damaged, "the part " + entry_.name + " is damaged (invalid data)");
        if (const std::size_t count = capacity - state.avail_out; count > 0)
            return count;
        if (allIn && state.block_state != ISAL_BLOCK_FINISH)
            throw Error(ErrorCode::Damaged, "the part " + entry_.name + " is damaged (its data ends early)");
    }
    return 0;
}

// All inflated data reaches sink before the final read checks size and CRC, so sink may have seen
// the data of an entry that then throws.
void inflateEntry(const ZipBytes& bytes, const ZipEntry& entry, std::uint64_t maxBytes,
                  const std::function<void(std::string_view chunk)>& sink, const std::atomic<bool>* cancel) {
    EntryInflater inflater(bytes, entry, maxBytes, cancel);
    std::string output(kChunk, '\0');
    while (const std::size_t count = inflater.read(output.data(), output.size()))
        sink(std::string_view(output.data(), count));
}

std::string inflateWholeEntry(const ZipBytes& bytes, const ZipEntry& entry, const std::atomic<bool>* cancel) {
    checkCancel(cancel);
    std::string output;
    // A stored entry whose two sizes differ fails its size check here, before entry.size bytes are
    // allocated or read.
    if (entry.method == ZipEntry::kStored) {
        if (entry.compressedSize != entry.size) // the stored bytes are the data
            checkSizeAndCrc(entry, entry.compressedSize, entry.crc);
        output.resize(static_cast<std::size_t>(entry.size));
        bytes.read(entry.dataOffset, output.size(), output.data());
    } else {
        output = ThreadInflater::current().inflate(bytes, entry);
    }
    // Runs for both methods. For a deflated entry the size is already bounded above by
    // ThreadInflater, so this catches short data and CRC mismatches.
    checkSizeAndCrc(entry, output.size(), libdeflate_crc32(0, output.data(), output.size()));
    return output;
}

// Bounds the declared size by what the compressed data could hold. Example: a deflated entry of 10
// compressed bytes that claims 1 GB gives 10 × 1032 + 64 = 10384; a stored entry can hold no more
// than its stored bytes.
std::uint64_t plausibleSize(const ZipEntry& entry) {
    const std::uint64_t bound = entry.method == ZipEntry::kStored
                                    ? entry.compressedSize
                                    : entry.compressedSize * kMaxDeflateRatio + 64;
    return std::min(entry.size, bound);
}

} // namespace tallowin::engine
