#pragma once

#include "engine/common/formula_results.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::recalc {

// The Debian packages that computing formulas needs, named in messages.
inline constexpr std::string_view kOfficePackages = "libreoffice-calc-nogui and python3-uno";

struct PoolSettings {
    // The helper that drives LibreOffice (tallowin-recalc.py, beside the program).
    std::string helperScript;
    // LibreOffice processes at most, each working on one file at a time.
    int instances = 1;
    // How long starting LibreOffice, and computing one file, may take.
    int secondsPerFile = 120;
};

// LibreOffice processes, started when the first file needs one (soffice from
// the PATH, headless, each with a private temporary profile) and reused for
// every later file, so a run starts LibreOffice at most `instances` times.
// Every process and profile is gone once the pool is destroyed or shut down;
// a process that fails a file or runs out of time is ended at once, and the
// next file starts another. Once a start has failed, no other is tried: the
// instances still running serve the files, and when none is left every file
// is told why without trying again. Safe to use from several threads.
class LibreOfficePool {
public:
    explicit LibreOfficePool(PoolSettings settings);
    ~LibreOfficePool();
    LibreOfficePool(const LibreOfficePool&) = delete;
    LibreOfficePool& operator=(const LibreOfficePool&) = delete;

    struct Outcome {
        std::shared_ptr<const engine::ComputedResults> results; // nullptr on failure
        std::string failure;                                    // why, for the user
    };
    // Opens the workbook at `path` in LibreOffice, read-only, recalculates it
    // and gives the results of every formula cell. Setting `*cancel` ends the
    // wait soon (the process is then ended).
    Outcome compute(const std::string& path, const std::atomic<bool>* cancel = nullptr);

    // Ends every process now, also those working on a file, and removes
    // their profiles; later calls fail. For a program that ends at once.
    void shutdown();

private:
    struct Instance;
    std::unique_ptr<Instance> acquire(std::string& failure, const std::atomic<bool>* cancel);
    // Takes back the instance lent out, or notes its end when it is null.
    void release(Instance* lent, std::unique_ptr<Instance> instance);
    std::unique_ptr<Instance> start(std::string& failure, const std::atomic<bool>* cancel);

    PoolSettings settings_;
    std::mutex mutex_;
    std::condition_variable released_;
    std::vector<std::unique_ptr<Instance>> idle_;
    std::vector<Instance*> lent_; // working on a file in some thread
    int running_ = 0;
    std::string unavailable_; // why LibreOffice cannot be started; empty while it may be
    std::atomic<bool> shutDown_{false};
};

} // namespace tallowin::recalc
