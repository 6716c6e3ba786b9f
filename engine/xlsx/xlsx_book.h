#pragma once

#include "engine/book/book.h"
#include "engine/common/cell_formats.h"
#include "engine/common/formula_results.h"
#include "engine/common/last_read_part.h"
#include "engine/common/sheet_types.h"
#include "engine/xlsx/part_rewriter.h"
#include "engine/xlsx/read_cells.h"
#include "engine/xlsx/shared_strings.h"
#include "engine/zip/package.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallowin::engine {

class XlsxBook;

// One worksheet of a workbook. Its cells are read from the package on first
// use; every member that needs them throws Error (Damaged, TooLarge) when
// the sheet's part cannot be read. A workbook and its sheets are meant for
// one thread at a time.
class XlsxSheet final : public BookSheet {
public:
    XlsxSheet(XlsxBook& workbook, std::string name, SheetVisibility visibility, std::string partName,
              int sheetPosition);

    const std::string& name() const override { return name_; }
    SheetVisibility visibility() const override { return visibility_; }
    // The worksheet's part in the package ("xl/worksheets/sheet1.xml").
    const std::string& partName() const { return partName_; }
    // 0-based position among all sheets of the workbook, chart sheets counted.
    int sheetPosition() const { return sheetPosition_; }

    // The rectangle of the cells that hold a value, a formula or a style of
    // their own, 1-based; A1:A1 for an empty sheet.
    CellRange usedRange() const override { return cells().usedRange; }
    // The displayed text of the cell at (row, column), 1-based; empty for a
    // cell that is not stored.
    std::string text(std::uint32_t row, std::uint32_t column) const;

    // The cells whose value could not be read, with what they show instead
    // (CellRepairs::summary); empty when there are none. Reads the cells
    // when they are not read.
    std::string repairedCells() const override { return cells().repairs.summary(); }

    // The highest cell format index a cell, row or column of the sheet names;
    // reads the cells when they were never read. Throws Error as reading does.
    std::uint32_t highestStyle() const;

    // Frees the cells; the next access reads them again. Lets a reader that
    // goes through the sheets once hold only one sheet at a time.
    void unload() const override { cells_.reset(); }

private:
    friend class XlsxBook;
    // Every stored cell is visited, the forEachCell of the interface throwing
    // Error(Cancelled) soon after the workbook's cancel flag is set. Filled
    // cells read from this object stay as opened.
    void visitCells(CellVisitor& visitor) const override;
    void fillAreas(const std::vector<Area>& areas) override;
    void selectSheet() override;
    const SheetCells& cells() const;
    FormulaListing formulaListing() const;
    // Gives the listed formula cells their computed results, and those that
    // follow a volatile function too once results were computed.
    void showComputedResults(SheetCells& cells) const;
    // True for a part large enough to be read and rewritten as it inflates,
    // unless reading it so failed.
    bool streamed() const;
    // The cell's text; either a view of stored text or of buffer.
    std::string_view displayedText(const StoredCell& cell, std::string& buffer) const;

    XlsxBook& workbook_;
    std::string name_;
    SheetVisibility visibility_;
    std::string partName_;
    int sheetPosition_;
    mutable std::unique_ptr<SheetCells> cells_;
    mutable std::optional<std::uint32_t> highestStyle_; // once the cells were read; kept when they are freed
    mutable std::optional<std::string> head_;           // SheetCells::head, kept when the cells are freed
    mutable bool heldOnly_ = false;                     // streaming the part failed: it is read whole
};

// An open workbook (.xlsx, .xlsm, .xltx, .xltm; transitional or strict). The
// package stays open so that its parts can be read again or copied.
class XlsxBook final : public Book {
public:
    // Both throw Error with the reason the file cannot be read (the message
    // does not name the file). Worksheets are read later, on first use.
    static std::unique_ptr<XlsxBook> open(const std::string& path, ReadLimits limits = {});
    static std::unique_ptr<XlsxBook> openBytes(std::string bytes, ReadLimits limits = {});
    // The same for a package opened already.
    static std::unique_ptr<XlsxBook> open(std::unique_ptr<Package> package);

    // The worksheets in workbook order (chart and dialog sheets are not
    // worksheets); index 0-based, std::out_of_range beyond the count.
    int worksheetCount() const override { return static_cast<int>(worksheets_.size()); }
    XlsxSheet& worksheet(int index) override { return *worksheets_.at(static_cast<std::size_t>(index)); }
    const XlsxSheet& worksheet(int index) const { return *worksheets_.at(static_cast<std::size_t>(index)); }

    bool date1904() const override { return date1904_; }
    // The active sheet as a position among all sheets (chart sheets counted),
    // and as a worksheet index: -1 when the active sheet is not a worksheet.
    int activeSheetPosition() const { return activeSheetPosition_; }
    int activeWorksheetIndex() const;

    const Package& package() const { return *package_; }
    const std::string& workbookPartName() const { return workbookPart_; }
    const std::string& stylesPartName() const { return stylesPart_; }               // "" when none
    const std::string& sharedStringsPartName() const { return sharedStringsPart_; } // "" when none
    const SharedStrings& sharedStrings() const { return sharedStrings_; }
    const CellFormats& cellFormats() const { return cellFormats_; }

    // Writes the workbook with its fills and selection to `path`, in the
    // format it was opened in. Parts that did not change are copied as they
    // are stored; the file appears under `path` only when complete, also when
    // `path` is the file the workbook was opened from. Setting `*cancel` ends
    // the save soon, leaving `path` as it was. Throws WriteError (the target
    // is unchanged and no temporary file remains) or Error (a part that had
    // to change or to be copied is damaged, a filled sheet's cells cannot be
    // read; PasswordProtected for an encrypted zip entry).
    void saveAs(const std::string& path, const std::atomic<bool>* cancel = nullptr) const override;

    XlsxBook(const XlsxBook&) = delete;
    XlsxBook& operator=(const XlsxBook&) = delete;

private:
    friend class XlsxSheet;
    XlsxBook() = default;
    static std::unique_ptr<XlsxBook> load(std::unique_ptr<Package> package);
    void readWorkbookPart();
    // Where the styles part a save adds goes: its name, whether the workbook
    // needs a relationship to it, and whether it uses the strict vocabulary.
    struct AddedStyles {
        std::string part;
        bool needsRelationship;
        bool strict;
    };
    AddedStyles addedStyles() const;

    std::unique_ptr<Package> package_;
    std::string workbookPart_;
    std::string stylesPart_;
    std::string sharedStringsPart_;
    bool date1904_ = false;
    int activeSheetPosition_ = 0;
    SharedStrings sharedStrings_;
    CellFormats cellFormats_;
    std::vector<std::unique_ptr<XlsxSheet>> worksheets_;
    // The part of every sheet in workbook order, chart sheets included.
    std::vector<std::string> sheetParts_;
    PendingEdits edits_;
    // The text of the sheet read last, in UTF-8.
    mutable LastReadPart lastSheetText_;
};

} // namespace tallowin::engine
