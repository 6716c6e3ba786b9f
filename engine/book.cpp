/*
 * Opens a workbook, from a file or from bytes, in whichever format its first bytes and package
 * contents reveal, and returns it behind the format-neutral Book interface. Input that starts with
 * kOleMagic goes to the xls reader. Other input passes refuseExcel4AndOlder and is opened as a zip
 * package, where openPackage tries OpenDocument, then the binary workbook, then Office Open XML.
 * The Office Open XML case is wrapped in OoxmlBook, which owns the Workbook and exposes each
 * Worksheet through an OoxmlSheet that forwards every call to it.
 */
#include "engine/book.h"

#include "engine/common/error.h"
#include "engine/ods/ods_book.h"
#include "engine/xls/xls_book.h"
#include "engine/xlsb/xlsb_book.h"
#include "engine/xlsx/workbook.h"
#include "engine/zip/package.h"

#include <fstream>
#include <vector>

namespace tallowin::engine {

namespace {

// Holds a reference, not a copy, so the Worksheet it names must outlive it. OoxmlBook keeps both.
class OoxmlSheet final : public BookSheet {
public:
    explicit OoxmlSheet(Worksheet& sheet) : sheet_(sheet) {}

    const std::string& name() const override { return sheet_.name(); }
    SheetVisibility visibility() const override { return sheet_.visibility(); }
    CellRange usedRange() const override { return sheet_.usedRange(); }
    std::string repairedCells() const override { return sheet_.repairedCells(); }
    void unload() const override { sheet_.unload(); }
    void fillYellow(std::string_view addressList) override { sheet_.fillYellow(addressList); }
    void select() override { sheet_.select(); }

private:
    // Turns the worksheet's callback into CellVisitor calls, one cell at a time.
    void visitCells(CellVisitor& visitor) const override {
        sheet_.forEachCell([&](std::uint32_t row, std::uint32_t column, std::string_view text) {
            visitor.cell(row, column, text);
        });
    }

    Worksheet& sheet_;
};

// The Office Open XML engine behind the format-neutral interface.
class OoxmlBook final : public Book {
public:
    explicit OoxmlBook(std::unique_ptr<Workbook> workbook) : workbook_(std::move(workbook)) {
        // workbook_ is declared before sheets_, so it is already set when this body runs. sheets_
        // is destroyed first, before the worksheets its references point to.
        sheets_.reserve(static_cast<std::size_t>(workbook_->worksheetCount()));
        for (int index = 0; index < workbook_->worksheetCount(); ++index)
            sheets_.emplace_back(workbook_->worksheet(index));
    }

    int worksheetCount() const override { return static_cast<int>(sheets_.size()); }
    BookSheet& worksheet(int index) override { return sheets_.at(static_cast<std::size_t>(index)); }
    bool date1904() const override { return workbook_->date1904(); }
    void saveAs(const std::string& path, const std::atomic<bool>* cancel) const override {
        workbook_->saveAs(path, cancel);
    }
    // Goes to the Workbook's own recalculation, not the base class's, which is why
    // formulasLeftAsStored below reads the Workbook's count as well.
    void recalculateFormulas(FormulaComputer compute, RecalculatedFormulas which) override {
        workbook_->recalculation().set(std::move(compute), which);
    }
    std::size_t formulasLeftAsStored() const override { return workbook_->recalculation().unknownCount(); }

private:
    std::unique_ptr<Workbook> workbook_;
    std::vector<OoxmlSheet> sheets_;
};

constexpr std::string_view kOleMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// The first bytes of a file, fewer when it is shorter.
std::string fileHead(const std::string& path) {
    // A missing or unreadable file gives a short or empty head. That matches no signature, so the
    // file falls through to the package path.
    std::string head(8, '\0');
    std::ifstream file(path, std::ios::binary);
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(file.gcount()));
    return head;
}

// A zip package: an OpenDocument spreadsheet, a binary workbook, or an
// Office Open XML one.
std::unique_ptr<Book> openPackage(std::unique_ptr<Package> package) {
    if (ods::isOpenDocumentSpreadsheet(*package))
        return ods::openOdsBook(std::move(package));
    // Spreadsheet applications open no Office package without its content
    // types, so nothing made of one could be opened either.
    if (!package->contains("[Content_Types].xml") && !package->contains("mimetype"))
        throw Error(ErrorCode::NotAWorkbook, "not a workbook (the package has no [Content_Types].xml)");
    // Reached only with [Content_Types].xml or a mimetype entry present. A package that is neither
    // a binary workbook nor OpenDocument goes to the Office Open XML reader.
    if (xlsb::isBinaryWorkbook(*package))
        return xlsb::openXlsbBook(std::move(package));
    return std::make_unique<OoxmlBook>(Workbook::open(std::move(package)));
}

} // namespace

std::unique_ptr<Book> openBook(const std::string& path, ReadLimits limits) {
    const std::string head = fileHead(path);
    // Only an exact eight-byte match counts, so a file shorter than kOleMagic never reaches the
    // xls reader.
    if (head == kOleMagic)
        return xls::openXlsBook(path, limits);
    xls::refuseExcel4AndOlder(head);
    return openPackage(Package::openFile(path, limits));
}

std::unique_ptr<Book> openBookBytes(std::string bytes, ReadLimits limits) {
    // Same order as openBook, but the whole input is in memory, so the prefix is tested on it
    // directly.
    if (bytes.starts_with(kOleMagic))
        return xls::openXlsBookBytes(std::move(bytes), limits);
    xls::refuseExcel4AndOlder(bytes);
    return openPackage(Package::openBytes(std::move(bytes), limits));
}

} // namespace tallowin::engine
