#include "engine/xlsb/fill_sheet.h"

#include "engine/common/error.h"
#include "engine/common/output_file.h"
#include "engine/xlsb/read_cells.h"
#include "engine/xlsb/records.h"

#include <cerrno>
#include <utility>

namespace tallowin::engine::xlsb {

namespace {

constexpr int kRowsBetweenChecks = 4096;
// The new part goes out in pieces of about this size.
constexpr std::size_t kPieceBytes = std::size_t{1} << 18;
constexpr int kNoRowStyle = -1;

// Records of a row that follow its cells and belong to them.
constexpr std::uint32_t kCellMeta = 49;
constexpr std::uint32_t kValueMeta = 50;
constexpr std::uint32_t kArrFmla = 426;
constexpr std::uint32_t kShrFmla = 427;
constexpr std::uint32_t kTable = 428;
// Future records wrapped for older readers; a block right before a row header
// belongs to that row.
constexpr std::uint32_t kAlternateBegin = 37;
constexpr std::uint32_t kAlternateEnd = 38;

constexpr std::uint16_t kRowGhostDirty = 0x4000;
constexpr std::size_t kRowHeaderFixed = 17; // up to and with ccolspan
constexpr std::uint32_t kColumnsPerSpan = 1024;
constexpr std::uint16_t kSelectedWorksheetView = 0x0040;
constexpr std::uint16_t kSelectedChartView = 0x0001;
constexpr std::uint32_t kBeginChartView = 141;

bool belongsToCells(std::uint32_t type) {
    return isCellRecord(type) || type == kCellMeta || type == kValueMeta || type == kArrFmla ||
           type == kShrFmla || type == kTable;
}

// A BrtColInfo record, 1-based columns.
struct ColumnRange {
    int first;
    int last;
    int style;
    std::string body;
    std::string record; // as stored
};

std::string blankCell(int column, int style) {
    std::string body(8, '\0');
    writeU32(body.data(), static_cast<std::uint32_t>(column - 1));
    writeU32(body.data() + 4, static_cast<std::uint32_t>(style));
    return recordBytes(rt::kCellBlank, body);
}

// The row's column spans: first and last column of the cells in each block
// of 1024 columns, 0-based.
std::string columnSpans(const std::vector<int>& columns) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    for (const int column : columns) {
        const auto zeroBased = static_cast<std::uint32_t>(column - 1);
        if (!spans.empty() && spans.back().first / kColumnsPerSpan == zeroBased / kColumnsPerSpan) {
            spans.back().first = std::min(spans.back().first, zeroBased);
            spans.back().second = std::max(spans.back().second, zeroBased);
        } else {
            spans.emplace_back(zeroBased, zeroBased);
        }
    }
    std::string bytes(4 + 8 * spans.size(), '\0');
    writeU32(bytes.data(), static_cast<std::uint32_t>(spans.size()));
    for (std::size_t i = 0; i < spans.size(); ++i) {
        writeU32(bytes.data() + 4 + 8 * i, spans[i].first);
        writeU32(bytes.data() + 8 + 8 * i, spans[i].second);
    }
    return bytes;
}

class SheetFiller {
public:
    SheetFiller(std::string_view part, const std::vector<Area>& areas, const FillStyles& styles,
                const ByteSink& write, const std::atomic<bool>* cancel)
        : part_(part), plan_(areas), blocks_(plan_.blocks), styles_(styles), write_(write), cancel_(cancel),
          cursor_(part) {}

