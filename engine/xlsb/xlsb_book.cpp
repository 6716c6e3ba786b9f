/*
 * Opens a binary workbook package and serves its sheets' cells, then saves it with fills and a
 * selected tab applied. The constructor reads the workbook part, its relationships, the styles and
 * the shared strings. It makes a sheet object for each sheet entry whose relationship is of
 * worksheet type. Sheets inflate their part only when first asked and hand the raw bytes to the
 * book, so a save that follows can reuse them. Fill and selection edits only queue in the book's
 * PendingEdits. saveAs builds an XlsbEdits that the package writer asks for each entry; XML errors
 * during that write come out as Damaged errors.
 */
#include "engine/xlsb/xlsb_book.h"

#include "engine/common/a1_address.h"
#include "engine/common/cell_repairs.h"
#include "engine/common/error.h"
#include "engine/common/last_read_part.h"
#include "engine/common/pending_edits.h"
#include "engine/xlsb/fill_sheet.h"
#include "engine/xlsb/fill_styles.h"
#include "engine/xlsb/read_cells.h"
#include "engine/xlsb/records.h"
#include "engine/xlsb/workbook_parts.h"
#include "engine/xml/xml_edit.h"
#include "engine/zip/opc.h"
#include "engine/zip/package_writer.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace tallowin::engine::xlsb {

namespace {

// Byte offsets, within the body of the record at the book view offset, of the two 32-bit tab
// fields that withActiveTab writes: the first shown tab gets 20 and the current tab gets 24.
constexpr std::size_t kBookViewTabFirst = 20;
constexpr std::size_t kBookViewTabCurrent = 24;

// Declared ahead because XlsbSheet keeps a reference to its book.
class XlsbBook;

class XlsbSheet final : public BookSheet {
public:
    // `position` indexes the workbook's sheet entries, not sheets_, since entries of other types
    // get no XlsbSheet.
    XlsbSheet(XlsbBook& book, std::size_t position, std::string part)
        : book_(book), position_(position), part_(std::move(part)) {}

    const std::string& name() const override;
    SheetVisibility visibility() const override;
    CellRange usedRange() const override { return content().usedRange; }
    std::string repairedCells() const override;
    // Drops only the cells; highestStyle_ stays, so a later highestStyle() needs no new read.
    void unload() const override { content_.reset(); }
    // The highest cell format index the sheet names, kept once read.
    std::uint32_t highestStyle() const;

private:
    void visitCells(CellVisitor& visitor) const override;
    void fillAreas(const std::vector<Area>& areas) override;
    void selectSheet() override;
    const SheetContent& content() const;

    XlsbBook& book_;
    std::size_t position_;
    std::string part_;
    mutable std::unique_ptr<SheetContent> content_;
    mutable std::optional<std::uint32_t> highestStyle_;
};

class XlsbBook final : public Book {
public:
    XlsbBook(std::unique_ptr<Package> package, std::string workbookPart)
        : package_(std::move(package)), workbookPart_(std::move(workbookPart)) {
        // The workbook part is read first: the sheet entries and their relationship ids drive the
        // loop below.
        info_ = readWorkbookPart(package_->read(workbookPart_), workbookPart_);
        const WorkbookRelations relations = readWorkbookRelations(*package_, workbookPart_);
        // Without a styles part, stylesPart_ stays empty and styles_ keeps its default formats.
        if (!relations.stylesPart.empty()) {
            stylesPart_ = relations.stylesPart;
            styles_ = readStylesPart(package_->read(stylesPart_), stylesPart_);
        }
        if (const std::string& strings = relations.sharedStringsPart; !strings.empty())
            strings_ = readSharedStringsPart(package_->read(strings), strings);
        for (std::size_t position = 0; position < info_.sheets.size(); ++position) {
            const SheetEntry& sheet = info_.sheets[position];
            const Relationship& relationship = relations.sheet(sheet.relationshipId, sheet.name);
            // Every entry's part is kept, worksheet or not, so that sheetParts_ stays aligned with
            // info_.sheets positions, which XlsbEdits maps entry names to.
            sheetParts_.push_back(relationship.target);
            if (relationshipIs(relationship, "worksheet"))
                sheets_.push_back(std::make_unique<XlsbSheet>(*this, position, relationship.target));
        }
    }

