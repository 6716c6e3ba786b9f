#include "highlight/highlight_run.h"

#include "app/shell/app_error.h"
#include "app/shell/dialogs.h"
#include "app/shell/paths.h"
#include "app/shell/pointer.h"
#include "app/shell/settings.h"
#include "engine/book.h"
#include "highlight/options_panel.h"
#include "highlight/running_instance.h"
#include "highlight/scan.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>

namespace tallowin::highlight {

using namespace Qt::StringLiterals;

namespace {

// The scan's view of the window while it runs off the window's thread: the
// option buttons through their mirror, and its error reports collected for the
// window to show.
class LiveScanControls : public ScanControls {
public:
    LiveScanControls(const LiveOptions& options, std::vector<FailureReport>& reports)
        : options_(options), reports_(reports) {}

    Condition condition() override { return options_.condition(); }
    Scope scope() override { return options_.scope(); }
    void matched(const ScanMatch& /*match*/) override {}
    void reportError(int step, const QString& description) override {
        reports_.push_back(
            {{QLatin1String(kScanErrorModule), QLatin1String(kScanErrorProcedure)}, step, description});
    }

private:
    const LiveOptions& options_;
    std::vector<FailureReport>& reports_;
};

// Where a rejected condition input shows its message and which field then gets
// the focus, as step numbers of the run.
struct ProblemSteps {
    int message;
    int focus;
};

ProblemSteps stepsFor(Field field) {
    switch (field) {
    case Field::Match:
        return {108, 110};
    case Field::Contains:
        return {118, 120};
    case Field::Number:
        return {128, 130};
    case Field::Characters:
        return {138, 140};
    case Field::Position:
        return {144, 146};
    }
    return {0, 0};
}

std::string nativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace

ErrorLocation RunErrorLocation() {
    return {u"Form1"_s, u"PushButton7_Click"_s};
}

QString FormulaWarningsMessage(const QStringList& fileWarnings) {
    if (fileWarnings.isEmpty())
        return {};
    return u"Some formula cells show the result stored in the file, which may not be what a spreadsheet "
           u"application shows; they were searched as stored:\n\n"_s +
           fileWarnings.join(u'\n') +
           u"\n\nLibreOffice computes such results when it is installed (packages "_s +
           QString::fromUtf8(recalc::kOfficePackages.data(),
                             static_cast<qsizetype>(recalc::kOfficePackages.size())) +
           u")."_s;
}

FileResult ProcessFile(const FileJob& job, const LiveOptions& options, std::mutex& saveLock,
                       const std::atomic<bool>& cancel, recalc::FormulaRecalculator* formulas) {
    FileResult result;
    std::vector<FailureReport>& reports = result.reports;
    auto report = [&](int line, const std::exception& error) {
        reports.push_back({RunErrorLocation(), line, QString::fromUtf8(error.what())});
    };

    std::unique_ptr<engine::Book> workbook;
    try {
        // The end of the program stops the scan as well as a save.
        engine::ReadLimits limits;
        limits.cancel = &cancel;
        workbook = engine::openBook(nativePath(job.path), limits);
    } catch (const std::exception& error) {
        // Nothing of this file can be worked on: one report, and no output.
        reports.push_back({RunErrorLocation(), 162,
                           u"Cannot open \"%1\": %2"_s.arg(job.path, QString::fromUtf8(error.what()))});
        return result;
    }

    recalc::FormulaCheck check;
    if (formulas)
        formulas->prepare(*workbook, nativePath(job.path), &cancel, check);
    LiveScanControls controls(options, reports);
    try {
        DoIt(*workbook, job.number, job.searchText, controls);
    } catch (const std::exception& error) {
        report(166, error);
    }
    if (const std::string warning = recalc::FormulaWarning(workbook->formulasLeftAsStored(), check);
        !warning.empty())
        result.formulaWarning = job.path + u": "_s + QString::fromStdString(warning);

    std::optional<std::runtime_error> saveFailure;
    {
        const std::lock_guard lock(saveLock);
        try {
            workbook->saveAs(nativePath(job.outputPath), &cancel);
        } catch (const std::exception& error) {
            saveFailure.emplace(error.what());
        }
    }
    if (saveFailure)
        report(178, *saveFailure);
    return result;
}

HighlightRun::HighlightRun(const RunControls& controls, QObject* parent)
    : QObject(parent), controls_(controls) {}

HighlightRun::~HighlightRun() {
    stopWorker();
}

void HighlightRun::stopWorker() {
    cancel_ = true;
    if (worker_)
        worker_->wait();
}

void HighlightRun::PushButton7_Click() {
    // The run's files are worked on in the background, so the window takes
    // clicks throughout; a second run at the same time would save over the
    // first one's outputs.
    if (running_)
        return;
    ErrorTrap trap(*controls_.dialogs, RunErrorLocation());
    if (!checkInput(trap))
        return;
    if (trap.test(152, [&] { return CancelIfExcelOpen(*controls_.dialogs, listedPaths()); }))
        return;

    trap.step(154, [&] { controls_.pointer->set(PointerState::Busy); });
    fileCount_ = controls_.ListView1->topLevelItemCount();
    fileNumber_ = 0;
    running_ = true;
    cancel_ = false;
    idleCaption_ = controls_.PushButton7->text();
    recalc::RecalcMode mode = recalc::RecalcMode::Auto;
    recalc::ParseRecalcMode(ReadSetting(QLatin1String(kRecalculateSetting), u"auto"_s).toStdString(), mode);
    formulas_ = std::make_unique<recalc::FormulaRecalculator>(
        mode, recalc::PoolSettings{(ProgramFolder() + u"/tallowin-recalc.py"_s).toStdString(), 1, 120});
    formulaWarnings_.clear();
    stopSaveAtEnd_.emplace([this] {
        cancel_ = true;
        formulas_->shutdown();
        // Waits for a save in progress to stop and remove its temporary file,
        // and keeps the next one from starting while the program ends.
        saveLock_.lock();
    });
    startNextFile();
}

// The checks before a run, in order; each refusal shows its message and, for
// the condition's input, moves the focus to the field to fill in.
bool HighlightRun::checkInput(ErrorTrap& trap) {
    Dialogs& dialogs = *controls_.dialogs;
    if (trap.test(100, [&] { return controls_.ListView1->topLevelItemCount() == 0; })) {
        trap.step(190, [&] { dialogs.inform(u"No files added."_s); });
        return false;
    }
    if (trap.test(102, [&] { return IsFolder(controls_.Text1->text()) != true; })) {
        trap.step(188, [&] { dialogs.inform(u"Folder does not exist. Please select another folder."_s); });
        return false;
    }
    std::optional<InputProblem> problem;
    trap.step(104, [&] {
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

QStringList HighlightRun::listedPaths() const {
    QStringList paths;
    for (int i = 0; i < controls_.ListView1->topLevelItemCount(); ++i)
        paths.append(controls_.ListView1->topLevelItem(i)->text(0));
    return paths;
}

void HighlightRun::startNextFile() {
    if (fileNumber_ == fileCount_) {
        endRun();
        return;
    }
    ++fileNumber_;
    controls_.PushButton7->setText(u"Highlighting %1 of %2\u2026"_s.arg(fileNumber_).arg(fileCount_));

    ErrorTrap trap(*controls_.dialogs, RunErrorLocation());
    FileJob job{{}, {}, condition_.number, condition_.searchText};
    bool listed = true;
    trap.step(160, [&] {
        // Entries are never removed during a run, but a path is read only now,
        // so an entry moved meanwhile is taken from its new place.
        const QTreeWidgetItem* entry = controls_.ListView1->topLevelItem(fileNumber_ - 1);
        listed = entry != nullptr;
        if (!listed)
            throw AppError(ErrorNumber::InvalidArgument,
                           u"The file list has no entry %1."_s.arg(fileNumber_));
        job.path = entry->text(0);
    });
    if (!listed) {
        startNextFile();
        return;
    }
    // The output folder is read anew for every file, so an edit during a run
    // applies to the files that follow.
    trap.step(172, [&] { job.outputPath = controls_.Text1->text() + u"/"_s + FileNameOf(job.path); });
    trap.step(174, [&] { job.outputPath = NormalizeBackslashes(job.outputPath); });
    trap.step(176, [&] { job.outputPath = NormalizeBackslashes(job.outputPath); });

    worker_.reset(QThread::create([this, job, options = controls_.panel->live()] {
        result_ = ProcessFile(job, *options, saveLock_, cancel_, formulas_.get());
    }));
    connect(worker_.get(), &QThread::finished, this, &HighlightRun::fileFinished);
    worker_->start();
}

void HighlightRun::fileFinished() {
    worker_->wait();
    // Deleted once this notice of its end has been handled.
    worker_.release()->deleteLater();
    const FileResult result = std::move(result_);
    result_ = {};
    for (const FailureReport& report : result.reports)
        ShowErrorReport(*controls_.dialogs, report.description, report.where, report.line);
    if (!result.formulaWarning.isEmpty())
        formulaWarnings_.append(result.formulaWarning);
    startNextFile();
}

void HighlightRun::endRun() {
    stopSaveAtEnd_.reset();
    formulas_.reset(); // LibreOffice ends with the run
    controls_.PushButton7->setText(idleCaption_);
    ErrorTrap trap(*controls_.dialogs, RunErrorLocation());
    if (const QString message = FormulaWarningsMessage(formulaWarnings_); !message.isEmpty())
        trap.step(182, [&] { controls_.dialogs->inform(message); });
    trap.step(184, [&] { controls_.dialogs->inform(u"Done."_s); });
    trap.step(186, [&] { controls_.pointer->set(PointerState::Default); });
    running_ = false;
    emit runEnded();
}

} // namespace tallowin::highlight
