#include "engine/xls/fill_styles.h"

#include "engine/common/error.h"
#include "engine/xls/biff.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace tallowin::engine::xls {

namespace {

constexpr std::uint16_t kFont = 0x0031;
constexpr std::uint16_t kXfExt = 0x087D;
constexpr std::size_t kXfExtIndex = 14; // ixfe, after the future record header and a reserved field
constexpr std::uint8_t kDefaultPaletteYellow = 13;

// A cell XF record like `original` with a solid fill of the given colour.
// BIFF5 and BIFF8 agree on the first three fields and on which bit marks the
// fill as the XF's own, but keep the fill at other places.
std::string yellowXf(std::string_view original, std::uint16_t originalIndex, std::uint8_t yellow,
                     BiffVersion version) {
    std::string body(original);
    char* p = body.data();
    std::uint16_t protection = readU16(p + 4);
    if (protection & 0x0004) // a style XF becomes a cell XF based on it
        protection = static_cast<std::uint16_t>((protection & 0x0003) | originalIndex << 4);
    writeU16(p + 4, protection);
    if (version == BiffVersion::Biff5) {
        writeU16(p + 6, static_cast<std::uint16_t>(readU16(p + 6) | 0x4000)); // the fill is the XF's own
        // Pattern 1 (solid) in bits 16-21, the window background (64) behind
        // the yellow; the bottom border in bits 22-31 stays.
        writeU32(p + 8, (readU32(p + 8) & 0xFFC0C000u) | 1u << 16 | 64u << 7 | yellow);
        return body;
    }
    writeU16(p + 8, static_cast<std::uint16_t>(readU16(p + 8) | 0x4000)); // fAtrPat
    // fls = 1 (solid), and no XFExt record describes the clone.
    writeU32(p + 14, (readU32(p + 14) & 0x01FFFFFFu) | 0x04000000u);
    // icvFore = yellow, icvBack = 64 (the window background).
    writeU16(p + 18, static_cast<std::uint16_t>((readU16(p + 18) & 0xC000) | 64 << 7 | yellow));
    return body;
}

// The size of an XF record's body.
std::size_t xfSize(BiffVersion version) {
    return version == BiffVersion::Biff5 ? 16 : 20;
}

// The border lines and their colours of an XF record body, as one value to compare.
std::pair<std::uint32_t, std::uint32_t> borderOfXf(std::string_view body, BiffVersion version) {
    if (body.size() < xfSize(version))
        return {0, 0};
    const char* p = body.data();
    if (version == BiffVersion::Biff5)
        return {readU32(p + 8) & 0xFFC00000u, readU32(p + 12)};
    return {readU32(p + 10), readU32(p + 14) & 0x01FFFFFFu};
}

// The palette indexes an XF record body shows: a colour shows only with its
// border line or its pattern.
void addColoursOfXf(std::string_view body, BiffVersion version, std::set<unsigned>& used) {
    if (body.size() < xfSize(version))
        return;
    const char* p = body.data();
    std::vector<std::pair<bool, unsigned>> colours;
    if (version == BiffVersion::Biff5) {
        const std::uint32_t fillAndBottom = readU32(p + 8);
        const std::uint32_t otherSides = readU32(p + 12);
        const unsigned pattern = fillAndBottom >> 16 & 0x3F;
        colours = {
            {(otherSides & 0x0007) != 0, otherSides >> 9 & 0x7F},     // top
            {(otherSides >> 3 & 0x07) != 0, otherSides >> 16 & 0x7F}, // left
            {(otherSides >> 6 & 0x07) != 0, otherSides >> 23 & 0x7F}, // right
            {(fillAndBottom >> 22 & 0x07) != 0, fillAndBottom >> 25}, // bottom
            {pattern != 0, fillAndBottom & 0x7F},
            {pattern > 1, fillAndBottom >> 7 & 0x7F},
        };
    } else {
        const std::uint32_t sides = readU32(p + 10);
        const std::uint32_t edges = readU32(p + 14);
        const std::uint16_t fill = readU16(p + 18);
        const unsigned pattern = edges >> 26;
        colours = {
            {(sides & 0x000F) != 0, sides >> 16 & 0x7F},
            {(sides & 0x00F0) != 0, sides >> 23 & 0x7F},
            {(sides & 0x0F00) != 0, edges & 0x7F},
            {(sides & 0xF000) != 0, edges >> 7 & 0x7F},
            {(edges >> 21 & 0x0F) != 0, edges >> 14 & 0x7F},
            {pattern != 0, fill & 0x7Fu},
            {pattern > 1, fill >> 7 & 0x7Fu},
        };
    }
    for (const auto& [shown, colour] : colours) {
        if (shown)
            used.insert(colour);
    }
}

std::size_t paletteCount(const Record& palette) {
    return palette.body.size() >= 2
               ? std::min<std::size_t>(readU16(palette.body.data()), (palette.body.size() - 2) / 4)
               : 0;
}

// The palette indexes that fonts and XF records show.
std::set<unsigned> coloursInUse(std::string_view stream, BiffVersion version) {
    std::set<unsigned> used;
    RecordCursor cursor(stream, 0);
    Record record;
    while (cursor.next(record) && record.type != rt::kEof) {
        if (record.type == kFont && record.body.size() >= 6)
            used.insert(readU16(record.body.data() + 4));
        else if (record.type == rt::kXf)
            addColoursOfXf(record.body, version, used);
    }
    return used;
}

} // namespace

