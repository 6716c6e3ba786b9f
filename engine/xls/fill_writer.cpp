#include "engine/xls/fill_writer.h"

#include "engine/xls/biff.h"

#include <algorithm>
#include <stdexcept>

namespace tallowin::engine::xls {

namespace {

constexpr std::uint16_t kStandardWidth = 0x0099;
constexpr std::uint16_t kFont = 0x0031;
constexpr std::uint16_t kDefaultCellXf = 15;
constexpr std::uint8_t kDefaultPaletteYellow = 13;
constexpr std::uint16_t kRowGhostDirty = 0x0080;
constexpr std::uint16_t kRowReservedSet = 0x0100;
constexpr std::uint16_t kWindow2SelectedAndActive = 0x0600;

std::string recordBytes(std::uint16_t type, std::string_view body) {
    std::string bytes(4, '\0');
    writeU16(bytes.data(), type);
    writeU16(bytes.data() + 2, static_cast<std::uint16_t>(body.size()));
    bytes += body;
    return bytes;
}

// A cell XF record like `original` with a solid fill of the given colour.
std::string yellowXf(std::string_view original, std::uint16_t originalIndex, std::uint8_t yellow) {
    std::string body(original);
    char* p = body.data();
    std::uint16_t protection = readU16(p + 4);
    if (protection & 0x0004) // a style XF becomes a cell XF based on it
        protection = static_cast<std::uint16_t>((protection & 0x0003) | originalIndex << 4);
    writeU16(p + 4, protection);
    writeU16(p + 8, static_cast<std::uint16_t>(readU16(p + 8) | 0x4000)); // fAtrPat
    // fls = 1 (solid), and no XFExt record describes the clone.
    writeU32(p + 14, (readU32(p + 14) & 0x01FFFFFFu) | 0x04000000u);
    // icvFore = yellow, icvBack = 64 (the window background).
    writeU16(p + 18, static_cast<std::uint16_t>((readU16(p + 18) & 0xC000) | 64 << 7 | yellow));
    return body;
}

// The records of one sheet's substream that a fill or the selection touches.
struct SubstreamLayout {
    std::map<std::uint32_t, Record> rows; // Row records by 0-based row
    std::vector<Record> columnInfos;
    std::size_t dimensionsOffset = 0;
    std::size_t window2Offset = 0;
    std::uint16_t standardColumnWidth = 8 * 256 + 292;
};

SubstreamLayout scanSubstream(std::string_view stream, std::size_t offset) {
    SubstreamLayout layout;
    RecordCursor cursor(stream, offset);
    Record record;
    int depth = 0;
    bool explicitStandardWidth = false;
    while (cursor.next(record)) {
        if (record.type == rt::kBof)
            ++depth;
        else if (record.type == rt::kEof && --depth == 0)
            break;
        if (depth != 1)
            continue;
        switch (record.type) {
        case rt::kRow:
            if (record.body.size() >= 16)
                layout.rows.emplace(readU16(record.body.data()), record);
            break;
        case rt::kColInfo:
            if (record.body.size() >= 12)
                layout.columnInfos.push_back(record);
            break;
        case rt::kDimensions:
            layout.dimensionsOffset = record.offset;
            break;
        case rt::kWindow2:
            if (layout.window2Offset == 0 && record.body.size() >= 2)
                layout.window2Offset = record.offset;
            break;
        case kStandardWidth:
            if (record.body.size() >= 2) {
                layout.standardColumnWidth = readU16(record.body.data());
                explicitStandardWidth = true;
            }
            break;
        case rt::kDefColWidth:
            if (!explicitStandardWidth && record.body.size() >= 2)
                layout.standardColumnWidth =
                    static_cast<std::uint16_t>(readU16(record.body.data()) * 256 + 292);
            break;
        default:
            break;
        }
    }
    return layout;
}

// A run of columns sharing one ColInfo record body; `fill` marks a column
// that gets the yellow clone of the run's XF.
struct ColumnRun {
    std::uint32_t first;
    std::uint32_t last;
    std::string body;
    bool fill = false;
};

std::vector<ColumnRun> splitColumnRuns(const SubstreamLayout& layout,
                                       const std::set<std::uint32_t>& columns) {
    std::vector<ColumnRun> runs;
    for (const Record& info : layout.columnInfos)
        runs.push_back({readU16(info.body.data()), readU16(info.body.data() + 2), std::string(info.body)});
    std::sort(runs.begin(), runs.end(),
              [](const ColumnRun& a, const ColumnRun& b) { return a.first < b.first; });
    for (const std::uint32_t column : columns) {
        const auto covering = std::find_if(runs.begin(), runs.end(), [&](const ColumnRun& run) {
            return run.first <= column && column <= run.last;
        });
        if (covering == runs.end()) {
            std::string body(12, '\0');
            writeU16(body.data() + 4, layout.standardColumnWidth);
            writeU16(body.data() + 6, kDefaultCellXf);
            const auto at = std::find_if(runs.begin(), runs.end(),
                                         [&](const ColumnRun& run) { return run.first > column; });
            runs.insert(at, {column, column, std::move(body), true});
            continue;
        }
        if (covering->fill)
            continue;
        ColumnRun before = *covering;
        ColumnRun after = *covering;
        ColumnRun middle = *covering;
        before.last = column - 1;
        after.first = column + 1;
        middle.first = middle.last = column;
        middle.fill = true;
        std::vector<ColumnRun> pieces;
        if (column > covering->first)
            pieces.push_back(std::move(before));
        pieces.push_back(std::move(middle));
        if (column < covering->last)
            pieces.push_back(std::move(after));
        const auto position = covering - runs.begin();
        runs.erase(covering);
        runs.insert(runs.begin() + position, pieces.begin(), pieces.end());
    }
    return runs;
}

// Where every record of the original stream goes in the new one.
class PositionMap {
public:
    void add(std::size_t oldStart, std::size_t newStart) {
        oldStarts_.push_back(oldStart);
        newStarts_.push_back(newStart);
    }
    std::size_t map(std::size_t oldPosition) const {
        const auto after = std::upper_bound(oldStarts_.begin(), oldStarts_.end(), oldPosition);
        if (after == oldStarts_.begin())
            return oldPosition;
        const auto index = static_cast<std::size_t>(after - oldStarts_.begin() - 1);
        return newStarts_[index] + (oldPosition - oldStarts_[index]);
    }

private:
    std::vector<std::size_t> oldStarts_;
    std::vector<std::size_t> newStarts_;
};

class StreamRewrite {
public:
    StreamRewrite(std::string_view stream, const WorkbookGlobals& globals)
        : stream_(stream), globals_(globals) {}

