/*
 * Reads the batch highlight command line into its options, or into the first usage error found.
 * The arguments are walked once: plain ones and everything after -- become input files, flags set
 * themselves, and every other option takes the next argument as its value. Condition options only
 * record what was chosen during the walk. The checks run after the walk: exactly one condition,
 * --position paired with --chars, and an output folder unless it is a dry run. An error met during
 * the walk is therefore reported first.
 */
#include "batch/highlight_arguments.h"

#include "core/file_names.h"
#include "core/folder_walk.h"

#include <charconv>
#include <string_view>

namespace tallowin::batch {

using highlight::Condition;
using highlight::Scope;

namespace {

// Option values such as condition texts are read as UTF-8, while file names go through
// FileNameFromBytes.
QString fromArgument(const std::string& argument) {
    return QString::fromUtf8(argument.data(), static_cast<qsizetype>(argument.size()));
}

} // namespace

// Rejects leading signs or spaces, trailing text such as "4x", overflow, and anything below 1. On
// "0", jobs has already been set to 0 when false is returned.
bool ParseJobs(std::string_view text, int& jobs) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    return error == std::errc() && end == text.data() + text.size() && jobs >= 1;
}

// Returns whether the option is one of its two, even when the value is bad. A bad value only fills
// problem, which is left untouched otherwise.
bool ParseFormulaOption(std::string_view option, std::string_view value, recalc::RecalcMode& mode,
                        int& seconds, std::string& problem) {
    if (option == "--recalculate") {
        if (!recalc::ParseRecalcMode(value, mode))
            problem = "--recalculate must be auto, never or always, not \"" + std::string(value) + "\"";
        return true;
    }
    if (option == "--recalc-timeout") {
        if (!ParseJobs(value, seconds))
            problem = "--recalc-timeout must be a whole number of seconds, at least 1, not \"" +
                      std::string(value) + "\"";
        return true;
    }
    return false;
}

std::variant<HighlightArguments, UsageError> ParseHighlightArguments(const std::vector<std::string>& args) {
    HighlightArguments parsed;
    parsed.extension = DefaultExtension();
    Condition condition = Condition::None;
    bool conditionTwice = false;
    bool hasChars = false;
    bool hasOutput = false;

    auto setCondition = [&](Condition chosen) {
        // --position and --chars belong together and may come in either order.
        if (condition != Condition::None && condition != chosen)
            conditionTwice = true;
        condition = chosen;
    };

    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& argument = args[i];
        // An empty argument and a lone - are taken as inputs too.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            parsed.inputs.append(FileNameFromBytes(argument));
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--dry-run") {
            parsed.dryRun = true;
            continue;
        }
        if (argument == "--replace-sources") {
            parsed.replaceSources = true;
            continue;
        }
        // This is checked before the option is known, so a trailing --bogus reports that it needs
        // a value, not that it is unknown.
        if (i + 1 == args.size())
            return UsageError{argument + " needs a value"};
        // The value is taken even when it begins with -, so --match -x matches -x.
        const std::string& value = args[++i];
        if (argument == "--match") {
            setCondition(Condition::Match);
            parsed.condition.match = fromArgument(value);
        } else if (argument == "--contains") {
            setCondition(Condition::Contains);
            parsed.condition.contains = fromArgument(value);
        } else if (argument == "--length") {
            setCondition(Condition::Number);
            parsed.condition.number = fromArgument(value);
        } else if (argument == "--position") {
            setCondition(Condition::Position);
            parsed.condition.position = fromArgument(value);
        } else if (argument == "--chars") {
            hasChars = true;
            parsed.condition.characters = fromArgument(value);
        } else if (argument == "--scope") {
            if (value == "rows")
                parsed.scope = Scope::Rows;
            else if (value == "columns")
                parsed.scope = Scope::Columns;
            else if (value == "cells")
                parsed.scope = Scope::Cells;
            else
                return UsageError{"--scope must be rows, columns or cells, not \"" + value + "\""};
        } else if (argument == "--output") {
            hasOutput = true;
            parsed.outputFolder = FileNameFromBytes(value);
        } else if (argument == "--jobs") {
            if (!ParseJobs(value, parsed.jobs))
                return UsageError{"--jobs must be a whole number of at least 1, not \"" + value + "\""};
        } else if (argument == "--extension") {
            parsed.extension = fromArgument(value);
        } else if (std::string problem;
                   ParseFormulaOption(argument, value, parsed.formulas, parsed.formulaSeconds, problem)) {
            if (!problem.empty())
                return UsageError{problem};
        } else {
            return UsageError{"unknown option " + argument};
        }
    }

    if (conditionTwice)
        return UsageError{"give one condition: --match, --contains, --length or --position with --chars"};
    if (condition == Condition::None)
        return UsageError{"no condition: give --match, --contains, --length or --position with --chars"};
    // Fails for --position without --chars, and for --chars beside --match, --contains or
    // --length.
    if ((condition == Condition::Position) != hasChars)
        return UsageError{"--position and --chars go together"};
    // A dry run writes nothing, so it needs no output folder.
    if (!hasOutput && !parsed.dryRun)
        return UsageError{"no output folder: give --output DIR"};
    parsed.condition.condition = condition;
    return parsed;
}

} // namespace tallowin::batch
