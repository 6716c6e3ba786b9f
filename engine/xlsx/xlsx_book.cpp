/*
 * Reads an xlsx workbook's sheet list, styles and shared strings when it is opened, and reads each
 * worksheet's cells only when they are first needed. A large sheet is streamed as it inflates;
 * otherwise it is read whole and its text is kept for the next save. Reading cells fills in
 * computed formula results when recalculation is on, and records the sheet's highest style and
 * head, both of which outlast unload(). Fills and the selection go into the book's pending edits.
 * saveAs turns those edits into a PartRewriter, adds a minimal styles part when fills need one,
 * and passes everything to writePackage through WorkbookPackageEdits, which reports XML errors as
 * Damaged.
 */
#include "engine/xlsx/xlsx_book.h"

#include "engine/xlsx/added_styles.h"
#include "engine/xlsx/sheet_text.h"
#include "engine/xml/xml_edit.h"
#include "engine/xml/xml_text.h"
#include "engine/zip/opc.h"
#include "engine/zip/package_writer.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace tallowin::engine {

XlsxSheet::XlsxSheet(XlsxBook& workbook, std::string name, SheetVisibility visibility, std::string partName,
                     int sheetPosition)
    : workbook_(workbook), name_(std::move(name)), visibility_(visibility), partName_(std::move(partName)),
      sheetPosition_(sheetPosition) {}

const SheetCells& XlsxSheet::cells() const {
    if (cells_)
        return *cells_;
    // Drops the text kept from the sheet read before, so at most one sheet's text is held; a
    // streamed read keeps none.
    workbook_.lastSheetText_.forget();
    if (streamed()) {
        // A large part is read as it inflates; a save inflates it again.
        try {
            // An empty result from streamedUtf8 leaves cells_ null, which falls through to the
            // whole read below.
            if (const auto text = SheetText::streamedUtf8(workbook_.package(), partName_))
                cells_ = std::make_unique<SheetCells>(readSheetCells(*text, partName_,
                                                                     workbook_.sharedStrings().size(),
                                                                     workbook_.date1904(), formulaListing()));
        } catch (const Error& error) {
            // Cancellation and size limits end the read; any other Error falls back to reading the
            // part whole.
            if (error.code() == ErrorCode::Cancelled || error.code() == ErrorCode::TooLarge)
                throw;
            // Reading it whole says why, or reads what streaming could not.
        }
        // Once streaming has failed, streamed() returns false for good, so a later save also reads
        // this part whole instead of streaming it.
        heldOnly_ = !cells_;
    }
    if (!cells_) {
        // The text is read as a save would rewrite it, and kept for that save.
        std::string xml = utf8Document(workbook_.package().read(partName_));
        cells_ = std::make_unique<SheetCells>(readSheetCells(xml, partName_, workbook_.sharedStrings().size(),
                                                             workbook_.date1904(), formulaListing()));
        // Kept under the package entry name, which is the name saveAs's readPart asks for, so the
        // save takes this text instead of inflating the part again.
        workbook_.lastSheetText_.keep(workbook_.package().entryName(partName_), std::move(xml));
    }
    if (workbook_.recalculation().enabled())
        showComputedResults(*cells_);
    // Both are copied out of the cells so they survive unload(); head_ is moved, leaving
    // cells_->head empty.
    highestStyle_ = cells_->highestStyle;
    head_ = std::move(cells_->head);
    return *cells_;
}

// None when recalculation is off, All when it covers every formula, otherwise Stale.
FormulaListing XlsxSheet::formulaListing() const {
    const FormulaRecalculation& recalculation = workbook_.recalculation();
    if (!recalculation.enabled())
        return FormulaListing::None;
    return recalculation.everyFormula() ? FormulaListing::All : FormulaListing::Stale;
}

