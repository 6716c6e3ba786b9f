/*
 * Keeps a registry of live EndOfProgramCleanup objects. Each object adds itself on construction
 * and removes itself on destruction. EndProgram runs whatever remains, in reverse order, and then
 * exits.
 */
#include "shell/program_end.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tallowin {

namespace {
std::vector<EndOfProgramCleanup*>& registeredCleanups() {
    // A function-local static, so the list exists before any cleanup registers, whatever the order
    // of static construction.
    static std::vector<EndOfProgramCleanup*> cleanups;
    return cleanups;
}
} // namespace

EndOfProgramCleanup::EndOfProgramCleanup(std::function<void()> cleanup) : cleanup_(std::move(cleanup)) {
    registeredCleanups().push_back(this);
}

EndOfProgramCleanup::~EndOfProgramCleanup() {
    auto& cleanups = registeredCleanups();
    cleanups.erase(std::remove(cleanups.begin(), cleanups.end(), this), cleanups.end());
}

void EndProgram(int exitCode) {
    auto& cleanups = registeredCleanups();
    // Newest first, so a cleanup registered during another's lifetime runs before the outer one.
    for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it) {
        try {
            (*it)->cleanup_();
        } catch (...) {
            // The program is ending; one failed cleanup must not stop the others.
        }
    }
    std::fflush(nullptr);
    // _Exit skips destructors and atexit handlers, so the flush before it is what writes out
    // pending C stream output.
    std::_Exit(exitCode);
}

} // namespace tallowin