YellowXfs::YellowXfs(std::string_view stream, const WorkbookGlobals& globals,
                     std::function<std::uint16_t()> highestXfInUse)
    : stream_(stream), globals_(globals), highestXfInUse_(std::move(highestXfInUse)) {}

std::uint16_t YellowXfs::yellowOf(std::uint16_t xf) {
    if (cloneOf_[xf] != 0)
        return cloneOf_[xf];
    if (const std::optional<std::uint16_t> same = existingClone(xf))
        return cloneOf_[xf] = *same;
    if (!firstClone_)
        firstClone_ = std::max<std::size_t>(globals_.xfOffsets.size(), highestXfInUse_() + 1u);
    const auto [entry, added] =
        clones_.try_emplace(xf, static_cast<std::uint16_t>(*firstClone_ + clones_.size()));
    cloneOf_[xf] = entry->second;
    return entry->second;
}

int YellowXfs::borderOf(std::uint16_t xf) {
    Record record;
    RecordCursor(stream_, globals_.xfOffsets[sourceXf(xf)]).peek(record);
    const std::pair<std::uint32_t, std::uint32_t> border = borderOfXf(record.body, globals_.version);
    const auto known = std::find(borders_.begin(), borders_.end(), border);
    if (known != borders_.end())
        return static_cast<int>(known - borders_.begin());
    borders_.push_back(border);
    return static_cast<int>(borders_.size() - 1);
}

