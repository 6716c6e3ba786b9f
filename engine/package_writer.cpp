#include "engine/package_writer.h"

#include "engine/error.h"
#include "engine/package.h"
#include "engine/zip_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tallowin::engine {

namespace {

std::string reasonFor(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EROFS:
        return "the file system is read-only";
    case EACCES:
    case EPERM:
        return "permission denied";
    case ENOENT:
    case ENOTDIR:
        return "the folder does not exist";
    case EISDIR:
        return "a folder has that name";
    case ECANCELED:
        return "the save was cancelled";
    default:
        return std::strerror(error);
    }
}

[[noreturn]] void fail(int error, const std::string& target) {
    throw WriteError(error, "cannot save \"" + target + "\": " + reasonFor(error));
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Flushes a file or folder to disk.
int syncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

// The file a package is written into, in the target's folder. Where the file
// system allows it, the file has no name while it is written (O_TMPFILE), so
// it vanishes with the process however that ends; it is given a name only
// when complete, just before it replaces the target. Elsewhere it has a
// hidden name of its own from the start and is removed on failure. Its mode
// is what a new file gets here (0666 less the umask) unless it replaces a
// file with a mode of its own.
class OutputFile {
public:
    explicit OutputFile(const std::string& target) : target_(target), folder_(folderOf(target)) {
        fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            fail(errno, target_);
        // Naming an unnamed file later goes through /proc.
        if (fd_ >= 0 && ::access("/proc/self/fd", X_OK) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ < 0)
            fd_ = createNamed([](const std::string& path) {
                return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            });
    }
    ~OutputFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!named_.empty())
            ::unlink(named_.c_str());
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int fd() const { return fd_; }

    // Flushes the file to disk and renames it over the target. A cancel set
    // before the rename leaves the target as it was.
    void replaceTarget(const std::atomic<bool>* cancel) {
        struct stat existing {};
        struct stat own {};
        ::fstat(fd_, &own);
        const mode_t mode =
            ::stat(target_.c_str(), &existing) == 0 ? existing.st_mode & 07777 : own.st_mode & 07777;
        if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0)
            fail(errno, target_);
        if (named_.empty()) {
            const std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
            createNamed([&](const std::string& name) {
                return ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
            });
        }
        if (cancel && cancel->load())
            fail(ECANCELED, target_);
        if (::rename(named_.c_str(), target_.c_str()) != 0)
            fail(errno, target_);
        named_.clear();
        // The rename is durable once the folder's entry is on disk; the
        // output is complete either way, so a failure here is not reported.
        syncPath(folder_, O_RDONLY | O_DIRECTORY);
    }

private:
    // Makes a hidden name beside the target no one else uses, by `make`
    // (which fails with EEXIST for a name in use); returns its result.
    template <class Make> int createNamed(Make make) {
        const std::string name = target_.substr(target_.rfind('/') + 1);
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
            const std::string path = folder_ + "/." + name + "." + suffix + ".tmp";
            const int result = make(path);
            if (result >= 0) {
                named_ = path;
                return result;
            }
            if (errno != EEXIST)
                fail(errno, target_);
        }
        fail(EEXIST, target_);
    }
    std::string target_;
    std::string folder_;
    int fd_ = -1;
    std::string named_; // empty while the file has no name
};

// A new entry: no attributes of its own, the time of the package's first entry.
ZipEntry newEntry(const std::string& name, const ZipDirectory& directory) {
    ZipEntry entry;
    entry.name = name;
    entry.versionMadeBy = 20;
    if (!directory.entries.empty()) {
        entry.dosTime = directory.entries.front().dosTime;
        entry.dosDate = directory.entries.front().dosDate;
    }
    const bool ascii = std::all_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x80; });
    entry.flags = ascii ? 0 : 0x0800;
    return entry;
}

void writeEntries(const Package& source, PackageEdits& edits, ZipWriter& writer) {
    const std::vector<ZipEntry>& entries = source.directory().entries;
    std::vector<std::size_t> order(entries.size());
    auto write = [&](std::size_t index) {
        const ZipEntry& entry = entries[index];
        if (const std::optional<std::string> bytes = edits.rewrite(entry.name)) {
            writer.addDeflated(entry, *bytes);
        } else {
            source.verify(index);
            writer.copy(source.bytes(), entry);
        }
        order[index] = writer.written() - 1;
    };
    std::vector<std::size_t> last;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (edits.rewrittenLast(entries[i].name))
            last.push_back(i);
        else
            write(i);
    }
    for (const std::size_t index : last)
        write(index);
    for (const auto& [name, bytes] : edits.added()) {
        writer.addDeflated(newEntry(name, source.directory()), bytes);
        order.push_back(writer.written() - 1);
    }
    writer.finish(order, source.directory().comment);
}

// Edits given as the new bytes of each changed entry.
class ReplacedEdits : public PackageEdits {
public:
    ReplacedEdits(const Package& source, const ReplacedEntries& replaced)
        : source_(source), replaced_(replaced) {}
    std::optional<std::string> rewrite(const std::string& entryName) override {
        const auto found = replaced_.find(entryName);
        return found == replaced_.end() ? std::nullopt : std::optional(found->second);
    }
    ReplacedEntries added() override {
        ReplacedEntries added;
        for (const auto& [name, bytes] : replaced_)
            if (source_.entryName(name) != name)
                added.emplace(name, bytes);
        return added;
    }

private:
    const Package& source_;
    const ReplacedEntries& replaced_;
};

} // namespace

void writePackage(const Package& source, PackageEdits& edits, const std::string& targetPath,
                  const std::atomic<bool>* cancel) {
    if (cancel && cancel->load())
        fail(ECANCELED, targetPath);
    try {
        OutputFile output(targetPath);
        ZipWriter writer(output.fd(), cancel);
        writeEntries(source, edits, writer);
        output.replaceTarget(cancel);
    } catch (const WriteError& error) {
        fail(error.systemError(), targetPath);
    } catch (const Error& error) {
        // A read stopped by the package's own cancel flag stops the save.
        if (error.code() == ErrorCode::Cancelled)
            fail(ECANCELED, targetPath);
        throw;
    }
}

void writePackage(const Package& source, const ReplacedEntries& replaced, const std::string& targetPath,
                  const std::atomic<bool>* cancel) {
    ReplacedEdits edits(source, replaced);
    writePackage(source, edits, targetPath, cancel);
}

void writeFileReplacing(const std::string& targetPath, std::string_view bytes,
                        const std::atomic<bool>* cancel) {
    if (cancel && cancel->load())
        fail(ECANCELED, targetPath);
    OutputFile output(targetPath);
    std::size_t written = 0;
    while (written < bytes.size()) {
        if (cancel && cancel->load())
            fail(ECANCELED, targetPath);
        const ssize_t step = ::write(output.fd(), bytes.data() + written,
                                     std::min<std::size_t>(bytes.size() - written, std::size_t{1} << 20));
        if (step < 0 && errno == EINTR)
            continue;
        if (step < 0)
            fail(errno, targetPath);
        written += static_cast<std::size_t>(step);
    }
    output.replaceTarget(cancel);
}

} // namespace tallowin::engine
