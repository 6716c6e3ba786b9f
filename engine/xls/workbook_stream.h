#pragma once

#include "engine/book/book.h"
#include "engine/common/cell_formats.h"
#include "engine/common/sheet_types.h"
#include "engine/xls/biff.h"
#include "engine/xls/code_page.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine::xls {

// The layouts of the workbook stream the engine reads: Excel 5.0/95's
// (BIFF5, and BIFF7, which lays out the same) with byte strings in the
// workbook's code page, and Excel 97-2003's (BIFF8) with Unicode strings.
enum class BiffVersion : std::uint8_t { Biff5, Biff8 };

// One BoundSheet8 record: a sheet of any kind, in workbook order.
struct SheetEntry {
    std::string name;
    SheetVisibility visibility = SheetVisibility::Visible;
    bool isWorksheet = false; // not a chart, macro, module or dialog sheet
    std::size_t recordOffset = 0;
    std::size_t substreamOffset = 0; // lbPlyPos: the sheet's BOF record
};

// What the workbook globals hold for reading cells and for writing fills.
struct WorkbookGlobals {
    BiffVersion version = BiffVersion::Biff8;
    std::uint16_t codePage = kDefaultCodePage; // of BIFF5 byte strings
    std::vector<SheetEntry> sheets;
    std::vector<std::string> sharedStrings;
    CellFormats formats;
    bool date1904 = false;
    std::vector<std::size_t> xfOffsets; // every XF record, in index order
    std::size_t window1Offset = 0;      // 0 when there is none
    std::size_t paletteOffset = 0;      // 0 when the default palette applies
    // No application ever calculated the file (libraries that write formulas
    // without results leave it so): a formula storing no result is stale.
    bool neverCalculated = false;
};

// Reads the globals substream. Throws Error: UnsupportedFormat for versions
// before BIFF5 and for a code page no converter knows, PasswordProtected for
// FilePass, Damaged.
WorkbookGlobals readGlobals(std::string_view stream);

// Whether a cell holds a formula, and one whose stored result the spreadsheet
// application would not show: flagged to be calculated always (its result
// was calculated when the file was saved), or storing no result in a file no
// application ever calculated.
enum class FormulaMark : std::uint8_t { None, Formula, AlwaysCalculated, NoResult };

// One stored cell, 1-based, with the stream position of its ixfe field so
// that a fill can change its format in place.
struct XlsCell {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    std::uint32_t ixfeOffset = 0;
    std::uint16_t ixfe = 0;
    CellKind kind = CellKind::Blank;
    FormulaMark formula = FormulaMark::None;
    std::uint32_t index = 0; // shared string, held text, boolean or error code
    double number = 0;

    std::uint64_t positionKey() const { return std::uint64_t{row} << 32 | column; }
};

// Walks the cell records of one worksheet's substream in stream order,
// MulRk and MulBlank records cell by cell, without holding the cells.
class CellRecordWalker {
public:
    // With `readTexts` false, Text cells come without their text.
    CellRecordWalker(std::string_view stream, const WorkbookGlobals& globals, std::size_t substreamOffset,
                     bool readTexts = true);

    // The next stored cell; false after the sheet's last record.
    bool next(XlsCell& cell);
    // The text of the Text cell that next() gave last: a Label or RString
    // record's, or the String record's after a formula.
    std::string_view text() const { return text_; }
    // Whether the records walked so far hold an Uncalced record: the sheet's
    // formula results were never calculated.
    bool sawUncalced() const { return uncalced_; }

private:
    void readFormulaString();
    // A string of the stream's version: Unicode, or bytes in its code page.
    std::string readString(ContinuedReader& reader);

    std::string_view stream_;
    RecordCursor cursor_;
    Record record_;              // the MulRk or MulBlank record being walked
    std::size_t multiNext_ = 0;  // its next cell
    std::size_t multiCount_ = 0; // its cells
    int depth_ = 0;              // embedded charts nest their own BOF ... EOF
    bool readTexts_;
    bool byteStrings_;
    bool neverCalculated_;
    std::optional<CodePageDecoder> decoder_; // for the texts of byte strings
    bool uncalced_ = false;
    std::string text_;
};

// How a worksheet's cell records lie: whether they come in row-major order
// with each position once, as spreadsheet applications write them, and the
// rectangle they cover (1-based; A1:A1 when there are none).
// Listed on request: the positions (XlsCell::positionKey, sorted) of the
// formula cells whose stored result the application recalculates on opening
// (flagged to be calculated always, or all on a sheet with an Uncalced
// record), or of every formula cell.
struct CellLayout {
    bool rowMajor = true;
    CellRange usedRange;
    std::vector<std::uint64_t> listedFormulas;
    // The sheet holds an Uncalced record: its stored results were never calculated.
    bool uncalced = false;
};
enum class FormulaListing : std::uint8_t { None, Stale, All };
CellLayout surveyCells(std::string_view stream, const WorkbookGlobals& globals, std::size_t substreamOffset,
                       FormulaListing formulas = FormulaListing::None);

struct SheetContent {
    std::vector<XlsCell> cells;     // row-major, one per position
    std::vector<std::string> texts; // Label and formula string results, by XlsCell::index
    CellRange usedRange;
};

// The cells of the worksheet whose BOF record is at `substreamOffset`, held
// and sorted: for a sheet whose records are not in row-major order.
SheetContent readSheet(std::string_view stream, const WorkbookGlobals& globals, std::size_t substreamOffset);

// The displayed text of a cell: a view of `storedText` (a Text cell's own
// text), of stored text or of `buffer`.
std::string_view displayedText(const XlsCell& cell, std::string_view storedText,
                               const WorkbookGlobals& globals, std::string& buffer);

} // namespace tallowin::engine::xls
