#pragma once

#include "core/conditions.h"

#include <QString>
#include <string>

namespace tallowin::engine {
class Book;
class BookSheet;
} // namespace tallowin::engine

namespace tallowin::highlight {

// One cell that met the condition.
struct ScanMatch {
    int worksheetIndex; // 0-based, in workbook order
    const QString& worksheetName;
    int row;
    int column;
    const QString& text;
};

// What the scan asks of its caller while it works. The window answers from its
// option buttons, so a change made during a run takes effect from the next cell;
// the batch command answers with fixed values.
class ScanControls {
public:
    virtual ~ScanControls() = default;
    // Read for every cell tested.
    virtual Condition condition() = 0;
    // Read for every match.
    virtual Scope scope() = 0;
    // Called once for every match, before its scope is read: the window yields to
    // its event queue here, the batch command counts or lists the match.
    virtual void matched(const ScanMatch& match) = 0;
    // A step of the scan failed; the scan goes on with the next step.
    virtual void reportError(int step, const QString& description) = 0;
    // A worksheet holds cells whose value could not be read; they were tested
    // by what a spreadsheet application's repair shows, and the rest of the
    // worksheet was scanned as usual.
    virtual void cellsRepaired(const QString& description) = 0;
};

// The address list of one worksheet's matches: one entry per matching cell in
// row-major order, by the scope read at that match, separated by commas and
// neither merged nor de-duplicated ("2:2,2:2,5:5"); empty when nothing matched.
// Throws engine::Error when the worksheet's cells cannot be read.
std::string SheetAddressList(const engine::BookSheet& worksheet, int worksheetIndex, int number,
                             const QString& searchText, ScanControls& controls);

// "the worksheet "Sheet1" has cells that could not be read: B7 holds ...", or
// empty for a worksheet whose cells were all read (BookSheet::repairedCells).
QString RepairedCellsNote(const engine::BookSheet& worksheet);

// Tests every stored cell of every worksheet of the workbook by its displayed
// text, collects one address entry per match, and fills each worksheet's entries
// yellow in one assignment. Worksheets with matches are selected in workbook
// order, so the last of them becomes the active sheet. A worksheet with cells
// whose value could not be read goes to controls.cellsRepaired. Every failure goes to
// controls.reportError with the step that failed; only a stop asked for
// through the workbook's cancel flag ends the scan, with that
// engine::Error (Cancelled).
void HighlightMatches(engine::Book& workbook, int number, const QString& searchText, ScanControls& controls);

// The step that makes a worksheet with matches the active one. It fails only
// for a hidden worksheet, whose matches are filled all the same.
inline constexpr int kSelectWorksheetStep = 206;

// The location the scan's error reports give ("Excel1.DoIt at line 206").
inline constexpr const char* kScanErrorModule = "Excel1";
inline constexpr const char* kScanErrorProcedure = "DoIt";

} // namespace tallowin::highlight
