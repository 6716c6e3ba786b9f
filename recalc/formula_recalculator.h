#pragma once

#include "engine/book/book.h"
#include "recalc/libreoffice_pool.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace tallowin::recalc {

// Which formula cells a run shows as LibreOffice computes them: Auto those
// whose stored result is not what the spreadsheet application shows on
// opening, Always every one, Never none (the results stored in the files).
enum class RecalcMode { Auto, Never, Always };

// "auto", "never", "always"; false for anything else.
bool ParseRecalcMode(std::string_view text, RecalcMode& mode);

// How long LibreOffice may take to compute one file's formulas, by default.
inline constexpr int kDefaultFormulaSeconds = 120;

// The helper script beside the running program's executable.
std::string HelperBesideProgram();

// What a file's recalculation came to, for its warning.
struct FormulaCheck {
    std::string failure; // why LibreOffice gave no results; empty when it gave them or was not needed
};

// A run's way with formula results: its mode and the LibreOffice processes
// its files share, ended with it.
class FormulaRecalculator {
public:
    FormulaRecalculator(RecalcMode mode, PoolSettings settings);

    // Makes `book` (opened from `path`) show computed results where the mode
    // says, LibreOffice computing them when the first such cell is read.
    // `check` receives the failure then; it and `cancel` must outlive the
    // book's reading.
    void prepare(engine::Book& book, const std::string& path, const std::atomic<bool>* cancel,
                 FormulaCheck& check);

    // Ends every LibreOffice process now (the run was interrupted).
    void shutdown() { pool_.shutdown(); }

private:
    RecalcMode mode_;
    LibreOfficePool pool_;
};

// What the user is told of a file whose `count` formula cells show stored
// results that may not be what the application shows; empty for none.
std::string FormulaWarning(std::size_t count, const FormulaCheck& check);

} // namespace tallowin::recalc
