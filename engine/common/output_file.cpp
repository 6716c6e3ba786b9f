/*
 * Saves a file by writing it to a temporary file in the target's folder, then renaming that over
 * the target only once it is complete and flushed. A failed or cancelled save therefore leaves the
 * target as it was. The temporary is unnamed (O_TMPFILE) where the system allows, or else a
 * hidden, randomly named file. The destructor closes it and removes any name still pending, and
 * every failure becomes a WriteError naming the target.
 */
#include "engine/common/output_file.h"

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

std::string folderOf(const std::string& path) {
    // Examples: "book.xlsx" gives ".", "/book.xlsx" gives "/", and "out/book.xlsx" gives "out".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Flushes a file or folder to disk.
int syncPath(const std::string& path, int flags) {
    // Returns the errno instead of throwing, so the caller may ignore it.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

} // namespace

void throwWriteError(int error, const std::string& target) {
    throw WriteError(error, "cannot save \"" + target + "\": " + reasonFor(error));
}

OutputFile::OutputFile(const std::string& target) : target_(target), folder_(folderOf(target)) {
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // These errors mean the kernel or file system offers no unnamed files, so the named fallback
    // below is used. Any other error ends the save.
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        throwWriteError(errno, target_);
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

OutputFile::~OutputFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!named_.empty())
        ::unlink(named_.c_str());
}

template <class Make> int OutputFile::createNamed(Make make) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    // Only a name collision (EEXIST) is retried, each time with a fresh random name, up to 100
    // times. make returns an fd for open and 0 for linkat.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Of a fixed length, so that any target name the folder takes is saved.
        char name[32];
        std::snprintf(name, sizeof name, ".tallowin-%016llx.tmp", static_cast<unsigned long long>(random()));
        const std::string path = folder_ + "/" + name;
        const int result = make(path);
        if (result >= 0) {
            named_ = path;
            return result;
        }
        if (errno != EEXIST)
            throwWriteError(errno, target_);
    }
    throwWriteError(EEXIST, target_);
}

void OutputFile::replaceTarget(const std::atomic<bool>* cancel) {
    struct stat existing {};
    struct stat own {};
    ::fstat(fd_, &own);
    // Keeps the target's permission bits when the target exists; otherwise the new file keeps the
    // mode it was created with.
    const mode_t mode =
        ::stat(target_.c_str(), &existing) == 0 ? existing.st_mode & 07777 : own.st_mode & 07777;
    // Flushed before the rename, so the target name never points at content not yet on disk.
    if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0)
        throwWriteError(errno, target_);
    if (named_.empty()) {
        const std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
        createNamed([&](const std::string& name) {
            return ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        });
    }
    // This is the last check before the target changes; after the rename, a cancel is no longer
    // honoured.
    if (cancel && cancel->load())
        throwWriteError(ECANCELED, target_);
    if (::rename(named_.c_str(), target_.c_str()) != 0)
        throwWriteError(errno, target_);
    // Cleared so the destructor no longer unlinks the temporary's former name, which the rename
    // has moved onto the target.
    named_.clear();
    // The rename is durable once the folder's entry is on disk; the
    // output is complete either way, so a failure here is not reported.
    syncPath(folder_, O_RDONLY | O_DIRECTORY);
}

void writeFileReplacing(const std::string& targetPath, std::string_view bytes,
                        const std::atomic<bool>* cancel) {
    if (cancel && cancel->load())
        throwWriteError(ECANCELED, targetPath);
    OutputFile output(targetPath);
    std::size_t written = 0;
    while (written < bytes.size()) {
        if (cancel && cancel->load())
            throwWriteError(ECANCELED, targetPath);
        // Written in pieces of at most 1 MiB, so cancellation is checked between them. A short
        // write advances by what was written, and EINTR retries the piece.
        const ssize_t step = ::write(output.fd(), bytes.data() + written,
                                     std::min<std::size_t>(bytes.size() - written, std::size_t{1} << 20));
        if (step < 0 && errno == EINTR)
            continue;
        if (step < 0)
            throwWriteError(errno, targetPath);
        written += static_cast<std::size_t>(step);
    }
    output.replaceTarget(cancel);
}

} // namespace tallowin::engine
