/*
 * Builds .xlsb fixtures field by field: u8, u16, u32, f64 and wide make the pieces of record
 * bodies, and record frames each body through recordBytes. sheetPart and stylesPart produce whole
 * parts. bookEntries walks the sheets once and, in that walk, adds each sheet to the workbook
 * part, the relationships and the content types at the same time, so sheet N always gets rIdN,
 * sheetN.bin and a matching Override. The content-types entry is reserved first and filled last,
 * after shared strings may have added their override. bookBytes zips the entries in that order.
 */
#include "engine/testing/record_builder.h"

#include "engine/xlsb/records.h"

#include <cstring>

namespace tallowin::engine::xlsb::testing {

std::string u8(std::uint8_t value) {
    return std::string(1, static_cast<char>(value));
}

std::string u16(std::uint16_t value) {
    std::string bytes(2, '\0');
    writeU16(bytes.data(), value);
    return bytes;
}

std::string u32(std::uint32_t value) {
    std::string bytes(4, '\0');
    writeU32(bytes.data(), value);
    return bytes;
}

std::string f64(double value) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

// Converts UTF-8 to UTF-16 code units and prefixes the unit count, not the byte count. The lead
// byte alone sets the sequence length (below 0x80 one byte, below 0xE0 two, below 0xF0 three,
// otherwise four), and continuation bytes are not checked. For "é" (C3 A9): length 2, so code =
// 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9, one unit.
std::string wide(std::string_view utf8) {
    std::string units;
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (int k = 1; k < length; ++k)
            code = code << 6 | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        i += static_cast<std::size_t>(length);
        // A code point above the 16-bit range becomes a surrogate pair and counts as two units.
        // For example, U+1F600 minus 0x10000 is 0xF600, which gives the high unit 0xD800 + 0x3D =
        // 0xD83D and the low unit 0xDC00 + 0x200 = 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            units += u16(static_cast<std::uint16_t>(0xD800 + (code >> 10)));
            units += u16(static_cast<std::uint16_t>(0xDC00 + (code & 0x3FF)));
            count += 2;
        } else {
            units += u16(static_cast<std::uint16_t>(code));
            ++count;
        }
    }
    return u32(count) + units;
}

std::string record(std::uint32_t type, std::string_view body) {
    return recordBytes(type, body);
}

// There is no row field here; the row is given by a rowHeader record.
std::string cellHead(std::uint32_t column, std::uint32_t style) {
    return u32(column) + u32(style);
}

std::string rowHeader(std::uint32_t row, std::uint32_t style, bool ownFormat, std::uint32_t firstColumn,
                      std::uint32_t lastColumn) {
    // Row, style, a fixed height of 300, and flags where 0x4000 marks a row format of its own.
    // Then one column span (the count 1) from firstColumn to lastColumn.
    return record(rt::kRowHdr, u32(row) + u32(style) + u16(300) + u16(ownFormat ? 0x4000 : 0) + u8(0) +
                                   u32(1) + u32(firstColumn) + u32(lastColumn));
}

std::string columnInfo(std::uint32_t first, std::uint32_t last, std::uint32_t style, std::uint32_t width) {
    // Width is written before style, the reverse of the parameter order; the trailing flags word
    // is fixed.
    return record(rt::kColInfo, u32(first) + u32(last) + u32(width) + u32(style) + u16(0x0002));
}

std::string plainString(std::string_view utf8) {
    // A flags byte of 0 means no formatting runs and no phonetic text follow.
    return u8(0) + wide(utf8);
}

// The flags byte 0x03 announces both the runs and the phonetic block. The counts 2 and 1 must
// match the runs actually written, or a reader would misread the bytes after them.
std::string richString(std::string_view utf8, std::string_view phonetic) {
    // Two formatting runs (ich, ifnt), then the phonetic text and one run.
    return u8(0x03) + wide(utf8) + u32(2) + u16(0) + u16(0) + u16(1) + u16(1) + wide(phonetic) + u32(1) +
           u16(0) + u16(0) + u16(1) + u16(0) + u32(0);
}

