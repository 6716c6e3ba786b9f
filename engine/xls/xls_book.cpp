#include "engine/xls/xls_book.h"

#include "engine/common/a1_address.h"
#include "engine/common/error.h"
#include "engine/common/output_file.h"
#include "engine/xls/compound_file.h"
#include "engine/xls/fill_writer.h"
#include "engine/xls/workbook_stream.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace tallowin::engine::xls {

namespace {

constexpr std::uint32_t kXlsRows = 65536;
constexpr std::uint32_t kXlsColumns = 256;

class XlsBook;

class XlsSheet final : public BookSheet {
public:
    XlsSheet(XlsBook& book, std::size_t sheetPosition) : book_(book), sheetPosition_(sheetPosition) {}

    const std::string& name() const override;
    SheetVisibility visibility() const override;
    CellRange usedRange() const override { return content().usedRange; }
    void unload() const override { content_.reset(); }
    void fillYellow(std::string_view addressList) override;
    void select() override;

private:
    void visitCells(CellVisitor& visitor) const override;
    const SheetContent& content() const;

    XlsBook& book_;
    std::size_t sheetPosition_;
    mutable std::unique_ptr<SheetContent> content_;
};

class XlsBook final : public Book {
public:
    XlsBook(CompoundEntry root, WorkbookGlobals globals)
        : root_(std::move(root)), globals_(std::move(globals)) {
        for (std::size_t position = 0; position < globals_.sheets.size(); ++position) {
            if (globals_.sheets[position].isWorksheet)
                sheets_.push_back(std::make_unique<XlsSheet>(*this, position));
        }
    }

    int worksheetCount() const override { return static_cast<int>(sheets_.size()); }
    BookSheet& worksheet(int index) override { return *sheets_.at(static_cast<std::size_t>(index)); }
    bool date1904() const override { return globals_.date1904; }
    void saveAs(const std::string& path, const std::atomic<bool>* cancel) const override;