    std::uint16_t yellowOf(std::uint16_t ixfe) {
        const auto [entry, added] =
            clones_.try_emplace(ixfe, static_cast<std::uint16_t>(globals_.xfOffsets.size() + clones_.size()));
        return entry->second;
    }
    void patch16(std::size_t position, std::uint16_t value) { patches_[position] = value; }
    void insertBefore(std::size_t recordOffset, std::string bytes) { inserted_[recordOffset] += bytes; }
    void replace(std::size_t recordOffset, std::string bytes) { replaced_[recordOffset] = std::move(bytes); }

    void fillSheet(const SheetEntry& sheet, const SheetFills& fills) {
        for (const std::uint32_t offset : fills.cellIxfeOffsets)
            patch16(offset, yellowOf(readU16(stream_.data() + offset)));
        if (fills.rows.empty() && fills.columns.empty())
            return;
        const SubstreamLayout layout = scanSubstream(stream_, sheet.substreamOffset);
        for (const std::uint32_t row : fills.rows) {
            // A row without a Row record holds no cells; those it would show
            // are filled through the cells of the row, which are stored.
            const auto found = layout.rows.find(row);
            if (found == layout.rows.end())
                continue;
            const Record& record = found->second;
            const std::uint16_t flags = readU16(record.body.data() + 12);
            const std::uint16_t xfWord = readU16(record.body.data() + 14);
            const std::uint16_t original = (flags & kRowGhostDirty) ? (xfWord & 0x0FFF) : kDefaultCellXf;
            const std::size_t body = record.offset + 4;
            patch16(body + 12, flags | kRowGhostDirty | kRowReservedSet);
            patch16(body + 14, static_cast<std::uint16_t>((xfWord & 0xF000) | yellowOf(original)));
        }
        if (fills.columns.empty())
            return;
        std::string columnRecords;
        for (ColumnRun& run : splitColumnRuns(layout, fills.columns)) {
            writeU16(run.body.data(), static_cast<std::uint16_t>(run.first));
            writeU16(run.body.data() + 2, static_cast<std::uint16_t>(run.last));
            if (run.fill)
                writeU16(run.body.data() + 6, yellowOf(readU16(run.body.data() + 6)));
            columnRecords += recordBytes(rt::kColInfo, run.body);
        }
        if (!layout.columnInfos.empty()) {
            replace(layout.columnInfos.front().offset, std::move(columnRecords));
            for (std::size_t i = 1; i < layout.columnInfos.size(); ++i)
                replace(layout.columnInfos[i].offset, {});
        } else if (layout.dimensionsOffset != 0) {
            insertBefore(layout.dimensionsOffset, std::move(columnRecords));
        } else {
            throw std::runtime_error("the sheet \"" + sheet.name +
                                     "\" has no Dimensions record; nothing was written");
        }
    }

