#pragma once

#include <atomic>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tallowin::engine {

// A save that did not complete. The target is as it was before the save and
// no temporary file is left behind.
class WriteError : public std::runtime_error {
public:
    // `systemError` is the errno value behind the failure (ENOSPC, EACCES,
    // ENOENT, ECANCELED for a cancelled save ...), 0 when there is none.
    WriteError(int systemError, const std::string& message)
        : std::runtime_error(message), systemError_(systemError) {}
    int systemError() const { return systemError_; }

private:
    int systemError_;
};

// Throws WriteError for a failed save of `target`, the reason in words.
[[noreturn]] void throwWriteError(int error, const std::string& target);

// The file a save is written into, in the target's folder. Where the file
// system allows it, the file has no name while it is written (O_TMPFILE), so
// it vanishes with the process however that ends; it is given a name only
// when complete, just before it replaces the target. Elsewhere it has a
// hidden name of its own from the start and is removed on failure. Its mode
// is what a new file gets here (0666 less the umask) unless it replaces a
// file with a mode of its own.
class OutputFile {
public:
    explicit OutputFile(const std::string& target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int fd() const { return fd_; }

    // Flushes the file to disk and renames it over the target. A cancel set
    // before the rename leaves the target as it was.
    void replaceTarget(const std::atomic<bool>* cancel);

private:
    // Makes a hidden name beside the target no one else uses, of a fixed
    // length whatever the target's, by `make` (which fails with EEXIST for a
    // name in use); returns its result.
    template <class Make> int createNamed(Make make);

    std::string target_;
    std::string folder_;
    int fd_ = -1;
    std::string named_; // empty while the file has no name
};

// Writes `bytes` to `targetPath` the same way: into a file in the target's
// folder that replaces the target only when complete. Throws WriteError.
void writeFileReplacing(const std::string& targetPath, std::string_view bytes,
                        const std::atomic<bool>* cancel = nullptr);

} // namespace tallowin::engine
