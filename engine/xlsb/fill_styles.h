#pragma once

#include "engine/xlsb/workbook_parts.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tallowin::engine::xlsb {

// The yellow formats a save adds to styles.bin: one solid yellow BrtFill at
// the end of the fills, and after the last BrtXF of cellXfs a clone of each
// cell format that a filled cell, row or column shows, with that fill. A
// format shown by many cells is cloned once. Cells may name indexes past the
// last format, which look as the first one does but show their values as
// General; the clones go after the highest index in use, and the indexes
// between the last format and them get copies of the first with the General
// number format, so that every such cell keeps showing what it showed.
// A cell format that is the clone already (one a previous fill added, with
// that fill) is used instead of a new one, so filling an output again adds
// no formats.
class YellowStyles {
public:
    // `part` gives the bytes of styles.bin and `highestInUse` the highest
    // cell format index the worksheets name; each is asked once, when the
    // first clone is wanted.
    YellowStyles(const StylesInfo& styles, std::function<std::string()> part,
                 std::function<std::uint32_t()> highestInUse)
        : styles_(styles), readPart_(std::move(part)), highestInUse_(std::move(highestInUse)) {}

    // The index of the yellow clone of cell format `xf`; an index past the
    // last format is cloned from the first with the General number format,
    // as such a cell shows. Throws
    // std::runtime_error when the formats would exceed what a workbook holds.
    int yellowOf(int xf);
    // The border of a cell format, the one part besides the fill that shows
    // in an empty cell.
    int borderOf(int xf) const;
    bool empty() const { return clones_.empty(); }

    // styles.bin with the fill and the clones added and the counts of the
    // fill and cell format lists raised; every other record keeps its bytes.
    // Throws std::runtime_error for a part without those lists.
    std::string apply(std::string_view part) const;
    // The same for the part as read when the first format was cloned, so
    // that a save inflates it once.
    std::string apply() const { return apply(part_); }

private:
    // The source of the clone of a format past the last one.
    static constexpr std::uint32_t kPastTheLast = 0xFFFFFFFF;

    std::uint32_t sourceOf(int xf) const;
    // The body of the BrtXF a clone or a copy of `source` starts from.
    std::string formatBody(std::string_view part, std::uint32_t source) const;
    // The yellow fill's index: the first fill that is the one a fill adds,
    // else the one it adds after the others.
    std::uint16_t yellowFillIndex() const;
    // Reads the part and notes its yellow fill and cell formats, once.
    void examinePart();

    const StylesInfo& styles_;
    std::function<std::string()> readPart_;
    std::string part_;
    std::function<std::uint32_t()> highestInUse_;
    std::optional<std::uint32_t> firstClone_;
    std::optional<std::uint16_t> existingYellowFill_;
    std::map<std::string, std::uint32_t> formatByBody_; // of the part's cell formats, the first of a body
    std::map<std::uint32_t, std::uint32_t> clones_;     // original -> clone, by source
    std::map<std::uint32_t, std::uint32_t> reused_;     // original -> a format of the part
};

} // namespace tallowin::engine::xlsb