void XlsxSheet::showComputedResults(SheetCells& cells) const {
    FormulaRecalculation& recalculation = workbook_.recalculation();
    // Uses results() when the read listed formula cells and resultsSoFar() when it listed none;
    // either may be null, and then no cell changes.
    const ComputedResults* computed =
        cells.listedFormulas.empty() ? recalculation.resultsSoFar() : recalculation.results();
    const std::vector<ComputedResult>* results = computed ? computed->sheet(name_) : nullptr;
    const auto show = [&](std::uint32_t row, std::uint32_t column, const ComputedResult& result) {
        // Cells are kept sorted by position key, so a binary search finds the cell; a result for a
        // cell that is not stored is dropped.
        const std::uint64_t key = StoredCell::positionKey(row, column);
        const auto cell =
            std::lower_bound(cells.cells.begin(), cells.cells.end(), key,
                             [](const StoredCell& c, std::uint64_t k) { return c.positionKey() < k; });
        if (cell == cells.cells.end() || cell->positionKey() != key)
            return;
        const auto pooled = [&](std::string_view text) {
            // Text goes to the end of the shared pool, and the raw value packs the offset in the
            // high 32 bits and the length in the low ones. For example, "#DIV/0!" added to a
            // 100-byte pool gives 100 << 32 | 7.
            const std::uint64_t offset = cells.pool.size();
            cells.pool += text;
            return offset << 32 | text.size();
        };
        switch (result.kind) {
        // Each case replaces the cell with the result's kind and value but keeps the cell's style.
        case ComputedResult::Kind::Number:
            *cell = StoredCell(row, column, CellKind::Number, cell->style(),
                               std::bit_cast<std::uint64_t>(result.number));
            break;
        case ComputedResult::Kind::Text:
            *cell = StoredCell(row, column, CellKind::Text, cell->style(), pooled(result.text));
            break;
        case ComputedResult::Kind::Boolean:
            *cell = StoredCell(row, column, CellKind::Boolean, cell->style(), result.number != 0 ? 1 : 0);
            break;
        case ComputedResult::Kind::Error:
            *cell = StoredCell(row, column, CellKind::Error, cell->style(), pooled(result.text));
            break;
        }
    };
    std::size_t unknown = 0;
    for (const std::uint64_t key : cells.listedFormulas) {
        // Decodes the listed key: the row from the bits above 15, the column from the bits under
        // kMaxColumn.
        const auto row = static_cast<std::uint32_t>(key >> 15);
        const std::uint32_t column = key & StoredCell::kMaxColumn;
        if (const ComputedResult* result = results ? ComputedResults::find(*results, row, column) : nullptr)
            show(row, column, *result);
        else
            ++unknown;
    }
    // Cells that follow a volatile function get their results even when the read did not list
    // them.
    if (results)
        for (const ComputedResult& result : *results)
            if (result.followsVolatile)
                show(result.row, result.column, result);
    // Clears the list, so each result is applied once per read of the cells.
    cells.listedFormulas = {};
    recalculation.setUnknown(sheetPosition_, unknown);
}

bool XlsxSheet::streamed() const {
    const Package& package = workbook_.package();
    // Large means the part's extent reaches the package's streamedSheetBytes limit.
    return !heldOnly_ && package.extentOf(partName_) >= package.limits().streamedSheetBytes;
}

std::uint32_t XlsxSheet::highestStyle() const {
    // cells() always sets highestStyle_, so an unset value means the cells were never read; they
    // are read and freed at once so that nothing stays held.
    if (!highestStyle_) {
        cells();
        unload();
    }
    return *highestStyle_;
}

void XlsxSheet::visitCells(CellVisitor& visitor) const {
    std::string buffer;
    // The cancel flag is checked before each cell, so a set flag throws within one cell.
    const std::atomic<bool>* cancel = workbook_.package().cancel();
    for (const StoredCell& cell : cells().cells) {
        throwIfCancelled(cancel);
        // One buffer serves every cell; the view it backs is valid only until the next call.
        visitor.cell(cell.row(), cell.column(), displayedText(cell, buffer));
    }
}

