/*
 * Opens an .ods package as a Book whose sheets read cells from the kept text of content.xml and
 * whose edits are written only on save. openOdsBook rejects encrypted packages, requires
 * content.xml and reads styles.xml and meta.xml without failing on them, then builds OdsBook,
 * which parses the content once and makes one OdsSheet per table. Sheets rescan the stored
 * content.xml through ods::visitCells for each read, while fills and sheet selection are only
 * recorded in PendingEdits by table index. saveAs passes an Edits object to writePackage, which
 * asks it for replacement bytes entry by entry.
 */
#include "engine/ods/ods_book.h"

#include "engine/common/a1_address.h"
#include "engine/common/error.h"
#include "engine/common/pending_edits.h"
#include "engine/ods/fill_sheet.h"
#include "engine/ods/read_cells.h"
#include "engine/xml/xml_edit.h"
#include "engine/xml/xml_text.h"
#include "engine/zip/package.h"
#include "engine/zip/package_writer.h"

#include <algorithm>
#include <optional>

namespace tallowin::engine::ods {

namespace {

class OdsBook;

// A view of one table by its index into the book's tables; it holds a reference to the book, which
// owns it through sheets_.
class OdsSheet final : public BookSheet {
public:
    OdsSheet(OdsBook& book, std::size_t index) : book_(book), index_(index) {}

    const std::string& name() const override;
    SheetVisibility visibility() const override;
    CellRange usedRange() const override;
    void unload() const override {}

private:
    void visitCells(CellVisitor& visitor) const override;
    void fillAreas(const std::vector<Area>& areas) override;
    void selectSheet() override;

    OdsBook& book_;
    std::size_t index_;
    // Computed on the first usedRange call and kept, hence mutable in a const method.
    mutable std::optional<CellRange> usedRange_;
};

class OdsBook final : public Book {
public:
    // content_ is parsed from contentXml_ after the move, and package_ supplies the cancel flag;
    // this works because both members are declared before content_.
    OdsBook(std::unique_ptr<Package> package, std::string contentXml,
            std::optional<std::string_view> stylesXml, bool libreOfficeFamily)
        : package_(std::move(package)), contentXml_(std::move(contentXml)),
          content_(readContent(contentXml_, stylesXml, package_->cancel())) {
        content_.formulasShowStoredText = libreOfficeFamily;
        for (std::size_t index = 0; index < content_.tables.size(); ++index)
            sheets_.push_back(std::make_unique<OdsSheet>(*this, index));
    }

    int worksheetCount() const override { return static_cast<int>(sheets_.size()); }
    BookSheet& worksheet(int index) override { return *sheets_.at(static_cast<std::size_t>(index)); }
    bool date1904() const override { return content_.date1904; }
    void saveAs(const std::string& path, const std::atomic<bool>* cancel) const override;

    const OdsTable& table(std::size_t index) const { return content_.tables[index]; }
    const OdsContent& content() const { return content_; }
    std::string_view contentXml() const { return contentXml_; }
    const std::atomic<bool>* readCancel() const { return package_->cancel(); }
    PendingEdits& edits() { return edits_; }
    FormulaRecalculation& formulaRecalculation() { return recalculation(); }

private:
    class Edits;

