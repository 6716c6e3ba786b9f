#pragma once

#include "engine/common/cell_repairs.h"
#include "engine/common/sheet_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine {

class SheetText;

// A Blank cell has a style of its own or a formula without a cached value;
// Text (inline strings, cached formula strings) and Error texts are held in
// the sheet's pool.
// One stored cell in 16 bytes: position, type and style packed in one word
// (so that sorting by it gives row-major order), the value in the other.
class StoredCell {
public:
    static constexpr std::uint32_t kMaxRow = (1u << 21) - 1;
    static constexpr std::uint32_t kMaxColumn = (1u << 15) - 1;
    static constexpr std::uint32_t kMaxStyle = (1u << 24) - 1;

    StoredCell(std::uint32_t row, std::uint32_t column, CellKind type, std::uint32_t style,
               std::uint64_t value)
        : packed_(std::uint64_t{row} << 43 | std::uint64_t{column} << 28 | std::uint64_t(type) << 24 | style),
          value_(value) {}

    std::uint32_t row() const { return static_cast<std::uint32_t>(packed_ >> 43); }
    std::uint32_t column() const { return static_cast<std::uint32_t>(packed_ >> 28) & kMaxColumn; }
    CellKind type() const { return static_cast<CellKind>((packed_ >> 24) & 0xF); }
    std::uint32_t style() const { return static_cast<std::uint32_t>(packed_) & kMaxStyle; }
    // The position alone, ordered row-major.
    std::uint64_t positionKey() const { return packed_ >> 28; }
    static std::uint64_t positionKey(std::uint32_t row, std::uint32_t column) {
        return std::uint64_t{row} << 15 | column;
    }

    double number() const;
    std::uint64_t rawValue() const { return value_; }

private:
    std::uint64_t packed_;
    std::uint64_t value_;
};

// Which formula cells a read lists in SheetCells::listedFormulas.
enum class FormulaListing : std::uint8_t {
    None,
    Stale, // those the application recalculates on opening: no stored result, or a volatile function
    All,
};

// The cells of one worksheet, sorted row-major with one cell per position.
struct SheetCells {
    std::vector<StoredCell> cells;
    std::string pool; // characters of String and Error cells
    CellRange usedRange;
    // The highest cell format index a cell, a row or a column names.
    std::uint32_t highestStyle = 0;
    // The part's text up to the end of <sheetData>'s start tag (its sheet
    // views), so that a save can tell whether the sheet's selection mark
    // changes without reading the part again; none when it is long.
    std::optional<std::string> head;
    // Cells whose value could not be read, kept as the repair shows them.
    CellRepairs repairs;
    // The positions (StoredCell::positionKey) of the formula cells listed, sorted.
    std::vector<std::uint64_t> listedFormulas;

    // The text of a String or Error cell.
    std::string_view poolText(const StoredCell& cell) const {
        return std::string_view(pool).substr(cell.rawValue() >> 32, cell.rawValue() & 0xFFFFFFFFu);
    }
};

// Reads <sheetData> of a worksheet part. Needs the number of shared strings
// and the date system (for ISO date cells). A cell whose value its type
// cannot hold (a shared string index out of range, a date that is not ISO
// 8601 ...) shows what a spreadsheet application's repair shows and is
// noted in SheetCells::repairs. Throws Error(Damaged) for malformed XML, an
// impossible cell reference or a cell outside its row.
SheetCells readSheetCells(std::string_view xml, std::string_view partName, std::size_t sharedStringCount,
                          bool date1904, FormulaListing formulas = FormulaListing::None);
// The same for a text held or streamed; a streamed one is also inflated to
// its end and checked. Throws Error(Damaged) as well when a streamed text
// could not be read as it inflates (the text held whole may still be read).
SheetCells readSheetCells(SheetText& text, std::string_view partName, std::size_t sharedStringCount,
                          bool date1904, FormulaListing formulas = FormulaListing::None);

} // namespace tallowin::engine