std::string_view XlsxSheet::displayedText(const StoredCell& cell, std::string& buffer) const {
    const CellKind kind = cell.type();
    std::string_view text;
    if (kind == CellKind::SharedString)
        text = workbook_.sharedStrings().at(cell.rawValue());
    else if (kind == CellKind::Text || kind == CellKind::Error)
        text = cells_->poolText(cell);
    // Only Number cells carry a double; every other kind passes 1 or 0 from its raw value, which
    // is what a Boolean shows.
    const double number = kind == CellKind::Number ? cell.number() : cell.rawValue() != 0 ? 1 : 0;
    return workbook_.cellFormats().shownText(kind, cell.style(), number, text, workbook_.date1904(), buffer);
}

std::string XlsxSheet::text(std::uint32_t row, std::uint32_t column) const {
    const std::vector<StoredCell>& stored = cells().cells;
    const std::uint64_t key = StoredCell::positionKey(row, column);
    const auto found =
        std::lower_bound(stored.begin(), stored.end(), key,
                         [](const StoredCell& cell, std::uint64_t k) { return cell.positionKey() < k; });
    // A position with no stored cell gives empty text.
    if (found == stored.end() || found->positionKey() != key)
        return {};
    std::string buffer;
    return std::string(displayedText(*found, buffer));
}

void XlsxSheet::fillAreas(const std::vector<Area>& areas) {
    // Fills are recorded by position among all sheets, chart sheets included, which is how the
    // rewriter's sheet list is ordered.
    workbook_.edits_.fill(static_cast<std::size_t>(sheetPosition_), areas);
}

void XlsxSheet::selectSheet() {
    // The selection is stored in the pending edits for the save and in the book, so
    // activeSheetPosition() reflects it at once.
    workbook_.edits_.selected = static_cast<std::size_t>(sheetPosition_);
    workbook_.activeSheetPosition_ = sheetPosition_;
}

namespace {

constexpr std::string_view kStylesContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

// A part name in the workbook part's folder that the package does not hold:
// styles.xml, else styles2.xml ...
std::string freeStylesPartName(const Package& package, std::string_view workbookPart) {
    // The folder runs up to and including the last '/'; a name with no '/' gives an empty folder,
    // because npos + 1 wraps to 0. For example, "xl/workbook.xml" gives "xl/".
    const std::string folder(workbookPart.substr(0, workbookPart.rfind('/') + 1));
    std::string name = folder + "styles.xml";
    // Tries "xl/styles.xml", then "xl/styles2.xml", "xl/styles3.xml" and so on until it finds a
    // name the package does not hold.
    for (int number = 2; package.contains(name); ++number)
        name = folder + "styles" + std::to_string(number) + ".xml";
    return name;
}

} // namespace

XlsxBook::AddedStyles XlsxBook::addedStyles() const {
    // A relationship whose styles part is missing gets that part; otherwise a new
    // part is related from the workbook, in the workbook's own vocabulary.
    const std::vector<Relationship> relationships = readRelationships(*package_, workbookPart_);
    // The workbook counts as strict when any of its relationship types uses the strict namespace.
    const bool strict = std::any_of(relationships.begin(), relationships.end(), [](const Relationship& r) {
        return r.type.starts_with("http://purl.oclc.org/ooxml/");
    });
    // A styles relationship already exists, so its target is reused and no new relationship is
    // needed.
    if (const Relationship* styles = findRelationship(relationships, "styles"))
        return {styles->target, false, strict};
    return {freeStylesPartName(*package_, workbookPart_), true, strict};
}

namespace {

// The workbook's edits as the package writer asks for them: each part
// rewritten when the writer reaches it. A workbook that gains a styles part
// also gets small parts changed or added, made in advance.
class WorkbookPackageEdits : public PackageEdits {
public:
    // Replaced entries are whole texts made in advance; all other entries go through the rewriter.
    WorkbookPackageEdits(PartRewriter& rewriter, ReplacedEntries replaced, ReplacedEntries added)
        : rewriter_(rewriter), replaced_(std::move(replaced)), added_(std::move(added)) {}

