/*
 * Builds small zip packages in which each entry is deflated, in the given order, with one fixed
 * time stamp. writeZipEntries sends them through ZipWriter to an open file. zipBytes writes the
 * same package to a memory-backed file, then reads it back whole.
 */
#include "engine/zip/zip_bytes.h"

#include "engine/zip/zip_writer.h"

#include <algorithm>
#include <cerrno>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace tallowin::engine {

namespace {

// 1980-01-01, the first DOS date.
constexpr std::uint16_t kFirstDosDate = (1 << 5) | 1;

class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("zip", MFD_CLOEXEC)) {
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), "cannot make a file in memory");
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

} // namespace

void writeZipEntries(int fd, const ZipEntries& entries) {
    ZipWriter writer(fd, nullptr);
    std::vector<std::size_t> order;
    for (const auto& [name, data] : entries) {
        ZipEntry like;
        like.name = name;
        like.versionMadeBy = 20;
        // dosTime stays 0, so every entry has one time stamp and the output depends only on the
        // entries.
        like.dosDate = kFirstDosDate;
        const bool ascii = std::all_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x80; });
        like.flags = ascii ? 0 : 0x0800; // the name is UTF-8
        writer.addDeflated(like, data);
        // The directory lists entries in the order they were added.
        order.push_back(order.size());
    }
    writer.finish(order, {});
}

std::string zipBytes(const ZipEntries& entries) {
    const MemoryFile memory;
    writeZipEntries(memory.fd(), entries);
    const off_t size = ::lseek(memory.fd(), 0, SEEK_END);
    // The clamp keeps a failed lseek (-1) from sizing the string before the check below throws.
    std::string bytes(static_cast<std::size_t>(std::max<off_t>(size, 0)), '\0');
    // A short read also throws.
    if (size < 0 || ::pread(memory.fd(), bytes.data(), bytes.size(), 0) != size)
        throw std::system_error(errno, std::generic_category(), "cannot read the zip back from memory");
    return bytes;
}

} // namespace tallowin::engine
