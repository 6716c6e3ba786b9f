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
constexpr std::uint16_t kBiff5 = 0x0500;
constexpr std::uint16_t kGlobalsSubstream = 0x0005;

void requireSize(const Record& record, std::size_t size) {
    if (record.body.size() < size)
        throwDamagedStream("a record of type " + std::to_string(record.type) + " is too short");
}

bool isCurrencyFormatId(int id) {
    return id >= 5 && id <= 8;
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

// The version the BOF record at `offset` names; reports why a stream of
// another version cannot be read.
BiffVersion bofVersion(std::string_view stream, std::size_t offset) {
    RecordCursor cursor(stream, offset);
    Record bof;
    if (!cursor.next(bof) || bof.type != rt::kBof || bof.body.size() < 4)
        throw Error(ErrorCode::NotAWorkbook, "not a workbook (the Workbook stream does not start with BOF)");
    switch (readU16(bof.body.data())) {
    case kBiff8:
        return BiffVersion::Biff8;
    case kBiff5:
        return BiffVersion::Biff5;
    default:
        throw Error(
            ErrorCode::UnsupportedFormat,
            "workbooks of Excel versions before 5.0 are not supported; save it as Excel 97-2003 or .xlsx");
    }
}

// A sheet's BOF record. Excel for the Mac writes BIFF8's version into the
// sheets of its Excel 5.0/95 workbooks, which are laid out as BIFF5 all the same.
void checkSheetBof(std::string_view stream, std::size_t offset, BiffVersion workbookVersion) {
    if (bofVersion(stream, offset) != workbookVersion && workbookVersion == BiffVersion::Biff8)
        throw Error(ErrorCode::UnsupportedFormat,
                    "a sheet in the Excel 5.0/95 format inside an Excel 97-2003 workbook is not supported");
}

// The positions of the BOF records after the globals, in stream order: where
// the sheets' substreams start. A damaged tail ends the list.
std::vector<std::size_t> substreamStarts(RecordCursor cursor) {
    std::vector<std::size_t> starts;
    Record record;
    try {
        while (cursor.next(record)) {
            if (record.type == rt::kBof)
                starts.push_back(record.offset);
        }
    } catch (const Error&) {
    }
    return starts;
}

} // namespace

