/*
 * Runs one highlighting command from start to finish. It parses the arguments, then checks the
 * input files, the output folder and the condition in that order, and stops with the usage status
 * at the first check that fails. Files that share an output path form one group; up to `jobs`
 * worker threads claim whole groups from an atomic counter, highlight their files and post each
 * outcome to an OutcomeBoard at the file's index. The calling thread waits on the board, takes
 * outcomes strictly in file order, writes the dry-run listings and hands each outcome to Progress,
 * which writes to the error stream. It ends with a summary and an exit status that reflects
 * failures, folder problems and interruption.
 */
#include "batch/highlight_command.h"

#include "batch/highlight_arguments.h"
#include "batch/highlight_files.h"
#include "core/file_names.h"
#include "core/jobs.h"
#include "core/output_checks.h"
#include "core/paths.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <utility>

namespace tallowin::batch {

using highlight::CannotCreateFilesIn;
using highlight::CheckConditionInput;
using highlight::CheckedCondition;
using highlight::Condition;
using highlight::Field;
using highlight::FirstNames;
using highlight::InputProblem;
using highlight::NamesSharedByDifferentFiles;
using highlight::OutputPathFor;
using highlight::SourcesReplacedByOutput;

namespace {

constexpr const char* kProgram = "tallowin-batch: ";

// Maps the field an input problem points at to the option that sets it, so the message names what
// the user typed. A Number problem is reported as --length. A value outside the listed cases falls
// through to an empty name.
const char* optionOf(Field field) {
    switch (field) {
    case Field::Match:
        return "--match";
    case Field::Contains:
        return "--contains";
    case Field::Number:
        return "--length";
    case Field::Characters:
        return "--chars";
    case Field::Position:
        return "--position";
    }
    return "";
}

// Progress on the error stream: a bar redrawn in place on a terminal, else a
// line per file; failure lines and the summary in either case.
class Progress {
public:
    // Keeps a reference to the error stream, so the stream in `streams` must outlive this object.
    Progress(const CommandStreams& streams, int total)
        : err_(streams.err), bar_(streams.progressBar), total_(total) {}

    // Each warning kind and the failure get a line of their own. A file done without failure gets
    // a count line only when there is no bar, because the bar already shows progress. For example,
    // file 3 of 10 with 4 matches and no bar prints "[3/10] name: 4 matches".
    void fileReported(int number, const QString& path, const FileOutcome& outcome) {
        const std::string shown = ShownFileName(path).toStdString();
        if (!outcome.warning.empty())
            line(kProgram + shown + ": warning: " + outcome.warning);
        if (!outcome.formulaWarning.empty())
            line(kProgram + shown + ": warning: " + outcome.formulaWarning);
        if (!outcome.failure.empty())
            line(kProgram + shown + ": " + outcome.failure);
        else if (!bar_)
            line("[" + std::to_string(number) + "/" + std::to_string(total_) + "] " + shown + ": " +
                 std::to_string(outcome.matches) + " matches");
    }
    // Records how many files have finished, which can be ahead of how many have been reported, and
    // redraws the bar with that count.
    void filesFinished(int finished) {
        finished_ = finished;
        draw();
    }
    // The bar is erased before the text and redrawn after it, so the text never lands in the
    // middle of the bar and the bar stays on the last line.
    void line(const std::string& text) {
        clearBar();
        err_ << text << '\n';
        draw();
    }
    // Turning the bar off after erasing it means no later call redraws it beneath the summary.
    void end(const std::string& summary) {
        clearBar();
        bar_ = false;
        err_ << summary << '\n' << std::flush;
    }

private:
    void draw() {
        if (!bar_)
            return;
        constexpr int kWidth = 30;
        // With no files the bar is drawn full. Otherwise integer division rounds down: 7 of 20
        // files gives 7*30/20 = 10 of 30 cells filled.
        const int filled = total_ == 0 ? kWidth : finished_ * kWidth / total_;
        err_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
             << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] " << finished_ << '/'
             << total_ << " files" << std::flush;
    }
    // "\r" returns to the start of the line and ESC[K erases to its end, so the next text starts
    // on a blank line.
    void clearBar() {
        if (bar_)
            err_ << "\r\033[K";
    }

    std::ostream& err_;
    bool bar_;
    int total_;
    int finished_ = 0;
};

// The outcomes of the workers, handed to the reporting thread in file order.
class OutcomeBoard {
public:
    // One empty slot per file, indexed by the file's position in the run's list.
    explicit OutcomeBoard(std::size_t files) : outcomes_(files) {}

