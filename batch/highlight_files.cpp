/*
 * Gathers a run's files, groups them by output path, and highlights a single file. HighlightFile
 * opens the workbook, lets the formula recalculator prepare it, and scans it through
 * BatchScanControls. The controls count matches, build the dry-run listing, and collect warnings
 * and failures into the FileOutcome. The workbook is saved only when the scan left no failure. An
 * error thrown at any stage becomes failure text, or an interrupted outcome when it reports
 * cancellation.
 */
#include "batch/highlight_files.h"

#include "core/file_names.h"
#include "core/folder_walk.h"
#include "core/paths.h"
#include "core/scan.h"
#include "engine/common/error.h"
#include "engine/numfmt/number_format.h"
#include "engine/open_book.h"
#include "engine/zip/package_writer.h"

#include <cerrno>
#include <exception>
#include <unordered_map>

namespace tallowin::batch {

using highlight::Condition;
using highlight::Scope;

namespace {

std::string nativePath(const QString& path) {
    return FileNameBytes(path).toStdString();
}

constexpr const char* kNotDone = "not done: the run was interrupted";

// Reasons of one kind for one file are joined on one line, each once: a part
// the scan found damaged fails the save for the same reason.
void addLine(std::string& line, const std::string& reason) {
    const std::string separator = "; ";
    if (line == reason || line.starts_with(reason + separator) || line.ends_with(separator + reason) ||
        line.find(separator + reason + separator) != std::string::npos)
        return;
    if (!line.empty())
        line += separator;
    line += reason;
}

void addFailure(FileOutcome& outcome, const std::string& reason) {
    addLine(outcome.failure, reason);
}

// The file stopped because the run was interrupted: what it found is not
// reported, since it was not saved.
void interrupt(FileOutcome& outcome) {
    // Resets the whole outcome, which drops the matches, listing and warnings gathered before the
    // cancel.
    outcome = FileOutcome{};
    outcome.failure = kNotDone;
    outcome.interrupted = true;
}

void appendListingField(std::string& listing, const QString& field) {
    listing += numfmt::escapeField(field.toStdString());
}

// The scan's controls for a batch run: the condition and scope are fixed for
// the whole run; matches are counted (and listed for a dry run), and errors
// are collected into the file's one failure line, except that a hidden sheet
// with matches, which cannot be selected, and cells whose value could not be
// read are only worth a warning.
class BatchScanControls : public highlight::ScanControls {
public:
    BatchScanControls(const QString& source, const ScanSettings& settings, bool listMatches,
                      FileOutcome& outcome)
        : source_(source), settings_(settings), listMatches_(listMatches), outcome_(outcome) {}

    Condition condition() override { return settings_.condition; }
    Scope scope() override { return settings_.scope; }
    // Every match is counted. A dry run also gets a line whose source, sheet and text fields are
    // escaped by numfmt::escapeField, with the cell address written in its single-cell form.
    void matched(const highlight::ScanMatch& match) override {
        ++outcome_.matches;
        if (!listMatches_)
            return;
        std::string& listing = outcome_.listing;
        appendListingField(listing, ShownFileName(source_));
        listing += '\t';
        appendListingField(listing, match.worksheetName);
        listing += '\t';
        listing += highlight::AddressEntry(Scope::Cells, match.row, match.column).toStdString();
        listing += '\t';
        appendListingField(listing, match.text);
        listing += '\n';
    }
    // An error from the worksheet-selection step is only a warning. An error from any other step
    // fails the file, which stops it from being saved.
    void reportError(int step, const QString& description) override {
        if (step == highlight::kSelectWorksheetStep)
            addLine(outcome_.warning, description.toStdString());
        else
            addFailure(outcome_, description.toStdString());
    }
    void cellsRepaired(const QString& description) override {
        addLine(outcome_.warning, description.toStdString());
    }

private:
    // These are references, so the source, settings and outcome must outlive the controls. In
    // HighlightFile they do, since they are the caller's locals for the whole scan.
    const QString& source_;
    const ScanSettings& settings_;
    bool listMatches_;
    FileOutcome& outcome_;
};

} // namespace

// An input that is not a folder is passed on as given, even if it does not exist; opening it fails
// that file later. A folder problem is reported with the folder's path in front.
QStringList CollectInputFiles(const QStringList& inputs, const QString& extension,
                              const std::function<void(const QString& message)>& problem) {
    QStringList files;
    const QString pattern = ExtensionPattern(extension);
    for (const QString& input : inputs) {
        if (IsFolder(input) != true) {
            files.append(input);
            continue;
        }
        const ErrorHook report = [&](const AppError& error, int /*line*/) {
            problem(input + QStringLiteral(": ") + error.description());
        };
        CollectFolderFiles(input, pattern, WalkHooks{{}, report}, report,
                           [&](const QString& path) { files.append(path); });
    }
    return files;
}

// For paths [a, b, a], try_emplace adds a at group 0 and b at group 1, then finds a again, giving
// groups [[0, 2], [1]]. A new path's group number is the group count at the moment it is inserted.
std::vector<std::vector<int>> GroupBySharedOutput(const QStringList& outputPaths) {
    std::vector<std::vector<int>> groups;
    std::unordered_map<QString, std::size_t> groupOfPath;
    for (int index = 0; index < outputPaths.size(); ++index) {
        const auto [found, added] = groupOfPath.try_emplace(outputPaths[index], groups.size());
        if (added)
            groups.emplace_back();
        groups[found->second].push_back(index);
    }
    return groups;
}

FileOutcome HighlightFile(const QString& source, const QString& outputPath, const ScanSettings& settings,
                          bool dryRun, const std::atomic<bool>* cancel,
                          recalc::FormulaRecalculator* formulas) {
    FileOutcome outcome;
    // A file whose turn came after the cancel is not started and counts as not done.
    if (cancel != nullptr && *cancel) {
        outcome.failure = kNotDone;
        outcome.interrupted = true;
        return outcome;
    }
    try {
        engine::ReadLimits limits;
        limits.cancel = cancel;
        const auto workbook = engine::openBook(nativePath(source), limits);
        recalc::FormulaCheck check;
        if (formulas)
            formulas->prepare(*workbook, nativePath(source), cancel, check);
        BatchScanControls controls(source, settings, dryRun, outcome);
        highlight::HighlightMatches(*workbook, settings.number, settings.searchText, controls);
        // Set after the scan even when the scan failed, so a failed file can still carry this
        // warning.
        outcome.formulaWarning = recalc::FormulaWarning(workbook->formulasLeftAsStored(), check);
        // The save is also given the cancel flag, so a cancel can stop it midway.
        if (!dryRun && outcome.failure.empty())
            workbook->saveAs(nativePath(outputPath), cancel);
    } catch (const engine::Error& error) {
        // A cancelled read or scan becomes an interrupted outcome. Any other engine error becomes
        // the file's failure text.
        if (error.code() != engine::ErrorCode::Cancelled)
            addFailure(outcome, error.what());
        else
            interrupt(outcome);
    } catch (const engine::WriteError& error) {
        // A write that failed with ECANCELED was stopped by the cancel flag, not by the system.
        if (error.systemError() != ECANCELED)
            addFailure(outcome, error.what());
        else
            interrupt(outcome);
    } catch (const std::exception& error) {
        addFailure(outcome, error.what());
    }
    return outcome;
}

} // namespace tallowin::batch