    void run() {
        const Record sheetData = readHead();
        if (!plan_.wholeRows.empty()) {
            std::vector<ColumnFormatRange> ranges;
            for (const ColumnRange& range : columns_)
                ranges.push_back({range.first, range.last, range.style});
            const RowsWithoutFormat rows =
                planRowsWithoutFormat(columnFormatRuns(ranges), styles_, plan_.wholeColumns);
            rowBaseStyle_ = rows.baseStyle;
            cellsUnderFilledRows_ = rows.cellColumns;
        }
        if (!plan_.wholeColumns.empty())
            writeColumns(sheetData);
        copyTo(sheetData.end());
        fillRows();
        copyTo(part_.size());
        flush();
    }

private:
    // Reads up to BrtBeginSheetData, noting the column ranges and the defaults.
    Record readHead() {
        Record record;
        while (cursor_.next(record)) {
            switch (record.type) {
            case rt::kWsFmtInfo: {
                // Each default is taken where the record holds it; the rest keep theirs.
                const std::string_view body = record.body;
                if (body.size() >= 4)
                    defaultWidth_ = readU32(body.data());
                if (body.size() >= 6)
                    baseWidth_ = readU16(body.data() + 4);
                if (body.size() >= 8)
                    defaultHeight_ = readU16(body.data() + 6);
                break;
            }
            case rt::kBeginColInfos:
                colInfosBegin_ = record.offset;
                break;
            case rt::kColInfo: {
                FieldReader fields(record.body);
                const std::uint32_t first = fields.u32();
                const std::uint32_t last = fields.u32();
                fields.skip(4);
                const std::uint32_t style = fields.u32();
                if (first > last || last >= static_cast<std::uint32_t>(kMaxColumn))
                    throw Error(ErrorCode::Damaged, "a column range beyond the sheet's last column");
                columns_.push_back({static_cast<int>(first) + 1, static_cast<int>(last) + 1,
                                    static_cast<int>(style & 0x00FFFFFF), std::string(record.body),
                                    std::string(part_.substr(record.offset, record.end() - record.offset))});
                break;
            }
            case rt::kEndColInfos:
                colInfosEnd_ = record.end();
                break;
            case rt::kBeginSheetData:
                std::stable_sort(
                    columns_.begin(), columns_.end(),
                    [](const ColumnRange& a, const ColumnRange& b) { return a.first < b.first; });
                return record;
            default:
                break;
            }
        }
        throw Error(ErrorCode::Damaged, "the worksheet has no sheet data");
    }

    int columnStyle(int column) const { return columnFormatAt(columns_, column); }

    // The width of columns that get a range of their own, in 1/256 of a
    // character: the sheet's default width, else the default of its base
    // width (Excel's rule for the standard font of 7 pixels a digit).
    std::uint32_t newColumnWidth() const {
        if (defaultWidth_ != 0xFFFFFFFF)
            return defaultWidth_;
        return static_cast<std::uint32_t>(defaultColumnWidth256(baseWidth_));
    }

    std::string columnRecord(const std::string& body, Span span, std::optional<int> style) const {
        std::string changed = body;
        writeU32(changed.data(), static_cast<std::uint32_t>(span.first - 1));
        writeU32(changed.data() + 4, static_cast<std::uint32_t>(span.last - 1));
        if (style)
            writeU32(changed.data() + 12,
                     (readU32(changed.data() + 12) & 0xFF000000) | static_cast<std::uint32_t>(*style));
        return recordBytes(rt::kColInfo, changed);
    }

    // Rewrites the column ranges (or adds them just before the sheet data) so
    // that every filled column has a yellow column format.
    void writeColumns(const Record& sheetData) {
        std::vector<Span> ranges;
        for (const ColumnRange& range : columns_)
            ranges.push_back({range.first, range.last});
        std::string newBody(18, '\0');
        writeU32(newBody.data() + 8, newColumnWidth());
        std::vector<std::pair<int, std::string>> pieces; // first column, record
        for (const ColumnPiece& piece : splitColumnRanges(ranges, plan_.wholeColumns)) {
            if (piece.source < 0) {
                pieces.emplace_back(piece.span.first, columnRecord(newBody, piece.span, styles_.yellowOf(0)));
                continue;
            }
            const ColumnRange& range = columns_[static_cast<std::size_t>(piece.source)];
            if (!piece.filled && piece.span.first == range.first && piece.span.last == range.last) {
                pieces.emplace_back(range.first, range.record);
                continue;
            }
            pieces.emplace_back(
                piece.span.first,
                columnRecord(range.body, piece.span,
                             piece.filled ? std::optional(styles_.yellowOf(range.style)) : std::nullopt));
        }
        std::string records;
        for (const auto& [column, bytes] : pieces)
            records += bytes;
        if (colInfosBegin_ && colInfosEnd_ && *colInfosBegin_ < *colInfosEnd_) {
            // Every range between the begin and end records is replaced.
            Record begin;
            RecordCursor(part_, *colInfosBegin_).next(begin);
            copyTo(begin.end());
            out_ += records;
            Record record;
            RecordCursor rest(part_, begin.end());
            while (rest.next(record) && record.type != rt::kEndColInfos) {
                if (record.type != rt::kColInfo) // anything else between them stays
                    out_.append(part_.substr(record.offset, record.end() - record.offset));
            }
            copied_ = record.offset;
        } else {
            copyTo(sheetData.offset);
            out_ += recordBytes(rt::kBeginColInfos, {}) + records + recordBytes(rt::kEndColInfos, {});
        }
    }

