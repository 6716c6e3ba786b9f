/*
 * Turns a run's recalculation mode into a request on a book, backed by the LibreOffice pool it
 * owns. prepare hands the book a callback that asks the pool for the file's results and records
 * any failure in the caller's FormulaCheck. FormulaWarning later turns a count of such cells and
 * that check into the user's message.
 */
#include "recalc/formula_recalculator.h"

#include <filesystem>

namespace tallowin::recalc {

// Matching is exact and case-sensitive: "Auto" returns false and leaves `mode` unchanged.
bool ParseRecalcMode(std::string_view text, RecalcMode& mode) {
    if (text == "auto")
        mode = RecalcMode::Auto;
    else if (text == "never")
        mode = RecalcMode::Never;
    else if (text == "always")
        mode = RecalcMode::Always;
    else
        return false;
    return true;
}

std::string HelperBesideProgram() {
    std::error_code error;
    // On error the path is empty, so the result is just "tallowin-recalc.py", relative to the
    // working directory.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (program.parent_path() / "tallowin-recalc.py").string();
}

FormulaRecalculator::FormulaRecalculator(RecalcMode mode, PoolSettings settings)
    : mode_(mode), pool_(std::move(settings)) {}

void FormulaRecalculator::prepare(engine::Book& book, const std::string& path,
                                  const std::atomic<bool>* cancel, FormulaCheck& check) {
    if (mode_ == RecalcMode::Never)
        return;
    book.recalculateFormulas(
        [this, path, cancel, &check] {
            LibreOfficePool::Outcome outcome = pool_.compute(path, cancel);
            check.failure = std::move(outcome.failure);
            return std::move(outcome.results);
        },
        mode_ == RecalcMode::Always ? engine::RecalculatedFormulas::All
                                    : engine::RecalculatedFormulas::Stale);
}

std::string FormulaWarning(std::size_t count, const FormulaCheck& check) {
    if (count == 0)
        return {};
    // For example, count 3 with an empty failure gives "3 formula cells show … : LibreOffice gave
    // no result for them".
    const std::string why = check.failure.empty() ? "LibreOffice gave no result for them" : check.failure;
    return std::to_string(count) + (count == 1 ? " formula cell shows" : " formula cells show") +
           " the result stored in the file, which may not be what a spreadsheet application shows: " + why;
}

} // namespace tallowin::recalc
