#pragma once

#include "recalc/formula_recalculator.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace tallowin::batch {

// Writes one line per stored cell with a non-empty displayed text:
// file, sheet index (1-based), sheet name, row, column, text, separated by
// tabs, with tab, newline, carriage return and backslash escaped. A file that
// cannot be read gets one message on err naming it and the reason, and the
// next file follows; when a later sheet of a file fails, the lines of its
// earlier sheets stay written. A worksheet with cells whose value could not
// be read gets a warning on err naming them; their lines hold what a
// spreadsheet application's repair shows. `jobs` files are read at once (0: one per
// core); the lines and
// messages come out in the order of `paths` all the same, the output being the
// same for any number of jobs. Formula cells show results LibreOffice
// computes where `formulas` says (one LibreOffice per job at most, each given
// `secondsPerFile`); a file whose formulas keep stored results that may not
// be what the application shows gets a warning line on err, its lines written
// all the same. Returns 0 when every file was read, 1 otherwise.
int dumpText(const std::vector<std::string>& paths, int jobs, std::ostream& out, std::ostream& err,
             recalc::RecalcMode formulas = recalc::RecalcMode::Never, int secondsPerFile = 120);

} // namespace tallowin::batch