XfAdditions YellowXfs::additions() {
    XfAdditions additions;
    if (clones_.empty())
        return additions;
    const std::size_t total = *firstClone_ + clones_.size();
    if (total > kMaxXfRecords)
        throw std::runtime_error("the fill needs " + std::to_string(total) + " cell formats, more than the " +
                                 std::to_string(kMaxXfRecords) +
                                 " an .xls workbook can hold; nothing was written");
    const std::uint8_t yellow = yellowColourIndex(additions);
    std::vector<std::pair<std::uint16_t, std::uint16_t>> byNewIndex(clones_.begin(), clones_.end());
    std::sort(byNewIndex.begin(), byNewIndex.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    // Indexes cells name past the last record keep showing what they show:
    // the default cell format in General.
    for (std::size_t index = globals_.xfOffsets.size(); index < *firstClone_; ++index)
        additions.records += recordBytes(rt::kXf, xfBody(static_cast<std::uint16_t>(index)));
    for (const auto& [original, clone] : byNewIndex)
        additions.records +=
            recordBytes(rt::kXf, yellowXf(xfBody(original), sourceXf(original), yellow, globals_.version));
    Record lastXf;
    RecordCursor(stream_, globals_.xfOffsets.back()).peek(lastXf);
    additions.position = lastXf.end();
    return additions;
}

// The XF record a clone is made from: the default cell XF for an index past
// the last record; a workbook without one is damaged.
std::uint16_t YellowXfs::sourceXf(std::uint16_t index) const {
    if (index < globals_.xfOffsets.size())
        return index;
    if (kDefaultCellXf < globals_.xfOffsets.size())
        return kDefaultCellXf;
    throw Error(ErrorCode::Damaged, "a cell format the workbook lacks is in use; nothing was written");
}

// The XF record body a cell naming `index` shows: its own, or for an index
// past the last record the default cell XF with the General format, as such
// a cell is read.
std::string YellowXfs::xfBody(std::uint16_t index) const {
    Record record;
    RecordCursor(stream_, globals_.xfOffsets[sourceXf(index)]).peek(record);
    std::string body(record.body);
    if (index >= globals_.xfOffsets.size() && body.size() >= 4)
        writeU16(body.data() + 2, 0); // ifmt
    return body;
}

// An XF record that is the clone of `xf` already. One an XFExt record
// describes may show other colours than its own fields say.
std::optional<std::uint16_t> YellowXfs::existingClone(std::uint16_t xf) {
    const std::optional<std::uint8_t> yellow = paletteYellow();
    if (!yellow)
        return std::nullopt;
    if (!xfByBody_) {
        std::set<std::uint16_t> extended;
        RecordCursor cursor(stream_, 0);
        Record record;
        while (cursor.next(record) && record.type != rt::kEof) {
            if (record.type == kXfExt && record.body.size() >= kXfExtIndex + 2)
                extended.insert(readU16(record.body.data() + kXfExtIndex));
        }
        xfByBody_.emplace();
        for (std::size_t index = 0; index < globals_.xfOffsets.size(); ++index)
            if (!extended.contains(static_cast<std::uint16_t>(index)))
                xfByBody_->emplace(xfBody(static_cast<std::uint16_t>(index)),
                                   static_cast<std::uint16_t>(index));
    }
    const auto same = xfByBody_->find(yellowXf(xfBody(xf), sourceXf(xf), *yellow, globals_.version));
    return same != xfByBody_->end() ? std::optional(same->second) : std::nullopt;
}

Record YellowXfs::paletteRecord() const {
    Record palette;
    RecordCursor(stream_, globals_.paletteOffset).peek(palette);
    return palette;
}

// The palette index of RGB FF FF 00: the default palette's or the first
// yellow entry of the workbook's Palette record; none when the palette has
// no yellow.
std::optional<std::uint8_t> YellowXfs::paletteYellow() const {
    if (globals_.paletteOffset == 0)
        return kDefaultPaletteYellow;
    const Record palette = paletteRecord();
    const std::size_t count = paletteCount(palette);
    for (std::size_t i = 0; i < count; ++i) {
        if (palette.body.substr(2 + 4 * i, 3) == std::string_view("\xFF\xFF\x00", 3))
            return static_cast<std::uint8_t>(8 + i);
    }
    // A short Palette record keeps the default colours after its entries.
    if (count <= kDefaultPaletteYellow - 8u)
        return kDefaultPaletteYellow;
    return std::nullopt;
}

// The yellow of the palette or else an entry that no font or XF record uses,
// turned yellow.
std::uint8_t YellowXfs::yellowColourIndex(XfAdditions& additions) const {
    if (const std::optional<std::uint8_t> yellow = paletteYellow())
        return *yellow;
    const Record palette = paletteRecord();
    const std::size_t count = paletteCount(palette);
    const std::set<unsigned> used = coloursInUse(stream_, globals_.version);
    for (std::size_t i = count; i-- > 0;) {
        if (used.contains(static_cast<unsigned>(8 + i)))
            continue;
        const std::size_t entry = palette.offset + 4 + 2 + 4 * i;
        additions.patches.emplace_back(entry, 0xFFFF);
        additions.patches.emplace_back(
            entry + 2, static_cast<std::uint16_t>(readU16(stream_.data() + entry + 2) & 0xFF00));
        return static_cast<std::uint8_t>(8 + i);
    }
    throw std::runtime_error(
        "every colour of the workbook's palette is in use and none is yellow; nothing was written");
}

} // namespace tallowin::engine::xls