    std::unique_ptr<Package> package_;
    std::string contentXml_;
    OdsContent content_;
    std::vector<std::unique_ptr<OdsSheet>> sheets_;
    PendingEdits edits_; // by table index
};

const std::string& OdsSheet::name() const {
    return book_.table(index_).name;
}

SheetVisibility OdsSheet::visibility() const {
    return book_.table(index_).hidden ? SheetVisibility::Hidden : SheetVisibility::Visible;
}

// Without recalculation the stored text of each cell is visited; with it, formulaText may replace
// a formula cell's text by a computed one.
void OdsSheet::visitCells(CellVisitor& visitor) const {
    const auto visit = [&](std::uint32_t row, std::uint32_t column, std::string_view text) {
        visitor.cell(row, column, text);
    };
    FormulaRecalculation& recalculation = book_.formulaRecalculation();
    if (!recalculation.enabled()) {
        ods::visitCells(book_.contentXml(), book_.content(), book_.table(index_), visit, book_.readCancel());
        return;
    }
    // LibreOffice is the application that shows .ods files: its own text of
    // a result is what the user sees.
    std::size_t unknown = 0;
    const ods::FormulaText formulaText = [&](std::uint32_t row, std::uint32_t column,
                                             bool stale) -> std::optional<std::string_view> {
        // A stale formula, or every formula when all are recalculated, looks in the finished
        // results; otherwise only results so far are used, and then only for a result that follows
        // a volatile function. Returning nullopt keeps the stored text.
        stale = stale || recalculation.everyFormula();
        const ComputedResults* computed = stale ? recalculation.results() : recalculation.resultsSoFar();
        const std::vector<ComputedResult>* results = computed ? computed->sheet(name()) : nullptr;
        const ComputedResult* result = results ? ComputedResults::find(*results, row, column) : nullptr;
        if (result && (stale || result->followsVolatile))
            return std::string_view(result->shown);
        // Counts stale formulas left without a result; the total is reported under this table's
        // index.
        unknown += stale ? 1 : 0;
        return std::nullopt;
    };
    ods::visitCells(book_.contentXml(), book_.content(), book_.table(index_), visit, book_.readCancel(),
                    &formulaText);
    recalculation.setUnknown(static_cast<int>(index_), unknown);
}

// firstRow comes from the first cell visited and lastRow from the last, while the columns take the
// minimum and maximum over all cells. For cells (2,5), (3,1), (7,4) the range is rows 2 to 7,
// columns 1 to 5.
CellRange OdsSheet::usedRange() const {
    if (!usedRange_) {
        std::optional<CellRange> range;
        ods::visitCells(
            book_.contentXml(), book_.content(), book_.table(index_),
            [&](std::uint32_t row, std::uint32_t column, std::string_view) {
                if (!range) {
                    range = CellRange{row, column, row, column};
                    return;
                }
                range->lastRow = row;
                range->firstColumn = std::min(range->firstColumn, column);
                range->lastColumn = std::max(range->lastColumn, column);
            },
            book_.readCancel());
        // A table with no visited cell caches a default CellRange, so it is not scanned again.
        usedRange_ = range.value_or(CellRange{});
    }
    return *usedRange_;
}

// Only recorded; content.xml is rebuilt from all recorded fills at save.
void OdsSheet::fillAreas(const std::vector<Area>& areas) {
    book_.edits().fill(index_, areas);
}

// A later call replaces the earlier choice.
void OdsSheet::selectSheet() {
    book_.edits().selected = index_;
}

// The parts a save changes: content.xml for the fills, settings.xml for the
// active sheet.
class OdsBook::Edits final : public PackageEdits {
public:
    Edits(const OdsBook& book, const std::atomic<bool>* cancel) : book_(book), cancel_(cancel) {}

    // content.xml is rebuilt whole from the original text and parsed content; settings.xml is read
    // from the package and given the selected table's name. Any other entry, or these two without
    // edits, gets nullopt.
    std::optional<EntryBytes> rewrite(const std::string& entryName) override {
        if (entryName == "content.xml" && !book_.edits_.fills.empty())
            return EntryBytes::whole(
                fillContent(book_.contentXml_, book_.content_, book_.edits_.fills, cancel_));
        if (entryName == "settings.xml" && book_.edits_.selected)
            return EntryBytes::whole(
                setActiveTable(book_.package_->read(entryName), book_.table(*book_.edits_.selected).name));
        return std::nullopt;
    }
    // A save adds no new entries.
    ReplacedEntries added() override { return {}; }

private:
    const OdsBook& book_;
    const std::atomic<bool>* cancel_;
};

// The recorded edits are not cleared, so each save writes the same changes again.
void OdsBook::saveAs(const std::string& path, const std::atomic<bool>* cancel) const {
    Edits edits(*this, cancel);
    try {
        writePackage(*package_, edits, path, cancel);
    } catch (const xml::XmlError& error) {
        // Malformed XML found while rewriting a part is reported as a damaged document.
        throw Error(ErrorCode::Damaged, std::string("a part cannot be rewritten: ") + error.what());
    }
}

} // namespace

std::unique_ptr<Book> openOdsBook(std::unique_ptr<Package> package) {
    // An encrypted document's parts are listed in the manifest with the
    // data needed to decrypt them.
    if (package->contains("META-INF/manifest.xml") &&
        package->read("META-INF/manifest.xml").find("encryption-data") != std::string::npos)
        throw Error(ErrorCode::PasswordProtected, "the spreadsheet is password-protected");
    if (!package->contains("content.xml"))
        throw Error(ErrorCode::Damaged, "the spreadsheet has no content.xml");
    // content.xml must be readable; failures here propagate, unlike those for the parts read
    // below.
    std::string content = utf8Document(package->read("content.xml"));
    // Only the styles of numbers are taken from styles.xml; a part that cannot be
    // read leaves the cells their stored text.
    std::optional<std::string> styles;
    bool libreOfficeFamily = false;
    // A failure reading styles.xml or meta.xml, other than cancellation, is swallowed. styles then
    // stays empty and libreOfficeFamily stays false. A package without styles.xml gets an empty
    // string, not nullopt.
    try {
        styles = package->contains("styles.xml") ? utf8Document(package->read("styles.xml")) : std::string();
        libreOfficeFamily =
            package->contains("meta.xml") && writtenByLibreOfficeFamily(package->read("meta.xml"));
    } catch (const Error& error) {
        if (error.code() == ErrorCode::Cancelled)
            throw;
    }
    return std::make_unique<OdsBook>(std::move(package), std::move(content),
                                     styles ? std::optional<std::string_view>(*styles) : std::nullopt,
                                     libreOfficeFamily);
}

} // namespace tallowin::engine::ods
