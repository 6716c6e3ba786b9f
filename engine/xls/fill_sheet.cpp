#include "engine/xls/fill_sheet.h"

#include "engine/common/error.h"
#include "engine/common/fill_plan.h"
#include "engine/common/output_file.h"
#include "engine/xls/biff.h"
#include "engine/xls/fill_styles.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>

namespace tallowin::engine::xls {

namespace {

// The rows and columns of an .xls sheet.
constexpr int kXlsRows = 65536;
constexpr int kXlsColumns = 256;

constexpr std::uint16_t kStandardWidth = 0x0099;
constexpr std::uint16_t kRowGhostDirty = 0x0080;
constexpr std::uint16_t kRowReservedSet = 0x0100;
constexpr std::uint16_t kDefaultRowHeight = 0x00FF; // twips: 12.75 pt
constexpr std::uint16_t kWindow2SelectedAndActive = 0x0600;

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

// The columns a cell record covers, 1-based: MulRk and MulBlank records end
// with their last column.
std::pair<std::uint32_t, std::uint32_t> columnsOfCell(const Record& record) {
    const std::uint32_t first = readU16(record.body.data() + 2) + 1u;
    if (record.type == rt::kMulRk || record.type == rt::kMulBlank)
        return {first, readU16(record.body.data() + record.body.size() - 2) + 1u};
    return {first, first};
}

// A cell record, 1-based.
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
    // Row records by row, 1-based; some writers store a row's twice, and
    // readers differ in which they take, so a fill changes each.
    std::multimap<std::uint32_t, RowPlace> rows;
    std::vector<CellPlace> cells; // in stream order
    std::vector<Record> columnInfos;
    std::size_t dimensionsOffset = 0;
    std::size_t dimensionsEnd = 0;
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
                {readU16(record.body.data()) + 1u, first, last, record.offset, record.end(), block});
            continue;
        }
        switch (record.type) {
        case rt::kRow:
            if (record.body.size() >= 16)
                layout.rows.emplace(readU16(record.body.data()) + 1u, RowPlace{record, block});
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
            layout.dimensionsEnd = record.end();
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

// The new positions of a row block's records, for its DbCell record: the
// first Row record and the first cell of each row with cells.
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

// Which stored cells a plan covers, asked in row-major order.
class CoveredCells {
public:
    explicit CoveredCells(const FillPlan& plan) : plan_(plan), blocks_(plan.blocks) {}

    // Whether the plan covers the cell; `inBlock` says whether one of its
    // cells or rectangles does.
    bool covers(const XlsCell& cell, bool& inBlock) {
        const int row = static_cast<int>(cell.row);
        const int column = static_cast<int>(cell.column);
        if (row != blockRow_) {
            blockColumns_ = blocks_.columnsIn(row);
            blockRow_ = row;
        }
        inBlock = blockColumns_.contains(column);
        return inBlock || plan_.wholeRows.contains(row) || plan_.wholeColumns.contains(column);
    }

private:
    const FillPlan& plan_;
    BlockCursor blocks_;
    int blockRow_ = 0;
    SpanSet blockColumns_;
};

// Calls visit(row, columns) for each row of the sheet that the plan's cells
// and rectangles cover, with the columns they cover there.
template <class Visit> void forEachBlockRow(const FillPlan& plan, Visit&& visit) {
    const SpanSet beyondTheSheet({{kXlsColumns + 1, kMaxColumn}});
    BlockCursor blocks(plan.blocks);
    for (int row = blocks.nextRowFrom(1); row != 0 && row <= kXlsRows; row = blocks.nextRowFrom(row + 1)) {
        const SpanSet columns = blocks.columnsIn(row).minus(beyondTheSheet);
        if (!columns.empty())
            visit(static_cast<std::uint32_t>(row), columns);
    }
}

// The XF each column shows where a row has no format of its own, as runs
// over the sheet's columns: its ColInfo record's, or the default cell XF.
std::vector<std::pair<Span, int>> columnFormats(const SubstreamLayout& layout) {
    std::vector<ColumnFormatRange> ranges;
    for (const Record& info : layout.columnInfos)
        ranges.push_back({readU16(info.body.data()) + 1,
                          std::min<int>(readU16(info.body.data() + 2) + 1, kXlsColumns),
                          readU16(info.body.data() + 6)});
    std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return columnFormatRuns(ranges, kXlsColumns, kDefaultCellXf);
}

// The XF of `column` among the runs of columnFormats.
std::uint16_t formatOfColumn(const std::vector<std::pair<Span, int>>& runs, std::uint32_t column) {
    const auto run = std::lower_bound(runs.begin(), runs.end(), static_cast<int>(column),
                                      [](const auto& entry, int value) { return entry.first.last < value; });
    return static_cast<std::uint16_t>(run->second);
}

class StreamRewrite {
public:
    StreamRewrite(std::string_view stream, const WorkbookGlobals& globals, const std::atomic<bool>* cancel)
        : stream_(stream), globals_(globals), cancel_(cancel),
          xfs_(stream, globals, [stream, &globals] { return highestXfInUse(stream, globals); }) {}

    void checkCancel() const {
        if (cancel_ && cancel_->load(std::memory_order_relaxed))
            throw WriteError(ECANCELED, "the save was cancelled");
    }

    void patch16(std::size_t position, std::uint16_t value) { patches_.emplace_back(position, value); }
    void insertBefore(std::size_t recordOffset, std::string bytes) { inserted_[recordOffset] += bytes; }
    void replace(std::size_t recordOffset, std::string bytes) { replaced_[recordOffset] = std::move(bytes); }

    void fillSheet(const SheetEntry& sheet, const std::vector<Area>& areas) {
        const FillPlan plan(areas);
        const std::vector<std::uint64_t> storedInBlocks = fillStoredCells(sheet, plan);
        const SpanSet rows = plan.wholeRows.minus(SpanSet({{kXlsRows + 1, kMaxRow}}));
        const SpanSet columns = plan.wholeColumns.minus(SpanSet({{kXlsColumns + 1, kMaxColumn}}));
        std::uint64_t blockCells = 0;
        forEachBlockRow(plan, [&](std::uint32_t, const SpanSet& blockColumns) {
            for (const Span& span : blockColumns.spans())
                blockCells += static_cast<std::uint64_t>(span.last - span.first + 1);
        });
        // The cells of a cell or rectangle that are not stored get a Blank record.
        const bool blanksInBlocks = blockCells > storedInBlocks.size();
        if (rows.empty() && columns.empty() && !blanksInBlocks)
            return;
        SubstreamLayout layout = scanSubstream(stream_, sheet.substreamOffset, false);
        const RowBlocks blocks(layout);
        // Row records by position, in row order at each; Blank records, put
        // in row-major order at each position once all are known.
        std::map<std::size_t, std::map<std::uint32_t, std::string>> newRows;
        struct Blank {
            std::size_t position;
            std::uint64_t key; // row and column
            std::uint16_t xf;
        };
        std::vector<Blank> blanks;
        const auto addBlank = [&](std::uint32_t row, std::uint32_t column, std::size_t block,
                                  std::uint16_t xf) {
            if (blocks.isStored(row, column))
                return;
            std::optional<std::size_t> position = blocks.forCell(row, column, block);
            // A sheet without Row records or cells around: after the last
            // cell, or after Dimensions in a sheet without cells.
            if (!position)
                position = !layout.cells.empty() ? layout.cells.back().end : layout.dimensionsEnd;
            if (*position == 0)
                throw std::runtime_error("the sheet \"" + sheet.name +
                                         "\" has no Dimensions record; nothing was written");
            blanks.push_back({*position, std::uint64_t{row} << 32 | column, xfs_.yellowOf(xf)});
        };

        const std::vector<std::pair<Span, int>> formats = columnFormats(layout);
        const FillStyles styles{[this](int xf) { return xfs_.yellowOf(static_cast<std::uint16_t>(xf)); },
                                [this](int xf) { return xfs_.borderOf(static_cast<std::uint16_t>(xf)); }};
        const RowsWithoutFormat rowsWithoutFormat =
            rows.empty() ? RowsWithoutFormat{} : planRowsWithoutFormat(formats, styles, columns);
        const auto rowBase = static_cast<std::uint16_t>(rowsWithoutFormat.baseStyle);
        // Records added among the cells are placed by the cells around them.
        const bool addsAmongCells =
            !columns.empty() || blanksInBlocks || (!rows.empty() && !rowsWithoutFormat.cellColumns.empty()) ||
            std::any_of(rows.spans().begin(), rows.spans().end(), [&](const Span& span) {
                for (int row = span.first; row <= span.last; ++row)
                    if (!layout.rows.contains(static_cast<std::uint32_t>(row)))
                        return true;
                return false;
            });
        if (addsAmongCells)
            layout.cells = scanSubstream(stream_, sheet.substreamOffset, true).cells;

        for (const Span& span : rows.spans()) {
            for (auto row = static_cast<std::uint32_t>(span.first);
                 row <= static_cast<std::uint32_t>(span.last); ++row) {
                const auto found = layout.rows.find(row);
                std::size_t block = 0;
                if (found == layout.rows.end()) {
                    const auto place = blocks.forRow(row);
                    if (!place)
                        continue;
                    newRows[place->position][row] =
                        recordBytes(rt::kRow, newRowBody(row, xfs_.yellowOf(rowBase)));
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
                        patch16(body + 14, static_cast<std::uint16_t>(
                                               (xfWord & 0xF000) |
                                               xfs_.yellowOf(formatted ? xfWord & 0x0FFF : rowBase)));
                    }
                    if (ownFormat)
                        continue;
                    block = found->second.block;
                }
                for (const Span& cells : rowsWithoutFormat.cellColumns.spans())
                    for (auto column = static_cast<std::uint32_t>(cells.first);
                         column <= static_cast<std::uint32_t>(cells.last); ++column)
                        addBlank(row, column, block, formatOfColumn(formats, column));
            }
        }
        // A formatted row shows its own format, not a filled column's.
        for (const auto& [row, place] : layout.rows) {
            const std::uint16_t flags = readU16(place.record.body.data() + 12);
            if (!(flags & kRowGhostDirty) || rows.contains(static_cast<int>(row)))
                continue;
            const std::uint16_t xf = readU16(place.record.body.data() + 14) & 0x0FFF;
            for (const Span& span : columns.spans())
                for (auto column = static_cast<std::uint32_t>(span.first);
                     column <= static_cast<std::uint32_t>(span.last); ++column)
                    addBlank(row, column, place.block, xf);
        }
        // An empty cell of a cell or rectangle shows what it showed, in yellow:
        // its row's format, else its column's. A row without a Row record
        // gets one.
        if (blanksInBlocks)
            forEachBlockRow(plan, [&](std::uint32_t row, const SpanSet& blockColumns) {
                std::size_t block = 0;
                std::optional<std::uint16_t> rowFormat;
                if (const auto found = layout.rows.find(row); found != layout.rows.end()) {
                    block = found->second.block;
                    const Record& record = found->second.record;
                    if (readU16(record.body.data() + 12) & kRowGhostDirty)
                        rowFormat = readU16(record.body.data() + 14) & 0x0FFF;
                } else if (const auto place = blocks.forRow(row)) {
                    block = place->block;
                    if (!rows.contains(static_cast<int>(row)))
                        newRows[place->position][row] = recordBytes(rt::kRow, newRowBody(row, std::nullopt));
                }
                for (const Span& span : blockColumns.spans())
                    for (auto column = static_cast<std::uint32_t>(span.first);
                         column <= static_cast<std::uint32_t>(span.last); ++column)
                        if (!std::binary_search(storedInBlocks.begin(), storedInBlocks.end(),
                                                std::uint64_t{row} << 32 | column))
                            addBlank(row, column, block, rowFormat.value_or(formatOfColumn(formats, column)));
            });
        for (auto& [position, records] : newRows)
            for (auto& [row, bytes] : records)
                insertBefore(position, std::move(bytes));
        std::stable_sort(blanks.begin(), blanks.end(), [](const Blank& a, const Blank& b) {
            return std::pair{a.position, a.key} < std::pair{b.position, b.key};
        });
        for (std::size_t i = 0; i < blanks.size(); ++i) {
            const Blank& blank = blanks[i];
            // A cell asked for twice shows the format asked for last.
            if (i + 1 < blanks.size() && blanks[i + 1].position == blank.position &&
                blanks[i + 1].key == blank.key)
                continue;
            std::string body(6, '\0');
            writeU16(body.data(), static_cast<std::uint16_t>((blank.key >> 32) - 1));
            writeU16(body.data() + 2, static_cast<std::uint16_t>((blank.key & 0xFFFFFFFF) - 1));
            writeU16(body.data() + 4, blank.xf);
            insertBefore(blank.position, recordBytes(rt::kBlank, body));
        }

        if (!columns.empty())
            fillColumns(sheet, layout, columns);
    }

    // Rewrites the sheet's ColInfo records (or adds them before Dimensions)
    // so that every filled column has a yellow column format.
    void fillColumns(const SheetEntry& sheet, const SubstreamLayout& layout, const SpanSet& columns) {
        std::vector<const Record*> infos;
        for (const Record& info : layout.columnInfos)
            infos.push_back(&info);
        std::sort(infos.begin(), infos.end(), [](const Record* a, const Record* b) {
            return readU16(a->body.data()) < readU16(b->body.data());
        });
        std::vector<Span> ranges;
        for (const Record* info : infos)
            ranges.push_back({readU16(info->body.data()) + 1, readU16(info->body.data() + 2) + 1});
        std::string newBody(12, '\0');
        writeU16(newBody.data() + 4, layout.standardColumnWidth);
        writeU16(newBody.data() + 6, kDefaultCellXf);
        std::string columnRecords;
        for (const ColumnPiece& piece : splitColumnRanges(ranges, columns)) {
            std::string body =
                piece.source < 0 ? newBody : std::string(infos[static_cast<std::size_t>(piece.source)]->body);
            writeU16(body.data(), static_cast<std::uint16_t>(piece.span.first - 1));
            writeU16(body.data() + 2, static_cast<std::uint16_t>(piece.span.last - 1));
            if (piece.filled)
                writeU16(body.data() + 6, xfs_.yellowOf(readU16(body.data() + 6)));
            columnRecords += recordBytes(rt::kColInfo, body);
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
        XfAdditions clones = xfs_.additions();
        if (!clones.records.empty())
            insertBefore(clones.position, std::move(clones.records));
        patches_.insert(patches_.end(), clones.patches.begin(), clones.patches.end());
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
    // Gives every stored cell the plan covers the yellow clone of its XF,
    // in row-major order; returns the positions of those a cell or rectangle
    // covers, sorted.
    std::vector<std::uint64_t> fillStoredCells(const SheetEntry& sheet, const FillPlan& plan) {
        std::vector<std::uint32_t> ixfeOffsets;
        std::vector<std::uint64_t> inBlocks;
        const auto collect = [&](CoveredCells& covered, const XlsCell& cell) {
            bool inBlock = false;
            if (!covered.covers(cell, inBlock))
                return;
            ixfeOffsets.push_back(cell.ixfeOffset);
            if (inBlock)
                inBlocks.push_back(cell.positionKey());
        };
        CoveredCells covered(plan);
        CellRecordWalker walker(stream_, globals_, sheet.substreamOffset, false);
        XlsCell cell;
        std::optional<std::uint64_t> lastKey;
        bool rowMajor = true;
        std::size_t walked = 0;
        while (walker.next(cell)) {
            if ((++walked & 0xFFFF) == 0)
                checkCancel();
            if (lastKey && cell.positionKey() <= *lastKey) {
                rowMajor = false;
                break;
            }
            lastKey = cell.positionKey();
            collect(covered, cell);
        }
        if (!rowMajor) {
            // Records out of order or a position stored twice: the cells as
            // the sheet is read, sorted, the last record of a position.
            ixfeOffsets.clear();
            inBlocks.clear();
            CoveredCells sorted(plan);
            for (const XlsCell& held : readSheet(stream_, globals_, sheet.substreamOffset).cells)
                collect(sorted, held);
        }
        for (const std::uint32_t offset : ixfeOffsets)
            patch16(offset, xfs_.yellowOf(readU16(stream_.data() + offset)));
        return inBlocks;
    }

    // A Row record body for a row without cells, shown in `xf` (the row's
    // own format) or, without one, in its columns' formats.
    static std::string newRowBody(std::uint32_t row, std::optional<std::uint16_t> xf) {
        std::string body(16, '\0');
        writeU16(body.data(), static_cast<std::uint16_t>(row - 1));
        writeU16(body.data() + 6, kDefaultRowHeight);
        writeU16(body.data() + 12, xf ? kRowGhostDirty | kRowReservedSet : kRowReservedSet);
        writeU16(body.data() + 14, xf.value_or(kDefaultCellXf));
        return body;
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
    YellowXfs xfs_;
    std::vector<std::pair<std::size_t, std::uint16_t>> patches_; // the last of a position wins
    std::map<std::size_t, std::string> inserted_;
    std::map<std::size_t, std::string> replaced_;
};

} // namespace

std::string applyStreamEdits(std::string_view stream, const WorkbookGlobals& globals,
                             const PendingEdits& edits, const std::atomic<bool>* cancel) {
    StreamRewrite rewrite(stream, globals, cancel);
    if (!edits.fills.empty() && globals.xfOffsets.empty())
        throw std::runtime_error("the workbook has no XF records; nothing was written");
    for (const auto& [position, fills] : edits.fills) {
        rewrite.checkCancel();
        rewrite.fillSheet(globals.sheets.at(position), fills);
    }
    if (edits.selected)
        rewrite.select(static_cast<int>(*edits.selected));
    return rewrite.write();
}

} // namespace tallowin::engine::xls