    void select(int selected) {
        for (std::size_t position = 0; position < globals_.sheets.size(); ++position) {
            const SubstreamLayout layout = scanSubstream(stream_, globals_.sheets[position].substreamOffset);
            if (layout.window2Offset == 0)
                continue;
            const std::size_t flagsAt = layout.window2Offset + 4;
            const std::uint16_t flags = readU16(stream_.data() + flagsAt);
            patch16(flagsAt, static_cast<int>(position) == selected ? flags | kWindow2SelectedAndActive
                                                                    : flags & ~kWindow2SelectedAndActive);
        }
        if (globals_.window1Offset == 0)
            return;
        const std::size_t body = globals_.window1Offset + 4;
        const auto tab = static_cast<std::uint16_t>(selected);
        patch16(body + 10, tab);
        patch16(body + 12, std::min(tab, readU16(stream_.data() + body + 12)));
        patch16(body + 14, 1);
    }

    std::string write() {
        addClonedXfs();
        // First pass: where every record goes.
        PositionMap positions;
        std::size_t newPosition = 0;
        std::size_t end = 0;
        RecordCursor cursor(stream_, 0);
        Record record;
        while (cursor.next(record)) {
            newPosition += insertedSize(record.offset);
            positions.add(record.offset, newPosition);
            const auto replacedRecord = replaced_.find(record.offset);
            newPosition += replacedRecord != replaced_.end() ? replacedRecord->second.size()
                                                             : record.end() - record.offset;
            end = record.end();
        }
        // Second pass: the bytes, with stream positions moved.
        std::string out;
        out.reserve(newPosition + stream_.size() - end);
        cursor = RecordCursor(stream_, 0);
        while (cursor.next(record)) {
            if (const auto found = inserted_.find(record.offset); found != inserted_.end())
                out += found->second;
            if (const auto found = replaced_.find(record.offset); found != replaced_.end()) {
                out += found->second;
                continue;
            }
            const std::size_t start = out.size();
            out.append(stream_.substr(record.offset, record.end() - record.offset));
            movePositions(record, out.data() + start + 4, positions);
        }
        out.append(stream_.substr(end));
        for (const auto& [position, value] : patches_)
            writeU16(out.data() + positions.map(position), value);
        return out;
    }

private:
    std::size_t insertedSize(std::size_t offset) const {
        const auto found = inserted_.find(offset);
        return found != inserted_.end() ? found->second.size() : 0;
    }

    void addClonedXfs() {
        if (clones_.empty())
            return;
        const std::size_t total = globals_.xfOffsets.size() + clones_.size();
        if (total > kMaxXfRecords)
            throw std::runtime_error("the fill needs " + std::to_string(total) +
                                     " cell formats, more than the " + std::to_string(kMaxXfRecords) +
                                     " an .xls workbook can hold; nothing was written");
        const std::uint8_t yellow = yellowColourIndex();
        std::vector<std::pair<std::uint16_t, std::uint16_t>> byNewIndex(clones_.begin(), clones_.end());
        std::sort(byNewIndex.begin(), byNewIndex.end(),
                  [](const auto& a, const auto& b) { return a.second < b.second; });
        std::string records;
        for (const auto& [original, clone] : byNewIndex) {
            const std::uint16_t source = original < globals_.xfOffsets.size() ? original : kDefaultCellXf;
            Record xf;
            RecordCursor(stream_, globals_.xfOffsets.at(source)).peek(xf);
            records += recordBytes(rt::kXf, yellowXf(xf.body, source, yellow));
        }
        Record lastXf;
        RecordCursor(stream_, globals_.xfOffsets.back()).peek(lastXf);
        insertBefore(lastXf.end(), std::move(records));
    }

