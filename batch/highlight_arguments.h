#pragma once

#include "core/conditions.h"
#include "recalc/formula_recalculator.h"

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tallowin::batch {

// The command line of a highlighting run, as parsed: nothing checked beyond
// its shape (the condition's input, the files and the output folder are
// checked by the run, in the window's order).
struct HighlightArguments {
    highlight::ConditionFields condition; // the one condition given, its fields as typed
    highlight::Scope scope = highlight::Scope::Rows;
    QString outputFolder;
    int jobs = 0; // 0: one per core
    bool dryRun = false;
    bool replaceSources = false; // outputs may replace listed sources in the output folder
    QString extension;           // of folder arguments
    QStringList inputs;          // files and folders, in argument order
    recalc::RecalcMode formulas = recalc::RecalcMode::Auto;
    int formulaSeconds = recalc::kDefaultFormulaSeconds; // LibreOffice's time per file
};

// What is wrong with a command line, for the usage message.
struct UsageError {
    std::string message;
};

// Parses the arguments after the program name. "--" ends the options, so a
// file whose name starts with '-' can still be named.
std::variant<HighlightArguments, UsageError> ParseHighlightArguments(const std::vector<std::string>& args);

// The value of --jobs: a whole number of at least 1.
bool ParseJobs(std::string_view text, int& jobs);

// Takes the options of formula recalculation, --recalculate MODE and
// --recalc-timeout SECONDS, shared by highlighting and --dump-text: true when
// `option` is one of them (then `problem` is set for a bad value).
bool ParseFormulaOption(std::string_view option, std::string_view value, recalc::RecalcMode& mode,
                        int& seconds, std::string& problem);

} // namespace tallowin::batch
