/*
 * Adds yellow-filled copies of cell formats to a workbook's styles.bin part. yellowOf maps a
 * cell's format index to the index of its yellow version. On its first call it reads the part and
 * looks for a fill identical to the yellow one; if there is one, it indexes every format by its
 * body so that an existing yellow twin can be reused, and otherwise new indexes are handed out
 * from firstClone_ upward. apply then rewrites the part: it adds the yellow fill unless it is
 * present, appends the cloned format records before the end of the cell format list, and raises
 * both list counts to match.
 */
#include "engine/xlsb/fill_styles.h"

#include "engine/xlsb/records.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace tallowin::engine::xlsb {

namespace {

// Byte offsets in a cell format (BrtXf) body: the 16-bit number format index, the 16-bit fill
// index and the byte of applied-attribute flags.
constexpr std::size_t kXfNumberFormat = 2;
constexpr std::size_t kXfFill = 6;
constexpr std::size_t kXfAppliedAttributes = 14;
constexpr char kFillApplied = 0x10; // fAtrPat: the cell format's own fill shows
// The most cell formats a workbook holds (Excel's limit is a little lower);
// indexes at or above it are not kept free, as no clone can reach them.
constexpr std::uint32_t kMaxCellFormats = 65536;

// A BrtFill: solid (fls 1), foreground RGB FF FF 00, background the system
// window colour (index 64), no gradient.
std::string yellowFill() {
    // The body is 68 bytes, zero except for the first four bytes and the two 8-byte colour entries
    // written below. examinePart compares this record byte for byte with the stored fills, so any
    // change here changes which fill counts as already yellow.
    std::string body(68, '\0');
    writeU32(body.data(), 1);
    const char foreground[8] = {0x05, 0x00, 0x00, 0x00, '\xFF', '\xFF', 0x00, '\xFF'};
    const char background[8] = {0x03, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, '\xFF'};
    body.replace(4, 8, foreground, 8);
    body.replace(12, 8, background, 8);
    return recordBytes(rt::kFill, body);
}

// A cell format's body showing the fill `fill` instead of its own.
std::string withFill(std::string body, std::uint16_t fill) {
    // Both the fill index and the fill-applied flag are set, since the new fill index alone would
    // not make the format's own fill show.
    writeU16(body.data() + kXfFill, fill);
    body[kXfAppliedAttributes] = static_cast<char>(body[kXfAppliedAttributes] | kFillApplied);
    return body;
}

// Called right after the list's begin record has been copied into `out`, so that record's body is
// the tail of `out`; its first four bytes are the list's count, raised in place by `added`.
void raiseCount(std::string& out, const Record& begin, std::uint32_t added) {
    if (begin.body.size() < 4)
        throw std::runtime_error("styles.bin has a list without its count; nothing was written");
    char* count = out.data() + out.size() - begin.body.size();
    writeU32(count, readU32(count) + added);
}

} // namespace

// Any index not below the number of formats, including a negative one turned into a large unsigned
// value, maps to the single source kPastTheLast, so all such cells share one clone.
std::uint32_t YellowStyles::sourceOf(int xf) const {
    if (styles_.xfOffsets.empty())
        throw std::runtime_error("styles.bin has no cell formats; nothing was written");
    const auto index = static_cast<std::uint32_t>(xf);
    return index < styles_.xfOffsets.size() ? index : kPastTheLast;
}

std::string YellowStyles::formatBody(std::string_view part, std::uint32_t source) const {
    Record xf;
    // kPastTheLast reads the first format's record; `part` must be the part whose offsets styles_
    // holds.
    RecordCursor(part, styles_.xfOffsets[source == kPastTheLast ? 0 : source]).next(xf);
    std::string body(xf.body);
    if (body.size() < 16)
        throw std::runtime_error("styles.bin has a cell format that is too short; nothing was written");
    // Such a cell shows its value as General: the look of the first format,
    // not its number format.
    if (source == kPastTheLast)
        writeU16(body.data() + kXfNumberFormat, 0);
    return body;
}

std::uint16_t YellowStyles::yellowFillIndex() const {
    // A new fill goes at the end of the fill list, so its index is the old fill count.
    return existingYellowFill_ ? *existingYellowFill_ : static_cast<std::uint16_t>(styles_.fillCount);
}

void YellowStyles::examinePart() {
    // The part is read once and kept, because later yellowOf calls read format bodies from it.
    part_ = readPart_();
    if (styles_.fillsBegin && styles_.fillsEnd) {
        const std::string yellow = yellowFill();
        RecordCursor cursor(part_, *styles_.fillsBegin);
        Record record;
        std::uint16_t index = 0;
        // index counts only BrtFill records, so it equals the fill's position in the list; the
        // scan stops at the first match or at the list's end record.
        while (!existingYellowFill_ && cursor.next(record) && record.offset < *styles_.fillsEnd) {
            if (record.type != rt::kFill)
                continue;
            if (std::string_view(part_).substr(record.offset, record.end() - record.offset) == yellow)
                existingYellowFill_ = index;
            ++index;
        }
    }
    // Without the yellow fill no format of the part can be a clone.
    if (existingYellowFill_)
        for (std::size_t index = 0; index < styles_.xfOffsets.size(); ++index)
            formatByBody_.emplace(formatBody(part_, static_cast<std::uint32_t>(index)),
                                  static_cast<std::uint32_t>(index));
    // Clones start past both the stored formats and the highest index in use, so no clone takes an
    // index that cells already name; for example, 10 formats with index 12 in use gives 13. When
    // the highest index reaches the limit, clones start right after the stored formats.
    const std::uint32_t highest = highestInUse_();
    firstClone_ = std::max<std::uint32_t>(static_cast<std::uint32_t>(styles_.xfOffsets.size()),
                                          highest < kMaxCellFormats ? highest + 1 : 0);
}

