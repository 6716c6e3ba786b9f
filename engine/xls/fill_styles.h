#pragma once

#include "engine/xls/workbook_stream.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallowin::engine::xls {

// Records at most this many XF records; a fill that needs more is refused.
inline constexpr std::size_t kMaxXfRecords = 4050;

// The XF record of cells, rows and columns without a format of their own.
inline constexpr std::uint16_t kDefaultCellXf = 15;

// What the yellow clones change in the workbook globals.
struct XfAdditions {
    std::size_t position = 0; // the new XF records go before the record here
    std::string records;
    // 16-bit values written at stream positions: palette entries made yellow.
    std::vector<std::pair<std::size_t, std::uint16_t>> patches;
};

// The yellow clone of every XF record a fill names: the clone keeps the
// record's fields and gets a solid fill of the palette's yellow. An XF record
// that is such a clone already (one a previous fill added) is reused, so that
// filling an output again adds no records; new clones are numbered from past
// the highest index in use.
class YellowXfs {
public:
    // `highestXfInUse` gives the highest XF index a cell, a formatted row or a
    // column names; it is asked once, for the first new clone.
    YellowXfs(std::string_view stream, const WorkbookGlobals& globals,
              std::function<std::uint16_t()> highestXfInUse);

    // The index of the yellow clone of XF `xf`.
    std::uint16_t yellowOf(std::uint16_t xf);
    // The border lines and their colours of XF `xf` (besides the fill, the one
    // part of a format that shows in an empty cell), as a number that is the
    // same for the same borders.
    int borderOf(std::uint16_t xf);

    // The records of the new clones and the palette entry turned yellow when
    // the palette has none; nothing when every clone exists already. Throws
    // std::runtime_error when the workbook would pass kMaxXfRecords or no
    // palette entry is free to turn yellow.
    XfAdditions additions();

private:
    std::uint16_t sourceXf(std::uint16_t index) const;
    std::string xfBody(std::uint16_t index) const;
    std::optional<std::uint16_t> existingClone(std::uint16_t xf);
    Record paletteRecord() const;
    std::optional<std::uint8_t> paletteYellow() const;
    std::uint8_t yellowColourIndex(XfAdditions& additions) const;

    std::string_view stream_;
    const WorkbookGlobals& globals_;
    std::function<std::uint16_t()> highestXfInUse_;
    std::optional<std::size_t> firstClone_;         // the index of the first new clone
    std::map<std::uint16_t, std::uint16_t> clones_; // original XF -> new clone
    std::vector<std::uint16_t> cloneOf_ = std::vector<std::uint16_t>(65536); // every clone, 0 for none yet
    std::optional<std::map<std::string, std::uint16_t>> xfByBody_; // the first XF record of each body
    std::vector<std::pair<std::uint32_t, std::uint32_t>> borders_; // distinct borders, by borderOf's number
};

} // namespace tallowin::engine::xls