    int worksheetCount() const override { return static_cast<int>(sheets_.size()); }
    // at() throws std::out_of_range for an index past the end; a negative index turns into a huge
    // size_t and throws too.
    BookSheet& worksheet(int index) override { return *sheets_.at(static_cast<std::size_t>(index)); }
    bool date1904() const override { return info_.date1904; }
    void saveAs(const std::string& path, const std::atomic<bool>* cancel) const override;

    const Package& package() const { return *package_; }
    const WorkbookInfo& info() const { return info_; }
    const CellFormats& formats() const { return styles_.formats; }
    const std::vector<std::string>& sharedStrings() const { return strings_; }
    PendingEdits& edits() { return edits_; }
    FormulaRecalculation& formulaRecalculation() { return recalculation(); }
    // Formula cells are not told apart by whether their stored result is
    // stale: only a whole workbook to be recalculated on opening, or a run
    // that recalculates every formula, lists them.
    bool recalculatesEveryFormula() {
        // Each call marks the whole workbook stale when the workbook asks for a full recalculation
        // on load, and every sheet read calls it.
        if (info_.fullCalcOnLoad)
            recalculation().setWholeWorkbookStale();
        return recalculation().enabled() && recalculation().everyFormula();
    }
    // The stored bytes of a sheet's entry, taken from the sheet read last
    // when it is that one, so that a scan and the save that follows inflate
    // the sheet once.
    std::string takeSheetText(const std::string& entryName) const {
        // When the kept text belongs to another entry, or nothing is kept, the entry is inflated
        // again from the package.
        if (std::optional<std::string> text = lastSheetText_.take(entryName))
            return std::move(*text);
        return package_->read(entryName);
    }
    void keepSheetText(std::string entryName, std::string text) const {
        lastSheetText_.keep(std::move(entryName), std::move(text));
    }
    void forgetSheetText() const { lastSheetText_.forget(); }
    std::uint32_t highestStyleInUse() const {
        // Starts at 0, so a book without worksheets gives format 0; each sheet may be read here
        // just for its highest format.
        std::uint32_t highest = 0;
        for (const auto& sheet : sheets_)
            highest = std::max(highest, sheet->highestStyle());
        return highest;
    }

private:
    friend class XlsbEdits;
    std::unique_ptr<Package> package_;
    std::string workbookPart_;
    std::string stylesPart_;
    WorkbookInfo info_;
    StylesInfo styles_;
    std::vector<std::string> strings_;
    std::vector<std::string> sheetParts_; // every sheet's part, by position
    std::vector<std::unique_ptr<XlsbSheet>> sheets_;
    PendingEdits edits_;
    mutable LastReadPart lastSheetText_;
};

const std::string& XlsbSheet::name() const {
    return book_.info().sheets[position_].name;
}

SheetVisibility XlsbSheet::visibility() const {
    return book_.info().sheets[position_].visibility;
}

const SheetContent& XlsbSheet::content() const {
    if (!content_) {
        // The previous sheet's kept bytes are let go before this read, so two inflated sheets are
        // not held together.
        book_.forgetSheetText();
        std::string text = book_.package().read(part_);
        content_ = std::make_unique<SheetContent>(
            readSheetPart(text, part_, book_.package().cancel(), book_.recalculatesEveryFormula()));
        highestStyle_ = content_->highestStyle;
        // Kept under the package's entry name, because takeSheetText is asked with entry names.
        book_.keepSheetText(book_.package().entryName(part_), std::move(text));
    }
    return *content_;
}

std::uint32_t XlsbSheet::highestStyle() const {
    if (!highestStyle_) {
        // Read for this alone: neither the cells nor the bytes are kept.
        const bool loaded = content_ != nullptr;
        content();
        // A sheet that was already loaded keeps its cells and its kept bytes; only a read made
        // here is undone.
        if (!loaded) {
            unload();
            book_.forgetSheetText();
        }
    }
    return *highestStyle_;
}

void XlsbSheet::visitCells(CellVisitor& visitor) const {
    const SheetContent& cells = content();
    FormulaRecalculation& recalculation = book_.formulaRecalculation();
    // Computed results are asked for only when the sheet has formula cells.
    const ComputedResults* computed = cells.formulas.empty() ? nullptr : recalculation.results();
    const std::vector<ComputedResult>* results = computed ? computed->sheet(name()) : nullptr;
    if (!cells.formulas.empty()) {
        const auto unknown =
            std::count_if(cells.formulas.begin(), cells.formulas.end(), [&](std::uint64_t key) {
                return !results || !ComputedResults::find(*results, static_cast<std::uint32_t>(key >> 32),
                                                          static_cast<std::uint32_t>(key));
            });
        // With no results for this sheet, every formula cell counts as unknown.
        recalculation.setUnknown(static_cast<int>(position_), static_cast<std::size_t>(unknown));
    }
    const CellFormats& formats = book_.formats();
    const std::atomic<bool>* cancel = book_.package().cancel();
    std::string buffer;
    for (const XlsbCell& stored : cells.cells) {
        throwIfCancelled(cancel);
        const ComputedResult* result =
            results && std::binary_search(cells.formulas.begin(), cells.formulas.end(), stored.positionKey())
                ? ComputedResults::find(*results, stored.row, stored.column)
                : nullptr;
        // An error result goes out as its text without passing through the cell formats.
        if (result && result->kind == ComputedResult::Kind::Error) {
            visitor.cell(stored.row, stored.column, result->text);
            continue;
        }
        XlsbCell cell = stored;
        if (result) {
            cell.kind = result->kind == ComputedResult::Kind::Number    ? CellKind::Number
                        : result->kind == ComputedResult::Kind::Boolean ? CellKind::Boolean
                                                                        : CellKind::Text;
            cell.number = result->number;
            // For Boolean results the index carries the value, e.g. 1.0 gives index 1 and 0.0
            // gives index 0.
            cell.index = result->number != 0 ? 1 : 0;
        }
        // A shared string past the table shows nothing.
        CellKind kind = cell.kind;
        std::string_view text;
        if (kind == CellKind::SharedString && cell.index < book_.sharedStrings().size())
            text = book_.sharedStrings()[cell.index];
        else if (kind == CellKind::SharedString)
            kind = CellKind::Blank;
        else if (kind == CellKind::Text)
            text = result ? std::string_view(result->text) : std::string_view(cells.texts[cell.index]);
        else if (kind == CellKind::Error)
            text = errorText(cell.index);
        // Kinds other than Number pass their index as the number; for example, a true Boolean
        // passes 1.
        const double number = kind == CellKind::Number ? cell.number : cell.index;
        visitor.cell(cell.row, cell.column,
                     formats.shownText(kind, cell.style, number, text, book_.date1904(), buffer));
    }
}

// Cells naming a shared string past the table show nothing, as in the
// spreadsheet application.
std::string XlsbSheet::repairedCells() const {
    const std::size_t tableSize = book_.sharedStrings().size();
    CellRepairs repairs;
    // Each cell past the table is reported with its index in quotes and the table's size. For
    // example, index 7 in a table of 5 reports "7" against 5.
    for (const XlsbCell& cell : content().cells) {
        if (cell.kind == CellKind::SharedString && cell.index >= tableSize)
            repairs.add(cell.row, cell.column, [&] {
                return sharedStringPastTheTable("\"" + std::to_string(cell.index) + "\"", tableSize);
            });
    }
    return repairs.summary();
}

void XlsbSheet::fillAreas(const std::vector<Area>& areas) {
    // Only recorded here; the sheet's bytes change only when saveAs writes the package.
    book_.edits().fill(position_, areas);
}

void XlsbSheet::selectSheet() {
    book_.edits().selected = position_;
}

// The relationships part without the relationships to binary indexes.
std::string withoutBinaryIndex(const std::string& text) {
    std::string out;
    std::size_t copied = 0;
    xml::TagScanner scanner(text);
    xml::Tag tag;
    while (scanner.next(tag)) {
        if (!tag.isOpening() || tag.localName() != "Relationship")
            continue;
        if (!xml::attribute(tag.text, "Type").value_or("").ends_with("/xlBinaryIndex"))
            continue;
        out.append(text, copied, tag.begin - copied);
        if (tag.kind == xml::Tag::Kind::Start)
            scanner.skipElement(tag);
        copied = tag.kind == xml::Tag::Kind::Empty ? tag.end : scanner.position();
    }
    out.append(text, copied);
    return out;
}

// The save's changes as the package writer asks for them, each part rewritten
// when the writer reaches it. Sheets go first, as they choose the yellow
// clones that styles.bin receives.
class XlsbEdits : public PackageEdits {
public:
    // The yellow styles read styles.bin and the highest format in use only through the lambdas.
    // These capture the book by reference, so the book must outlive this object.
    XlsbEdits(const XlsbBook& book, const std::atomic<bool>* cancel)
        : book_(book), yellow_(
                           book.styles_, [&book] { return book.package_->read(book.stylesPart_); },
                           [&book] { return book.highestStyleInUse(); }),
          cancel_(cancel) {
        const Package& package = *book.package_;
        // Every sheet part is mapped, worksheet or not, so rewrite() sends each to rewriteSheet.
        for (std::size_t position = 0; position < book.sheetParts_.size(); ++position)
            sheetOfEntry_[package.entryName(book.sheetParts_[position])] = position;
        // Set after yellow_ is built; both lambdas capture this, so they act on this object's
        // yellow_.
        styles_ = {[this](int xf) { return yellow_.yellowOf(xf); },
                   [this](int xf) { return yellow_.borderOf(xf); }};
    }