    std::optional<EntryBytes> rewrite(const std::string& entryName) override {
        // A prepared replacement takes precedence over the rewriter for the same entry.
        if (const auto found = replaced_.find(entryName); found != replaced_.end())
            return EntryBytes::whole(std::move(found->second));
        // Captures a copy of the name, because the wrapped source below may run after this call
        // has returned.
        const auto damaged = [name = entryName](const xml::XmlError& e) {
            return Error(ErrorCode::Damaged, "the part " + name + " is damaged (" + e.what() + ")");
        };
        try {
            std::optional<EntryBytes> bytes = rewriter_.rewrite(entryName);
            if (bytes)
                bytes->source = [source = std::move(bytes->source), damaged](const ByteSink& sink) {
                    try {
                        source(sink);
                    } catch (const xml::XmlError& e) {
                        throw damaged(e);
                    }
                };
            return bytes;
        } catch (const xml::XmlError& e) {
            throw damaged(e);
        }
    }
    bool rewrittenLast(const std::string& entryName) const override {
        return rewriter_.rewrittenLast(entryName);
    }
    // Each added part is passed through rewrite() so that it gets the fills, then collected into
    // whole bytes.
    ReplacedEntries added() override {
        // A new styles part holds what the rewriter made of a minimal one.
        for (auto& [name, bytes] : added_)
            if (auto rewritten = rewrite(name))
                bytes = rewritten->collect();
        // Moves the map out, so a second call returns nothing.
        return std::move(added_);
    }

private:
    PartRewriter& rewriter_;
    ReplacedEntries replaced_;
    ReplacedEntries added_;
};

} // namespace

void XlsxBook::saveAs(const std::string& path, const std::atomic<bool>* cancel) const {
    // Changed parts replace the entries they are stored under.
    WorkbookLayout layout{package_->entryName(workbookPart_), package_->entryName(stylesPart_), {}, 0, {}};
    for (const std::string& part : sheetParts_)
        layout.sheetParts.push_back(package_->entryName(part));
    // Fills need a styles part; a workbook without one gets a minimal one.
    std::optional<AddedStyles> added;
    // A styles part is added only when there are fills and the workbook has none.
    if (stylesPart_.empty() && !edits_.fills.empty()) {
        added = addedStyles();
        layout.stylesPart = added->part;
    }
    // Only sheets whose cells were read have a head to pass on.
    for (const auto& worksheet : worksheets_)
        if (worksheet->head_)
            layout.sheetHeads.emplace(package_->entryName(worksheet->partName()), *worksheet->head_);
    // Every worksheet's highest style is gathered; a sheet never read is read and freed for this.
    if (!edits_.fills.empty()) {
        for (const auto& worksheet : worksheets_) {
            try {
                layout.highestStyleUsed = std::max(layout.highestStyleUsed, worksheet->highestStyle());
            } catch (const Error&) {
                // A sheet the reader refuses (a cell with no one place, a
                // value it cannot hold) is never rewritten; one that is not
                // filled is copied as stored.
                if (edits_.fills.contains(static_cast<std::size_t>(worksheet->sheetPosition())))
                    throw;
            }
        }
    }
    // Parts that change are rewritten in UTF-8, also those stored in UTF-16.
    const auto readPart = [&](const std::string& part) {
        // The added styles part starts as a minimal one in the same vocabulary as the workbook.
        if (added && part == added->part)
            return minimalStylesPart(added->strict
                                         ? "http://purl.oclc.org/ooxml/spreadsheetml/main"
                                         : "http://schemas.openxmlformats.org/spreadsheetml/2006/main");
        // take() hands over the text kept from the last whole read, sparing a second inflate.
        if (std::optional<std::string> text = lastSheetText_.take(part))
            return std::move(*text);
        return utf8Document(package_->read(part));
    };
    // A large sheet streamed when read is rewritten as it inflates again.
    const auto openSheet = [&](const std::string& part) {
        // Streams the part again only when the matching worksheet is still marked streamed; any
        // other case, or an empty stream, reads the part whole.
        for (const auto& worksheet : worksheets_) {
            if (package_->entryName(worksheet->partName()) != part || !worksheet->streamed())
                continue;
            if (auto text = SheetText::streamedUtf8(*package_, part))
                return text;
        }
        return std::make_shared<SheetText>(readPart(part));
    };
    ReplacedEntries replacedParts;
    ReplacedEntries addedParts;
    std::optional<PartRewriter> rewriter;
    try {
        // Built inside the try because constructing the rewriter can raise XmlError; it must live
        // until writePackage returns, since edits holds a reference to it.
        rewriter.emplace(edits_, layout, readPart, cancel, openSheet);
        if (added) {
            // Holds the minimal text for now; WorkbookPackageEdits::added rewrites it at write
            // time.
            addedParts[added->part] = readPart(added->part);
            const std::string contentTypes = "[Content_Types].xml";
            replacedParts[package_->entryName(contentTypes)] =
                withContentTypeOverride(readPart(contentTypes), added->part, kStylesContentType);
            if (added->needsRelationship) {
                const std::string relationshipsPart = relationshipsPartName(workbookPart_);
                const std::string entry = package_->entryName(relationshipsPart);
                // With no relationships part stored, the relationship is built on empty text and
                // the part is added rather than replaced.
                const std::string stored = entry.empty() ? "" : readPart(relationshipsPart);
                const std::string type =
                    added->strict ? "http://purl.oclc.org/ooxml/officeDocument/relationships/styles"
                                  : "http://schemas.openxmlformats.org/officeDocument/2006/"
                                    "relationships/styles";
                // The target is only the file name, relative to the workbook's folder, where
                // freeStylesPartName placed the part.
                const std::string target = added->part.substr(added->part.rfind('/') + 1);
                (entry.empty() ? addedParts[relationshipsPart] : replacedParts[entry]) =
                    withRelationship(stored, type, target);
            }
        }
    } catch (const xml::XmlError& e) {
        throw Error(ErrorCode::Damaged, e.what());
    }
    WorkbookPackageEdits edits(*rewriter, std::move(replacedParts), std::move(addedParts));
    writePackage(*package_, edits, path, cancel);
}

