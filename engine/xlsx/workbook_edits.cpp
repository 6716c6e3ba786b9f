/*
 * Collects yellow fills, keyed by sheet position, and one selected sheet, then applies them part
 * by part while a workbook is saved. PartRewriter checks the positions against the layout when
 * built. If any fill is asked for, it loads the styles part into a StylePatch that sheet fills
 * draw on through yellowOf and borderOf. rewrite returns a part's new text, or nothing to keep it
 * as stored.
 */
#include "engine/xlsx/workbook_edits.h"

#include "engine/xlsx/sheet_patch.h"
#include "engine/xlsx/style_patch.h"
#include "engine/xlsx/workbook_patch.h"
#include "engine/xml/xml_edit.h"

#include <cerrno>

namespace tallowin::engine {

void WorkbookEdits::fillYellow(int sheetPosition, std::string_view addressList) {
    // Parsing comes first, so a list that throws adds no entry to fills_; areas from repeated
    // calls are appended, never merged.
    std::vector<Area> areas = parseAddressList(addressList);
    std::vector<Area>& sheetAreas = fills_[sheetPosition];
    sheetAreas.insert(sheetAreas.end(), areas.begin(), areas.end());
}

namespace {

void checkCancel(const std::atomic<bool>* cancel) {
    // A null flag means the save cannot be cancelled.
    if (cancel && cancel->load())
        throw WriteError(ECANCELED, "the save was cancelled");
}

} // namespace

PartRewriter::PartRewriter(const WorkbookEdits& edits, const WorkbookLayout& layout, ReadPart readPart,
                           const std::atomic<bool>* cancel)
    : edits_(edits), layout_(layout), readPart_(std::move(readPart)), cancel_(cancel) {
    auto checkSheet = [&](int position) {
        // Positions are 0-based but the message counts from 1: position 2 in a layout of two
        // sheets reports "position 3". An empty part name also counts as no sheet.
        if (position < 0 || static_cast<std::size_t>(position) >= layout.sheetParts.size() ||
            layout.sheetParts[static_cast<std::size_t>(position)].empty())
            throw xml::XmlError("the workbook has no sheet at position " + std::to_string(position + 1));
    };
    for (const auto& [position, areas] : edits.fills_)
        checkSheet(position);
    if (edits.selected_)
        checkSheet(*edits.selected_);
    if (!edits.fills_.empty()) {
        if (layout.stylesPart.empty())
            throw xml::XmlError("the workbook has no styles part to add the yellow fill to");
        styles_ = std::make_unique<StylePatch>(readPart_(layout.stylesPart));
        styles_->reserveFormatsUpTo(layout.highestStyleUsed);
    }
}

PartRewriter::~PartRewriter() = default;

bool PartRewriter::rewrittenLast(const std::string& part) const {
    return styles_ && part == layout_.stylesPart;
}

std::optional<std::string> PartRewriter::rewrite(const std::string& part) {
    if (rewrittenLast(part))
        return styles_->changed() ? std::optional(styles_->text()) : std::nullopt;
    if (edits_.selected_ && part == layout_.workbookPart) {
        checkCancel(cancel_);
        return setActiveTab(readPart_(part), *edits_.selected_);
    }
    return rewriteSheet(part);
}

std::optional<std::string> PartRewriter::rewriteSheet(const std::string& part) {
    // Every sheet entry of the workbook that names this part: its fills, and
    // whether it is the one selected.
    std::vector<Area> areas;
    bool listed = false;
    bool selected = false;
    // Several sheet entries may name the same part, so their fills are merged, and the part counts
    // as selected if any of them is.
    for (std::size_t i = 0; i < layout_.sheetParts.size(); ++i) {
        if (layout_.sheetParts[i] != part)
            continue;
        listed = true;
        const int position = static_cast<int>(i);
        selected = selected || edits_.selected_ == position;
        if (const auto fills = edits_.fills_.find(position); fills != edits_.fills_.end())
            areas.insert(areas.end(), fills->second.begin(), fills->second.end());
    }
    // A part that no entry lists is not a sheet. A listed sheet without fills is still visited
    // when a selection exists, since its mark may need clearing.
    if (!listed || (areas.empty() && !edits_.selected_))
        return std::nullopt;
    checkCancel(cancel_);
    std::optional<std::string> text;
    if (!areas.empty()) {
        const FillStyles fillStyles{[this](int xf) { return styles_->yellowOf(xf); },
                                    [this](int xf) { return styles_->borderOf(xf); }};
        text = fillSheet(readPart_(part), areas, fillStyles, cancel_);
    }
    if (edits_.selected_) {
        // A filled sheet is marked in its new text, any other read as stored
        // unless its head shows the mark already as wanted.
        if (const auto head = layout_.sheetHeads.find(part);
            !text && head != layout_.sheetHeads.end() && !setTabSelected(head->second, selected))
            return std::nullopt;
        std::string stored;
        if (!text)
            stored = readPart_(part);
        if (auto marked = setTabSelected(text ? *text : stored, selected))
            text = std::move(marked);
    }
    return text;
}

} // namespace tallowin::engine