int YellowStyles::yellowOf(int xf) {
    const std::uint32_t source = sourceOf(xf);
    // firstClone_ doubles as the examined flag, so the part is read on the first call only.
    if (!firstClone_)
        examinePart();
    if (const auto reused = reused_.find(source); reused != reused_.end())
        return static_cast<int>(reused->second);
    if (existingYellowFill_) {
        // A stored format that equals the source with the yellow fill, byte for byte, serves as
        // its clone; the result is cached in reused_.
        const auto same = formatByBody_.find(withFill(formatBody(part_, source), *existingYellowFill_));
        if (same != formatByBody_.end())
            return static_cast<int>(reused_.emplace(source, same->second).first->second);
    }
    const auto [entry, added] =
        clones_.try_emplace(source, static_cast<std::uint32_t>(*firstClone_ + clones_.size()));
    if (entry->second >= kMaxCellFormats)
        throw std::runtime_error("the fill needs more than the " + std::to_string(kMaxCellFormats) +
                                 " cell formats a workbook can hold; nothing was written");
    return static_cast<int>(entry->second);
}

int YellowStyles::borderOf(int xf) const {
    const std::uint32_t source = sourceOf(xf);
    return static_cast<int>(
        styles_.xfBorders.empty() ? 0 : styles_.xfBorders[source == kPastTheLast ? 0 : source]);
}

std::string YellowStyles::apply(std::string_view part) const {
    if (!styles_.fillsBegin || !styles_.fillsEnd || !styles_.cellXfsBegin)
        throw std::runtime_error("styles.bin has no list of fills or of cell formats; nothing was written");
    // Records are written in clone index order, because a format's index is its position in the
    // list.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> byClone;
    for (const auto& [source, clone] : clones_)
        byClone.emplace_back(clone, source);
    std::sort(byClone.begin(), byClone.end());
    // A fill index is 16 bits, so adding a fill needs the count below 0xFFFF.
    if (!existingYellowFill_ && styles_.fillCount >= 0xFFFF)
        throw std::runtime_error("styles.bin holds too many fills to add one; nothing was written");
    // Indexes cells name past the last format keep showing as they did.
    std::string clones;
    // Indexes between the stored formats and firstClone_ get copies of the first format with
    // General, matching what formatBody gives cells that name them; for example, 10 formats and
    // firstClone_ 13 add three copies, at 10, 11 and 12.
    if (!byClone.empty() && styles_.xfOffsets.size() < *firstClone_) {
        const std::string copy = recordBytes(rt::kXf, formatBody(part, kPastTheLast));
        for (std::size_t index = styles_.xfOffsets.size(); index < *firstClone_; ++index)
            clones += copy;
    }
    for (const auto& [clone, source] : byClone)
        clones += recordBytes(rt::kXf, withFill(formatBody(part, source), yellowFillIndex()));

    std::string out;
    out.reserve(part.size() + clones.size() + 80);
    RecordCursor cursor(part);
    Record record;
    // The part is copied lazily: `copied` marks how far the original has gone into `out`, and each
    // change first copies up to its own position.
    std::size_t copied = 0;
    bool inCellXfs = false;
    bool clonesAdded = false;
    while (cursor.next(record)) {
        const auto copyTo = [&](std::size_t position) {
            out.append(part.substr(copied, position - copied));
            copied = position;
        };
        // With the yellow fill already present, the fill list is left unchanged and its records
        // are copied with the rest.
        if (existingYellowFill_ &&
            (record.offset == *styles_.fillsBegin || record.offset == *styles_.fillsEnd)) {
            continue; // the fill is there already
        } else if (record.offset == *styles_.fillsBegin) {
            copyTo(record.end());
            raiseCount(out, record, 1);
        } else if (record.offset == *styles_.fillsEnd) {
            copyTo(record.offset);
            out += yellowFill();
        } else if (record.offset == *styles_.cellXfsBegin) {
            copyTo(record.end());
            // The count rises by the padding copies plus the clones; with 10 formats, firstClone_
            // 13 and two clones, that is 13 + 2 - 10 = 5.
            raiseCount(out, record,
                       byClone.empty() ? 0u
                                       : *firstClone_ + static_cast<std::uint32_t>(byClone.size()) -
                                             static_cast<std::uint32_t>(styles_.xfOffsets.size()));
            inCellXfs = true;
        } else if (inCellXfs && record.type == rt::kEndCellXfs) {
            copyTo(record.offset);
            out += clones;
            inCellXfs = false;
            clonesAdded = true;
        }
    }
    // Also reached when the cell format list's begin record is never met, in which case the clones
    // would have been dropped.
    if (!clonesAdded)
        throw std::runtime_error(
            "styles.bin has a list of cell formats without its end; nothing was written");
    out.append(part.substr(copied));
    return out;
}

} // namespace tallowin::engine::xlsb
