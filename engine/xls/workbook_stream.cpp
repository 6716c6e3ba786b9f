#include "engine/xls/workbook_stream.h"

#include "engine/common/error.h"
#include "engine/common/stored_cells.h"
#include "engine/xls/biff.h"

#include <algorithm>
#include <bit>
#include <map>

namespace tallowin::engine::xls {

namespace {

constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::uint16_t kGlobalsSubstream = 0x0005;

void requireSize(const Record& record, std::size_t size) {
    if (record.body.size() < size)
        throwDamagedStream("a record of type " + std::to_string(record.type) + " is too short");
}

SheetVisibility visibilityOf(std::uint8_t hsState) {
    switch (hsState & 0x03) {
    case 1:
        return SheetVisibility::Hidden;
    case 2:
        return SheetVisibility::VeryHidden;
    }
    return SheetVisibility::Visible;
}

// Dialog sheets are stored as worksheets that say so in their WsBool record.
bool isDialogSheet(std::string_view stream, std::size_t substreamOffset) {
    RecordCursor cursor(stream, substreamOffset);
    Record record;
    while (cursor.next(record)) {
        if (record.type == rt::kWsBool)
            return !record.body.empty() && (record.body[0] & 0x10);
        if (record.type == rt::kDimensions || record.type == rt::kEof)
            return false;
    }
    return false;
}

// The BOF record at `offset` of the given substream kind; reports why a
// Workbook stream of an older version cannot be read.
void checkBof(std::string_view stream, std::size_t offset) {
    RecordCursor cursor(stream, offset);
    Record bof;
    if (!cursor.next(bof) || bof.type != rt::kBof || bof.body.size() < 4)
        throw Error(ErrorCode::NotAWorkbook, "not a workbook (the Workbook stream does not start with BOF)");
    if (readU16(bof.body.data()) != kBiff8)
        throw Error(
            ErrorCode::UnsupportedFormat,
            "Excel 5.0/95 workbooks (BIFF5) and older are not supported; save it as Excel 97-2003 or .xlsx");
}

} // namespace

WorkbookGlobals readGlobals(std::string_view stream) {
    checkBof(stream, 0);
    WorkbookGlobals globals;
    std::map<int, std::string> customCodes;
    std::vector<int> xfFormatIds;
    RecordCursor cursor(stream, 0);
    Record record;
    cursor.next(record); // BOF
    if (readU16(record.body.data() + 2) != kGlobalsSubstream)
        throw Error(ErrorCode::NotAWorkbook,
                    "not a workbook (the Workbook stream holds no workbook globals)");
    while (cursor.next(record) && record.type != rt::kEof) {
        switch (record.type) {
        case rt::kFilePass:
            throw Error(ErrorCode::PasswordProtected, "the workbook is password-protected (encrypted)");
        case rt::kDate1904:
            requireSize(record, 2);
            globals.date1904 = readU16(record.body.data()) == 1;
            break;
        case rt::kFormat: {
            requireSize(record, 2);
            ContinuedReader reader(continuedSegments(record, cursor));
            const int id = reader.u16();
            customCodes[id] = reader.string();
            break;
        }
        case rt::kXf:
            requireSize(record, 20);
            globals.xfOffsets.push_back(record.offset);
            xfFormatIds.push_back(readU16(record.body.data() + 2));
            break;
        case rt::kWindow1:
            if (globals.window1Offset == 0)
                globals.window1Offset = record.offset;
            break;
        case rt::kPalette:
            globals.paletteOffset = record.offset;
            break;
        case rt::kBoundSheet8: {
            requireSize(record, 8);
            SheetEntry sheet;
            sheet.recordOffset = record.offset;
            sheet.substreamOffset = readU32(record.body.data());
            sheet.visibility = visibilityOf(static_cast<std::uint8_t>(record.body[4]));
            ContinuedReader reader({record.body.substr(6)});
            sheet.name = reader.string(true);
            sheet.isWorksheet = record.body[5] == 0;
            globals.sheets.push_back(std::move(sheet));
            break;
        }
        case rt::kSst: {
            requireSize(record, 8);
            ContinuedReader reader(continuedSegments(record, cursor));
            reader.skip(4);
            const std::uint32_t count = reader.u32();
            // The count comes from the file: reserve no more than the record can hold.
            globals.sharedStrings.reserve(std::min<std::size_t>(count, record.body.size()));
            // Some writers count more strings than they store; the count
            // stops at the end of the records.
            for (std::uint32_t index = 0; index < count && !reader.atEnd(); ++index)
                globals.sharedStrings.push_back(reader.string());
            break;
        }
        default:
            break;
        }
    }
    for (SheetEntry& sheet : globals.sheets) {
        if (!sheet.isWorksheet)
            continue;
        if (sheet.substreamOffset >= stream.size())
            throwDamagedStream("a sheet starts beyond the end of the stream");
        checkBof(stream, sheet.substreamOffset);
        sheet.isWorksheet = !isDialogSheet(stream, sheet.substreamOffset);
    }
    // Format records of built-in ids carry the saving locale's codes; the
    // built-in ids show in this engine's own (en-US) codes instead.
    std::erase_if(customCodes,
                  [](const auto& entry) { return !numfmt::builtinFormatCode(entry.first).empty(); });
    globals.formats = CellFormats::fromFormatIds(customCodes, xfFormatIds);
    return globals;
}

namespace {

class SheetReader {
public:
    explicit SheetReader(SheetContent& content) : content_(content) {}