    // The palette index of RGB FF FF 00: the default palette's, the first
    // yellow entry of the workbook's Palette record, or else an entry that no
    // font or XF record uses, turned yellow.
    std::uint8_t yellowColourIndex() {
        if (globals_.paletteOffset == 0)
            return kDefaultPaletteYellow;
        Record palette;
        RecordCursor(stream_, globals_.paletteOffset).peek(palette);
        const std::size_t count =
            palette.body.size() >= 2
                ? std::min<std::size_t>(readU16(palette.body.data()), (palette.body.size() - 2) / 4)
                : 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (palette.body.substr(2 + 4 * i, 3) == std::string_view("\xFF\xFF\x00", 3))
                return static_cast<std::uint8_t>(8 + i);
        }
        // A short Palette record keeps the default colours after its entries.
        if (count <= kDefaultPaletteYellow - 8u)
            return kDefaultPaletteYellow;
        const std::set<unsigned> used = coloursInUse();
        for (std::size_t i = count; i-- > 0;) {
            if (used.contains(static_cast<unsigned>(8 + i)))
                continue;
            const std::size_t entry = palette.offset + 4 + 2 + 4 * i;
            patch16(entry, 0xFFFF);
            patch16(entry + 2, static_cast<std::uint16_t>(readU16(stream_.data() + entry + 2) & 0xFF00));
            return static_cast<std::uint8_t>(8 + i);
        }
        throw std::runtime_error(
            "every colour of the workbook's palette is in use and none is yellow; nothing was written");
    }

    // The palette indexes that fonts and XF records show.
    std::set<unsigned> coloursInUse() const {
        std::set<unsigned> used;
        RecordCursor cursor(stream_, 0);
        Record record;
        while (cursor.next(record) && record.type != rt::kEof) {
            const char* body = record.body.data();
            if (record.type == kFont && record.body.size() >= 6) {
                used.insert(readU16(body + 4));
            } else if (record.type == rt::kXf && record.body.size() >= 20) {
                // A colour shows only with its border line or its pattern.
                const std::uint32_t sides = readU32(body + 10);
                const std::uint32_t edges = readU32(body + 14);
                const std::uint16_t fill = readU16(body + 18);
                const unsigned pattern = edges >> 26;
                const std::pair<bool, unsigned> colours[] = {
                    {(sides & 0x000F) != 0, sides >> 16 & 0x7F},
                    {(sides & 0x00F0) != 0, sides >> 23 & 0x7F},
                    {(sides & 0x0F00) != 0, edges & 0x7F},
                    {(sides & 0xF000) != 0, edges >> 7 & 0x7F},
                    {(edges >> 21 & 0x0F) != 0, edges >> 14 & 0x7F},
                    {pattern != 0, fill & 0x7Fu},
                    {pattern > 1, fill >> 7 & 0x7Fu},
                };
                for (const auto& [shown, colour] : colours) {
                    if (shown)
                        used.insert(colour);
                }
            }
        }
        return used;
    }

    static void movePositions(const Record& record, char* body, const PositionMap& positions) {
        const auto move32 = [&](std::size_t at) {
            if (at + 4 <= record.body.size())
                writeU32(body + at, static_cast<std::uint32_t>(positions.map(readU32(body + at))));
        };
        switch (record.type) {
        case rt::kBoundSheet8:
            move32(0);
            break;
        case rt::kIndex:
            // ibXF (the DefColWidth record) and rgibRw (the DbCell records).
            for (std::size_t at = 12; at + 4 <= record.body.size(); at += 4) {
                if (readU32(body + at) != 0)
                    move32(at);
            }
            break;
        case rt::kExtSst:
            for (std::size_t at = 2; at + 8 <= record.body.size(); at += 8)
                move32(at);
            break;
        default:
            break;
        }
    }

    std::string_view stream_;
    const WorkbookGlobals& globals_;
    std::map<std::uint16_t, std::uint16_t> clones_; // original ixfe -> yellow clone
    std::map<std::size_t, std::uint16_t> patches_;
    std::map<std::size_t, std::string> inserted_;
    std::map<std::size_t, std::string> replaced_;
};

} // namespace

std::string applyStreamEdits(std::string_view stream, const WorkbookGlobals& globals,
                             const StreamEdits& edits) {
    StreamRewrite rewrite(stream, globals);
    if (!edits.fills.empty() && globals.xfOffsets.empty())
        throw std::runtime_error("the workbook has no XF records; nothing was written");
    for (const auto& [position, fills] : edits.fills)
        rewrite.fillSheet(globals.sheets.at(position), fills);
    if (edits.selectedSheet >= 0)
        rewrite.select(edits.selectedSheet);
    return rewrite.write();
}

} // namespace tallowin::engine::xls