    struct Row {
        int number = 0;
        std::string header;          // the record's body; empty for cells before any header
        Record stored;               // the header as stored
        std::size_t headerAt = 0;    // where it goes in out_
        std::size_t lastCellEnd = 0; // part position after the row's last cell and its records
        int style = kNoRowStyle;     // the row's own format
        bool whole = false;          // the whole row is filled
        SpanSet blockColumns;        // rectangles over the row
        SpanSet created;             // columns that need a cell
        int previousColumn = 0;
        std::vector<int> columns; // of stored and created cells
        bool cellsCreated = false;
        bool copiedAsIs = false; // no area touches the row
    };

    void fillRows() {
        int previousRow = 0;
        std::optional<Row> row;
        std::optional<std::size_t> alternateStart; // an alternate block right before this record
        int alternateDepth = 0;
        int rowsSinceCheck = 0;
        Record record;
        while (cursor_.next(record)) {
            if (record.type == kAlternateBegin) {
                if (alternateDepth++ == 0)
                    alternateStart = record.offset;
                continue;
            }
            if (record.type == kAlternateEnd) {
                alternateDepth = std::max(0, alternateDepth - 1);
                continue;
            }
            if (alternateDepth > 0)
                continue;
            const std::optional<std::size_t> before = std::exchange(alternateStart, std::nullopt);
            if (record.type == rt::kEndSheetData) {
                finishRow(row);
                copyTo(before.value_or(record.offset));
                createRows(previousRow + 1, kMaxRow);
                return;
            }
            if (record.type == rt::kRowHdr) {
                finishRow(row);
                flushWhenLong();
                const std::uint32_t number = FieldReader(record.body).u32();
                if (number >= static_cast<std::uint32_t>(kMaxRow))
                    throw Error(ErrorCode::Damaged, "a row number beyond the sheet's last row");
                const int rowNumber = static_cast<int>(number) + 1;
                // Rows created for the fill go between the stored ones, which
                // therefore must come in order, as the reader requires too.
                if (rowNumber <= previousRow)
                    throw Error(ErrorCode::Damaged, "row " + std::to_string(rowNumber) +
                                                        " is stored after row " +
                                                        std::to_string(previousRow));
                copyTo(before.value_or(record.offset));
                createRows(previousRow + 1, rowNumber - 1);
                previousRow = rowNumber;
                row = startRow(rowNumber, &record);
                if (cancel_ && ++rowsSinceCheck == kRowsBetweenChecks) {
                    rowsSinceCheck = 0;
                    if (cancel_->load())
                        throw WriteError(ECANCELED, "the save was cancelled");
                }
                continue;
            }
            if (!belongsToCells(record.type))
                continue;
            if (!row) // cells before any row header are in the first row
                row = startRow(previousRow = 1, nullptr);
            if (row->copiedAsIs) {
                // Its records stay where they are, copied with what follows.
                if (isCellRecord(record.type))
                    cellColumn(record);
                continue;
            }
            if (isCellRecord(record.type))
                fillCell(*row, record);
            row->lastCellEnd = record.end();
        }
        throw Error(ErrorCode::Damaged, "the sheet data is not closed");
    }