SheetSpec worksheet(std::string name, std::string sheetData, std::string columns) {
    SheetSpec sheet;
    sheet.name = std::move(name);
    sheet.sheetData = std::move(sheetData);
    sheet.columns = std::move(columns);
    return sheet;
}

// hsState 1; hiddenSheet keeps worksheet's empty column list.
SheetSpec hiddenSheet(std::string name, std::string sheetData) {
    SheetSpec sheet = worksheet(std::move(name), std::move(sheetData));
    sheet.hidden = 1;
    return sheet;
}

// A chart sheet has no data or columns; bookEntries gives it a part under chartsheets/ instead of
// worksheets/.
SheetSpec chartSheet(std::string name) {
    SheetSpec sheet;
    sheet.name = std::move(name);
    sheet.chart = true;
    return sheet;
}

std::string sheetPart(const SheetSpec& sheet) {
    constexpr std::uint32_t kBeginWsViews = 133;
    constexpr std::uint32_t kEndWsViews = 134;
    constexpr std::uint32_t kEndSheet = 130;
    if (sheet.chart) // its view only: the reader never reads a chart sheet's part
        return record(139) + record(141, u16(sheet.selected ? 1 : 0) + u32(100) + u32(0)) + record(142) +
               record(140);
    // The two flag words differ only in bit 0x0040, which is set for the selected sheet.
    const std::string view = u16(sheet.selected ? 0x01DC : 0x019C) + u32(0) + u32(0) + u32(0) + u8(64) +
                             u8(0) + u16(100) + u16(0) + u16(0) + u16(0) + u32(0);
    const std::string selection =
        u32(3) + u32(0) + u32(0) + u32(0) + u32(1) + u32(0) + u32(0) + u32(0) + u32(0);
    // Fixed order: sheet begin, an all-zero dimension, the view block, the format info, the
    // optional column list, the sheet data, then the end. An empty columns string leaves out the
    // begin and end column records too, not just the column records.
    std::string part = record(rt::kBeginSheet) + record(rt::kWsDim, u32(0) + u32(0) + u32(0) + u32(0)) +
                       record(kBeginWsViews) + record(rt::kBeginWsView, view) + record(rt::kSel, selection) +
                       record(rt::kEndWsView) + record(kEndWsViews) +
                       record(rt::kWsFmtInfo, u32(0xFFFFFFFF) + u16(8) + u16(300) + u32(0));
    if (!sheet.columns.empty())
        part += record(rt::kBeginColInfos) + sheet.columns + record(rt::kEndColInfos);
    part += record(rt::kBeginSheetData) + sheet.sheetData + record(rt::kEndSheetData) + record(kEndSheet);
    return part;
}