    // The slot and the counter change together under the lock. The notification is sent after the
    // lock is released, so the woken reporting thread does not block on it at once. Only the
    // reporting thread waits, so waking one thread is enough.
    void put(int index, FileOutcome outcome) {
        {
            const std::lock_guard lock(mutex_);
            outcomes_[static_cast<std::size_t>(index)] = std::move(outcome);
            ++finished_;
        }
        changed_.notify_one();
    }
    // Waits until more files finished than `seen`; returns how many have.
    int waitForMore(int seen) {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wakeups and against a put that happened before the
        // wait started.
        changed_.wait(lock, [&] { return finished_ > seen; });
        return finished_;
    }
    // The outcome of the file at index once it is there; empty before.
    std::optional<FileOutcome> take(int index) {
        const std::lock_guard lock(mutex_);
        // Moves the outcome out and leaves the slot empty, so each outcome is handed over once and
        // its memory is released from the board.
        return std::exchange(outcomes_[static_cast<std::size_t>(index)], std::nullopt);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<FileOutcome>> outcomes_;
    int finished_ = 0;
};

} // namespace

int RunHighlightCommand(const std::vector<std::string>& args, const CommandStreams& streams,
                        const std::atomic<bool>* interrupted) {
    const auto parsed = ParseHighlightArguments(args);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        streams.err << kProgram << usage->message << "\n(tallowin-batch --help shows the usage)\n";
        return kBadUsage;
    }
    const HighlightArguments& arguments = std::get<HighlightArguments>(parsed);

    // The run's checks, in the window's order: files, output folder, condition.
    bool walkFailed = false;
    // A folder that cannot be listed is printed and remembered in walkFailed, and the run goes on
    // with the files that were found. walkFailed only affects the final exit status.
    const QStringList files =
        CollectInputFiles(arguments.inputs, arguments.extension, [&](const QString& message) {
            streams.err << kProgram << ShownFileName(message).toStdString() << '\n';
            walkFailed = true;
        });
    // An empty list is a usage error, including when the given folders held no files with a
    // matching extension.
    if (files.isEmpty()) {
        streams.err << kProgram << "No files added.\n";
        return kBadUsage;
    }
    const std::string outputOption =
        "--output \"" + ShownFileName(arguments.outputFolder).toStdString() + "\": ";
    // A dry run writes nothing, so it skips both output-folder checks.
    if (!arguments.dryRun && IsFolder(arguments.outputFolder) != true) {
        streams.err << kProgram << outputOption << "Folder does not exist. Please select another folder.\n";
        return kBadUsage;
    }
    if (!arguments.dryRun) {
        // A returned reason means files cannot be created in the folder; no reason means the check
        // passed.
        if (const auto reason = CannotCreateFilesIn(arguments.outputFolder)) {
            streams.err << kProgram << outputOption << "files cannot be saved in this folder ("
                        << reason->toStdString() << ")\n";
            return kBadUsage;
        }
    }
    const auto checked = CheckConditionInput(arguments.condition);
    if (const auto* problem = std::get_if<InputProblem>(&checked)) {
        streams.err << kProgram << optionOf(problem->focus) << ": " << problem->message.toStdString() << '\n';
        return kBadUsage;
    }
    const CheckedCondition& condition = std::get<CheckedCondition>(checked);
    // No cell has a length or a position below 1: such a run could match nothing.
    if ((condition.condition == Condition::Number || condition.condition == Condition::Position) &&
        condition.number < 1) {
        const Field field = condition.condition == Condition::Number ? Field::Number : Field::Position;
        streams.err << kProgram << optionOf(field) << " must be at least 1, not " << condition.number << '\n';
        return kBadUsage;
    }
    // Built once and read by every worker by reference while they run.
    const ScanSettings settings{condition.condition, arguments.scope, condition.number, condition.searchText};

    // When writing without --replace-sources, any listed file that its own output would overwrite
    // stops the run before any file is touched.
    if (!arguments.dryRun && !arguments.replaceSources) {
        const QStringList replaced = SourcesReplacedByOutput(files, arguments.outputFolder);
        if (!replaced.isEmpty()) {
            QStringList names;
            for (const QString& path : replaced)
                names.append(FileNameOf(path));
            streams.err << kProgram << outputOption << "holds " << replaced.size() << " of the listed files ("
                        << FirstNames(names).toStdString()
                        << "), which their highlighted copies would replace; give --replace-sources to "
                           "replace them\n";
            return kBadUsage;
        }
    }
    // Files from different places that share a name are only mentioned in the summary. A dry run
    // writes nothing, so nothing is computed for it.
    const QStringList sharedNames = arguments.dryRun ? QStringList() : NamesSharedByDifferentFiles(files);

