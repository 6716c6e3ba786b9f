#pragma once

#include "core/conditions.h"
#include "recalc/formula_recalculator.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace tallowin::batch {

// The files of the run in argument order: a file argument as given, a folder
// argument by its tree as "Add All Excel File(s) In Folder" adds it. A folder
// that cannot be listed goes to `problem` and is skipped.
QStringList CollectInputFiles(const QStringList& inputs, const QString& extension,
                              const std::function<void(const QString& message)>& problem);

// The files grouped by output path, each group in argument order and the
// groups in the order of their first file. Files of one group are saved to the
// same path, so they are worked on in order by one worker: the last one wins,
// whatever the number of workers.
std::vector<std::vector<int>> GroupBySharedOutput(const QStringList& outputPaths);

// What every file of a run is scanned for.
struct ScanSettings {
    highlight::Condition condition = highlight::Condition::None;
    highlight::Scope scope = highlight::Scope::Rows;
    int number = 0;
    QString searchText;
};

struct FileOutcome {
    long long matches = 0; // cells that met the condition
    // Why the file failed (not a workbook, a sheet that cannot be read, a
    // write error ...); empty when it was done.
    std::string failure;
    // What the user should know of a file that was done: matches on a hidden
    // sheet are filled, but that sheet cannot become the active one; cells
    // whose value could not be read show what a repair shows.
    std::string warning;
    // Formula cells whose shown text is not known: their stored results were
    // scanned, LibreOffice having given none (and why). Empty for none.
    std::string formulaWarning;
    // The run was interrupted before the file was done.
    bool interrupted = false;
    // For a dry run: one line per match, "file TAB sheet TAB cell TAB text",
    // fields escaped as by --dump-text.
    std::string listing;
};

// Opens the source, fills its matches yellow and saves it to outputPath; a
// dry run lists the matches and writes nothing. Formula cells show results
// `formulas` has computed where its mode says (none when it is null). A file
// whose scan failed (a worksheet that cannot be read ...) is not saved, so
// that no output looks done that is not. Never throws. Setting `*cancel` stops the file's work
// soon at any stage, leaving outputPath as it was; a file whose output was
// already in place is done.
FileOutcome HighlightFile(const QString& source, const QString& outputPath, const ScanSettings& settings,
                          bool dryRun, const std::atomic<bool>* cancel,
                          recalc::FormulaRecalculator* formulas = nullptr);

} // namespace tallowin::batch
