#pragma once

#include <optional>
#include <string>
#include <string_view>

// Edits that make one sheet the active, selected sheet of a saved workbook.
// Each returns the rewritten part, or nothing when the part already says so;
// every byte outside the edited tags is kept.
namespace tallowin::engine {

// Sets activeTab of the first workbook view to `sheetPosition`, the 0-based
// position of the sheet among all <sheet> entries (chart sheets included),
// creating <bookViews> when the part has none. A firstSheet beyond the active
// tab is moved to it so that the tab is visible. Throws xml::XmlError.
std::optional<std::string> setActiveTab(std::string_view workbookXml, int sheetPosition);

// A change to the start of a part: its first `replaced` bytes become `head`.
struct HeadEdit {
    std::size_t replaced = 0;
    std::string head;
};

// Marks a worksheet or chart sheet part as selected (tabSelected="1" on its
// first sheet view, creating <sheetViews> when missing) or removes the mark
// from all its sheet views. Needs the part only up to the start tag of the
// first child after its sheet views. Throws xml::XmlError.
std::optional<HeadEdit> setTabSelected(std::string_view sheetXml, bool selected);

// True when the part's first sheet view carries tabSelected.
bool isTabSelected(std::string_view sheetXml);

} // namespace tallowin::engine
