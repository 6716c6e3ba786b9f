#pragma once

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

namespace tallowin::batch {

struct CommandStreams {
    std::ostream& out; // dry-run listings
    std::ostream& err; // progress, failures, summary, usage errors
    bool progressBar;  // err is a terminal: one bar redrawn in place instead of a line per file
};

// Exit statuses of a highlighting run.
enum ExitStatus { kAllDone = 0, kSomeFailed = 1, kBadUsage = 2, kInterrupted = 130 };

// Runs the highlighting command with the arguments after the program name:
// checks them, then highlights every file into the output folder on a pool of
// workers and reports progress, one line per failed file and a summary.
// Setting `*interrupted` stops the run soon: files not yet started are left
// alone, a save in progress leaves its target as it was.
int RunHighlightCommand(const std::vector<std::string>& args, const CommandStreams& streams,
                        const std::atomic<bool>* interrupted = nullptr);

} // namespace tallowin::batch
