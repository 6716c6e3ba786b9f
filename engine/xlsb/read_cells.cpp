/*
 * Turns a worksheet part's records into a row-major list of cells, the texts those cells own, the
 * highest cell format index named anywhere and, on request, the positions of formula cells.
 * readSheetPart walks the records with RecordCursor and reads each cell's fields with FieldReader.
 * Only records between BeginSheetData and EndSheetData count as rows and cells, while column
 * ranges are taken wherever they stand. Rows must rise strictly and cells within a row must move
 * strictly right, so each position is stored once. Any breach, out-of-bounds number or short
 * record ends the read with a Damaged error that names the part.
 */
#include "engine/xlsb/read_cells.h"

#include "engine/common/error.h"
#include "engine/common/stored_cells.h"
#include "engine/xlsb/records.h"

#include <algorithm>

namespace tallowin::engine::xlsb {

namespace {

// Rows and columns are 0-based in the records, so the last valid row is 1048575 and the last
// column 16383; a value equal to either limit is refused.
constexpr std::uint32_t kMaxRows = 1048576;
constexpr std::uint32_t kMaxColumns = 16384;
// The number of records read between two looks at the cancel flag, so a part of a million records
// loads the atomic only about fifteen times.
constexpr int kRecordsBetweenChecks = 65536;
constexpr std::uint16_t kRowGhostDirty = 0x4000; // the row has a format of its own
// Style fields keep only their low 24 bits, which is all that XlsbCell::style holds.
constexpr std::uint32_t kStyleMask = 0x00FFFFFF;

} // namespace

// Covers the plain value records and the four formula records, whose cached results readSheetPart
// reads as it reads values.
bool isCellRecord(std::uint32_t type) {
    switch (type) {
    case rt::kCellBlank:
    case rt::kCellRk:
    case rt::kCellError:
    case rt::kCellBool:
    case rt::kCellReal:
    case rt::kCellSt:
    case rt::kCellIsst:
    case rt::kFmlaString:
    case rt::kFmlaNum:
    case rt::kFmlaBool:
    case rt::kFmlaError:
    case rt::kCellRString:
        return true;
    default:
        return false;
    }
}

SheetContent readSheetPart(std::string_view part, const std::string& partName,
                           const std::atomic<bool>* cancel, bool listFormulas) {
    SheetContent content;
    // A cell record takes at least 10 bytes and most take 14 or more; capacity
    // reserved beyond the cells read is never written, so it takes no memory,
    // where growing would hold the cells twice for a moment.
    content.cells.reserve(part.size() / 12);
    try {
        RecordCursor cursor(part);
        Record record;
        std::uint32_t row = 0;
        // Rows and cells out of order have no one place: readers and the fill
        // would differ on them, so such a sheet is refused whole.
        std::int64_t lastRow = -1;
        std::int64_t lastColumn = -1;
        bool inSheetData = false;
        int sinceCheck = 0;
        while (cursor.next(record)) {
            // The counter only advances when a flag is given, so a read without one pays nothing;
            // the flag is first checked on the 65536th record and then after every 65536 more.
            if (cancel && ++sinceCheck == kRecordsBetweenChecks) {
                sinceCheck = 0;
                if (cancel->load(std::memory_order_relaxed))
                    throw Error(ErrorCode::Cancelled, "the run was interrupted");
            }
            // Only records between these two markers are rows and cells; the markers themselves
            // need nothing more.
            if (record.type == rt::kBeginSheetData) {
                inSheetData = true;
                continue;
            }
            if (record.type == rt::kEndSheetData) {
                inSheetData = false;
                continue;
            }
            // Column ranges count toward highestStyle even outside the sheet data; a body shorter
            // than 16 bytes has no style field at offset 12 and is passed over.
            if (record.type == rt::kColInfo && record.body.size() >= 16) {
                content.highestStyle =
                    std::max(content.highestStyle, readU32(record.body.data() + 12) & kStyleMask);
                continue;
            }
            if (!inSheetData)
                continue;
            if (record.type == rt::kRowHdr) {
                row = FieldReader(record.body).u32();
                if (row >= kMaxRows)
                    throw Error(ErrorCode::Damaged, "a row number beyond the sheet's last row");
                // The unsigned row is compared as a signed 64-bit value, so the -1 start lets row
                // 0 pass once. An equal row counts as a duplicate: two headers for row 0 give "row
                // 1 is stored after row 1".
                if (row <= lastRow)
                    throw Error(ErrorCode::Damaged, "row " + std::to_string(row + 1) +
                                                        " is stored after row " +
                                                        std::to_string(lastRow + 1));
                lastRow = row;
                // Each new row restarts the column order, so its first cell may stand in any
                // column.
                lastColumn = -1;
                // The row's format at offset 4 counts only when the flag at offset 10 says the row
                // has a format of its own.
                if (record.body.size() >= 12 && (readU16(record.body.data() + 10) & kRowGhostDirty) != 0)
                    content.highestStyle =
                        std::max(content.highestStyle, readU32(record.body.data() + 4) & kStyleMask);
                continue;
            }
            if (!isCellRecord(record.type))
                continue;
            FieldReader fields(record.body);
            XlsbCell cell;
            const std::uint32_t column = fields.u32();
            if (column >= kMaxColumns)
                throw Error(ErrorCode::Damaged, "a column number beyond the sheet's last column");
            if (column <= lastColumn)
                throw Error(ErrorCode::Damaged, "a cell of row " + std::to_string(row + 1) +
                                                    " is stored after a cell to its right");
            // A cell met before any row header belongs to row 0 and claims it, so a later header
            // for row 0 is refused as stored twice.
            lastRow = std::max<std::int64_t>(lastRow, row);
            lastColumn = column;
            // Record row 0, column 0 becomes cell 1,1.
            cell.row = row + 1;
            cell.column = column + 1;
            cell.style = fields.u32() & kStyleMask;
            content.highestStyle = std::max(content.highestStyle, cell.style);
            switch (record.type) {
            case rt::kCellBlank:
                break;
            case rt::kCellRk:
                cell.kind = CellKind::Number;
                cell.number = rkValue(fields.u32());
                break;
            case rt::kCellReal:
            case rt::kFmlaNum:
                cell.kind = CellKind::Number;
                cell.number = fields.f64();
                break;
            case rt::kCellError:
            case rt::kFmlaError:
                cell.kind = CellKind::Error;
                cell.index = fields.u8();
                break;
            case rt::kCellBool:
            case rt::kFmlaBool:
                cell.kind = CellKind::Boolean;
                cell.index = fields.u8();
                break;
            case rt::kCellIsst:
                cell.kind = CellKind::SharedString;
                cell.index = fields.u32();
                break;
            case rt::kCellRString:
                fields.skip(1); // the RichStr flags; its runs follow the text
                [[fallthrough]];
            case rt::kCellSt:
            case rt::kFmlaString:
                cell.kind = CellKind::Text;
                // Own texts are numbered in the order they are met, so the third inline string in
                // a sheet gets index 2 wherever it stands.
                cell.index = static_cast<std::uint32_t>(content.texts.size());
                content.texts.push_back(fields.wideString());
                break;
            default:
                break;
            }
            // The four formula types are numbered 8 to 11 in a row, so one range test catches all
            // of them.
            if (listFormulas && record.type >= rt::kFmlaString && record.type <= rt::kFmlaError)
                content.formulas.push_back(cell.positionKey());
            content.cells.push_back(cell);
        }
    } catch (const Error& e) {
        // Cancelled and other codes pass through unchanged; only a Damaged error is thrown again,
        // now naming the part unless its message already names one.
        if (e.code() != ErrorCode::Damaged)
            throw;
        throwDamaged(partName, e.what());
    }
    content.usedRange = sortCellsKeepingLast(content.cells);
    // The row sits above the column in each key, so the sorted keys run row by row: row 3, column
    // 2 is 3<<32|2 and comes before any key of row 4.
    std::sort(content.formulas.begin(), content.formulas.end());
    return content;
}

} // namespace tallowin::engine::xlsb
