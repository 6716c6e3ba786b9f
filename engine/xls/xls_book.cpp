/*
 * Opens a legacy Excel file held in an OLE compound file and presents its worksheets as a Book.
 * openXlsBookBytes parses the container, finds the workbook stream and reads its globals; XlsBook
 * then keeps the compound tree and pending edits, with one XlsSheet per worksheet. Each sheet
 * surveys its cell records once, then streams them in place when they are row-major or else holds
 * them sorted. It puts recalculated formula results in place of stored ones where they apply and
 * notes unreadable shared-string references as repairs. Fills and the selected sheet are only
 * recorded until saveAs rewrites the workbook stream and writes the whole compound file again.
 */
#include "engine/xls/xls_book.h"

#include "engine/common/a1_address.h"
#include "engine/common/cell_repairs.h"
#include "engine/common/error.h"
#include "engine/common/output_file.h"
#include "engine/xls/compound_file.h"
#include "engine/xls/fill_sheet.h"
#include "engine/xls/workbook_stream.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>

namespace tallowin::engine::xls {

namespace {

class XlsBook;

// sheetPosition_ indexes globals().sheets, which lists sheets of every kind, so it can differ from
// the index worksheet() takes.
class XlsSheet final : public BookSheet {
public:
    XlsSheet(XlsBook& book, std::size_t sheetPosition) : book_(book), sheetPosition_(sheetPosition) {}

    const std::string& name() const override;
    SheetVisibility visibility() const override;
    CellRange usedRange() const override { return layout().usedRange; }
    std::string repairedCells() const override;
    // Only the held cells are dropped; the survey and the last repairs stay, so a later visit of a
    // non-row-major sheet reads the sheet again.
    void unload() const override { content_.reset(); }

private:
    void visitCells(CellVisitor& visitor) const override;
    void fillAreas(const std::vector<Area>& areas) override;
    void selectSheet() override;
    std::size_t substreamOffset() const;
    const CellLayout& layout() const;
    // The cells held and sorted, for a sheet whose records are not in row-major order.
    const SheetContent& content() const;
    // The computed results of the sheet's formulas when some of its cells are
    // to show them (noting those left as stored); nullptr otherwise.
    const std::vector<ComputedResult>* computedResults() const;
    // Calls visit(cell, storedText) for every stored cell in row-major order.
    template <class Visit> void forEachStoredCell(bool withTexts, Visit&& visit) const;

    XlsBook& book_;
    std::size_t sheetPosition_;
    // Computed once and never reset, with the formula listing in force at that first call.
    mutable std::optional<CellLayout> layout_;
    mutable std::unique_ptr<SheetContent> content_;
    // What the last whole visit of the cells found unreadable; none before.
    mutable std::optional<CellRepairs> repairs_;
};

// The workbook stream: "Workbook" in Excel 97-2003 files, "Book" in Excel
// 5.0/95 ones (a file holding both is read by Excel 97 and later through
// "Workbook"); null when there is neither.
const CompoundEntry* workbookStreamOf(const CompoundEntry& root) {
    // "Workbook" is tried first, so a file holding both streams is read through it; a storage with
    // either name is passed over.
    for (const std::string_view name : {"Workbook", "Book"}) {
        const CompoundEntry* entry = findChild(root, name);
        if (entry && !entry->isStorage)
            return entry;
    }
    return nullptr;
}

class XlsBook final : public Book {
public:
    // workbook_ is set from the member root_, which is declared and so initialised before it; the
    // pointer therefore points into the book's own tree, not into the moved-from argument.
    XlsBook(CompoundEntry root, WorkbookGlobals globals, const std::atomic<bool>* cancel)
        : root_(std::move(root)), workbook_(workbookStreamOf(root_)), globals_(std::move(globals)),
          cancel_(cancel) {
        // Only worksheets get an XlsSheet: with sheets [chart, worksheet, worksheet], worksheet(0)
        // is the sheet at position 1.
        for (std::size_t position = 0; position < globals_.sheets.size(); ++position) {
            if (globals_.sheets[position].isWorksheet)
                sheets_.push_back(std::make_unique<XlsSheet>(*this, position));
        }
    }

    int worksheetCount() const override { return static_cast<int>(sheets_.size()); }
    // at() throws std::out_of_range for an index past the end; a negative index converts to a huge
    // value and throws too.
    BookSheet& worksheet(int index) override { return *sheets_.at(static_cast<std::size_t>(index)); }
    bool date1904() const override { return globals_.date1904; }
    void saveAs(const std::string& path, const std::atomic<bool>* cancel) const override;

