/*
 * Parses the workbook, styles and shared-strings parts of an XLSB package into plain structs. Each
 * reader walks the part's records once through forEachRecord, which drives a RecordCursor and
 * rethrows damage errors under the part's name. Each reader is a lambda that switches on record
 * type. State spanning several records, such as whether the book began, whether the cursor is
 * inside the cellXfs block, and the custom format codes, lives in locals captured by reference.
 * That state is checked or combined once the walk ends.
 */
#include "engine/xlsb/workbook_parts.h"

#include "engine/common/error.h"
#include "engine/xlsb/records.h"

#include <map>

namespace tallowin::engine::xlsb {

namespace {

// A string length equal to this value marks the string as absent; the sheet reader compares the
// relationship id's length with it.
constexpr std::uint32_t kNullString = 0xFFFFFFFF;
// Byte position of the current-tab field in a BrtBookView body, so a body needs at least 28 bytes
// to carry it.
constexpr std::size_t kBookViewTabCurrent = 24;

// Only 1 and 2 hide a sheet; any other state value, including unknown ones, reads as visible.
SheetVisibility visibilityOf(std::uint32_t hsState) {
    switch (hsState) {
    case 1:
        return SheetVisibility::Hidden;
    case 2:
        return SheetVisibility::VeryHidden;
    default:
        return SheetVisibility::Visible;
    }
}

// Runs `read` over every record of a part, turning a short record into
// Error(Damaged) that names the part.
template <class Read> void forEachRecord(std::string_view part, const std::string& partName, Read&& read) {
    try {
        RecordCursor cursor(part);
        Record record;
        while (cursor.next(record))
            read(record);
    } catch (const Error& e) {
        // Errors other than Damaged keep their own code and message.
        if (e.code() != ErrorCode::Damaged)
            throw;
        throwDamaged(partName, e.what());
    }
}

} // namespace

WorkbookInfo readWorkbookPart(std::string_view part, const std::string& partName) {
    WorkbookInfo info;
    bool sawBook = false;
    forEachRecord(part, partName, [&](const Record& record) {
        FieldReader fields(record.body);
        switch (record.type) {
        case rt::kBeginBook:
            sawBook = true;
            break;
        case rt::kBundleSh: {
            SheetEntry sheet;
            sheet.visibility = visibilityOf(fields.u32());
            fields.skip(4); // iTabID
            // Reading the length moves the reader past it, so the reader is rebuilt at idAt to
            // read the whole string. For a null id only those 4 bytes are consumed, and the name
            // follows at once.
            const std::size_t idAt = fields.position();
            if (fields.u32() != kNullString) {
                fields = FieldReader(record.body, idAt);
                sheet.relationshipId = fields.wideString();
            }
            sheet.name = fields.wideString();
            info.sheets.push_back(std::move(sheet));
            break;
        }
        // Records read for one field each: one too short for it (as older
        // writers leave them) keeps the default.
        case rt::kWbProp:
            info.date1904 = record.body.size() >= 4 && (readU32(record.body.data()) & 0x01) != 0;
            break;
        case rt::kCalcProp: {
            // recalcID, fAutoRecalc, cCalcCount, xnumDelta, cUserThreadCount, then the flags.
            constexpr std::size_t kCalcFlags = 24;
            constexpr std::uint16_t kFullCalcOnLoad = 0x0001;
            if (record.body.size() >= kCalcFlags + 2) {
                fields.skip(kCalcFlags);
                info.fullCalcOnLoad = (fields.u16() & kFullCalcOnLoad) != 0;
            }
            break;
        }
        case rt::kBookView:
            // Only the first book view counts: once bookViewOffset is set, later BrtBookView
            // records are ignored.
            if (!info.bookViewOffset) {
                if (record.body.size() >= kBookViewTabCurrent + 4)
                    info.activeTab = readU32(record.body.data() + kBookViewTabCurrent);
                info.bookViewOffset = record.offset;
            }
            break;
        default:
            break;
        }
    });
    // A part with no BrtBeginBook record is rejected as a whole, whatever else it held.
    if (!sawBook)
        throw Error(ErrorCode::NotAWorkbook, "the package holds a binary part that is not a workbook");
    // An active tab past the sheet list, e.g. 5 with 3 sheets, falls back to the first sheet; with
    // no sheets it becomes 0.
    if (info.activeTab >= info.sheets.size())
        info.activeTab = 0;
    return info;
}

StylesInfo readStylesPart(std::string_view part, const std::string& partName) {
    StylesInfo info;
    std::map<int, std::string> customCodes;
    std::vector<int> formatIds;
    bool inCellXfs = false;
    forEachRecord(part, partName, [&](const Record& record) {
        FieldReader fields(record.body);
        switch (record.type) {
        case rt::kFmt: {
            const int id = fields.u16();
            // A repeated format id keeps the code of its last BrtFmt record.
            customCodes[id] = fields.wideString();
            break;
        }
        case rt::kBeginCellXfs:
            inCellXfs = true;
            info.cellXfsBegin = record.offset;
            break;
        case rt::kEndCellXfs:
            inCellXfs = false;
            break;
        case rt::kXf:
            // XF records outside the cellXfs block are skipped, so the position in xfOffsets and
            // xfBorders matches the cell XF index.
            if (inCellXfs) {
                fields.skip(2); // ixfeParent
                formatIds.push_back(fields.u16());
                fields.skip(4); // iFont, iFill
                info.xfBorders.push_back(fields.u16());
                info.xfOffsets.push_back(record.offset);
            }
            break;
        case rt::kBeginFills:
            info.fillsBegin = record.offset;
            break;
        case rt::kFill:
            ++info.fillCount;
            break;
        case rt::kEndFills:
            info.fillsEnd = record.offset;
            break;
        default:
            break;
        }
    });
    // Combined after the walk, so BrtFmt records count whether they come before or after the XFs
    // that use them.
    info.formats = CellFormats::fromFormatIds(customCodes, formatIds);
    return info;
}

std::vector<std::string> readSharedStringsPart(std::string_view part, const std::string& partName) {
    std::vector<std::string> strings;
    forEachRecord(part, partName, [&](const Record& record) {
        if (record.type != rt::kSstItem)
            return;
        FieldReader fields(record.body);
        // One byte of flags is skipped before the text.
        fields.skip(1); // fRichStr, fExtStr: the runs after the text do not show
        strings.push_back(fields.wideString());
    });
    return strings;
}

} // namespace tallowin::engine::xlsb
