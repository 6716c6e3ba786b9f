#pragma once

#include <functional>

namespace tallowin {

// Ends the program at once, in the middle of any work: runs the cleanups that
// are registered at that moment (newest first), then exits without unwinding.
// Settings need no saving, since every write reaches the disk when it happens.
[[noreturn]] void EndProgram(int exitCode = 0);

// Registers a cleanup for EndProgram while it lives: work that leaves
// something half-done on disk (a temporary output file) holds one for that
// time.
class EndOfProgramCleanup {
public:
    explicit EndOfProgramCleanup(std::function<void()> cleanup);
    ~EndOfProgramCleanup();
    EndOfProgramCleanup(const EndOfProgramCleanup&) = delete;
    EndOfProgramCleanup& operator=(const EndOfProgramCleanup&) = delete;

private:
    friend void EndProgram(int);
    std::function<void()> cleanup_;
};

} // namespace tallowin