WorkbookGlobals readGlobals(std::string_view stream) {
    WorkbookGlobals globals;
    globals.version = bofVersion(stream, 0);
    const bool byteStrings = globals.version == BiffVersion::Biff5;
    std::map<int, std::string> customCodes;
    std::vector<int> xfFormatIds;
    RecordCursor cursor(stream, 0);
    Record record;
    cursor.next(record); // BOF
    if (readU16(record.body.data() + 2) != kGlobalsSubstream)
        throw Error(ErrorCode::NotAWorkbook,
                    "not a workbook (the Workbook stream holds no workbook globals)");
    // The BOF's file history flags (bfh) name the application versions that
    // saved and calculated the file; libraries that write formulas without
    // results (xlwt) leave them all clear.
    constexpr std::size_t kFileHistory = 8;
    globals.neverCalculated =
        record.body.size() >= kFileHistory + 4 && readU32(record.body.data() + kFileHistory) == 0;
    while (cursor.next(record) && record.type != rt::kEof) {
        switch (record.type) {
        case rt::kFilePass:
            throw Error(ErrorCode::PasswordProtected, "the workbook is password-protected (encrypted)");
        case rt::kDate1904:
            // A record too short for its flag leaves the 1900 date system.
            globals.date1904 = record.body.size() >= 2 && readU16(record.body.data()) == 1;
            break;
        case rt::kCodePage:
            requireSize(record, 2);
            globals.codePage = readU16(record.body.data());
            break;
        case rt::kFormat: {
            requireSize(record, 2);
            ContinuedReader reader(continuedSegments(record, cursor));
            const int id = reader.u16();
            customCodes[id] = byteStrings ? reader.byteString(true) : reader.string();
            break;
        }
        case rt::kXf:
            requireSize(record, byteStrings ? 16 : 20);
            globals.xfOffsets.push_back(record.offset);
            xfFormatIds.push_back(readU16(record.body.data() + 2));
            break;
        case rt::kWindow1:
            // A save sets the active tab through fields up to byte 16; a
            // shorter window names none and stays as it is.
            if (globals.window1Offset == 0 && record.body.size() >= 16)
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
            sheet.name = byteStrings ? reader.byteString(true) : reader.string(true);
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
    // The byte strings are decoded once the CodePage record, wherever it
    // stands among the globals, has been seen.
    if (byteStrings) {
        CodePageDecoder decoder(globals.codePage);
        for (SheetEntry& sheet : globals.sheets)
            sheet.name = decoder.decode(sheet.name);
        for (auto& [id, code] : customCodes)
            code = decoder.decode(code);
    }
    const std::vector<std::size_t> starts = substreamStarts(cursor);
    for (SheetEntry& sheet : globals.sheets) {
        if (!sheet.isWorksheet)
            continue;
        if (sheet.substreamOffset >= stream.size())
            throwDamagedStream("a sheet starts beyond the end of the stream");
        // A fill changes a sheet's records where they are read from, so
        // they must be records of the stream, not bytes inside another.
        if (!std::binary_search(starts.begin(), starts.end(), sheet.substreamOffset))
            throwDamagedStream("a sheet starts inside a record");
        checkSheetBof(stream, sheet.substreamOffset, globals.version);
        sheet.isWorksheet = !isDialogSheet(stream, sheet.substreamOffset);
    }
    // Format records of built-in ids carry the saving locale's codes; the
    // built-in ids show in this engine's own (en-US) codes instead, but for
    // the currency formats (ids 5 to 8), which show the file's own currency.
    std::erase_if(customCodes, [](const auto& entry) {
        return !isCurrencyFormatId(entry.first) && !numfmt::builtinFormatCode(entry.first).empty();
    });
    globals.formats = CellFormats::fromFormatIds(customCodes, xfFormatIds);
    return globals;
}

namespace {

constexpr std::uint16_t kShrFmla = 0x04BC;
constexpr std::uint16_t kArray = 0x0221;
constexpr std::uint16_t kTable = 0x0236;

} // namespace

CellRecordWalker::CellRecordWalker(std::string_view stream, const WorkbookGlobals& globals,
                                   std::size_t substreamOffset, bool readTexts)
    : stream_(stream), cursor_(stream, substreamOffset), readTexts_(readTexts),
      byteStrings_(globals.version == BiffVersion::Biff5), neverCalculated_(globals.neverCalculated) {
    if (byteStrings_ && readTexts_)
        decoder_.emplace(globals.codePage);
}

std::string CellRecordWalker::readString(ContinuedReader& reader) {
    return decoder_ ? decoder_->decode(reader.byteString()) : reader.string();
}

bool CellRecordWalker::next(XlsCell& cell) {
    const auto place = [&](std::size_t fieldOffset, std::uint32_t row, std::uint32_t column, CellKind kind) {
        cell.row = row + 1u;
        cell.column = column + 1u;
        cell.ixfeOffset = static_cast<std::uint32_t>(record_.offset + 4 + fieldOffset);
        cell.ixfe = readU16(record_.body.data() + fieldOffset);
        cell.kind = kind;
        cell.formula = FormulaMark::None;
        cell.index = 0;
        cell.number = 0;
    };
    if (multiNext_ < multiCount_) {
        const std::size_t i = multiNext_++;
        const std::uint32_t row = readU16(record_.body.data());
        const std::uint32_t column = readU16(record_.body.data() + 2) + static_cast<std::uint32_t>(i);
        if (record_.type == rt::kMulRk) {
            place(4 + 6 * i, row, column, CellKind::Number);
            cell.number = rkValue(readU32(record_.body.data() + 6 + 6 * i));
        } else {
            place(4 + 2 * i, row, column, CellKind::Blank);
        }
        return true;
    }
    while (cursor_.next(record_)) {
        if (record_.type == rt::kBof) {
            ++depth_;
            continue;
        }
        if (record_.type == rt::kEof) {
            if (--depth_ == 0)
                break;
            continue;
        }
        if (depth_ != 1)
            continue;
        const char* body = record_.body.data();
        const auto placeSingle = [&](CellKind kind) { place(4, readU16(body), readU16(body + 2), kind); };
        switch (record_.type) {
        case rt::kLabelSst:
            requireSize(record_, 10);
            placeSingle(CellKind::SharedString);
            cell.index = readU32(body + 6);
            return true;
        case rt::kLabel:
        case rt::kRString: { // a string with formatting runs after it
            requireSize(record_, byteStrings_ ? 8 : 9);
            placeSingle(CellKind::Text);
            if (readTexts_) {
                RecordCursor continued = cursor_;
                ContinuedReader reader(continuedSegments(record_, continued));
                reader.skip(6);
                text_ = readString(reader);
            }
            return true;
        }
        case rt::kNumber:
            requireSize(record_, 14);
            placeSingle(CellKind::Number);
            cell.number = readDouble(body + 6);
            return true;
        case rt::kRk:
            requireSize(record_, 10);
            placeSingle(CellKind::Number);
            cell.number = rkValue(readU32(body + 6));
            return true;
        case rt::kMulRk:
        case rt::kMulBlank: {
            requireSize(record_, 6);
            const std::size_t width = record_.type == rt::kMulRk ? 6 : 2;
            multiCount_ = (record_.body.size() - 6) / width;
            multiNext_ = 0;
            if (multiCount_ == 0)
                continue;
            return next(cell);
        }
        case rt::kBlank:
            requireSize(record_, 6);
            placeSingle(CellKind::Blank);
            return true;
        case rt::kBoolErr:
            requireSize(record_, 8);
            placeSingle(body[7] != 0 ? CellKind::Error : CellKind::Boolean);
            cell.index = static_cast<std::uint8_t>(body[6]);
            return true;
        case rt::kFormula:
        case rt::kFormulaBiff4: {
            requireSize(record_, 20);
            const char* value = body + 6;
            constexpr std::uint16_t kAlwaysCalculated = 0x0001;
            FormulaMark mark = (readU16(body + 14) & kAlwaysCalculated) != 0 ? FormulaMark::AlwaysCalculated
                                                                             : FormulaMark::Formula;
            if (readU16(value + 6) != 0xFFFF) {
                placeSingle(CellKind::Number);
                cell.number = readDouble(value);
            } else {
                const auto resultByte = static_cast<std::uint8_t>(value[2]);
                switch (static_cast<std::uint8_t>(value[0])) {
                case 0: // a string, in the String record that follows
                    placeSingle(CellKind::Text);
                    if (readTexts_)
                        readFormulaString();
                    break;
                case 1:
                    placeSingle(CellKind::Boolean);
                    cell.index = resultByte;
                    break;
                case 2:
                    placeSingle(CellKind::Error);
                    cell.index = resultByte;
                    break;
                default: // an empty string
                    placeSingle(CellKind::Text);
                    text_.clear();
                    if (neverCalculated_)
                        mark = FormulaMark::NoResult;
                    break;
                }
            }
            cell.formula = mark;
            return true;
        }
        case rt::kUncalced:
            uncalced_ = true;
            break;
        default:
            break;
        }
    }
    return false;
}

// The String record after a formula comes behind the formula's own
// ShrFmla, Array or Table record, if any.
void CellRecordWalker::readFormulaString() {
    text_.clear();
    RecordCursor ahead = cursor_;
    Record record;
    while (ahead.next(record)) {
        if (record.type == rt::kString) {
            ContinuedReader reader(continuedSegments(record, ahead));
            text_ = readString(reader);
            return;
        }
        if (record.type != kShrFmla && record.type != kArray && record.type != kTable &&
            record.type != rt::kContinue)
            return;
    }
}

CellLayout surveyCells(std::string_view stream, const WorkbookGlobals& globals, std::size_t substreamOffset,
                       FormulaListing formulas) {
    CellLayout layout;
    CellRecordWalker walker(stream, globals, substreamOffset, false);
    XlsCell cell;
    std::uint64_t lastKey = 0;
    CellRange range{};
    bool any = false;
    while (walker.next(cell)) {
        if (!any) {
            range = {cell.row, cell.column, cell.row, cell.column};
            any = true;
        } else if (cell.positionKey() <= lastKey) {
            layout.rowMajor = false;
        }
        lastKey = cell.positionKey();
        if ((formulas == FormulaListing::All && cell.formula != FormulaMark::None) ||
            (formulas == FormulaListing::Stale &&
             (cell.formula == FormulaMark::AlwaysCalculated || cell.formula == FormulaMark::NoResult)))
            layout.listedFormulas.push_back(cell.positionKey());
        range.firstRow = std::min(range.firstRow, cell.row);
        range.lastRow = std::max(range.lastRow, cell.row);
        range.firstColumn = std::min(range.firstColumn, cell.column);
        range.lastColumn = std::max(range.lastColumn, cell.column);
    }
    if (any)
        layout.usedRange = range;
    // An Uncalced record may come after the cells it speaks of: then every
    // formula is listed, in a second walk that only such sheets take.
    if (formulas == FormulaListing::Stale && walker.sawUncalced()) {
        CellLayout everyFormula = surveyCells(stream, globals, substreamOffset, FormulaListing::All);
        everyFormula.uncalced = true;
        return everyFormula;
    }
    std::sort(layout.listedFormulas.begin(), layout.listedFormulas.end());
    layout.listedFormulas.erase(std::unique(layout.listedFormulas.begin(), layout.listedFormulas.end()),
                                layout.listedFormulas.end());
    return layout;
}

SheetContent readSheet(std::string_view stream, const WorkbookGlobals& globals, std::size_t substreamOffset) {
    SheetContent content;
    CellRecordWalker walker(stream, globals, substreamOffset);
    XlsCell cell;
    while (walker.next(cell)) {
        if (cell.kind == CellKind::Text) {
            cell.index = static_cast<std::uint32_t>(content.texts.size());
            content.texts.emplace_back(walker.text());
        }
        content.cells.push_back(cell);
    }
    content.usedRange = sortCellsKeepingLast(content.cells);
    return content;
}

std::string_view displayedText(const XlsCell& cell, std::string_view storedText,
                               const WorkbookGlobals& globals, std::string& buffer) {
    // A shared string past the table shows nothing.
    CellKind kind = cell.kind;
    std::string_view text = storedText;
    if (kind == CellKind::SharedString && cell.index < globals.sharedStrings.size())
        text = globals.sharedStrings[cell.index];
    else if (kind == CellKind::SharedString)
        kind = CellKind::Blank;
    else if (kind == CellKind::Error)
        text = errorText(cell.index);
    const double number = kind == CellKind::Number ? cell.number : cell.index;
    return globals.formats.shownText(kind, cell.ixfe, number, text, globals.date1904, buffer);
}

} // namespace tallowin::engine::xls
