#include "engine/xls/fill_writer.h"

#include "engine/common/error.h"
#include "engine/common/output_file.h"
#include "engine/xls/biff.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>

namespace tallowin::engine::xls {

namespace {

constexpr std::uint16_t kStandardWidth = 0x0099;
constexpr std::uint16_t kFont = 0x0031;
constexpr std::uint16_t kXfExt = 0x087D;
constexpr std::size_t kXfExtIndex = 14; // ixfe, after the future record header and a reserved field
constexpr std::uint16_t kDefaultCellXf = 15;
constexpr std::uint8_t kDefaultPaletteYellow = 13;
constexpr std::uint16_t kRowGhostDirty = 0x0080;
constexpr std::uint16_t kRowReservedSet = 0x0100;
constexpr std::uint16_t kDefaultRowHeight = 0x00FF; // twips: 12.75 pt
constexpr std::uint16_t kWindow2SelectedAndActive = 0x0600;

std::string recordBytes(std::uint16_t type, std::string_view body) {
    std::string bytes(4, '\0');
    writeU16(bytes.data(), type);
    writeU16(bytes.data() + 2, static_cast<std::uint16_t>(body.size()));
    bytes += body;
    return bytes;
}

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

bool isCellRecord(std::uint16_t type) {
    switch (type) {
    case rt::kBlank:
    case rt::kMulBlank:
    case rt::kNumber:
    case rt::kRk:
    case rt::kMulRk:
    case rt::kLabelSst:
    case rt::kLabel:
    case rt::kRString:
    case rt::kBoolErr:
    case rt::kFormula:
    case rt::kFormulaBiff4:
        return true;
    default:
        return false;
    }
}

// The columns a cell record covers: MulRk and MulBlank records end with
// their last column.
std::pair<std::uint32_t, std::uint32_t> columnsOfCell(const Record& record) {
    const std::uint32_t first = readU16(record.body.data() + 2);
    if (record.type == rt::kMulRk || record.type == rt::kMulBlank)
        return {first, readU16(record.body.data() + record.body.size() - 2)};
    return {first, first};
}

struct CellPlace {
    std::uint32_t row;
    std::uint32_t firstColumn;
    std::uint32_t lastColumn;
    std::size_t offset;
    std::size_t end; // stream position after the record
    std::size_t block;
};

struct RowPlace {
    Record record;
    std::size_t block; // row blocks end with a DbCell record
};

// The records of one sheet's substream that a fill or the selection touches.
struct SubstreamLayout {
    // Row records by 0-based row; some writers store a row's twice, and
    // readers differ in which they take, so a fill changes each.
    std::multimap<std::uint32_t, RowPlace> rows;
    std::vector<CellPlace> cells; // in stream order
    std::vector<Record> columnInfos;
    std::size_t dimensionsOffset = 0;
    std::uint16_t standardColumnWidth = 8 * 256 + 292;
};

// The substream's layout; its cells only `withCells`, for a fill that adds
// records among them.
SubstreamLayout scanSubstream(std::string_view stream, std::size_t offset, bool withCells) {
    SubstreamLayout layout;
    RecordCursor cursor(stream, offset);
    Record record;
    int depth = 0;
    bool explicitStandardWidth = false;
    std::size_t block = 0;
    while (cursor.next(record)) {
        if (record.type == rt::kBof)
            ++depth;
        else if (record.type == rt::kEof && --depth == 0)
            break;
        if (depth != 1)
            continue;
        if (isCellRecord(record.type)) {
            if (!withCells || record.body.size() < 6)
                continue;
            const auto [first, last] = columnsOfCell(record);
            layout.cells.push_back(
                {readU16(record.body.data()), first, last, record.offset, record.end(), block});
            continue;
        }
        switch (record.type) {
        case rt::kRow:
            if (record.body.size() >= 16)
                layout.rows.emplace(readU16(record.body.data()), RowPlace{record, block});
            break;
        case rt::kDbCell:
            ++block;
            break;
        case rt::kColInfo:
            if (record.body.size() >= 12)
                layout.columnInfos.push_back(record);
            break;
        case rt::kDimensions:
            layout.dimensionsOffset = record.offset;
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

// The stream position of a substream's Window2 record; 0 when it has none.
std::size_t findWindow2(std::string_view stream, std::size_t offset) {
    RecordCursor cursor(stream, offset);
    Record record;
    int depth = 0;
    while (cursor.next(record)) {
        if (record.type == rt::kBof)
            ++depth;
        else if (record.type == rt::kEof && --depth == 0)
            break;
        else if (depth == 1 && record.type == rt::kWindow2 && record.body.size() >= 2)
            return record.offset;
    }
    return 0;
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

constexpr std::uint32_t kLastColumn = 255;

// The XF of every column, as runs: ColInfo records, and the default cell XF
// between them.
struct ColumnFormat {
    std::uint32_t first;
    std::uint32_t last;
    std::uint16_t xf;
};

std::vector<ColumnFormat> columnFormats(const SubstreamLayout& layout) {
    std::vector<ColumnFormat> infos;
    for (const Record& info : layout.columnInfos)
        infos.push_back({readU16(info.body.data()),
                         std::min<std::uint32_t>(readU16(info.body.data() + 2), kLastColumn),
                         readU16(info.body.data() + 6)});
    std::sort(infos.begin(), infos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ColumnFormat> runs;
    std::uint32_t next = 0;
    for (const ColumnFormat& info : infos) {
        if (info.first < next || info.first > info.last)
            continue;
        if (info.first > next)
            runs.push_back({next, info.first - 1, kDefaultCellXf});
        runs.push_back(info);
        next = info.last + 1;
    }
    if (next <= kLastColumn)
        runs.push_back({next, kLastColumn, kDefaultCellXf});
    return runs;
}

// Row blocks: where a record that belongs to `row` or to the cell at
// (`row`, `column`) goes so that Row records stay in row order at the head
// of their block and cells in row-major order after them.
class RowBlocks {
public:
    explicit RowBlocks(const SubstreamLayout& layout) : layout_(layout) {}

    struct Place {
        std::size_t position; // the record goes before the one here
        std::size_t block;
    };

    // Where a new Row record for `row` goes; none when the sheet has neither
    // Row records nor cells of `row` or later.
    std::optional<Place> forRow(std::uint32_t row) const {
        const auto next = layout_.rows.upper_bound(row);
        if (next != layout_.rows.begin()) {
            const std::size_t block = std::prev(next)->second.block;
            if (next != layout_.rows.end() && next->second.block == block)
                return Place{next->second.record.offset, block};
            return Place{endOfRows(block), block};
        }
        if (next != layout_.rows.end())
            return Place{next->second.record.offset, next->second.block};
        const auto cell = firstCellFrom(row, 0);
        if (cell == layout_.cells.end())
            return std::nullopt;
        return Place{cell->offset, cell->block};
    }

    // Where a new cell record goes in a row of `block`.
    std::optional<std::size_t> forCell(std::uint32_t row, std::uint32_t column, std::size_t block) const {
        const auto after = firstCellFrom(row, column);
        if (after != layout_.cells.begin() && std::prev(after)->block == block)
            return std::prev(after)->end;
        if (const std::size_t end = endOfRows(block); end != 0)
            return end;
        if (after != layout_.cells.end())
            return after->offset;
        return std::nullopt;
    }

    bool isStored(std::uint32_t row, std::uint32_t column) const {
        const auto after = firstCellFrom(row, column);
        if (after != layout_.cells.end() && after->row == row && after->firstColumn == column)
            return true;
        return after != layout_.cells.begin() && std::prev(after)->row == row &&
               std::prev(after)->lastColumn >= column;
    }

private:
    std::vector<CellPlace>::const_iterator firstCellFrom(std::uint32_t row, std::uint32_t column) const {
        return std::lower_bound(layout_.cells.begin(), layout_.cells.end(), std::pair{row, column},
                                [](const CellPlace& cell, const std::pair<std::uint32_t, std::uint32_t>& at) {
                                    return std::pair{cell.row, cell.firstColumn} < at;
                                });
    }
    // The position after the block's last Row record, or 0.
    std::size_t endOfRows(std::size_t block) const {
        std::size_t end = 0;
        for (const auto& [row, place] : layout_.rows) {
            if (place.block == block)
                end = std::max(end, place.record.end());
        }
        return end;
    }

    const SubstreamLayout& layout_;
};

// Where a position of the original stream goes in the new one: moved by
// the bytes inserted or taken away before it.
class PositionMap {
public:
    // Every position from `oldPosition` on moves by `change` more.
    void shiftFrom(std::size_t oldPosition, std::ptrdiff_t change) {
        if (!starts_.empty() && starts_.back() == oldPosition)
            shifts_.back() += change;
        else {
            starts_.push_back(oldPosition);
            shifts_.push_back((shifts_.empty() ? 0 : shifts_.back()) + change);
        }
    }
    std::size_t map(std::size_t oldPosition) const {
        const auto after = std::upper_bound(starts_.begin(), starts_.end(), oldPosition);
        if (after == starts_.begin())
            return oldPosition;
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(oldPosition) +
                                        shifts_[static_cast<std::size_t>(after - starts_.begin() - 1)]);
    }

private:
    std::vector<std::size_t> starts_;    // ascending
    std::vector<std::ptrdiff_t> shifts_; // the total move from each start on
};

// The new positions of a row block's records, for its DbCell record: the
// first Row record and the first cell of each row with cells.
// The highest XF index that a cell, a formatted row or a column of any
// worksheet names. Yellow clones go after it, so that a cell naming an index
// past the last XF record (shown as the default cell format) never ends up
// showing a clone.
std::uint16_t highestXfInUse(std::string_view stream, const WorkbookGlobals& globals) {
    std::uint16_t highest = 0;
    const auto see = [&highest](std::string_view body, std::size_t at, std::uint16_t mask = 0xFFFF) {
        if (at + 2 <= body.size())
            highest = std::max(highest, static_cast<std::uint16_t>(readU16(body.data() + at) & mask));
    };
    for (const SheetEntry& sheet : globals.sheets) {
        if (!sheet.isWorksheet)
            continue;
        RecordCursor cursor(stream, sheet.substreamOffset);
        Record record;
        cursor.next(record); // the sheet's BOF
        while (cursor.next(record) && record.type != rt::kEof && record.type != rt::kBof) {
            const std::string_view body = record.body;
            switch (record.type) {
            case rt::kMulRk: // row, first column, (ixfe, rk) pairs, last column
                for (std::size_t at = 4; at + 6 + 2 <= body.size(); at += 6)
                    see(body, at);
                break;
            case rt::kMulBlank: // row, first column, ixfe per cell, last column
                for (std::size_t at = 4; at + 2 + 2 <= body.size(); at += 2)
                    see(body, at);
                break;
            case rt::kRow:
                if (body.size() >= 16 && (readU16(body.data() + 12) & kRowGhostDirty) != 0)
                    see(body, 14, 0x0FFF);
                break;
            case rt::kColInfo:
                see(body, 6);
                break;
            default:
                if (isCellRecord(record.type))
                    see(body, 4);
                break;
            }
        }
    }
    return highest;
}

struct RowBlockOffsets {
    std::optional<std::size_t> firstRow;
    std::vector<std::size_t> firstCells;
    std::optional<std::uint16_t> lastCellRow;

    void see(const Record& record, std::size_t position) {
        if (record.type == rt::kRow && !firstRow) {
            firstRow = position;
        } else if (isCellRecord(record.type) && record.body.size() >= 2) {
            const std::uint16_t row = readU16(record.body.data());
            if (row != lastCellRow) {
                firstCells.push_back(position);
                lastCellRow = row;
            }
        }
    }

    // dbRtrw back to the first Row record; the first cell of the first row
    // from the end of that Row record, every other from the one before.
    std::string dbCellBody(std::size_t dbCellPosition) const {
        std::string body(4 + 2 * firstCells.size(), '\0');
        if (!firstRow)
            return body;
        writeU32(body.data(), static_cast<std::uint32_t>(dbCellPosition - *firstRow));
        std::size_t from = *firstRow + 4 + 16;
        for (std::size_t i = 0; i < firstCells.size(); ++i) {
            writeU16(body.data() + 4 + 2 * i, static_cast<std::uint16_t>(firstCells[i] - from));
            from = firstCells[i];
        }
        return body;
    }
};

class StreamRewrite {
public:
    StreamRewrite(std::string_view stream, const WorkbookGlobals& globals, const std::atomic<bool>* cancel)
        : stream_(stream), globals_(globals), cancel_(cancel) {}

    std::uint16_t yellowOf(std::uint16_t ixfe) {
        if (cloneOf_[ixfe] != 0)
            return cloneOf_[ixfe];
        if (const std::optional<std::uint16_t> same = existingClone(ixfe))
            return cloneOf_[ixfe] = *same;
        if (!firstClone_)
            firstClone_ =
                std::max<std::size_t>(globals_.xfOffsets.size(), highestXfInUse(stream_, globals_) + 1u);
        const auto [entry, added] =
            clones_.try_emplace(ixfe, static_cast<std::uint16_t>(*firstClone_ + clones_.size()));
        cloneOf_[ixfe] = entry->second;
        return entry->second;
    }
    void checkCancel() const {
        if (cancel_ && cancel_->load(std::memory_order_relaxed))
            throw WriteError(ECANCELED, "the save was cancelled");
    }

    void patch16(std::size_t position, std::uint16_t value) { patches_.emplace_back(position, value); }
    void insertBefore(std::size_t recordOffset, std::string bytes) { inserted_[recordOffset] += bytes; }
    void replace(std::size_t recordOffset, std::string bytes) { replaced_[recordOffset] = std::move(bytes); }

    void fillSheet(const SheetEntry& sheet, const SheetFills& fills) {
        for (const std::uint32_t offset : fills.cellIxfeOffsets)
            patch16(offset, yellowOf(readU16(stream_.data() + offset)));
        if (fills.rows.empty() && fills.columns.empty())
            return;
        SubstreamLayout layout = scanSubstream(stream_, sheet.substreamOffset, false);
        const RowBlocks blocks(layout);
        // Blank records by position, in row-major order at each.
        std::map<std::size_t, std::map<std::uint64_t, std::string>> blanks;
        const auto addBlank = [&](std::uint32_t row, std::uint32_t column, std::size_t block,
                                  std::uint16_t xf) {
            if (blocks.isStored(row, column))
                return;
            if (const auto position = blocks.forCell(row, column, block)) {
                std::string body(6, '\0');
                writeU16(body.data(), static_cast<std::uint16_t>(row));
                writeU16(body.data() + 2, static_cast<std::uint16_t>(column));
                writeU16(body.data() + 4, yellowOf(xf));
                blanks[*position][std::uint64_t{row} << 32 | column] = recordBytes(rt::kBlank, body);
            }
        };

        // A filled row without a format of its own shows, where no cell is
        // stored, its columns' formats; filled, it shows its new format
        // instead: the yellow clone of the format most of its columns show.
        // Blank cells keep the columns whose border would change.
        const std::vector<ColumnFormat> formats = columnFormats(layout);
        std::map<std::uint16_t, std::uint32_t> widthOfXf;
        for (const ColumnFormat& format : formats)
            widthOfXf[format.xf] += format.last - format.first + 1;
        const std::uint16_t rowBase =
            std::max_element(widthOfXf.begin(), widthOfXf.end(), [](const auto& a, const auto& b) {
                return a.second < b.second;
            })->first;
        std::vector<std::uint32_t> differingColumns;
        for (const ColumnFormat& format : formats) {
            if (format.xf == rowBase || border(format.xf) == border(rowBase))
                continue;
            for (std::uint32_t column = format.first; column <= format.last; ++column) {
                if (!fills.columns.contains(column))
                    differingColumns.push_back(column);
            }
        }
        const auto formatOfColumn = [&](std::uint32_t column) {
            return std::find_if(formats.begin(), formats.end(),
                                [&](const ColumnFormat& format) {
                                    return format.first <= column && column <= format.last;
                                })
                ->xf;
        };
        // Records added among the cells are placed by the cells around them.
        const bool addsAmongCells =
            !fills.columns.empty() || (!fills.rows.empty() && !differingColumns.empty()) ||
            std::any_of(fills.rows.begin(), fills.rows.end(),
                        [&](std::uint32_t row) { return !layout.rows.contains(row); });
        if (addsAmongCells)
            layout.cells = scanSubstream(stream_, sheet.substreamOffset, true).cells;

        for (const std::uint32_t row : fills.rows) {
            const auto found = layout.rows.find(row);
            std::size_t block = 0;
            if (found == layout.rows.end()) {
                const auto place = blocks.forRow(row);
                if (!place)
                    continue;
                insertBefore(place->position, recordBytes(rt::kRow, newRowBody(row, yellowOf(rowBase))));
                block = place->block;
            } else {
                bool ownFormat = false;
                for (auto [place, end] = layout.rows.equal_range(row); place != end; ++place) {
                    const Record& record = place->second.record;
                    const std::uint16_t flags = readU16(record.body.data() + 12);
                    const std::uint16_t xfWord = readU16(record.body.data() + 14);
                    const std::size_t body = record.offset + 4;
                    patch16(body + 12, flags | kRowGhostDirty | kRowReservedSet);
                    // A row with a format of its own shows it in every cell not stored.
                    const bool formatted = flags & kRowGhostDirty;
                    ownFormat = ownFormat || formatted;
                    patch16(body + 14,
                            static_cast<std::uint16_t>((xfWord & 0xF000) |
                                                       yellowOf(formatted ? xfWord & 0x0FFF : rowBase)));
                }
                if (ownFormat)
                    continue;
                block = found->second.block;
            }
            for (const std::uint32_t column : differingColumns)
                addBlank(row, column, block, formatOfColumn(column));
        }
        // A formatted row shows its own format, not a filled column's.
        for (const auto& [row, place] : layout.rows) {
            const std::uint16_t flags = readU16(place.record.body.data() + 12);
            if (!(flags & kRowGhostDirty) || fills.rows.contains(row))
                continue;
            const std::uint16_t xf = readU16(place.record.body.data() + 14) & 0x0FFF;
            for (const std::uint32_t column : fills.columns)
                addBlank(row, column, place.block, xf);
        }
        for (auto& [position, records] : blanks) {
            for (auto& [key, bytes] : records)
                insertBefore(position, std::move(bytes));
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
            const std::size_t window2 = findWindow2(stream_, globals_.sheets[position].substreamOffset);
            if (window2 == 0)
                continue;
            const std::size_t flagsAt = window2 + 4;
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
        checkCancel();
        const std::vector<Record> movable = fixRowBlocksAndFindPositions();
        PositionMap positions;
        auto replacedRecord = replaced_.begin();
        for (const auto& [offset, bytes] : inserted_) {
            for (; replacedRecord != replaced_.end() && replacedRecord->first < offset; ++replacedRecord)
                shiftForReplacement(positions, *replacedRecord);
            positions.shiftFrom(offset, static_cast<std::ptrdiff_t>(bytes.size()));
        }
        for (; replacedRecord != replaced_.end(); ++replacedRecord)
            shiftForReplacement(positions, *replacedRecord);
        checkCancel();

        // The bytes: unchanged runs copied whole, added and replaced records between them.
        std::string out;
        out.reserve(positions.map(stream_.size()));
        std::size_t copied = 0;
        const auto copyUpTo = [&](std::size_t offset) {
            out.append(stream_.substr(copied, offset - copied));
            copied = offset;
        };
        auto inserted = inserted_.begin();
        replacedRecord = replaced_.begin();
        while (inserted != inserted_.end() || replacedRecord != replaced_.end()) {
            if (inserted != inserted_.end() &&
                (replacedRecord == replaced_.end() || inserted->first <= replacedRecord->first)) {
                copyUpTo(inserted->first);
                out += inserted->second;
                ++inserted;
            } else {
                copyUpTo(replacedRecord->first);
                out += replacedRecord->second;
                copied = recordEnd(replacedRecord->first);
                ++replacedRecord;
            }
        }
        copyUpTo(stream_.size());
        checkCancel();
        for (const Record& record : movable)
            movePositions(record, out.data() + positions.map(record.offset) + 4, positions, globals_.version);
        std::stable_sort(patches_.begin(), patches_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [position, value] : patches_)
            writeU16(out.data() + positions.map(position), value);
        return out;
    }

private:
    // The XF record a clone is made from: the default cell XF for an index
    // past the last record; a workbook without one is damaged.
    std::uint16_t sourceXf(std::uint16_t index) const {
        if (index < globals_.xfOffsets.size())
            return index;
        if (kDefaultCellXf < globals_.xfOffsets.size())
            return kDefaultCellXf;
        throw Error(ErrorCode::Damaged, "a cell format the workbook lacks is in use; nothing was written");
    }

    // The XF record body a cell naming `index` shows: its own, or for an index
    // past the last record the default cell XF with the General format, as
    // such a cell is read.
    std::string xfBody(std::uint16_t index) const {
        Record record;
        RecordCursor(stream_, globals_.xfOffsets[sourceXf(index)]).peek(record);
        std::string body(record.body);
        if (index >= globals_.xfOffsets.size() && body.size() >= 4)
            writeU16(body.data() + 2, 0); // ifmt
        return body;
    }

    // The border lines and their colours of an XF record.
    std::pair<std::uint32_t, std::uint32_t> border(std::uint16_t xf) const {
        Record record;
        RecordCursor(stream_, globals_.xfOffsets[sourceXf(xf)]).peek(record);
        return borderOfXf(record.body, globals_.version);
    }

    // A Row record body for a row without cells shown in `xf`.
    static std::string newRowBody(std::uint32_t row, std::uint16_t xf) {
        std::string body(16, '\0');
        writeU16(body.data(), static_cast<std::uint16_t>(row));
        writeU16(body.data() + 6, kDefaultRowHeight);
        writeU16(body.data() + 12, kRowGhostDirty | kRowReservedSet);
        writeU16(body.data() + 14, xf);
        return body;
    }

    void addClonedXfs() {
        if (clones_.empty())
            return;
        const std::size_t total = *firstClone_ + clones_.size();
        if (total > kMaxXfRecords)
            throw std::runtime_error("the fill needs " + std::to_string(total) +
                                     " cell formats, more than the " + std::to_string(kMaxXfRecords) +
                                     " an .xls workbook can hold; nothing was written");
        const std::uint8_t yellow = yellowColourIndex();
        std::vector<std::pair<std::uint16_t, std::uint16_t>> byNewIndex(clones_.begin(), clones_.end());
        std::sort(byNewIndex.begin(), byNewIndex.end(),
                  [](const auto& a, const auto& b) { return a.second < b.second; });
        // Indexes cells name past the last record keep showing what they show:
        // the default cell format in General.
        std::string records;
        for (std::size_t index = globals_.xfOffsets.size(); index < *firstClone_; ++index)
            records += recordBytes(rt::kXf, xfBody(static_cast<std::uint16_t>(index)));
        for (const auto& [original, clone] : byNewIndex)
            records += recordBytes(rt::kXf,
                                   yellowXf(xfBody(original), sourceXf(original), yellow, globals_.version));
        Record lastXf;
        RecordCursor(stream_, globals_.xfOffsets.back()).peek(lastXf);
        insertBefore(lastXf.end(), std::move(records));
    }

    // An XF record that is the clone of `ixfe` already (one a previous fill
    // added), so that filling an output again adds no records. One an XFExt
    // record describes may show other colours than its own fields say.
    std::optional<std::uint16_t> existingClone(std::uint16_t ixfe) {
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
        const auto same = xfByBody_->find(yellowXf(xfBody(ixfe), sourceXf(ixfe), *yellow, globals_.version));
        return same != xfByBody_->end() ? std::optional(same->second) : std::nullopt;
    }

    Record paletteRecord() const {
        Record palette;
        RecordCursor(stream_, globals_.paletteOffset).peek(palette);
        return palette;
    }
    static std::size_t paletteCount(const Record& palette) {
        return palette.body.size() >= 2
                   ? std::min<std::size_t>(readU16(palette.body.data()), (palette.body.size() - 2) / 4)
                   : 0;
    }

    // The palette index of RGB FF FF 00: the default palette's or the first
    // yellow entry of the workbook's Palette record; none when the palette
    // has no yellow.
    std::optional<std::uint8_t> paletteYellow() const {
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

    // The yellow of the palette or else an entry that no font or XF record
    // uses, turned yellow.
    std::uint8_t yellowColourIndex() {
        if (const std::optional<std::uint8_t> yellow = paletteYellow())
            return *yellow;
        const Record palette = paletteRecord();
        const std::size_t count = paletteCount(palette);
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
            if (record.type == kFont && record.body.size() >= 6)
                used.insert(readU16(record.body.data() + 4));
            else if (record.type == rt::kXf)
                addColoursOfXf(record.body, globals_.version, used);
        }
        return used;
    }

    std::size_t recordEnd(std::size_t offset) const {
        return offset + 4 + readU16(stream_.data() + offset + 2);
    }

    void shiftForReplacement(PositionMap& positions,
                             const std::pair<const std::size_t, std::string>& replaced) {
        const std::size_t end = recordEnd(replaced.first);
        positions.shiftFrom(end, static_cast<std::ptrdiff_t>(replaced.second.size()) -
                                     static_cast<std::ptrdiff_t>(end - replaced.first));
    }

    // One walk over the records: rewrites the DbCell record of every row
    // block that gets records added, and returns the records that hold
    // stream positions (BoundSheet8, Index, ExtSST) and are not replaced.
    std::vector<Record> fixRowBlocksAndFindPositions() {
        std::vector<Record> movable;
        RecordCursor cursor(stream_, 0);
        Record record;
        std::size_t blockStart = 0;
        std::size_t walked = 0;
        // Records are added and replaced where a record starts. A damaged
        // stream whose sheet starts inside another record would place them
        // inside one, so it is refused.
        auto nextAdded = inserted_.begin();
        auto nextReplaced = replaced_.begin();
        const auto requireRecordStart = [](auto& next, const auto& edits, std::size_t offset) {
            for (; next != edits.end() && next->first <= offset; ++next) {
                if (next->first != offset)
                    throw Error(ErrorCode::Damaged, "the Workbook stream is damaged (a sheet starts inside a "
                                                    "record); nothing was written");
            }
        };
        while (cursor.next(record)) {
            requireRecordStart(nextAdded, inserted_, record.offset);
            requireRecordStart(nextReplaced, replaced_, record.offset);
            if ((++walked & 0xFFFF) == 0)
                checkCancel();
            switch (record.type) {
            case rt::kBof:
                blockStart = record.offset;
                break;
            case rt::kDbCell: {
                const auto firstAdded = inserted_.lower_bound(blockStart);
                if (firstAdded != inserted_.end() && firstAdded->first <= record.offset)
                    replace(record.offset,
                            recordBytes(rt::kDbCell, dbCellBodyOfBlock(blockStart, record.offset)));
                blockStart = record.end();
                break;
            }
            case rt::kBoundSheet8:
            case rt::kIndex:
            case rt::kExtSst:
                if (!replaced_.contains(record.offset))
                    movable.push_back(record);
                break;
            default:
                break;
            }
        }
        requireRecordStart(nextAdded, inserted_, record.end());
        if (nextAdded != inserted_.end() || nextReplaced != replaced_.end())
            throw Error(
                ErrorCode::Damaged,
                "the Workbook stream is damaged (a sheet starts inside a record); nothing was written");
        return movable;
    }

    // The DbCell record body of the row block from `blockStart` to the
    // DbCell record at `dbCell`, with the records added to the block; its
    // positions are relative, so the block's own bytes are enough.
    std::string dbCellBodyOfBlock(std::size_t blockStart, std::size_t dbCell) const {
        RowBlockOffsets block;
        std::size_t newPosition = 0;
        RecordCursor cursor(stream_, blockStart);
        Record record;
        while (cursor.next(record)) {
            if (const auto found = inserted_.find(record.offset); found != inserted_.end()) {
                RecordCursor added(found->second, 0);
                Record addedRecord;
                while (added.next(addedRecord))
                    block.see(addedRecord, newPosition + addedRecord.offset);
                newPosition += found->second.size();
            }
            if (record.offset == dbCell)
                break;
            block.see(record, newPosition);
            const auto replacedRecord = replaced_.find(record.offset);
            newPosition += replacedRecord != replaced_.end() ? replacedRecord->second.size()
                                                             : record.end() - record.offset;
        }
        return block.dbCellBody(newPosition);
    }

    static void movePositions(const Record& record, char* body, const PositionMap& positions,
                              BiffVersion version) {
        const auto move32 = [&](std::size_t at) {
            if (at + 4 <= record.body.size())
                writeU32(body + at, static_cast<std::uint32_t>(positions.map(readU32(body + at))));
        };
        switch (record.type) {
        case rt::kBoundSheet8:
            move32(0);
            break;
        case rt::kIndex:
            // ibXF (the DefColWidth record) and rgibRw (the DbCell records),
            // after BIFF8's 32-bit or BIFF5's 16-bit row numbers.
            for (std::size_t at = version == BiffVersion::Biff5 ? 8 : 12; at + 4 <= record.body.size();
                 at += 4) {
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
    const std::atomic<bool>* cancel_;
    std::optional<std::size_t> firstClone_;         // the index of the first yellow clone
    std::map<std::uint16_t, std::uint16_t> clones_; // original ixfe -> yellow clone
    std::vector<std::uint16_t> cloneOf_ = std::vector<std::uint16_t>(65536); // the same, 0 for none yet
    std::optional<std::map<std::string, std::uint16_t>> xfByBody_; // the first XF record of each body
    std::vector<std::pair<std::size_t, std::uint16_t>> patches_;   // the last of a position wins
    std::map<std::size_t, std::string> inserted_;
    std::map<std::size_t, std::string> replaced_;
};

} // namespace

std::string applyStreamEdits(std::string_view stream, const WorkbookGlobals& globals,
                             const StreamEdits& edits, const std::atomic<bool>* cancel) {
    StreamRewrite rewrite(stream, globals, cancel);
    if (!edits.fills.empty() && globals.xfOffsets.empty())
        throw std::runtime_error("the workbook has no XF records; nothing was written");
    for (const auto& [position, fills] : edits.fills) {
        rewrite.checkCancel();
        rewrite.fillSheet(globals.sheets.at(position), fills);
    }
    if (edits.selectedSheet >= 0)
        rewrite.select(edits.selectedSheet);
    return rewrite.write();
}

} // namespace tallowin::engine::xls
