#pragma once

#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

struct zip;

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

// Entry name -> new uncompressed bytes of that entry.
using ReplacedEntries = std::map<std::string, std::string, std::less<>>;

// Writes the package `source` to `targetPath` with the given entries replaced
// (deflated anew; names not in the source are added at the end) and every
// other entry copied as it is stored: same order, names, compressed bytes and
// CRCs. The package is written to a temporary file in the target's folder,
// flushed to disk and then renamed over the target, so the target is never
// half-written; this also holds when the target is the source's own file.
// Setting `*cancel` makes the save stop soon with a WriteError (ECANCELED).
// Throws WriteError, or Error for an entry it cannot copy: PasswordProtected
// for an encrypted one (the zip library needs the password), Damaged for one
// whose stored data fails its checks.
void writePackage(zip* source, const ReplacedEntries& replaced, const std::string& targetPath,
                  const std::atomic<bool>* cancel = nullptr);

// Writes `bytes` to `targetPath` the same way: through a temporary file beside
// it, renamed over the target only when complete. Throws WriteError.
void writeFileReplacing(const std::string& targetPath, std::string_view bytes,
                        const std::atomic<bool>* cancel = nullptr);

} // namespace tallowin::engine
