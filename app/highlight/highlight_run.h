#pragma once

#include "app/highlight/live_options.h"
#include "core/conditions.h"
#include "recalc/formula_recalculator.h"
#include "shell/dialogs.h"
#include "shell/error_report.h"
#include "shell/program_end.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <optional>
#include <shared_mutex>
#include <vector>

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace tallowin {
class WindowPointer;
} // namespace tallowin

namespace tallowin::highlight {

class OptionsPanel;

// What the run reads and changes in the window.
struct RunControls {
    QTreeWidget* fileList; // one full path per entry
    QLineEdit* outputFolderEdit;
    QPushButton* startButton;
    OptionsPanel* panel;
    WindowPointer* pointer;
    Dialogs* dialogs;
};

// The work on one listed file: what to open, how to scan it and where to save it.
struct FileJob {
    QString path;
    QString outputPath;
    int number = 0;
    QString searchText;
};

// An error report made while a file was worked on, shown by the window.
struct FailureReport {
    ErrorLocation where;
    int line = 0;
    QString description;
};

// What became of one file.
struct FileResult {
    std::vector<FailureReport> reports;
    // "path": the worksheets with cells whose value could not be read, and
    // what those show; listed at the end, since the file is done all the same.
    QStringList repairs;
    // "path: warning" for formula cells whose shown text is not known (their
    // stored results were scanned); empty for none.
    QString formulaWarning;
    long long matches = 0; // cells that met the condition
    // The highlighted copy was saved. A file whose scan failed anywhere but in
    // making a hidden worksheet the active one is not saved at all, so that no
    // output looks done that is not.
    bool saved = false;
};

// Opens the file, scans and fills it (reading the condition and scope live from
// `options`), saves it to the output path and releases it. Runs on any thread;
// every failure becomes a report, naming the file, instead of an exception. A
// failed open ends the file's work with one report. The save holds `saveLock`
// shared, so that files save side by side while the end of the program can
// wait for them all, and stops, leaving nothing behind, when `cancel` is set.
// Formula cells show results `formulas` computes where its mode says (none
// when it is null).
FileResult ProcessFile(const FileJob& job, const LiveOptions& options, std::shared_mutex& saveLock,
                       const std::atomic<bool>& cancel, recalc::FormulaRecalculator* formulas = nullptr);

// The settings key that chooses which formula cells the window's runs have
// LibreOffice compute: "auto" (the default), "never" or "always".
inline constexpr const char* kRecalculateSetting = "RecalculateFormulas";

// The end-of-run message: "Done.", then how many of the listed workbooks were
// highlighted and how many cells matched in them, and each file that failed or
// was done with a warning, with its reasons, then the files whose formula
// cells may not show what a spreadsheet application shows. A long list goes, whole, into
// the details, and the text names the first few.
struct RunTally {
    int listed = 0;
    int saved = 0;
    int worked = 0; // files worked on; fewer than listed when the run was stopped
    long long matches = 0;
    QStringList failures;        // "path: reasons", of files not saved
    QStringList warnings;        // "path: reasons", of files saved all the same
    QStringList formulaWarnings; // "path: warning", of formula texts not known
};
MessageRequest RunSummary(const RunTally& tally);

// "Start Highlighting": checks the input, then opens, scans, fills and saves
// every listed file into the output folder, and says "Done.". As many files
// as the batch command works on at once are worked on side by side off the
// window's thread, so the window repaints and takes input throughout; they
// are started in list order and reported in list order, each failure when its
// turn comes. The Start button shows the progress.
class HighlightRun : public QObject {
    Q_OBJECT

public:
    HighlightRun(const RunControls& controls, QObject* parent);
    // Stops the files being worked on; a save in progress leaves nothing behind.
    ~HighlightRun() override;

    // The click on Start. During a run it asks whether to stop after the
    // files being worked on: no file is started after that.
    void startClicked();
    bool isRunning() const { return running_; }

signals:
    // A run ended: "Done." was closed and the pointer is the default again.
    void runEnded();

private:
    bool checkInput(ErrorTrap& trap);
    bool confirmOutputs();
    QStringList listedPaths() const;
    void askToStop();
    void startFiles();
    bool startFile();
    bool failureAwaitsReport() const;
    bool sharesOutputWithFileInFlight(const QString& outputPath) const;
    void fileFinished(int index, FileResult result);
    void reportFinishedFiles();
    void showFirstOfItsKind(const FailureReport& report);
    void endRun();
    void stopWorkers();

    RunControls controls_;
    bool running_ = false;
    int fileCount_ = 0;
    int jobs_ = 1;
    int started_ = 0;  // files started, from the top of the list
    int reported_ = 0; // files whose outcome has been taken into the run's tally
    int inFlight_ = 0; // files being worked on by the workers
    // By list position: where each started file saves, and its outcome from
    // when it finished until it is reported.
    QStringList outputPaths_;
    std::vector<std::optional<FileResult>> results_;
    bool reporting_ = false; // a box shown while reporting lets other files finish meanwhile
    CheckedCondition condition_;
    QString idleCaption_;

    // The user agreed to outputs replacing listed sources.
    bool replaceSources_ = false;
    bool stopAsked_ = false;
    RunTally tally_;
    // The steps whose failure has had its box in this run; the same step
    // failing again is only listed at the end.
    QList<int> shownFailureSteps_;

    QThreadPool workers_;
    // LibreOffice, started when a file first needs it and ended with the run.
    std::unique_ptr<recalc::FormulaRecalculator> formulas_;
    std::atomic<bool> cancel_{false};
    std::shared_mutex saveLock_;
    // While a run works, ending the program stops a save in progress first.
    std::optional<EndOfProgramCleanup> stopSaveAtEnd_;
};

} // namespace tallowin::highlight