std::unique_ptr<XlsxBook> XlsxBook::open(const std::string& path, ReadLimits limits) {
    return load(Package::openFile(path, limits));
}

std::unique_ptr<XlsxBook> XlsxBook::openBytes(std::string bytes, ReadLimits limits) {
    return load(Package::openBytes(std::move(bytes), limits));
}

std::unique_ptr<XlsxBook> XlsxBook::open(std::unique_ptr<Package> package) {
    return load(std::move(package));
}

namespace {

// The number formats of the styles part's cell styles. Throws Error(Damaged)
// for malformed XML.
CellFormats readCellFormats(const std::string& stylesXml, std::string_view partName) {
    // customCodes maps numFmtId to its format code, with -1 for a missing id; styleFormatIds holds
    // one entry per cellXfs xf in order, so a cell's style index selects its number format id,
    // which defaults to 0.
    const pugi::xml_document document = parseXmlPart(stylesXml, partName);
    const pugi::xml_node styleSheet = childByLocalName(document, "styleSheet");

    std::map<int, std::string> customCodes;
    const pugi::xml_node numFmts = childByLocalName(styleSheet, "numFmts");
    for (pugi::xml_node numFmt = numFmts.first_child(); numFmt; numFmt = numFmt.next_sibling()) {
        if (localName(numFmt.name()) == "numFmt")
            customCodes[numFmt.attribute("numFmtId").as_int(-1)] = numFmt.attribute("formatCode").value();
    }

    std::vector<int> styleFormatIds;
    const pugi::xml_node cellXfs = childByLocalName(styleSheet, "cellXfs");
    for (const pugi::xml_node entry : listEntries(cellXfs, "xf"))
        styleFormatIds.push_back(entryElement(entry, "xf").attribute("numFmtId").as_int(0));
    return CellFormats::fromFormatIds(customCodes, styleFormatIds);
}

// Any state other than "hidden" or "veryHidden", an absent one included, counts as visible.
SheetVisibility visibilityOf(std::string_view state) {
    if (state == "hidden")
        return SheetVisibility::Hidden;
    if (state == "veryHidden")
        return SheetVisibility::VeryHidden;
    return SheetVisibility::Visible;
}

} // namespace

