#pragma once

#include "app/shell/error_report.h"
#include "app/shell/program_end.h"
#include "highlight/conditions.h"
#include "highlight/live_options.h"
#include "recalc/formula_recalculator.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;
class QThread;
class QTreeWidget;

namespace tallowin {
class Dialogs;
class WindowPointer;
} // namespace tallowin

namespace tallowin::highlight {

class OptionsPanel;

// What the run reads and changes in the window.
struct RunControls {
    QTreeWidget* ListView1; // the file list: one full path per entry
    QLineEdit* Text1;       // the output folder
    QPushButton* PushButton7;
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

// What working on one file came to.
struct FileResult {
    std::vector<FailureReport> reports;
    // "path: warning" for formula cells whose shown text is not known (their
    // stored results were scanned); empty for none.
    QString formulaWarning;
};

// Opens the file, scans and fills it (reading the condition and scope live from
// `options`), saves it to the output path and releases it. Formula cells show
// results `formulas` computes where its mode says (none when it is null). Runs
// on any thread; every failure becomes a report instead of an exception. A
// failed open ends the file's work with one report. The save holds `saveLock`
// and stops, leaving nothing behind, when `cancel` is set.
FileResult ProcessFile(const FileJob& job, const LiveOptions& options, std::mutex& saveLock,
                       const std::atomic<bool>& cancel, recalc::FormulaRecalculator* formulas = nullptr);

// The settings key that chooses which formula cells the window's runs have
// LibreOffice compute: "auto" (the default), "never" or "always".
inline constexpr const char* kRecalculateSetting = "RecalculateFormulas";

// The one message at the end of a run that names the files whose formula
// cells may not show what the spreadsheet application shows; empty for none.
QString FormulaWarningsMessage(const QStringList& fileWarnings);

// Where the run's own steps report their failures.
ErrorLocation RunErrorLocation();

// "Start Highlighting": checks the input, then opens, scans, fills and saves
// every listed file in list order into the output folder, and says "Done.".
// The files are worked on one at a time off the window's thread, so the window
// repaints and takes input throughout; the Start button shows the progress.
class HighlightRun : public QObject {
    Q_OBJECT

public:
    HighlightRun(const RunControls& controls, QObject* parent);
    // Stops the file being worked on; a save in progress leaves nothing behind.
    ~HighlightRun() override;

    // The click on Start. Does nothing while a run is under way.
    void PushButton7_Click();
    bool isRunning() const { return running_; }

signals:
    // A run ended: "Done." was closed and the pointer is the default again.
    void runEnded();

private:
    bool checkInput(ErrorTrap& trap);
    QStringList listedPaths() const;
    void startNextFile();
    void fileFinished();
    void endRun();
    void stopWorker();

    RunControls controls_;
    bool running_ = false;
    int fileCount_ = 0;
    int fileNumber_ = 0; // 1-based number of the file being worked on
    CheckedCondition condition_;
    QString idleCaption_;

    std::unique_ptr<QThread> worker_;
    FileResult result_; // written by the worker, read after it finished
    // LibreOffice, started when a file first needs it and ended with the run.
    std::unique_ptr<recalc::FormulaRecalculator> formulas_;
    QStringList formulaWarnings_; // "file: warning", for the end of the run
    std::atomic<bool> cancel_{false};
    std::mutex saveLock_;
    // While a run works, ending the program stops a save in progress first.
    std::optional<EndOfProgramCleanup> stopSaveAtEnd_;
};

} // namespace tallowin::highlight