    Row startRow(int number, const Record* header) {
        Row row;
        row.number = number;
        row.whole = plan_.wholeRows.contains(number);
        row.blockColumns = blocks_.columnsIn(number);
        // A row that no area touches is copied as it is.
        if (!row.whole && row.blockColumns.empty() && plan_.wholeColumns.empty()) {
            row.copiedAsIs = true;
            return row;
        }
        if (header) {
            if (header->body.size() < kRowHeaderFixed)
                throw Error(ErrorCode::Damaged, "a row header is too short");
            // The header is held back until the row's cells are known.
            copyTo(header->offset);
            row.header = std::string(header->body);
            row.stored = *header;
            row.headerAt = out_.size();
            row.lastCellEnd = header->end();
            copied_ = header->end();
            holdingHeader_ = true;
            if (readU16(row.header.data() + 10) & kRowGhostDirty)
                row.style = static_cast<int>(readU32(row.header.data() + 4) & 0x00FFFFFF);
            if (row.whole) {
                const int shown = row.style != kNoRowStyle ? row.style : rowBaseStyle_;
                writeU32(row.header.data() + 4, static_cast<std::uint32_t>(styles_.yellowOf(shown)));
                writeU16(row.header.data() + 10,
                         static_cast<std::uint16_t>(readU16(row.header.data() + 10) | kRowGhostDirty));
            }
        }
        // Cells that must be stored to show the yellow: every block cell; a
        // filled row's cells under columns whose border its new format would
        // change (none for a row with a format of its own, which its cells
        // show already); a formatted row's cells under filled columns.
        row.created = row.blockColumns;
        if (row.whole && row.style == kNoRowStyle)
            row.created = row.created.with(cellsUnderFilledRows_);
        else if (!row.whole && row.style != kNoRowStyle)
            row.created = row.created.with(plan_.wholeColumns);
        return row;
    }

    bool isFilled(const Row& row, int column) const {
        return row.whole || plan_.wholeColumns.contains(column) || row.blockColumns.contains(column);
    }

    // The cell record's column, 1-based.
    static int cellColumn(const Record& record) {
        const std::uint32_t zeroBased = FieldReader(record.body).u32();
        if (zeroBased >= static_cast<std::uint32_t>(kMaxColumn))
            throw Error(ErrorCode::Damaged, "a column number beyond the sheet's last column");
        return static_cast<int>(zeroBased) + 1;
    }

    void fillCell(Row& row, const Record& record) {
        const int column = cellColumn(record);
        if (column <= row.previousColumn)
            throw Error(ErrorCode::Damaged, "a cell of row " + std::to_string(row.number) +
                                                " is stored after a cell to its right");
        copyTo(record.offset);
        createCells(row, row.previousColumn + 1, column - 1);
        row.previousColumn = column;
        row.columns.push_back(column);
        if (!isFilled(row, column))
            return;
        const std::size_t styleAt = record.bodyOffset + 4;
        FieldReader style(record.body, 4);
        const std::uint32_t value = style.u32();
        copyTo(styleAt);
        char bytes[4];
        writeU32(bytes, (value & 0xFF000000) | static_cast<std::uint32_t>(
                                                   styles_.yellowOf(static_cast<int>(value & 0x00FFFFFF))));
        out_.append(bytes, 4);
        copied_ = styleAt + 4;
    }

    // Appends a blank cell for each column of the row's created ones within
    // [from, to]: the yellow clone of what the cell shows while not stored,
    // the row's format when it has one, else its column's.
    void createCells(Row& row, int from, int to) {
        for (const Span& span : row.created.spans()) {
            for (int column = std::max(span.first, from); column <= std::min(span.last, to); ++column) {
                const int shown = row.style != kNoRowStyle ? row.style : columnStyle(column);
                out_ += blankCell(column, styles_.yellowOf(shown));
                row.columns.push_back(column);
                row.cellsCreated = true;
            }
        }
    }

    void finishRow(std::optional<Row>& row) {
        if (!row)
            return;
        copyTo(row->lastCellEnd);
        createCells(*row, row->previousColumn + 1, kMaxColumn);
        if (!row->header.empty()) {
            std::string header = row->header;
            if (row->cellsCreated) {
                // The column spans grow to cover the new cells.
                std::vector<int> columns = row->columns;
                FieldReader spans(header, kRowHeaderFixed - 4);
                const std::uint32_t count = spans.u32();
                // A damaged span beyond the last column counts as reaching it.
                const auto spanEnd = [&] {
                    return static_cast<int>(
                               std::min(spans.u32(), static_cast<std::uint32_t>(kMaxColumn - 1))) +
                           1;
                };
                for (std::uint32_t i = 0; i < count; ++i) {
                    columns.push_back(spanEnd());
                    columns.push_back(spanEnd());
                }
                std::sort(columns.begin(), columns.end());
                header = header.substr(0, kRowHeaderFixed - 4) + columnSpans(columns) +
                         header.substr(spans.position());
            }
            const Record& stored = row->stored;
            out_.insert(row->headerAt,
                        header == stored.body
                            ? std::string(part_.substr(stored.offset, stored.end() - stored.offset))
                            : recordBytes(rt::kRowHdr, header));
            holdingHeader_ = true;
        }
        row.reset();
    }