std::unique_ptr<XlsxBook> XlsxBook::load(std::unique_ptr<Package> package) {
    // Uses new because the constructor is private to the class.
    std::unique_ptr<XlsxBook> workbook(new XlsxBook());
    workbook->package_ = std::move(package);
    workbook->workbookPart_ = engine::workbookPartName(*workbook->package_);
    workbook->readWorkbookPart();
    return workbook;
}

void XlsxBook::readWorkbookPart() {
    const pugi::xml_document document = parseXmlPart(package_->read(workbookPart_), workbookPart_);
    const pugi::xml_node root = childByLocalName(document, "workbook");
    if (!root)
        throw Error(ErrorCode::NotAWorkbook, "the package holds a document that is not a workbook");

    date1904_ = childByLocalName(root, "workbookPr").attribute("date1904").as_bool(false);
    // fullCalcOnLoad marks every formula in the workbook as stale for recalculation.
    if (childByLocalName(root, "calcPr").attribute("fullCalcOnLoad").as_bool(false))
        recalculation().setWholeWorkbookStale();
    const pugi::xml_node view = childByLocalName(childByLocalName(root, "bookViews"), "workbookView");
    // A negative activeTab becomes 0; one past the last sheet is reset once the sheets are
    // counted.
    activeSheetPosition_ = std::max(0, view.attribute("activeTab").as_int(0));

    // A styles or shared strings part that a relationship names but the
    // package lacks reads as empty, as spreadsheet applications take it.
    const WorkbookRelations relations = readWorkbookRelations(*package_, workbookPart_);
    // Without a styles part, cellFormats_ stays default-constructed; the same holds for shared
    // strings below.
    if (!relations.stylesPart.empty()) {
        stylesPart_ = relations.stylesPart;
        cellFormats_ = readCellFormats(package_->read(stylesPart_), stylesPart_);
    }
    if (!relations.sharedStringsPart.empty()) {
        sharedStringsPart_ = relations.sharedStringsPart;
        sharedStrings_ =
            SharedStrings::parse(utf8Part(package_->read(sharedStringsPart_)), sharedStringsPart_);
    }

    // Counts every sheet element, chart sheets included, so sheetParts_ indices and sheet
    // positions match.
    int position = 0;
    for (pugi::xml_node sheet = childByLocalName(root, "sheets").first_child(); sheet;
         sheet = sheet.next_sibling()) {
        if (localName(sheet.name()) != "sheet")
            continue;
        const std::string name = sheet.attribute("name").value();
        const Relationship& relationship = relations.sheet(attributeByLocalName(sheet, "id"), name);
        sheetParts_.push_back(relationship.target);
        // Only worksheet relationships become XlsxSheet objects; other sheets keep only their part
        // and position.
        if (relationshipIs(relationship, "worksheet"))
            worksheets_.push_back(std::make_unique<XlsxSheet>(
                *this, name, visibilityOf(sheet.attribute("state").value()), relationship.target, position));
        ++position;
    }
    // For example, activeTab 5 in a workbook of 3 sheets becomes 0.
    if (activeSheetPosition_ >= position)
        activeSheetPosition_ = 0;
}

int XlsxBook::activeWorksheetIndex() const {
    // Maps a position among all sheets to a worksheet index by linear search; -1 when the active
    // sheet is not a worksheet.
    for (int i = 0; i < worksheetCount(); ++i) {
        if (worksheets_[static_cast<std::size_t>(i)]->sheetPosition() == activeSheetPosition_)
            return i;
    }
    return -1;
}

} // namespace tallowin::engine
