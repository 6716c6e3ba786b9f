#include "app/highlight/highlight_run.h"

#include "app/highlight/options_panel.h"
#include "app/highlight/running_instance.h"
#include "app/names/main_window_names.h"
#include "core/app_error.h"
#include "core/file_names.h"
#include "core/jobs.h"
#include "core/output_checks.h"
#include "core/paths.h"
#include "core/scan.h"
#include "engine/open_book.h"
#include "shell/dialogs.h"
#include "shell/pointer.h"
#include "shell/settings.h"

#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

namespace tallowin::highlight {

using namespace Qt::StringLiterals;

namespace {

// The scan's view of the window while it runs off the window's thread: the
// option buttons through their mirror, and its error reports collected for the
// window to show.
class LiveScanControls : public ScanControls {
public:
    LiveScanControls(const LiveOptions& options, const QString& path, FileResult& result)
        : options_(options), path_(path), result_(result) {}

    Condition condition() override { return options_.condition(); }
    Scope scope() override { return options_.scope(); }
    void matched(const ScanMatch& /*match*/) override { ++result_.matches; }
    void reportError(int step, const QString& description) override {
        if (step != kSelectWorksheetStep)
            scanFailed_ = true;
        result_.reports.push_back({{QLatin1String(kScanErrorModule), QLatin1String(kScanErrorProcedure)},
                                   step,
                                   u"\"%1\": %2"_s.arg(ShownFileName(path_), description)});
    }
    void cellsRepaired(const QString& description) override {
        result_.repairs.append(u"\"%1\": %2"_s.arg(ShownFileName(path_), description));
    }
    // A step failed that leaves the output incomplete.
    bool scanFailed() const { return scanFailed_; }

private:
    const LiveOptions& options_;
    const QString& path_;
    FileResult& result_;
    bool scanFailed_ = false;
};

// The run's error reports name the Start button's click handler
// ("Form1.PushButton7_Click at line 152"), with its step numbers.
using StartStep = main_window_names::start_run::Step;
using namespace main_window_names::start_run;

ErrorLocation startErrorLocation() {
    return main_window_names::handlerLocation(kProcedure);
}

struct ProblemSteps {
    StartStep message;
    StartStep focus;
};

ProblemSteps stepsFor(Field field) {
    switch (field) {
    case Field::Match:
        return {MatchMessage, MatchFocus};
    case Field::Contains:
        return {ContainsMessage, ContainsFocus};
    case Field::Number:
        return {LengthMessage, LengthFocus};
    case Field::Characters:
        return {CharactersMessage, CharactersFocus};
    case Field::Position:
        return {PositionMessage, PositionFocus};
    }
    return {};
}

std::string nativePath(const QString& path) {
    return FileNameBytes(path).toStdString();
}

} // namespace

FileResult ProcessFile(const FileJob& job, const LiveOptions& options, std::shared_mutex& saveLock,
                       const std::atomic<bool>& cancel, recalc::FormulaRecalculator* formulas) {
    FileResult result;
    auto report = [&](StartStep step, const std::exception& error) {
        result.reports.push_back(
            {startErrorLocation(), step,
             u"\"%1\": %2"_s.arg(ShownFileName(job.path), QString::fromUtf8(error.what()))});
    };

    std::unique_ptr<engine::Book> workbook;
    try {
        // The end of the program stops the scan as well as a save.
        engine::ReadLimits limits;
        limits.cancel = &cancel;
        workbook = engine::openBook(nativePath(job.path), limits);
    } catch (const std::exception& error) {
        // Nothing of this file can be worked on: one report, and no output.
        result.reports.push_back(
            {startErrorLocation(), OpenFile,
             u"Cannot open \"%1\": %2"_s.arg(ShownFileName(job.path), QString::fromUtf8(error.what()))});
        return result;
    }

    recalc::FormulaCheck check;
    if (formulas)
        formulas->prepare(*workbook, nativePath(job.path), &cancel, check);
    LiveScanControls controls(options, job.path, result);
    try {
        HighlightMatches(*workbook, job.number, job.searchText, controls);
    } catch (const std::exception& error) {
        report(ScanFile, error);
        return result;
    }
    if (const std::string warning = recalc::FormulaWarning(workbook->formulasLeftAsStored(), check);
        !warning.empty())
        result.formulaWarning = ShownFileName(job.path) + u": "_s + QString::fromStdString(warning);
    if (controls.scanFailed())
        return result;

    std::optional<std::runtime_error> saveFailure;
    {
        const std::shared_lock lock(saveLock);
        try {
            workbook->saveAs(nativePath(job.outputPath), &cancel);
            result.saved = true;
        } catch (const std::exception& error) {
            saveFailure.emplace(error.what());
        }
    }
    if (saveFailure)
        report(SaveFile, *saveFailure);
    return result;
}

MessageRequest RunSummary(const RunTally& tally) {
    const QLocale numbers(QLocale::English);
    QString text = u"Done.\r\n%1 of %2 workbooks highlighted, %3 %4 matched"_s.arg(tally.saved)
                       .arg(tally.listed)
                       .arg(numbers.toString(tally.matches), tally.matches == 1 ? u"cell"_s : u"cells"_s);
    if (tally.worked < tally.listed)
        text += u"; stopped before the last %1"_s.arg(tally.listed - tally.worked);
    if (!tally.failures.isEmpty())
        text += u"; %1 could not be highlighted:"_s.arg(tally.failures.size());
    else
        text += u"."_s;

    // The list in the box's own text stays short enough for any screen; the
    // details hold all of it, scrollable.
    constexpr qsizetype kListedInText = 5;
    QStringList lines = tally.failures;
    if (!tally.warnings.isEmpty()) {
        lines.append(u"Highlighted with a warning:"_s);
        lines.append(tally.warnings);
    }
    if (!tally.formulaWarnings.isEmpty()) {
        lines.append(
            u"Some formula cells were searched by the result stored in the file, which may not be "
            "what a spreadsheet application shows (LibreOffice computes such results when it is "
            "installed: packages %1):"_s.arg(QString::fromUtf8(
                recalc::kOfficePackages.data(), static_cast<qsizetype>(recalc::kOfficePackages.size()))));
        lines.append(tally.formulaWarnings);
    }
    MessageRequest request;
    const qsizetype shown = lines.size() > kListedInText + 1 ? kListedInText : lines.size();
    for (qsizetype i = 0; i < shown; ++i)
        text += u"\r\n"_s + lines[i];
    if (shown < lines.size()) {
        text += u"\r\n\u2026 and %1 more lines (Show Details...)"_s.arg(lines.size() - shown);
        request.details = lines.join(u"\r\n"_s);
    }
    request.text = text;
    return request;
}

HighlightRun::HighlightRun(const RunControls& controls, QObject* parent)
    : QObject(parent), controls_(controls) {}

HighlightRun::~HighlightRun() {
    stopWorkers();
}

void HighlightRun::stopWorkers() {
    cancel_ = true;
    workers_.waitForDone();
}

void HighlightRun::startClicked() {
    // The run's files are worked on in the background, so the window takes
    // clicks throughout; a second run at the same time would save over the
    // first one's outputs.
    if (running_) {
        askToStop();
        return;
    }
    ErrorTrap trap(*controls_.dialogs, startErrorLocation());
    if (!checkInput(trap))
        return;
    bool confirmed = false;
    trap.step(ConfirmOutputs, [&] { confirmed = confirmOutputs(); });
    if (!confirmed)
        return;
    if (trap.test(CheckWorkbooksOpenElsewhere,
                  [&] { return CancelForWorkbooksInUse(*controls_.dialogs, listedPaths()); }))
        return;

    trap.step(ShowBusyPointer, [&] { controls_.pointer->set(PointerState::Busy); });
    fileCount_ = controls_.fileList->topLevelItemCount();
    jobs_ = DefaultJobs();
    workers_.setMaxThreadCount(jobs_);
    started_ = 0;
    reported_ = 0;
    inFlight_ = 0;
    outputPaths_.clear();
    results_.assign(static_cast<std::size_t>(fileCount_), std::nullopt);
    running_ = true;
    stopAsked_ = false;
    tally_ = RunTally{};
    tally_.listed = fileCount_;
    shownFailureSteps_.clear();
    cancel_ = false;
    idleCaption_ = controls_.startButton->text();
    recalc::RecalcMode mode = recalc::RecalcMode::Auto;
    recalc::ParseRecalcMode(ReadSetting(QLatin1String(kRecalculateSetting), u"auto"_s).toStdString(), mode);
    formulas_ = std::make_unique<recalc::FormulaRecalculator>(
        mode, recalc::PoolSettings{recalc::HelperBesideProgram(), jobs_, recalc::kDefaultFormulaSeconds});
    stopSaveAtEnd_.emplace([this] {
        cancel_ = true;
        formulas_->shutdown();
        // Waits for the saves in progress to stop and remove their temporary
        // files, and keeps others from starting while the program ends.
        saveLock_.lock();
    });
    controls_.startButton->setText(u"Highlighting 1 of %1\u2026"_s.arg(fileCount_));
    startFiles();
    // Files done without a worker are reported once this click is handled.
    QMetaObject::invokeMethod(this, &HighlightRun::reportFinishedFiles, Qt::QueuedConnection);
}

// The checks before a run, in order; each refusal shows its message and, for
// the condition's input, moves the focus to the field to fill in.
bool HighlightRun::checkInput(ErrorTrap& trap) {
    Dialogs& dialogs = *controls_.dialogs;
    if (trap.test(CheckListNotEmpty, [&] { return controls_.fileList->topLevelItemCount() == 0; })) {
        trap.step(NoFilesMessage, [&] { dialogs.inform(u"No files added."_s); });
        return false;
    }
    if (trap.test(CheckFolderExists, [&] { return IsFolder(controls_.outputFolderEdit->text()) != true; })) {
        trap.step(FolderMissingMessage,
                  [&] { dialogs.inform(u"Folder does not exist. Please select another folder."_s); });
        return false;
    }
    // Checked before any file is worked on: otherwise every file of the run
    // would fail the same way at its save.
    std::optional<QString> unwritable;
    trap.step(CheckFolderWritable,
              [&] { unwritable = CannotCreateFilesIn(controls_.outputFolderEdit->text()); });
    if (unwritable) {
        trap.step(FolderUnwritableMessage, [&] {
            dialogs.inform(u"Files cannot be saved in this folder (%1). Please select another folder."_s.arg(
                *unwritable));
        });
        return false;
    }
    std::optional<InputProblem> problem;
    trap.step(CheckCondition, [&] {
        auto checked = CheckConditionInput(controls_.panel->fields());
        if (auto* refused = std::get_if<InputProblem>(&checked))
            problem = *refused;
        else
            condition_ = std::get<CheckedCondition>(checked);
    });
    if (problem) {
        const ProblemSteps steps = stepsFor(problem->focus);
        trap.step(steps.message, [&] { dialogs.inform(problem->message); });
        trap.step(steps.focus,
                  [&] { controls_.panel->field(problem->focus)->setFocus(Qt::OtherFocusReason); });
        return false;
    }
    return true;
}

// Before a run that would replace listed sources by their outputs, or end
// several listed files as one output, the user is asked once. False when the
// run must not start.
bool HighlightRun::confirmOutputs() {
    const QStringList paths = listedPaths();
    const QString folder = controls_.outputFolderEdit->text();
    Dialogs& dialogs = *controls_.dialogs;
    const QStringList replaced = SourcesReplacedByOutput(paths, folder);
    replaceSources_ = !replaced.isEmpty();
    if (replaceSources_) {
        QStringList names;
        for (const QString& path : replaced)
            names.append(FileNameOf(path));
        MessageRequest question;
        question.text =
            u"The output folder holds %1 of the listed files (%2). Their highlighted copies would "
            "replace them, and the originals would be lost.\r\n\r\nReplace the originals?"_s.arg(
                replaced.size() == 1 ? u"one"_s : QString::number(replaced.size()), FirstNames(names));
        question.buttons = MessageButtons::OkCancel;
        question.defaultAnswer = MessageAnswer::Cancel;
        question.icon = MessageIcon::Exclamation;
        if (dialogs.message(question) != MessageAnswer::Ok)
            return false;
    }
    const QStringList shared = NamesSharedByDifferentFiles(paths);
    if (!shared.isEmpty()) {
        MessageRequest warning;
        warning.text =
            u"Several listed files share a name (%1). The output folder keeps one copy of each "
            "name: that of the last such file in the list.\r\n\r\nStart anyway?"_s.arg(FirstNames(shared));
        warning.buttons = MessageButtons::OkCancel;
        warning.defaultAnswer = MessageAnswer::Ok;
        if (dialogs.message(warning) != MessageAnswer::Ok)
            return false;
    }
    return true;
}

void HighlightRun::askToStop() {
    if (stopAsked_)
        return;
    MessageRequest question;
    question.text = u"Stop the run after the current file?"_s;
    question.buttons = MessageButtons::YesNo;
    question.defaultAnswer = MessageAnswer::No;
    question.ownerStaysUsable = true;
    const bool stop = controls_.dialogs->message(question) == MessageAnswer::Yes;
    // The run may have ended while the question was open.
    if (stop && running_)
        stopAsked_ = true;
}

QStringList HighlightRun::listedPaths() const {
    QStringList paths;
    for (int i = 0; i < controls_.fileList->topLevelItemCount(); ++i)
        paths.append(controls_.fileList->topLevelItem(i)->text(0));
    return paths;
}

// Starts files in list order while a worker is free. A file waits for an
// earlier one in flight that saves under the same name, so that the later one
// listed is the one kept, as when files are worked on one at a time.
//
// No file starts while a failed one waits for its turn to be reported: its
// box's offer to stop, and an output folder picked while it shows, hold for
// every file listed after it, as when files are worked on one at a time.
void HighlightRun::startFiles() {
    while (running_ && !stopAsked_ && !failureAwaitsReport() && inFlight_ < jobs_ && started_ < fileCount_) {
        if (!startFile())
            return;
    }
}

// Starts the next listed file; false when it must wait for a file in flight.
bool HighlightRun::startFile() {
    const int index = started_;
    ErrorTrap trap(*controls_.dialogs, startErrorLocation());
    FileJob job{{}, {}, condition_.number, condition_.searchText};
    bool listed = true;
    trap.step(ReadListedPath, [&] {
        // Entries are never removed during a run, but a path is read only now,
        // so an entry moved meanwhile is taken from its new place.
        const QTreeWidgetItem* entry = controls_.fileList->topLevelItem(index);
        listed = entry != nullptr;
        if (!listed)
            throw AppError(ErrorNumber::InvalidArgument, u"The file list has no entry %1."_s.arg(index + 1));
        job.path = entry->text(0);
    });
    if (!listed) {
        ++started_;
        outputPaths_.append(QString());
        results_[static_cast<std::size_t>(index)].emplace();
        return true;
    }
    // The output folder is read anew for every file as it starts, so an edit
    // during a run applies to the files started after it.
    trap.step(JoinOutputPath,
              [&] { job.outputPath = controls_.outputFolderEdit->text() + u"/"_s + FileNameOf(job.path); });
    trap.step(NormalizeOutputPath, [&] { job.outputPath = NormalizeBackslashes(job.outputPath); });
    trap.step(NormalizeOutputPathAgain, [&] { job.outputPath = NormalizeBackslashes(job.outputPath); });
    if (sharesOutputWithFileInFlight(job.outputPath))
        return false;

    ++started_;
    outputPaths_.append(job.outputPath);
    // The output folder may have been changed during the run to one that
    // holds this source; it is replaced only when the user agreed to that.
    if (!replaceSources_ &&
        !SourcesReplacedByOutput({job.path}, controls_.outputFolderEdit->text()).isEmpty()) {
        results_[static_cast<std::size_t>(index)].emplace().reports.push_back(
            {startErrorLocation(), SaveFile,
             u"\"%1\": not saved, since its highlighted copy would replace it"_s.arg(
                 ShownFileName(job.path))});
        return true;
    }
    ++inFlight_;
    workers_.start([this, index, job, options = controls_.panel->live()] {
        FileResult result = ProcessFile(job, *options, saveLock_, cancel_, formulas_.get());
        QMetaObject::invokeMethod(
            this,
            [this, index, result = std::move(result)]() mutable { fileFinished(index, std::move(result)); },
            Qt::QueuedConnection);
    });
    return true;
}

bool HighlightRun::failureAwaitsReport() const {
    for (int index = reported_; index < started_; ++index) {
        const std::optional<FileResult>& result = results_[static_cast<std::size_t>(index)];
        if (result && !result->reports.empty())
            return true;
    }
    return false;
}

bool HighlightRun::sharesOutputWithFileInFlight(const QString& outputPath) const {
    for (int index = reported_; index < started_; ++index) {
        if (!results_[static_cast<std::size_t>(index)] && outputPaths_[index] == outputPath)
            return true;
    }
    return false;
}

void HighlightRun::fileFinished(int index, FileResult result) {
    results_[static_cast<std::size_t>(index)] = std::move(result);
    --inFlight_;
    reportFinishedFiles();
}

// Takes the finished files into the tally in list order, up to the first one
// still in flight, and ends the run once nothing is left to work on.
void HighlightRun::reportFinishedFiles() {
    // While a box of this loop shows, files finishing meanwhile wait for it.
    if (!running_ || reporting_)
        return;
    reporting_ = true;
    const auto nextIsDone = [this] {
        return reported_ < started_ && results_[static_cast<std::size_t>(reported_)].has_value();
    };
    for (;;) {
        // Files start only once those done are reported, so that a failure's
        // box, which offers to stop, comes before more files begin.
        if (!nextIsDone())
            startFiles();
        if (!nextIsDone())
            break;
        const FileResult result = *std::exchange(results_[static_cast<std::size_t>(reported_)], std::nullopt);
        ++reported_;
        ++tally_.worked;
        if (result.saved) {
            ++tally_.saved;
            tally_.matches += result.matches;
        }
        if (!result.reports.empty() || !result.repairs.isEmpty()) {
            QStringList reasons;
            for (const FailureReport& report : result.reports)
                reasons.append(report.description);
            reasons.append(result.repairs);
            (result.saved ? tally_.warnings : tally_.failures).append(reasons.join(u"; "_s));
        }
        if (!result.formulaWarning.isEmpty())
            tally_.formulaWarnings.append(result.formulaWarning);
        for (const FailureReport& report : result.reports)
            showFirstOfItsKind(report);
        if (reported_ < fileCount_)
            controls_.startButton->setText(
                u"Highlighting %1 of %2\u2026"_s.arg(reported_ + 1).arg(fileCount_));
    }
    // Still marked as reporting while the summary shows, which lets nothing
    // report a second time meanwhile.
    if (inFlight_ == 0 && reported_ == started_ && (stopAsked_ || started_ == fileCount_))
        endRun();
    reporting_ = false;
}

// The first failure of each step in a run gets its box, which offers to stop
// the run; the same step failing again is only listed at the end, so that a
// cause shared by many files does not hold the run hostage box by box.
void HighlightRun::showFirstOfItsKind(const FailureReport& report) {
    if (shownFailureSteps_.contains(report.line) || stopAsked_)
        return;
    shownFailureSteps_.append(report.line);
    MessageRequest box;
    box.title = kErrorReportTitle;
    box.icon = MessageIcon::Exclamation;
    box.buttons = MessageButtons::YesNo;
    box.defaultAnswer = MessageAnswer::No;
    // Closing the window still ends the program at once while this shows.
    box.ownerStaysUsable = true;
    box.text = ErrorReportText(report.description, report.where, report.line) +
               u"\r\n\r\nOther files that fail at this step are listed at the end.\r\nStop the run?"_s;
    if (controls_.dialogs->message(box) == MessageAnswer::Yes)
        stopAsked_ = true;
}

void HighlightRun::endRun() {
    stopSaveAtEnd_.reset();
    formulas_.reset(); // LibreOffice ends with the run
    controls_.startButton->setText(idleCaption_);
    ErrorTrap trap(*controls_.dialogs, startErrorLocation());
    trap.step(ShowSummary, [&] { controls_.dialogs->message(RunSummary(tally_)); });
    trap.step(ShowDefaultPointer, [&] { controls_.pointer->set(PointerState::Default); });
    running_ = false;
    emit runEnded();
}

} // namespace tallowin::highlight
