/*
 * Decides which workbook parts a save rewrites and produces their new bytes: the workbook part for
 * the active tab, each sheet part for its fills and tab-selected mark, and the styles part holding
 * the yellow formats. The constructor checks that every edited sheet position exists and, when
 * fills are pending, parses the styles part up front. Sheet entries are returned as writers that
 * fill the sheet only when the entry is written, asking the shared YellowStyles for formats then.
 * So the styles part must be requested after every sheet entry is written, and this object must
 * outlive those writers, which capture this.
 */
#include "engine/xlsx/part_rewriter.h"

#include "engine/xlsx/fill_sheet.h"
#include "engine/xlsx/fill_styles.h"
#include "engine/xlsx/sheet_text.h"
#include "engine/xlsx/workbook_patch.h"
#include "engine/xml/xml_edit.h"

#include <cerrno>
#include <memory>
#include <utility>

namespace tallowin::engine {

namespace {

// Polled before a part is read; fillSheet gets the same flag and checks it while rewriting.
void checkCancel(const std::atomic<bool>* cancel) {
    if (cancel && cancel->load())
        throw WriteError(ECANCELED, "the save was cancelled");
}

} // namespace

PartRewriter::PartRewriter(const PendingEdits& edits, const WorkbookLayout& layout, ReadPart readPart,
                           const std::atomic<bool>* cancel, OpenSheet openSheet)
    : edits_(edits), layout_(layout), readPart_(std::move(readPart)), openSheet_(std::move(openSheet)),
      cancel_(cancel) {
    // Without a caller's opener, the whole part is read into memory as the sheet's text.
    if (!openSheet_)
        openSheet_ = [this](const std::string& part) { return std::make_shared<SheetText>(readPart_(part)); };
    // Fails before any part is rewritten when a fill or the selection names a position past the
    // sheet list or one with no part.
    auto checkSheet = [&](std::size_t position) {
        if (position >= layout.sheetParts.size() || layout.sheetParts[position].empty())
            throw xml::XmlError("the workbook has no sheet at position " + std::to_string(position + 1));
    };
    for (const auto& [position, areas] : edits.fills)
        checkSheet(position);
    if (edits.selected)
        checkSheet(*edits.selected);
    if (!edits.fills.empty()) {
        if (layout.stylesPart.empty())
            throw xml::XmlError("the workbook has no styles part to add the yellow fill to");
        styles_ = std::make_unique<YellowStyles>(readPart_(layout.stylesPart));
        // The highest format any cell, row or column uses, so clones are placed after it.
        styles_->reserveFormatsUpTo(layout.highestStyleUsed);
    }
}

PartRewriter::~PartRewriter() = default;

bool PartRewriter::rewrittenLast(const std::string& part) const {
    // There is a styles object only when fills are pending; its text then includes formats added
    // while sheets were written, so the caller must take it last.
    return styles_ && part == layout_.stylesPart;
}

std::optional<EntryBytes> PartRewriter::rewrite(const std::string& part) {
    // No bytes when no fill or format was added, so the part is kept as stored.
    if (rewrittenLast(part))
        return styles_->changed() ? std::optional(EntryBytes::whole(styles_->text())) : std::nullopt;
    if (edits_.selected && part == layout_.workbookPart) {
        checkCancel(cancel_);
        // No text means the active tab already matches, and the part is kept as stored.
        if (auto text = setActiveTab(readPart_(part), static_cast<int>(*edits_.selected)))
            return EntryBytes::whole(std::move(*text));
        return std::nullopt;
    }
    return rewriteSheet(part);
}

std::optional<EntryBytes> PartRewriter::rewriteSheet(const std::string& part) {
    // Every sheet entry of the workbook that names this part: its fills, and
    // whether it is the one selected.
    std::vector<Area> areas;
    bool listed = false;
    bool selected = false;
    // Several sheet entries may name the same part; their areas are merged, and the part is
    // selected if any of them is.
    for (std::size_t i = 0; i < layout_.sheetParts.size(); ++i) {
        if (layout_.sheetParts[i] != part)
            continue;
        listed = true;
        selected = selected || edits_.selected == i;
        if (const auto fills = edits_.fills.find(i); fills != edits_.fills.end())
            areas.insert(areas.end(), fills->second.begin(), fills->second.end());
    }
    // Parts no sheet entry names, and sheets with neither fills nor a selection to set, are copied
    // as stored.
    if (!listed || (areas.empty() && !edits_.selected))
        return std::nullopt;
    // A sheet read before the save whose head shows the mark already as
    // wanted is copied as stored.
    if (const auto head = layout_.sheetHeads.find(part);
        areas.empty() && head != layout_.sheetHeads.end() && !setTabSelected(head->second, selected))
        return std::nullopt;
    // Checked before opening, since the default opener reads the whole part.
    checkCancel(cancel_);
    // Held by the text's source until the entry is written.
    const std::shared_ptr<SheetText> text = openSheet_(part);
    // A filled sheet is announced as this length plus a sixteenth (160,000 bytes gives 170,000),
    // since the cells the fill adds are not known before it runs; a mark-only edit gives its exact
    // length.
    const std::size_t size = text->text().size();
    std::optional<bool> mark;
    // mark stays empty when no selection is being set, so the first piece then passes through
    // unchanged.
    if (edits_.selected)
        mark = selected;
    if (areas.empty()) {
        // The sheet views lie before the first row.
        const std::size_t head = text->reachRowEnd(0, 0);
        const std::optional<HeadEdit> edit = setTabSelected(text->text().substr(0, head), selected);
        if (!edit)
            return std::nullopt;
        // The stored size less the replaced prefix plus the new head; the writer sends the new
        // head, then the text from the end of the replaced prefix, and holds text alive meanwhile.
        return EntryBytes{size - edit->replaced + edit->head.size(), [text, edit](const ByteSink& sink) {
                              sink(edit->head);
                              text->writeFrom(edit->replaced, sink);
                          }};
    }
    // The selection mark goes into the filled text's first piece, which holds
    // the sheet views.
    return EntryBytes{size + size / 16, [this, text, areas = std::move(areas), mark](const ByteSink& sink) {
                          // yellowOf runs as cells are rewritten, so the styles part grows while
                          // this entry is written.
                          const FillStyles fillStyles{[this](int xf) { return styles_->yellowOf(xf); },
                                                      [this](int xf) { return styles_->borderOf(xf); }};
                          bool first = true;
                          fillSheet(
                              *text, areas, fillStyles,
                              [&](std::string_view piece) {
                                  // exchange clears first on the first piece, so only the piece
                                  // holding the sheet views is checked for the mark.
                                  if (std::exchange(first, false) && mark) {
                                      if (const auto edit = setTabSelected(piece, *mark)) {
                                          sink(edit->head);
                                          // The edited head stands in for the prefix it covers,
                                          // and the rest of the piece follows unchanged.
                                          piece.remove_prefix(edit->replaced);
                                      }
                                  }
                                  sink(piece);
                              },
                              cancel_);
                      }};
}

} // namespace tallowin::engine