std::string stylesPart(const StyleSpec& styles) {
    constexpr std::uint32_t kBeginStyleSheet = 278;
    constexpr std::uint32_t kEndStyleSheet = 279;
    constexpr std::uint32_t kFont = 43;
    constexpr std::uint32_t kBeginFonts = 611;
    constexpr std::uint32_t kEndFonts = 612;
    constexpr std::uint32_t kBeginCellStyleXfs = 626;
    constexpr std::uint32_t kEndCellStyleXfs = 627;
    constexpr std::uint32_t kStyle = 48;
    constexpr std::uint32_t kBeginStyles = 619;
    constexpr std::uint32_t kEndStyles = 620;
    // The first byte puts the colour type above bit 0 and sets bit 0, so type 1 gives 0x03 and
    // type 3 gives 0x07.
    const auto color = [](std::uint8_t type, std::uint8_t index, std::uint32_t rgba) {
        return u8(static_cast<std::uint8_t>(type << 1 | 1)) + u8(index) + u16(0) + u32(rgba);
    };
    // Pattern, then colours by index 64 and 65, then 44 zero bytes.
    const auto fill = [&](std::uint32_t pattern) {
        return record(rt::kFill, u32(pattern) + color(1, 64, 0xFF000000) + color(1, 65, 0xFFFFFFFF) +
                                     std::string(44, '\0'));
    };
    // One leading byte, then the same side repeated five times.
    const auto border = [&](std::uint16_t style) {
        const std::string side = u16(style) + color(1, 64, 0xFF000000);
        return record(rt::kBorder, u8(0) + side + side + side + side + side);
    };
    // The last flag word is 0x0001 only when a number format id is given; the trailing
    // std::string() adds nothing.
    const auto xf = [](std::uint16_t parent, std::uint16_t format, std::uint16_t borderIndex) {
        return record(rt::kXf, u16(parent) + u16(format) + u16(0) + u16(0) + u16(borderIndex) + u8(0) +
                                   u8(0) + u16(0x1010) + u16(format != 0 ? 0x0001 : 0) + std::string());
    };
    std::string part = record(kBeginStyleSheet);
    // With no formats, the whole format list is left out, including its begin and end records.
    if (!styles.formats.empty()) {
        part += record(rt::kBeginFmts, u32(static_cast<std::uint32_t>(styles.formats.size())));
        for (const auto& [id, code] : styles.formats)
            part += record(rt::kFmt, u16(id) + wide(code));
        part += record(rt::kEndFmts);
    }
    part += record(kBeginFonts, u32(1)) +
            record(kFont, u16(220) + u16(0) + u16(400) + u16(0) + u8(0) + u8(0) + u8(0) + u8(0) +
                              color(3, 1, 0xFF000000) + u8(2) + wide("Calibri")) +
            record(kEndFonts);
    // Exactly two fills (patterns 0 and 17) and two borders (styles 0 and 1), so a border index in
    // cellFormats can only refer to 0 or 1.
    part += record(rt::kBeginFills, u32(2)) + fill(0) + fill(17) + record(rt::kEndFills);
    part += record(rt::kBeginBorders, u32(2)) + border(0) + border(1) + record(rt::kEndBorders);
    part += record(kBeginCellStyleXfs, u32(1)) + xf(0xFFFF, 0, 0) + record(kEndCellStyleXfs);
    // The declared count is cellFormats.size(), which is one {0, 0} entry by default.
    part += record(rt::kBeginCellXfs, u32(static_cast<std::uint32_t>(styles.cellFormats.size())));
    for (const auto& [format, borderIndex] : styles.cellFormats)
        part += xf(0, format, borderIndex);
    part += record(rt::kEndCellXfs);
    part += record(kBeginStyles, u32(1)) +
            record(kStyle, u32(0) + u16(1) + u8(0) + u8(0xFF) + wide("Normal")) + record(kEndStyles) +
            record(kEndStyleSheet);
    return part;
}