    std::string_view stream() const { return findChild(root_, "Workbook")->bytes; }
    const WorkbookGlobals& globals() const { return globals_; }
    StreamEdits& edits() { return edits_; }

private:
    CompoundEntry root_;
    WorkbookGlobals globals_;
    std::vector<std::unique_ptr<XlsSheet>> sheets_;
    StreamEdits edits_;
};

const std::string& XlsSheet::name() const {
    return book_.globals().sheets[sheetPosition_].name;
}

SheetVisibility XlsSheet::visibility() const {
    return book_.globals().sheets[sheetPosition_].visibility;
}

const SheetContent& XlsSheet::content() const {
    if (!content_)
        content_ = std::make_unique<SheetContent>(
            readSheet(book_.stream(), book_.globals().sheets[sheetPosition_].substreamOffset));
    return *content_;
}

void XlsSheet::visitCells(CellVisitor& visitor) const {
    const SheetContent& cells = content();
    std::string buffer;
    for (const XlsCell& cell : cells.cells)
        visitor.cell(cell.row, cell.column, displayedText(cell, cells, book_.globals(), buffer));
}

// Calls visit(cell) for the stored cells of `area`, found from the first
// of its rows since cells are held in row-major order.
template <class Visit>
void forEachCellIn(const std::vector<XlsCell>& cells, const Area& area, Visit&& visit) {
    const std::uint64_t firstKey = static_cast<std::uint64_t>(area.firstRow) << 32;
    auto cell = std::lower_bound(cells.begin(), cells.end(), firstKey,
                                 [](const XlsCell& c, std::uint64_t key) { return c.positionKey() < key; });
    for (; cell != cells.end() && static_cast<int>(cell->row) <= area.lastRow; ++cell) {
        const auto column = static_cast<int>(cell->column);
        if (column >= area.firstColumn && column <= area.lastColumn)
            visit(*cell);
    }
}

void XlsSheet::fillYellow(std::string_view addressList) {
    const std::vector<Area> areas = parseAddressList(addressList);
    const std::vector<XlsCell>& cells = content().cells;
    // A rectangle's cells that hold nothing would need new cell records; the
    // scan never asks for them, so such a fill is refused before any change.
    for (const Area& area : areas) {
        if (area.spansAllColumns() || area.spansAllRows())
            continue;
        const std::uint64_t rows = static_cast<std::uint64_t>(std::min<int>(area.lastRow, kXlsRows) -
                                                              std::min<int>(area.firstRow, kXlsRows + 1) + 1);
        const std::uint64_t columns =
            static_cast<std::uint64_t>(std::min<int>(area.lastColumn, kXlsColumns) -
                                       std::min<int>(area.firstColumn, kXlsColumns + 1) + 1);
        std::uint64_t stored = 0;
        forEachCellIn(cells, area, [&](const XlsCell&) { ++stored; });
        if (stored != rows * columns)
            throw std::invalid_argument("an .xls sheet can only fill cells that are stored; \"" +
                                        std::string(addressList.substr(0, 64)) + "\" holds empty cells");
    }
    SheetFills& fills = book_.edits().fills[sheetPosition_];
    for (const Area& area : areas) {
        if (area.spansAllColumns()) {
            for (int row = area.firstRow; row <= std::min<int>(area.lastRow, kXlsRows); ++row)
                fills.rows.insert(static_cast<std::uint32_t>(row - 1));
        } else if (area.spansAllRows()) {
            for (int column = area.firstColumn; column <= std::min<int>(area.lastColumn, kXlsColumns);
                 ++column)
                fills.columns.insert(static_cast<std::uint32_t>(column - 1));
        }
        forEachCellIn(cells, area,
                      [&](const XlsCell& cell) { fills.cellIxfeOffsets.insert(cell.ixfeOffset); });
    }
}

void XlsSheet::select() {
    if (visibility() != SheetVisibility::Visible)
        throw std::invalid_argument("the hidden sheet \"" + name() + "\" cannot be selected");
    book_.edits().selectedSheet = static_cast<int>(sheetPosition_);
}

void XlsBook::saveAs(const std::string& path, const std::atomic<bool>* cancel) const {
    CompoundEntry root = root_;
    CompoundEntry* workbook = findChild(root, "Workbook");
    if (!edits_.fills.empty() || edits_.selectedSheet >= 0)
        workbook->bytes = applyStreamEdits(stream(), globals_, edits_);
    writeFileReplacing(path, writeCompoundFile(root), cancel);
}

std::string readWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw Error(errno == ENOENT ? ErrorCode::FileNotFound : ErrorCode::FileUnreadable,
                    errno == ENOENT ? "the file does not exist" : "the file cannot be read");
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (file.bad())
        throw Error(ErrorCode::FileUnreadable, "the file cannot be read");
    return std::move(bytes).str();
}

} // namespace

std::unique_ptr<Book> openXlsBookBytes(std::string fileBytes, ReadLimits limits) {
    CompoundEntry root = readCompoundFile(fileBytes);
    fileBytes = {};
    const CompoundEntry* workbook = findChild(root, "Workbook");
    if (!workbook || workbook->isStorage) {
        if (findChild(root, "EncryptedPackage") || findChild(root, "EncryptionInfo"))
            throw Error(ErrorCode::PasswordProtected, "the workbook is password-protected");
        if (findChild(root, "Book"))
            throw Error(
                ErrorCode::UnsupportedFormat,
                "Excel 5.0/95 workbooks (BIFF5) are not supported; save it as Excel 97-2003 or .xlsx");
        throw Error(ErrorCode::NotAWorkbook, "not a workbook (an OLE compound file of another kind)");
    }
    if (workbook->bytes.size() > limits.maxPartBytes)
        throw Error(ErrorCode::TooLarge, "the Workbook stream is larger than the engine's limit");
    WorkbookGlobals globals = readGlobals(workbook->bytes);
    return std::make_unique<XlsBook>(std::move(root), std::move(globals));
}

std::unique_ptr<Book> openXlsBook(const std::string& path, ReadLimits limits) {
    return openXlsBookBytes(readWholeFile(path), limits);
}

} // namespace tallowin::engine::xls
