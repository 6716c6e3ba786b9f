#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine {

// The bytes of a zip file, read at any offset: an open file or a buffer.
class ZipBytes {
public:
    virtual ~ZipBytes() = default;
    virtual std::uint64_t size() const = 0;
    // Reads `length` bytes at `offset` into `out`; throws Error(Damaged) when
    // they lie beyond the end, Error(FileUnreadable) when the file fails.
    virtual void read(std::uint64_t offset, std::size_t length, char* out) const = 0;

    // Takes over `fd`, closing it with the object.
    static std::unique_ptr<ZipBytes> ofFile(int fd);
    static std::unique_ptr<ZipBytes> ofBuffer(std::string bytes);
};

// One entry of a zip's central directory, with the fields a copy keeps.
struct ZipEntry {
    std::string name; // as stored, without any conversion
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    std::string centralExtra; // extra fields of the central directory, zip64 field removed
    std::string localExtra;   // extra fields of the local header, zip64 field removed
    std::string comment;
    std::uint64_t localHeaderOffset = 0;
    std::uint64_t dataOffset = 0; // where the compressed data starts

    static constexpr std::uint16_t kStored = 0;
    static constexpr std::uint16_t kDeflated = 8;
    bool encrypted() const { return (flags & 1) != 0; }
};

// The central directory of a zip file.
struct ZipDirectory {
    std::vector<ZipEntry> entries; // in the order the directory lists them
    std::string comment;
};

// Reads and checks the directory: every entry's local header must be where
// the directory says and give the same name, no two entries may share stored
// bytes (a package whose entries overlap inflates the same data many times
// over) or a name, and every entry must be stored or deflated, unencrypted,
// with flags and a "version needed" every reader knows, since an entry is
// copied into a saved package unread. Throws Error naming what is wrong:
// PasswordProtected for an encrypted entry, NotAWorkbook for two names of
// one entry, Damaged otherwise.
ZipDirectory readZipDirectory(const ZipBytes& bytes);

// Inflates (or, for a stored entry, reads) the entry's data and hands it to
// `sink` chunk by chunk, at most `maxBytes` in all, and checks that it ends
// where the stream ends with the size and CRC the directory declares.
// Checks `*cancel` between chunks. Throws Error: Damaged (a corrupt stream, a
// size or CRC that does not match), TooLarge (beyond maxBytes), Cancelled.
void inflateEntry(const ZipBytes& bytes, const ZipEntry& entry, std::uint64_t maxBytes,
                  const std::function<void(std::string_view chunk)>& sink, const std::atomic<bool>* cancel);

// Inflates (or reads) one entry's data piece by piece as its reader asks for
// it, with the checks inflateEntry makes.
class EntryInflater {
public:
    EntryInflater(const ZipBytes& bytes, const ZipEntry& entry, std::uint64_t maxBytes,
                  const std::atomic<bool>* cancel);
    ~EntryInflater();
    EntryInflater(const EntryInflater&) = delete;
    EntryInflater& operator=(const EntryInflater&) = delete;

    // Puts the next bytes of the data, at most `capacity`, into `out` and
    // returns how many; 0 once the data ended and its size and CRC passed.
    // Throws Error as inflateEntry does.
    std::size_t read(char* out, std::size_t capacity);

private:
    struct Stream;
    std::size_t copyInto(char* out, std::size_t capacity);
    std::size_t inflateInto(char* out, std::size_t capacity);

    const ZipBytes& bytes_;
    const ZipEntry& entry_;
    std::uint64_t maxBytes_;
    const std::atomic<bool>* cancel_;
    std::unique_ptr<Stream> stream_; // for a deflated entry
    std::uint64_t stored_ = 0;       // compressed bytes read
    std::uint64_t produced_ = 0;
    unsigned long crc_;
    bool finished_ = false;
};

// Inflates (or reads) the whole entry in one pass into a buffer of its
// declared size, and checks its size and CRC; throws Error as inflateEntry
// does. Only for an entry whose declared size is plausible and within the
// caller's limit: the buffer is allocated before the data is seen. The
// compressed data and the inflater's state are kept per thread for reuse.
std::string inflateWholeEntry(const ZipBytes& bytes, const ZipEntry& entry, const std::atomic<bool>* cancel);

// The uncompressed size worth reserving for the entry: the declared size,
// unless the stored data is too short to inflate to that much.
std::uint64_t plausibleSize(const ZipEntry& entry);

// Calls `sink` with the entry's stored (compressed) bytes, chunk by chunk.
void readStoredData(const ZipBytes& bytes, const ZipEntry& entry,
                    const std::function<void(std::string_view chunk)>& sink);

} // namespace tallowin::engine