Entries bookEntries(const BookParts& book) {
    constexpr std::uint32_t kEndBook = 132;
    constexpr std::uint32_t kBeginBookViews = 135;
    constexpr std::uint32_t kEndBookViews = 136;
    constexpr std::uint32_t kBeginBundleShs = 143;
    constexpr std::uint32_t kEndBundleShs = 144;
    constexpr std::uint32_t kBeginSst = 159;
    constexpr std::uint32_t kEndSst = 160;
    const std::string relationshipBase =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // Left open on purpose: Overrides are appended while the sheets are walked, and </Types> is
    // added just before the entry is stored.
    std::string types =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="bin" ContentType="application/vnd.ms-excel.sheet.binary.macroEnabled.main"/>)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Override PartName="/xl/styles.bin" ContentType="application/vnd.ms-excel.styles"/>)";
    std::string relationships =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rIdS" Type=")" +
        relationshipBase + R"(styles" Target="styles.bin"/>)";
    // The first field of the workbook properties is 1 for 1904-based dates.
    std::string workbook =
        record(rt::kBeginBook) + record(rt::kWbProp, u32(book.date1904 ? 1 : 0) + u32(0) + wide(""));
    // activeTab is written into the book view as given, with no range check against the sheet
    // count.
    workbook += record(kBeginBookViews) +
                record(rt::kBookView, u32(0) + u32(0) + u32(10000) + u32(8000) + u32(600) + u32(0) +
                                          u32(book.activeTab) + u8(0x78)) +
                record(kEndBookViews) + record(kBeginBundleShs);
    Entries sheets;
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        const SheetSpec& sheet = book.sheets[i];
        // Numbers are 1-based, so i = 0 gives rId1 and sheet1.bin.
        const std::string number = std::to_string(i + 1);
        const std::string id = "rId" + number;
        const std::string part =
            sheet.chart ? "chartsheets/sheet" + number + ".bin" : "worksheets/sheet" + number + ".bin";
        // The hidden state, the sheet id i + 1, the relationship id and the name, in that order.
        workbook += record(rt::kBundleSh, u32(sheet.hidden) + u32(static_cast<std::uint32_t>(i + 1)) +
                                              wide(id) + wide(sheet.name));
        relationships += R"(<Relationship Id=")" + id + R"(" Type=")" + relationshipBase +
                         (sheet.chart ? "chartsheet" : "worksheet") + R"(" Target=")" + part + R"("/>)";
        types += R"(<Override PartName="/xl/)" + part + R"(" ContentType="application/vnd.ms-excel.)" +
                 (sheet.chart ? "chartsheet" : "worksheet") + R"("/>)";
        // Sheet parts are held back so they land after the workbook, styles and shared-strings
        // entries.
        sheets.emplace_back("xl/" + part, sheetPart(sheet));
    }
    workbook += record(kEndBundleShs);
    if (book.fullCalcOnLoad) // recalcID, fAutoRecalc, cCalcCount, xnumDelta, cUserThreadCount, flags
        workbook += record(157, u32(0) + u32(1) + u32(100) + f64(0.001) + u32(0) + u16(0x006B));
    workbook += record(kEndBook);
    // The content types start empty here, which keeps them as the first zip entry even though
    // their text is finished last.
    Entries entries = {
        {"[Content_Types].xml", ""},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type=")" +
             relationshipBase + R"(officeDocument" Target="xl/workbook.bin"/></Relationships>)"},
        {"xl/workbook.bin", workbook},
        {"xl/styles.bin", stylesPart(book.styles)},
    };
    // A shared-strings part exists only when there are items, and both counts in its begin record
    // are the item count.
    if (!book.sharedStrings.empty()) {
        std::string strings =
            record(kBeginSst, u32(static_cast<std::uint32_t>(book.sharedStrings.size())) +
                                  u32(static_cast<std::uint32_t>(book.sharedStrings.size())));
        for (const std::string& item : book.sharedStrings)
            strings += record(rt::kSstItem, item);
        strings += record(kEndSst);
        entries.emplace_back("xl/sharedStrings.bin", strings);
        relationships += R"(<Relationship Id="rIdT" Type=")" + relationshipBase +
                         R"(sharedStrings" Target="sharedStrings.bin"/>)";
        types +=
            R"(<Override PartName="/xl/sharedStrings.bin" ContentType="application/vnd.ms-excel.sharedStrings"/>)";
    }
    // Final order: content types, root relationships, workbook, styles, optional shared strings,
    // sheets, workbook relationships, then extra.
    entries.insert(entries.end(), sheets.begin(), sheets.end());
    entries.emplace_back("xl/_rels/workbook.bin.rels", relationships + "</Relationships>");
    entries.front().second = types + "</Types>";
    // extra is appended as given, so a name that is already generated appears twice.
    entries.insert(entries.end(), book.extra.begin(), book.extra.end());
    return entries;
}

std::string bookBytes(const BookParts& book) {
    return zipBytes(bookEntries(book));
}

} // namespace tallowin::engine::xlsb::testing