    void add(const Record& record, std::size_t fieldOffset, std::uint16_t row, std::uint16_t column,
             CellKind kind) {
        XlsCell cell;
        cell.row = row + 1u;
        cell.column = column + 1u;
        cell.ixfeOffset = static_cast<std::uint32_t>(record.offset + 4 + fieldOffset);
        cell.ixfe = readU16(record.body.data() + fieldOffset);
        cell.kind = kind;
        content_.cells.push_back(cell);
    }
    XlsCell& addSingle(const Record& record, CellKind kind) {
        add(record, 4, readU16(record.body.data()), readU16(record.body.data() + 2), kind);
        return content_.cells.back();
    }
    std::uint32_t addText(std::string text) {
        content_.texts.push_back(std::move(text));
        return static_cast<std::uint32_t>(content_.texts.size() - 1);
    }

private:
    SheetContent& content_;
};

// Sorts the cells row-major, keeping the last record of a position, and
// measures the used range.
void finishCells(SheetContent& content) {
    content.usedRange = sortCellsKeepingLast(content.cells);
}

} // namespace

SheetContent readSheet(std::string_view stream, std::size_t substreamOffset) {
    SheetContent content;
    SheetReader reader(content);
    RecordCursor cursor(stream, substreamOffset);
    Record record;
    int depth = 0;                     // embedded charts nest their own BOF ... EOF
    std::ptrdiff_t pendingString = -1; // the formula cell whose String record follows
    while (cursor.next(record)) {
        if (record.type == rt::kBof) {
            ++depth;
            continue;
        }
        if (record.type == rt::kEof) {
            if (--depth == 0)
                break;
            continue;
        }
        if (depth != 1)
            continue;
        switch (record.type) {
        case rt::kLabelSst:
            requireSize(record, 10);
            reader.addSingle(record, CellKind::SharedString).index = readU32(record.body.data() + 6);
            break;
        case rt::kLabel:
        case rt::kRString: { // a string with formatting runs after it
            requireSize(record, 9);
            XlsCell& cell = reader.addSingle(record, CellKind::Text);
            ContinuedReader text(continuedSegments(record, cursor));
            text.skip(6);
            cell.index = reader.addText(text.string());
            break;
        }
        case rt::kNumber:
            requireSize(record, 14);
            reader.addSingle(record, CellKind::Number).number = readDouble(record.body.data() + 6);
            break;
        case rt::kRk:
            requireSize(record, 10);
            reader.addSingle(record, CellKind::Number).number = rkValue(readU32(record.body.data() + 6));
            break;
        case rt::kMulRk: {
            requireSize(record, 6);
            const std::uint16_t row = readU16(record.body.data());
            const std::uint16_t first = readU16(record.body.data() + 2);
            const std::size_t count = (record.body.size() - 6) / 6;
            for (std::size_t i = 0; i < count; ++i) {
                reader.add(record, 4 + 6 * i, row, static_cast<std::uint16_t>(first + i), CellKind::Number);
                content.cells.back().number = rkValue(readU32(record.body.data() + 6 + 6 * i));
            }
            break;
        }
        case rt::kBlank:
            requireSize(record, 6);
            reader.addSingle(record, CellKind::Blank);
            break;
        case rt::kMulBlank: {
            requireSize(record, 6);
            const std::uint16_t row = readU16(record.body.data());
            const std::uint16_t first = readU16(record.body.data() + 2);
            const std::size_t count = (record.body.size() - 6) / 2;
            for (std::size_t i = 0; i < count; ++i)
                reader.add(record, 4 + 2 * i, row, static_cast<std::uint16_t>(first + i), CellKind::Blank);
            break;
        }
        case rt::kBoolErr: {
            requireSize(record, 8);
            const bool isError = record.body[7] != 0;
            reader.addSingle(record, isError ? CellKind::Error : CellKind::Boolean).index =
                static_cast<std::uint8_t>(record.body[6]);
            break;
        }
        case rt::kFormula: {
            requireSize(record, 20);
            const char* value = record.body.data() + 6;
            if (readU16(value + 6) != 0xFFFF) {
                reader.addSingle(record, CellKind::Number).number = readDouble(value);
                break;
            }
            const auto resultByte = static_cast<std::uint8_t>(value[2]);
            switch (static_cast<std::uint8_t>(value[0])) {
            case 0: // a string, in the String record that follows
                reader.addSingle(record, CellKind::Text).index = reader.addText({});
                pendingString = static_cast<std::ptrdiff_t>(content.cells.size() - 1);
                break;
            case 1:
                reader.addSingle(record, CellKind::Boolean).index = resultByte;
                break;
            case 2:
                reader.addSingle(record, CellKind::Error).index = resultByte;
                break;
            default: // an empty string
                reader.addSingle(record, CellKind::Text).index = reader.addText({});
                break;
            }
            break;
        }
        case rt::kString:
            if (pendingString >= 0) {
                ContinuedReader text(continuedSegments(record, cursor));
                content.texts[content.cells[static_cast<std::size_t>(pendingString)].index] = text.string();
                pendingString = -1;
            }
            break;
        default:
            break;
        }
    }
    finishCells(content);
    return content;
}

std::string_view displayedText(const XlsCell& cell, const SheetContent& content,
                               const WorkbookGlobals& globals, std::string& buffer) {
    const CellFormats& formats = globals.formats;
    const auto textOf = [&](std::string_view text) {
        if (formats.isGeneral(cell.ixfe))
            return text;
        buffer = formats.numberFormat(cell.ixfe).formatText(text);
        return std::string_view(buffer);
    };
    switch (cell.kind) {
    case CellKind::Blank:
        return {};
    case CellKind::Number:
        buffer = formats.numberFormat(cell.ixfe).format(cell.number, globals.date1904);
        return buffer;
    case CellKind::SharedString:
        return cell.index < globals.sharedStrings.size() ? textOf(globals.sharedStrings[cell.index])
                                                         : std::string_view();
    case CellKind::Text:
        return textOf(content.texts[cell.index]);
    case CellKind::Boolean:
        return cell.index != 0 ? "TRUE" : "FALSE";
    case CellKind::Error:
        return errorText(cell.index);
    }
    return {};
}

} // namespace tallowin::engine::xls
