/*
 * Records yellow-fill areas per sheet position and one sheet to select, and on save turns them
 * into new texts for the parts they touch. changedParts reads parts through the caller's readPart.
 * All fills share one StylePatch, so the styles part is written once with every yellow format the
 * sheets asked for. A selection then moves the workbook's active tab and sets or clears each
 * sheet's selection mark. Texts already produced by the fill step are reused, so a sheet that is
 * both filled and selected keeps both changes.
 */
#include "engine/workbook_edits.h"

#include "engine/sheet_patch.h"
#include "engine/style_patch.h"
#include "engine/workbook_patch.h"
#include "engine/xml_edit.h"

#include <cerrno>

namespace tallowin::engine {

void WorkbookEdits::fillYellow(int sheetPosition, std::string_view addressList) {
    std::vector<Area> areas = parseAddressList(addressList);
    // operator[] creates the sheet's list on first use, and repeated calls append, so the same
    // area given twice is kept twice.
    std::vector<Area>& sheetAreas = fills_[sheetPosition];
    sheetAreas.insert(sheetAreas.end(), areas.begin(), areas.end());
}

ReplacedEntries WorkbookEdits::changedParts(const WorkbookLayout& layout,
                                            const std::function<std::string(const std::string&)>& readPart,
                                            const std::atomic<bool>* cancel) const {
    auto checkCancel = [&] {
        if (cancel && cancel->load())
            throw WriteError(ECANCELED, "the save was cancelled");
    };
    // An empty entry stands for a sheet whose part is missing and is refused like an out-of-range
    // position. For example, position 2 with an empty third entry throws naming "position 3".
    auto sheetPart = [&](int position) -> const std::string& {
        if (position < 0 || static_cast<std::size_t>(position) >= layout.sheetParts.size() ||
            layout.sheetParts[static_cast<std::size_t>(position)].empty())
            throw xml::XmlError("the workbook has no sheet at position " + std::to_string(position + 1));
        return layout.sheetParts[static_cast<std::size_t>(position)];
    };

    ReplacedEntries changed;
    if (!fills_.empty()) {
        if (layout.stylesPart.empty())
            throw xml::XmlError("the workbook has no styles part to add the yellow fill to");
        StylePatch styles(readPart(layout.stylesPart));
        // Formats up to highestStyleUsed are set aside so yellow formats are numbered after every
        // format a cell, row or column already names.
        styles.reserveFormatsUpTo(layout.highestStyleUsed);
        // Each sheet's fill asks this shared StylePatch for yellow and border formats, so a format
        // cloned for one sheet is reused by the next.
        const FillStyles fillStyles{[&styles](int xf) { return styles.yellowOf(xf); },
                                    [&styles](int xf) { return styles.borderOf(xf); }};
        for (const auto& [position, areas] : fills_) {
            checkCancel();
            const std::string& part = sheetPart(position);
            changed[part] = fillSheet(readPart(part), areas, fillStyles, cancel);
        }
        if (styles.changed())
            changed[layout.stylesPart] = styles.text();
    }
    if (selected_) {
        checkCancel();
        // Called only for its check: an invalid selected position throws before any selection
        // change is made.
        sheetPart(*selected_);
        // An empty result leaves the workbook part out of the changes.
        if (auto workbook = setActiveTab(readPart(layout.workbookPart), *selected_))
            changed[layout.workbookPart] = std::move(*workbook);
        for (std::size_t i = 0; i < layout.sheetParts.size(); ++i) {
            const std::string& part = layout.sheetParts[i];
            if (part.empty())
                continue;
            checkCancel();
            // A filled sheet is marked in its new text, any other read as stored.
            const auto pending = changed.find(part);
            std::string stored;
            if (pending == changed.end())
                stored = readPart(part);
            // Refers to the pending text or to the local copy, so a filled sheet's new text is not
            // copied again.
            const std::string& text = pending != changed.end() ? pending->second : stored;
            // Only the selected position is marked; every other sheet is passed false, so a stale
            // mark is cleared.
            if (auto marked = setTabSelected(text, static_cast<int>(i) == *selected_))
                changed[part] = std::move(*marked);
        }
    }
    return changed;
}

} // namespace tallowin::engine