    // Creates the rows of [from, to] that a fill covers.
    void createRows(int from, int to) {
        for (int number = nextFilledRow(plan_, blocks_, from); number != 0 && number <= to;
             number = nextFilledRow(plan_, blocks_, number + 1)) {
            Row row;
            row.number = number;
            row.whole = plan_.wholeRows.contains(number);
            row.blockColumns = blocks_.columnsIn(number);
            row.created = row.blockColumns;
            if (row.whole)
                row.created = row.created.with(cellsUnderFilledRows_);
            std::string cells;
            std::swap(cells, out_);
            createCells(row, 1, kMaxColumn);
            std::swap(cells, out_);
            std::string header(kRowHeaderFixed - 4, '\0');
            writeU32(header.data(), static_cast<std::uint32_t>(number - 1));
            writeU16(header.data() + 8, defaultHeight_);
            if (row.whole) {
                writeU32(header.data() + 4, static_cast<std::uint32_t>(styles_.yellowOf(rowBaseStyle_)));
                writeU16(header.data() + 10, kRowGhostDirty);
            }
            header += columnSpans(row.columns);
            out_ += recordBytes(rt::kRowHdr, header);
            out_ += cells;
        }
    }

    // A long stretch copied goes out as it is, unless a row header is held
    // back in out_, which must stay whole until the row ends.
    void copyTo(std::size_t position) {
        if (position <= copied_)
            return;
        const std::string_view copied = part_.substr(copied_, position - copied_);
        copied_ = position;
        if (!holdingHeader_ && copied.size() >= kPieceBytes) {
            flush();
            write_(copied);
        } else {
            out_.append(copied);
        }
    }
    // Called between rows: what was made so far goes out once it is long.
    void flushWhenLong() {
        if (out_.size() >= kPieceBytes)
            flush();
    }
    void flush() {
        if (out_.empty())
            return;
        write_(out_);
        out_.clear();
    }

    std::string_view part_;
    FillPlan plan_;
    BlockCursor blocks_;
    const FillStyles& styles_;
    const ByteSink& write_;
    const std::atomic<bool>* cancel_;
    RecordCursor cursor_;
    std::string out_; // made and not yet written
    bool holdingHeader_ = false;
    std::size_t copied_ = 0;
    std::vector<ColumnRange> columns_;
    std::optional<std::size_t> colInfosBegin_;
    std::optional<std::size_t> colInfosEnd_;
    std::uint32_t defaultWidth_ = 0xFFFFFFFF;
    std::uint16_t baseWidth_ = 8;
    std::uint16_t defaultHeight_ = 0x012C; // 15 pt in twips
    int rowBaseStyle_ = 0;
    SpanSet cellsUnderFilledRows_;
};

} // namespace

void fillSheetPart(std::string_view part, const std::vector<Area>& areas, const FillStyles& styles,
                   const ByteSink& write, const std::atomic<bool>* cancel) {
    if (areas.empty()) {
        write(part);
        return;
    }
    SheetFiller(part, areas, styles, write, cancel).run();
}

std::optional<std::string> setSheetSelected(std::string_view part, bool selected) {
    std::string out;
    bool first = true;
    RecordCursor cursor(part);
    Record record;
    while (cursor.next(record)) {
        const bool worksheetView = record.type == rt::kBeginWsView;
        if ((!worksheetView && record.type != kBeginChartView) || record.body.size() < 2)
            continue;
        const std::uint16_t bit = worksheetView ? kSelectedWorksheetView : kSelectedChartView;
        const std::uint16_t flags = readU16(record.body.data());
        const bool mark = selected && first;
        first = false;
        const auto wanted = static_cast<std::uint16_t>(mark ? flags | bit : flags & ~bit);
        if (wanted == flags)
            continue;
        if (out.empty())
            out = std::string(part);
        writeU16(out.data() + record.bodyOffset, wanted);
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

} // namespace tallowin::engine::xlsb