    std::string_view stream() const { return workbook_->bytes; }
    const WorkbookGlobals& globals() const { return globals_; }
    PendingEdits& edits() { return edits_; }
    FormulaRecalculation& formulaRecalculation() { return recalculation(); }
    // Disabled recalculation lists nothing; recalculating every formula lists all formula cells,
    // otherwise only the stale ones.
    FormulaListing formulaListing() {
        if (!recalculation().enabled())
            return FormulaListing::None;
        return recalculation().everyFormula() ? FormulaListing::All : FormulaListing::Stale;
    }
    const std::atomic<bool>* readCancel() const { return cancel_; }

private:
    CompoundEntry root_;
    const CompoundEntry* workbook_; // in root_
    WorkbookGlobals globals_;
    const std::atomic<bool>* cancel_;
    std::vector<std::unique_ptr<XlsSheet>> sheets_;
    PendingEdits edits_;
};

const std::string& XlsSheet::name() const {
    return book_.globals().sheets[sheetPosition_].name;
}

SheetVisibility XlsSheet::visibility() const {
    return book_.globals().sheets[sheetPosition_].visibility;
}

std::size_t XlsSheet::substreamOffset() const {
    return book_.globals().sheets[sheetPosition_].substreamOffset;
}

const CellLayout& XlsSheet::layout() const {
    if (!layout_)
        layout_ = surveyCells(book_.stream(), book_.globals(), substreamOffset(), book_.formulaListing());
    return *layout_;
}

const SheetContent& XlsSheet::content() const {
    if (!content_)
        content_ =
            std::make_unique<SheetContent>(readSheet(book_.stream(), book_.globals(), substreamOffset()));
    return *content_;
}

template <class Visit> void XlsSheet::forEachStoredCell(bool withTexts, Visit&& visit) const {
    // Row-major sheets are walked straight from the stream without holding cells; the others are
    // read whole and sorted by readSheet.
    if (layout().rowMajor) {
        CellRecordWalker walker(book_.stream(), book_.globals(), substreamOffset(), withTexts);
        XlsCell cell;
        while (walker.next(cell)) {
            throwIfCancelled(book_.readCancel());
            visit(cell, walker.text());
        }
        return;
    }
    const SheetContent& held = content();
    for (const XlsCell& cell : held.cells) {
        throwIfCancelled(book_.readCancel());
        // For Text cells, index selects the held text; other kinds get an empty view.
        visit(cell,
              cell.kind == CellKind::Text ? std::string_view(held.texts[cell.index]) : std::string_view());
    }
}

void XlsSheet::visitCells(CellVisitor& visitor) const {
    std::string buffer;
    const WorkbookGlobals& globals = book_.globals();
    CellRepairs repairs;
    const std::vector<ComputedResult>* results = computedResults();
    const std::vector<std::uint64_t>& listed = layout().listedFormulas;
    // Stored results are preferred over computed errors only when just stale formulas are
    // recalculated and the sheet has no Uncalced record, whose stored results would be
    // meaningless.
    const bool keepsCalculatedResults = !layout().uncalced && book_.formulaListing() == FormulaListing::Stale;
    forEachStoredCell(true, [&](const XlsCell& cell, std::string_view storedText) {
        const ComputedResult* result = !results || cell.formula == FormulaMark::None
                                           ? nullptr
                                           : ComputedResults::find(*results, cell.row, cell.column);
        // The stored value is shown unless a computed result exists and the cell is listed as
        // recalculated or depends on a volatile function: a formula with a trusted stored result
        // keeps it even when the engine computed one.
        if (!result || !(result->followsVolatile ||
                         std::binary_search(listed.begin(), listed.end(), cell.positionKey()))) {
            // A shared string past the table shows nothing, as in the
            // spreadsheet application, and is noted as repaired.
            if (cell.kind == CellKind::SharedString && cell.index >= globals.sharedStrings.size())
                repairs.add(cell.row, cell.column, [&] {
                    return sharedStringPastTheTable("\"" + std::to_string(cell.index) + "\"",
                                                    globals.sharedStrings.size());
                });
            visitor.cell(cell.row, cell.column, displayedText(cell, storedText, globals, buffer));
            return;
        }
        // Error results are shown as the engine's text, except for an always-calculated formula
        // whose stored result is not itself an error.
        if (result->kind == ComputedResult::Kind::Error) {
            // A result the application calculated when it saved the file is
            // closer to what it shows than an error LibreOffice's engine
            // gives where it answers a function otherwise (CELL("format") ...).
            if (keepsCalculatedResults && cell.formula == FormulaMark::AlwaysCalculated &&
                cell.kind != CellKind::Error)
                visitor.cell(cell.row, cell.column, displayedText(cell, storedText, globals, buffer));
            else
                visitor.cell(cell.row, cell.column, result->text);
            return;
        }
        // The computed result is dressed as a stored cell so displayedText applies the cell's own
        // format.
        XlsCell computed = cell;
        computed.kind = result->kind == ComputedResult::Kind::Number    ? CellKind::Number
                        : result->kind == ComputedResult::Kind::Boolean ? CellKind::Boolean
                                                                        : CellKind::Text;
        computed.number = result->number;
        // Boolean cells read their value from index: a result of 1 gives index 1 (true), 0 gives 0
        // (false).
        computed.index = result->number != 0 ? 1 : 0;
        visitor.cell(cell.row, cell.column, displayedText(computed, result->text, globals, buffer));
    });
    // Set only after the whole visit; a cancellation that throws leaves the previous repairs in
    // place.
    repairs_ = std::move(repairs);
}

std::string XlsSheet::repairedCells() const {
    // With no full visit yet, a visit that discards every cell is run only to collect the repairs.
    if (!repairs_) {
        struct Ignore final : CellVisitor {
            void cell(std::uint32_t, std::uint32_t, std::string_view) override {}
        } ignore;
        visitCells(ignore);
    }
    return repairs_->summary();
}

const std::vector<ComputedResult>* XlsSheet::computedResults() const {
    FormulaRecalculation& recalculation = book_.formulaRecalculation();
    if (!recalculation.enabled())
        return nullptr;
    const std::vector<std::uint64_t>& listed = layout().listedFormulas;
    // A sheet listing no formulas takes resultsSoFar(); one listing any asks results().
    const ComputedResults* computed = listed.empty() ? recalculation.resultsSoFar() : recalculation.results();
    const std::vector<ComputedResult>* results = computed ? computed->sheet(name()) : nullptr;
    // Keys split back into row (high 32 bits) and column (low 32 bits); each listed position
    // without a computed result counts as unknown, as do all of them when the sheet has no
    // results.
    const auto unknown = std::count_if(listed.begin(), listed.end(), [&](std::uint64_t key) {
        return !results || !ComputedResults::find(*results, static_cast<std::uint32_t>(key >> 32),
                                                  static_cast<std::uint32_t>(key));
    });
    recalculation.setUnknown(static_cast<int>(sheetPosition_), static_cast<std::size_t>(unknown));
    return results;
}

void XlsSheet::fillAreas(const std::vector<Area>& areas) {
    // Fills are only recorded under the sheet's position; the stream changes when saveAs applies
    // them.
    book_.edits().fill(sheetPosition_, areas);
}

void XlsSheet::selectSheet() {
    book_.edits().selected = sheetPosition_;
}

void XlsBook::saveAs(const std::string& path, const std::atomic<bool>* cancel) const {
    std::string edited;
    // With no edits the original stream bytes are written unchanged.
    if (!edits_.empty())
        edited = applyStreamEdits(stream(), globals_, edits_, cancel);
    const std::string_view workbookBytes = edited.empty() ? stream() : edited;
    // The compound file is rebuilt from the tree read at opening, with only the workbook stream's
    // bytes replaced.
    writeFileReplacing(path, writeCompoundFile(root_, {workbook_, workbookBytes}, cancel), cancel);
}

std::string readWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // errno from the failed open tells a missing file (ENOENT) from any other failure.
    if (!file)
        throw Error(errno == ENOENT ? ErrorCode::FileNotFound : ErrorCode::FileUnreadable,
                    errno == ENOENT ? "the file does not exist" : "the file cannot be read");
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (file.bad())
        throw Error(ErrorCode::FileUnreadable, "the file cannot be read");
    // Moving out of the rvalue stream hands over its buffer without another copy in C++20.
    return std::move(bytes).str();
}

} // namespace