    std::optional<EntryBytes> rewrite(const std::string& entryName) override {
        if (const auto sheet = sheetOfEntry_.find(entryName); sheet != sheetOfEntry_.end())
            return rewriteSheet(entryName, sheet->second);
        return EntryBytes::whole(rewrittenText(entryName));
    }
    // With fills, styles.bin and the relationships of filled sheets follow
    // from the sheets; a save without them keeps the package's own order.
    bool rewrittenLast(const std::string& entryName) const override {
        // Without fills nothing depends on the sheets' output, so the writer keeps the package's
        // order.
        if (book_.edits_.fills.empty())
            return false;
        return entryName == book_.package_->entryName(book_.stylesPart_) ||
               isFilledSheetRelationships(entryName);
    }
    ReplacedEntries added() override { return {}; }

private:
    std::optional<std::string> rewrittenText(const std::string& entryName) {
        const Package& package = *book_.package_;
        const PendingEdits& edits = book_.edits_;
        if (entryName == package.entryName(book_.workbookPart_))
            return edits.selected ? std::optional(withActiveTab(package.read(entryName))) : std::nullopt;
        if (entryName == package.entryName(book_.stylesPart_))
            return yellow_.empty() ? std::nullopt : std::optional(yellow_.apply());
        // Only relationships of sheets whose written size changed are listed, and that happens
        // while the sheet is streamed.
        if (const auto rels = movedSheetRelationships_.find(entryName);
            rels != movedSheetRelationships_.end())
            return withoutBinaryIndex(package.read(entryName));
        return std::nullopt;
    }
    // A filled sheet is made as the writer takes it, from its stored bytes
    // with the selection mark set; a sheet only marked is changed in place.
    std::optional<EntryBytes> rewriteSheet(const std::string& entryName, std::size_t position) {
        const PendingEdits& edits = book_.edits_;
        const auto fills = edits.fills.find(position);
        // A fill entry with no areas counts as no fill.
        const bool filled = fills != edits.fills.end() && !fills->second.empty();
        if (!filled && !edits.selected)
            return std::nullopt;
        // Held by shared_ptr because the returned writer uses the bytes after this function
        // returns.
        auto stored = std::make_shared<std::string>(book_.takeSheetText(entryName));
        bool marked = false;
        if (edits.selected) {
            // When no marked text comes back, the stored bytes stay as they are and the sheet
            // counts as unmarked.
            if (auto withMark = setSheetSelected(*stored, position == *edits.selected)) {
                *stored = std::move(*withMark);
                marked = true;
            }
        }
        if (!filled)
            return marked ? std::optional(EntryBytes::whole(std::move(*stored))) : std::nullopt;
        const std::vector<Area>& areas = fills->second;
        // The size given is the stored size plus a sixteenth; for example, 160,000 bytes give
        // 170,000.
        return EntryBytes{stored->size() + stored->size() / 16,
                          [this, stored, &areas, entryName](const ByteSink& sink) {
                              std::size_t written = 0;
                              try {
                                  fillSheetPart(
                                      *stored, areas, styles_,
                                      [&](std::string_view piece) {
                                          written += piece.size();
                                          sink(piece);
                                      },
                                      cancel_);
                              } catch (const Error& e) {
                                  // Only Damaged errors are raised again with the entry's name;
                                  // any other error passes through as it is.
                                  if (e.code() != ErrorCode::Damaged)
                                      throw;
                                  throwDamaged(entryName, e.what());
                              }
                              // Records moved: the sheet's binary index would point amiss.
                              if (written != stored->size())
                                  movedSheetRelationships_.insert(
                                      book_.package_->entryName(relationshipsPartName(entryName)));
                          }};
    }

