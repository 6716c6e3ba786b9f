#pragma once

#include <cstddef>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tallowin::engine {

// Adds the yellow highlight to a workbook's styles part. Every cell format
// (cellXfs entry) that gets highlighted is cloned once with only its fill
// changed, so number format, font, border, alignment and protection stay.
// Existing entries are never renumbered; new ones are appended.
class YellowStyles {
public:
    // The styles part's text. Throws xml::XmlError when it is not well formed.
    // Entries of the lists count as a spreadsheet application counts them: an
    // mc:AlternateContent is one entry, and its alternatives are cloned with it.
    explicit YellowStyles(std::string_view stylesXml);

    // Makes the first clone go after index `highestUsed`, the highest cell
    // format index any cell, row or column of the workbook names, so that
    // cells naming an index beyond the list keep their look.
    void reserveFormatsUpTo(std::size_t highestUsed);

    // The index of the cell format that looks like `xfIndex` with a solid
    // yellow fill. The same index for every call with the same argument; the
    // argument itself when it is yellow already. An index beyond the list is
    // treated as the default format 0, which is how such cells look.
    int yellowOf(int xfIndex);

    // The border (borderId) a cell format gives; that of format 0 for an
    // index beyond the list, and 0 when there is no format at all.
    int borderOf(int xfIndex) const;

    bool changed() const { return changed_; }
    // The rewritten part: the original prologue (declaration, BOM) followed by
    // the root element, with no indentation added.
    std::string text() const;

private:
    int yellowFillId();
    bool isYellow(const pugi::xml_node& entry, int fillId) const;
    void appendPlainFormat();
    void padFormats();

    std::string prologue_;
    std::string epilogue_;
    pugi::xml_document doc_;
    pugi::xml_node cellXfs_;
    std::vector<pugi::xml_node> xfs_; // the entries of cellXfs
    std::size_t formatCount_ = 0;     // of the part as it came
    std::size_t highestUsed_ = 0;
    int yellowFillId_ = -1;
    bool changed_ = false;
    std::unordered_map<int, int> cloneOf_;
    // Existing yellow formats by their markup, so that highlighting an output
    // again reuses the formats the first run added.
    std::unordered_map<std::string, int> yellowByMarkup_;
    bool yellowIndexed_ = false;
};

} // namespace tallowin::engine