std::unique_ptr<Book> openXlsBookBytes(std::string fileBytes, ReadLimits limits) {
    CompoundEntry root = readCompoundFile(fileBytes);
    // The file's bytes are dropped once parsed; from here on the book works from root alone.
    fileBytes = {};
    const CompoundEntry* workbook = workbookStreamOf(root);
    if (!workbook) {
        // A compound file holding these entries but no workbook stream is an encrypted Office Open
        // XML package, reported as password-protected.
        if (findChild(root, "EncryptedPackage") || findChild(root, "EncryptionInfo"))
            throw Error(ErrorCode::PasswordProtected, "the workbook is password-protected");
        throw Error(ErrorCode::NotAWorkbook, "not a workbook (an OLE compound file of another kind)");
    }
    // The stream's size is checked against the limit before any of its records are read.
    if (workbook->bytes.size() > limits.maxPartBytes)
        throw Error(ErrorCode::TooLarge, "the workbook stream is larger than the engine's limit");
    WorkbookGlobals globals = readGlobals(workbook->bytes);
    return std::make_unique<XlsBook>(std::move(root), std::move(globals), limits.cancel);
}

std::unique_ptr<Book> openXlsBook(const std::string& path, ReadLimits limits) {
    return openXlsBookBytes(readWholeFile(path), limits);
}

} // namespace tallowin::engine::xls