    bool isFilledSheetRelationships(const std::string& entryName) const {
        for (const auto& [sheetEntry, position] : sheetOfEntry_) {
            if (book_.edits_.fills.contains(position) &&
                book_.package_->entryName(relationshipsPartName(sheetEntry)) == entryName)
                return true;
        }
        return false;
    }

    std::string withActiveTab(std::string part) const {
        const auto tab = static_cast<std::uint32_t>(*book_.edits_.selected);
        // Without a book view record the workbook part keeps its bytes.
        if (book_.info_.bookViewOffset) {
            Record view;
            RecordCursor(part, *book_.info_.bookViewOffset).next(view);
            // A body too short to hold the current-tab field is left unchanged.
            if (view.body.size() >= kBookViewTabCurrent + 4) {
                char* body = part.data() + view.bodyOffset;
                writeU32(body + kBookViewTabCurrent, tab);
                // The first shown tab moves back to the selected one when it lay after it. For
                // example, a first tab of 5 and a selection of 2 give a first tab of 2.
                writeU32(body + kBookViewTabFirst, std::min(tab, readU32(body + kBookViewTabFirst)));
            }
        }
        return part;
    }

    const XlsbBook& book_;
    YellowStyles yellow_;
    FillStyles styles_;
    const std::atomic<bool>* cancel_;
    std::map<std::string, std::size_t> sheetOfEntry_;
    std::set<std::string> movedSheetRelationships_;
};

void XlsbBook::saveAs(const std::string& path, const std::atomic<bool>* cancel) const {
    // edits must live until writePackage returns, as the sheet writers it hands out point into it.
    XlsbEdits edits(*this, cancel);
    try {
        writePackage(*package_, edits, path, cancel);
    } catch (const xml::XmlError& e) {
        // Only XML errors are turned into Damaged; other errors pass through unchanged.
        throw Error(ErrorCode::Damaged, e.what());
    }
}

} // namespace

std::unique_ptr<Book> openXlsbBook(std::unique_ptr<Package> package) {
    // The workbook part's name is found before the package is moved into the book.
    std::string workbookPart = workbookPartName(*package);
    return std::make_unique<XlsbBook>(std::move(package), std::move(workbookPart));
}

} // namespace tallowin::engine::xlsb