    QStringList outputPaths;
    for (const QString& file : files)
        outputPaths.append(OutputPathFor(arguments.outputFolder, file));
    // Files with the same output path fall into one group. One worker processes a group in
    // argument order, so the last file's output is the one kept, whatever the number of workers.
    const std::vector<std::vector<int>> groups = GroupBySharedOutput(outputPaths);

    // A job count of 0 means highlight::DefaultJobs() workers.
    const int jobs = arguments.jobs > 0 ? arguments.jobs : highlight::DefaultJobs();
    // One recalculator serves every worker through a pointer. It is given the helper's location,
    // the job count and the time allowed per file.
    recalc::FormulaRecalculator formulas(arguments.formulas,
                                         {recalc::HelperBesideProgram(), jobs, arguments.formulaSeconds});
    OutcomeBoard board(static_cast<std::size_t>(files.size()));
    // Each worker claims the next group with an atomic post-increment, so each group is taken
    // exactly once. With 3 groups and 2 workers, the claims go 0, 1, then 2, and the claims of 3
    // and 4 end both loops.
    std::atomic<std::size_t> nextGroup{0};
    auto work = [&] {
        for (std::size_t group = nextGroup++; group < groups.size(); group = nextGroup++) {
            for (const int index : groups[group]) {
                board.put(index, HighlightFile(files[index], outputPaths[index], settings, arguments.dryRun,
                                               interrupted, &formulas));
            }
        }
    };
    // std::jthread joins when it is destroyed. Starting min(jobs, groups) threads avoids idle
    // workers: 8 jobs with 3 groups starts 3 threads.
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < std::min(static_cast<std::size_t>(jobs), groups.size()); ++i)
        workers.emplace_back(work);

    // Reported in file order, so listings and failure lines read the same
    // whatever the number of workers.
    Progress progress(streams, static_cast<int>(files.size()));
    int finished = 0;
    int reported = 0;
    int failed = 0;
    // Only a file left undone makes the run an interrupted one: a file saved
    // before the signal came is done.
    bool wasInterrupted = false;
    long long matches = 0;
    // Files whose formula text is not known, counted apart from the rest of the summary.
    int formulaWarnings = 0;
    // Each round waits until more files have finished than were last seen, updates the bar, and
    // then reports as many outcomes in order as are ready.
    while (reported < files.size()) {
        finished = board.waitForMore(finished);
        progress.filesFinished(finished);
        while (reported < files.size()) {
            // An empty result means the next file in order has not finished, even if later files
            // have. For example, if files 0 and 2 are done but 1 is not, only 0 is reported now
            // and 2 waits for a later round.
            std::optional<FileOutcome> outcome = board.take(reported);
            if (!outcome)
                break;
            ++reported;
            const bool done = outcome->failure.empty();
            // Every non-empty failure counts as failed, including the "not done" failure of an
            // interrupted file.
            failed += done ? 0 : 1;
            wasInterrupted = wasInterrupted || outcome->interrupted;
            // Matches count only where they were saved.
            matches += done ? outcome->matches : 0;
            formulaWarnings += outcome->formulaWarning.empty() ? 0 : 1;
            // Empty unless the run is a dry run.
            streams.out << outcome->listing;
            progress.fileReported(reported, files[reported - 1], *outcome);
        }
    }
    // Clearing the vector joins the workers. Every file has been reported by this point, so the
    // joins only wait for the threads to leave their loops, and no worker can still be using
    // `formulas` when it is shut down below.
    workers.clear();
    if (wasInterrupted)
        formulas.shutdown();
    streams.out.flush();

    std::string shared;
    if (!sharedNames.isEmpty())
        shared = "; " + std::to_string(sharedNames.size()) + (sharedNames.size() == 1 ? " name" : " names") +
                 " shared by several files (" + FirstNames(sharedNames).toStdString() +
                 "): the output of the last one listed is kept";
    // For example, a dry run of 10 files with 2 failures and 15 matches prints "tallowin-batch: 8
    // files done, 2 failed, 15 matches (dry run: nothing written)".
    progress.end(
        kProgram + std::to_string(files.size() - failed) + " files done, " + std::to_string(failed) +
        " failed, " + std::to_string(matches) + " matches" +
        (formulaWarnings > 0 ? ", " + std::to_string(formulaWarnings) + " with formula text not known" : "") +
        shared + (arguments.dryRun ? " (dry run: nothing written)" : "") +
        (wasInterrupted ? " (interrupted)" : ""));
    // Interruption takes precedence: the status is 130 even if other files failed.
    if (wasInterrupted)
        return kInterrupted;
    // A folder that could not be listed gives status 1 even when every collected file was done.
    return failed > 0 || walkFailed ? kSomeFailed : kAllDone;
}

} // namespace tallowin::batch
