// The benchmark's helper program.
//   tallowin-bench --generate DIR   writes the benchmark workbooks into DIR:
//                                   big.xlsx (200,000 rows x 10 columns) and
//                                   small/001.xlsx ... small/300.xlsx (3 sheets x 2,000 rows x 8 columns)
//   tallowin-bench --generate-huge FILE
//                                   writes huge.xlsx: one sheet of 1,048,576 rows x 20 columns, the
//                                   largest the format allows, its columns those of big.xlsx twice
//   tallowin-bench --generate-xls FILE [ROWS]
//                                   writes big.xls, the same columns as big.xlsx in 65,000 rows (BIFF8)
//   tallowin-bench --generate-ods FILE [ROWS]
//                                   writes big.ods, the same columns as big.xlsx in 200,000 rows as an
//                                   OpenDocument spreadsheet, laid out as LibreOffice writes one
//   tallowin-bench --generate-xlsb FILE [ROWS]
//                                   writes big.xlsb, the cells of big.xlsx in binary records
//                                   (for these three, ROWS, where given, replaces the row count)
//   tallowin-bench --generate-book FILE ROWS
//                                   writes the first ROWS rows of big.xlsx alone
//   tallowin-bench --copy-compound DIR FILE...
//                                   reads every .xls FILE's compound file and writes it back unchanged
//                                   into DIR, and prints "wall-seconds cpu-seconds workbook-stream-bytes"
//   tallowin-bench --inflate FILE...  inflates every part of every file with libdeflate and prints
//                                   "wall-seconds cpu-seconds parts bytes largest-sheet-part-bytes"
//                                   (sheet parts: xl/worksheets/*, and content.xml, which holds
//                                   every sheet of an OpenDocument spreadsheet)
//   tallowin-bench --deflate-changed DIR FILE...
//                                   deflates again, as a save must, every part of DIR/<name of FILE>
//                                   that differs from FILE's, and prints
//                                   "wall-seconds cpu-seconds changed-parts changed-bytes"
// The files are the same on every run: values come from a fixed-seed generator.
#include "engine/common/output_file.h"
#include "engine/testing/record_builder.h"
#include "engine/testing/write_support.h"
#include "engine/testing/zip_bytes.h"
#include "engine/xls/compound_file.h"
#include "engine/xlsb/records.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <libdeflate.h>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace {

// Namespace URIs for the parts' root elements: kMain for worksheets, shared strings, the workbook
// and styles; kRel for relationship types and the r: prefix; kPackageRel for the .rels parts
// themselves.
constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPackageRel = "http://schemas.openxmlformats.org/package/2006/relationships";

// A 64-bit linear congruential generator. Each next() does one multiply-add that wraps modulo 2^64
// and returns the top 31 bits of the new state, so results lie in 0..2^31-1. The same seed always
// yields the same sequence, so two writers that draw in the same order and number produce the same
// values.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state_ >> 33);
    }

private:
    std::uint64_t state_;
};

// Shared string number i, the same in every generated workbook.
std::string itemText(std::uint32_t i) {
    // The word pair depends on i alone, so the text for a given index is identical across
    // workbooks and formats, and any index below a shared-string count names a distinct string.
    static constexpr std::string_view kWords[] = {"alpha", "Beta",  "gamma", "Delta",
                                                  "north", "South", "red",   "Green"};
    // For example, i = 10 picks kWords[10 % 8] = "gamma" and kWords[(10 / 8) % 8] = "Beta", giving
    // "Item 10 gamma Beta". The text holds no character that XML would need escaped, so callers
    // insert it raw.
    return "Item " + std::to_string(i) + ' ' + std::string(kWords[i % 8]) + ' ' +
           std::string(kWords[(i / 8) % 8]);
}

// std::to_chars with no format writes the shortest text that reads back to the same double, for
// example 12345.67 stays "12345.67". The returned ptr marks where that text ends, and the append
// copies only the characters written.
void appendNumber(std::string& out, double value) {
    char digits[32];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}
// A 32-bit unsigned number has at most 10 digits, so 16 characters always suffice.
void appendNumber(std::string& out, std::uint32_t value) {
    char digits[16];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// One cell: "<c r="{col}{row}" [s=..] [t=..]>{inner}</c>".
void appendCell(std::string& out, char column, std::uint32_t row, std::string_view attributes) {
    // Writes only the opening tag, for example `<c r="C7" s="1">`. The caller must append the
    // value and the closing tags. The column is a single letter, so only columns A to Z can be
    // named.
    out += "<c r=\"";
    out += column;
    appendNumber(out, row);
    out += '"';
    out += attributes;
    out += '>';
}

// Styles: 1 "#,##0.00", 2 "0.0%", 3 built-in 14 (m/d/yyyy), 4 "yyyy-mm-dd hh:mm", 5 "0.00E+00".
std::string sheetXml(Random& random, std::uint32_t rows, int columns, std::uint32_t stringCount) {
    std::string xml;
    // Roughly 36 bytes per cell, as a capacity hint only. The string still grows if the estimate
    // is low.
    xml.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) * 36);
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"";
    xml += kMain;
    xml += "\"><sheetData>";
    for (std::uint32_t row = 1; row <= rows; ++row) {
        xml += "<row r=\"";
        appendNumber(xml, row);
        xml += "\">";
        // A value from 0 to 99,999.99 with two decimals: a draw whose remainder is 1234567 gives
        // 12345.67.
        const double amount = (random.next() % 10000000) / 100.0;
        std::uint32_t firstString = 0; // column A's, which the "&" formulas repeat
        for (int c = 0; c < columns; ++c) {
            const char column = static_cast<char>('A' + c);
            // Leaves <v> open. The shared "</v></c>" after the switch closes every cell. The
            // generic `value` selects the double or the uint32_t overload of appendNumber, so
            // integer columns print without a decimal point.
            const auto valueCell = [&](const char* attributes, auto value) {
                appendCell(xml, column, row, attributes);
                xml += "<v>";
                appendNumber(xml, value);
            };
            // A formula on this row's cell in `referenced`; the result follows.
            const auto formulaCell = [&](const char* attributes, const char* referenced, const char* rest) {
                appendCell(xml, column, row, attributes);
                xml += "<f>";
                xml += referenced;
                appendNumber(xml, row);
                xml += rest;
                xml += "</f><v>";
            };
            // Columns follow c % 10, so with 20 columns K..T repeat the kinds of A..J. Only c == 0
            // sets firstString, so every string formula repeats column A's string.
            switch (c % 10) {
            case 0:
            case 6: {
                // stringCount must be nonzero, because the index is a remainder by it. The result
                // is always a valid index into the shared-string part written with the same count.
                const std::uint32_t stringIndex = random.next() % stringCount;
                if (c == 0)
                    firstString = stringIndex;
                valueCell(" t=\"s\"", stringIndex);
                break;
            }
            case 1:
                valueCell("", random.next() % 100000);
                break;
            case 2:
                valueCell(" s=\"1\"", amount);
                break;
            case 3:
                valueCell(" s=\"2\"", (random.next() % 2000) / 1000.0);
                break;
            case 4:
                // An integer day serial from 36526 to 46525. Its style, index 3, is the built-in
                // date format.
                valueCell(" s=\"3\"", 36526 + random.next() % 10000);
                break;
            case 5:
                formulaCell(" s=\"1\"", "C", "*2");
                appendNumber(xml, amount * 2);
                break;
            case 7:
                valueCell(" s=\"5\"", amount * amount);
                break;
            case 8:
                // The formula text is A{row}&"!" with & escaped for XML. t="str" marks the cached
                // value as text: column A's shared string followed by "!".
                formulaCell(" t=\"str\"", "A", "&amp;\"!\"");
                xml += itemText(firstString);
                xml += '!';
                break;
            default:
                // A fractional day serial. The hundredths of a day that the draw adds give a time
                // part for the date-and-time style, index 4.
                valueCell(" s=\"4\"", 36526 + (random.next() % 3650000) / 100.0);
                break;
            }
            // Every branch leaves an open <v>, so this single closing serves all of them.
            xml += "</v></c>";
        }
        xml += "</row>";
    }
    xml += "</sheetData></worksheet>";
    return xml;
}

// Entry i holds itemText(i), so an index drawn in sheetXml resolves to that text. No count
// attributes are written.
std::string sharedStringsXml(std::uint32_t count) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"";
    xml += kMain;
    xml += "\">";
    // Takes no draws from the generator, so writing this part first does not shift the sheets'
    // values.
    for (std::uint32_t i = 0; i < count; ++i) {
        xml += "<si><t>";
        xml += itemText(i);
        xml += "</t></si>";
    }
    xml += "</sst>";
    return xml;
}

// Collects every part as a name-and-content pair in memory, then writes them into one zip. Sheet n
// is linked through the relationship id "rIdn". Shared strings and styles use "rIdS" and "rIdT",
// which can never collide with the numbered ids.
void writeWorkbook(const std::filesystem::path& path, Random& random, int sheets, std::uint32_t rows,
                   int columns, std::uint32_t stringCount) {
    tallowin::engine::testing::Entries entries;
    const auto add = [&](std::string name, std::string content) {
        entries.emplace_back(std::move(name), std::move(content));
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    std::string overrides, sheetList, relationships;
    // Builds the three per-sheet lists together, so sheet n's content-type override, workbook
    // entry and relationship always agree on n.
    for (int s = 1; s <= sheets; ++s) {
        const std::string n = std::to_string(s);
        overrides +=
            "<Override PartName=\"/xl/worksheets/sheet" + n +
            ".xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        sheetList += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        relationships += "<Relationship Id=\"rId" + n + "\" Type=\"" + std::string(kRel) +
                         "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    }
    add("[Content_Types].xml",
        head +
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
            "<Override PartName=\"/xl/styles.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
            "<Override PartName=\"/xl/sharedStrings.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/"
            ">" +
            overrides + "</Types>");
    add("_rels/.rels", head + "<Relationships xmlns=\"" + std::string(kPackageRel) +
                           "\"><Relationship Id=\"rId1\" Type=\"" + std::string(kRel) +
                           "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    add("xl/workbook.xml", head + "<workbook xmlns=\"" + std::string(kMain) + "\" xmlns:r=\"" +
                               std::string(kRel) + "\"><sheets>" + sheetList + "</sheets></workbook>");
    add("xl/_rels/workbook.xml.rels",
        head + "<Relationships xmlns=\"" + std::string(kPackageRel) + "\">" + relationships +
            "<Relationship Id=\"rIdS\" Type=\"" + std::string(kRel) +
            "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rIdT\" Type=\"" +
            std::string(kRel) + "/styles\" Target=\"styles.xml\"/></Relationships>");
    // The cellXfs order fixes the s indices used by sheetXml: 0 general, 1 to 164, 2 to 165, 3 to
    // built-in 14, 4 to 166, 5 to 167. Built-in 14 needs no numFmt entry, which is why only four
    // are listed.
    add("xl/styles.xml",
        head + "<styleSheet xmlns=\"" + std::string(kMain) +
            "\"><numFmts count=\"4\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/>"
            "<numFmt numFmtId=\"165\" formatCode=\"0.0%\"/>"
            "<numFmt numFmtId=\"166\" formatCode=\"yyyy-mm-dd hh:mm\"/>"
            "<numFmt numFmtId=\"167\" formatCode=\"0.00E+00\"/></numFmts>"
            "<cellXfs count=\"6\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
            "<xf numFmtId=\"14\"/><xf numFmtId=\"166\"/><xf numFmtId=\"167\"/></cellXfs></styleSheet>");
    add("xl/sharedStrings.xml", sharedStringsXml(stringCount));
    // Sheets are generated in order from the shared generator, so sheet 2 continues the sequence
    // where sheet 1 stopped.
    for (int s = 1; s <= sheets; ++s)
        add("xl/worksheets/sheet" + std::to_string(s) + ".xml", sheetXml(random, rows, columns, stringCount));
    tallowin::engine::testing::writeZip(path, entries);
}

int generate(const std::filesystem::path& folder) {
    // Creating "small" also creates the folder itself if it is missing. A failure here throws and
    // is reported by main.
    std::filesystem::create_directories(folder / "small");
    // One generator serves all 301 workbooks in turn. big.xlsx takes the first draws, and each
    // small workbook continues from the previous one, so writing them in another order would
    // change their contents.
    Random random(20261212);
    writeWorkbook(folder / "big.xlsx", random, 1, 200000, 10, 5000);
    for (int i = 1; i <= 300; ++i) {
        char name[16];
        // "%03d" gives 001 to 300, always padded to three digits.
        std::snprintf(name, sizeof name, "%03d.xlsx", i);
        writeWorkbook(folder / "small" / name, random, 3, 2000, 8, 500);
    }
    return 0;
}

// The first `rows` rows of big.xlsx, alone.
int generateBook(const std::filesystem::path& path, std::uint32_t rows) {
    // Same seed, 10 columns and 5000 strings as big.xlsx. A row's draws do not depend on the total
    // row count, so these rows equal the first ROWS rows of big.xlsx.
    Random random(20261212);
    writeWorkbook(path, random, 1, rows, 10, 5000);
    return 0;
}

int generateHuge(const std::filesystem::path& path) {
    // Its own seed and 20000 shared strings. With 20 columns, each row draws 13 numbers: one
    // amount and twice six per-column draws.
    Random random(20261213);
    writeWorkbook(path, random, 1, 1048576, 20, 20000);
    return 0;
}

// --- The .xls workbook: BIFF8 records in an OLE compound file. ---

void putU16(std::string& out, unsigned value) {
    // Little-endian, low byte first: 0x0809 becomes the bytes 09 08. Any bits above the low 16 are
    // dropped.
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8 & 0xFF);
}
void putU32(std::string& out, std::uint32_t value) {
    putU16(out, value & 0xFFFF);
    putU16(out, value >> 16);
}
void putDouble(std::string& out, double value) {
    char bytes[8];
    // Copies the host's in-memory form of the double, so the bytes are little-endian IEEE only on
    // a host that stores doubles that way.
    std::memcpy(bytes, &value, sizeof bytes);
    out.append(bytes, sizeof bytes);
}
void putRecord(std::string& out, unsigned type, std::string_view body) {
    // A four-byte header of type and body length, then the body. The length is kept to 16 bits, so
    // a body must stay under 65536 bytes. xlsSharedStrings splits its strings for this reason.
    putU16(out, type);
    putU16(out, static_cast<unsigned>(body.size()));
    out += body;
}
// An XLUnicodeString of 8-bit characters, or with an 8-bit count.
std::string latinString(std::string_view text, bool shortCount = false) {
    // The count, two bytes or one with shortCount, is followed by a zero flag byte and then the
    // raw bytes. "Arial" with a short count takes 1 + 1 + 5 = 7 bytes. A short count keeps only
    // the low 8 bits of the length.
    std::string bytes;
    if (shortCount)
        bytes += static_cast<char>(text.size());
    else
        putU16(bytes, static_cast<unsigned>(text.size()));
    bytes += '\0';
    bytes += text;
    return bytes;
}
std::string cellHead(std::uint32_t row, unsigned column, unsigned xf) {
    // The six-byte prefix of every cell record: row, column and XF index, each 16 bits. Rows
    // therefore cannot exceed 65535, which main's limit for --generate-xls respects.
    std::string head;
    putU16(head, row);
    putU16(head, column);
    putU16(head, xf);
    return head;
}

std::string bof(unsigned kind) {
    // The body is always 16 bytes, so the whole record is 20 bytes. Only `kind` differs between
    // callers: 0x0005 for the globals and 0x0010 for the sheet.
    std::string body;
    putU16(body, 0x0600);
    putU16(body, kind);
    putU16(body, 0x0DBB);
    putU16(body, 0x07CC);
    putU32(body, 0);
    putU32(body, 0x0206);
    std::string out;
    putRecord(out, 0x0809, body);
    return out;
}

// XF 16.. carry "#,##0.00", "0.0%", m/d/yyyy, "yyyy-mm-dd hh:mm", "0.00E+00",
// as the styles of big.xlsx do.
std::string xlsGlobals() {
    // Writes the global records in a fixed order: code page, window, four identical fonts, the
    // four number formats, then the XF records.
    std::string out;
    putRecord(out, 0x0042, std::string("\xB0\x04", 2)); // CodePage 1200
    std::string window1;
    for (const unsigned value : {0u, 0u, 0x4000u, 0x2000u, 0x0038u, 0u, 0u, 1u, 0x0258u})
        putU16(window1, value);
    putRecord(out, 0x003D, window1);
    // All four fonts are written identically.
    for (int i = 0; i < 4; ++i) {
        std::string font;
        for (const unsigned value : {200u, 0u, 0x7FFFu, 400u, 0u})
            putU16(font, value);
        font += std::string(4, '\0') + latinString("Arial", true);
        putRecord(out, 0x0031, font);
    }
    const std::pair<unsigned, std::string_view> formats[] = {
        {164, "#,##0.00"}, {165, "0.0%"}, {166, "yyyy-mm-dd hh:mm"}, {167, "0.00E+00"}};
    for (const auto& [id, code] : formats) {
        std::string body;
        putU16(body, id);
        putRecord(out, 0x041E, body + latinString(code));
    }
    const auto xf = [&](unsigned format, bool style) {
        std::string body;
        for (const unsigned value : {0u, format, style ? 0xFFF5u : 0x0001u, 0x0020u, 0u})
            putU16(body, value);
        putU32(body, 0);
        putU32(body, 0);
        putU16(body, 0x20C0);
        putRecord(out, 0x00E0, body);
    };
    // The 15 style XFs come first, so the six cell XFs land at indices 15 to 20. Cell records use
    // 15 for plain cells and 16 to 20 for the formats, as kXf in xlsSheet expects.
    for (int i = 0; i < 15; ++i)
        xf(0, true);
    for (const unsigned format : {0u, 164u, 165u, 14u, 166u, 167u})
        xf(format, false);
    return out;
}

// The SST record and the Continue records after it, each string whole in one.
std::string xlsSharedStrings(std::uint32_t count) {
    // The body opens with two copies of `count`, since every itemText is distinct. A new record is
    // started whenever adding the next whole string would push the body past 8224 bytes. The first
    // record has type 0x00FC and every later one 0x003C.
    std::string out;
    std::string body;
    putU32(body, count);
    putU32(body, count);
    unsigned type = 0x00FC;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string bytes = latinString(itemText(i));
        // Checking before appending keeps each string whole in one record. With count 0, the
        // single record holds just the eight bytes of counts.
        if (body.size() + bytes.size() > 8224) {
            putRecord(out, type, body);
            body.clear();
            type = 0x003C;
        }
        body += bytes;
    }
    putRecord(out, type, body);
    return out;
}

// The sheet substream starting at stream position `start`: Index, row blocks
// of 32 rows (Row records, cells, DbCell), Window2.
std::string xlsSheet(Random& random, std::uint32_t rows, std::uint32_t stringCount, std::size_t start) {
    // `start` is this substream's offset within the Workbook stream. It is needed because the
    // Index record stores the absolute stream positions of the DbCell records. Each block of 32
    // rows is written as its Row records, then the cells of those rows, then a DbCell. For 65000
    // rows that makes 2032 blocks.
    constexpr std::uint32_t kBlockRows = 32;
    const std::uint32_t blocks = (rows + kBlockRows - 1) / kBlockRows;
    std::string out = bof(0x0010);
    const std::size_t indexAt = out.size();
    // A zero placeholder exactly as long as the final Index record: a 4-byte header, 16 fixed
    // bytes and 4 bytes per block. It is overwritten in place at the end, and any mismatch in size
    // would shift every later offset.
    std::string index(4 + 16 + 4 * blocks, '\0');
    out += index; // filled in below
    std::string body;
    putU32(body, 0);
    putU32(body, rows);
    putU16(body, 0);
    putU16(body, 10);
    putU16(body, 0);
    putRecord(out, 0x0200, body);
    std::vector<std::uint32_t> dbCells;
    // `last` caps the final block, so 65000 rows end with a block of 8 rows (64992 to 64999).
    for (std::uint32_t first = 0; first < rows; first += kBlockRows) {
        const std::uint32_t last = std::min(rows, first + kBlockRows);
        const std::size_t firstRowAt = out.size();
        for (std::uint32_t row = first; row < last; ++row) {
            // cellHead supplies the Row record's first three 16-bit fields: the row, 0 and 10.
            // Each Row record is 4 + 16 = 20 bytes. The DbCell offsets below depend on that size.
            std::string record = cellHead(row, 0, 10);
            for (const unsigned value : {0x00FFu, 0u, 0u, 0x0100u, 0x000Fu})
                putU16(record, value);
            putRecord(out, 0x0208, record);
        }
        std::vector<std::size_t> firstCells;
        for (std::uint32_t row = first; row < last; ++row) {
            // Records where each row's first cell starts, so the DbCell can store the distance
            // between consecutive rows.
            firstCells.push_back(out.size());
            // The draw order matches sheetXml's for ten columns. The values still differ from
            // big.xlsx because generateXls uses another seed and 400 strings.
            const double amount = (random.next() % 10000000) / 100.0;
            std::uint32_t firstString = 0; // column A's, which column I's formula repeats
            for (unsigned c = 0; c < 10; ++c) {
                std::string cell;
                switch (c) {
                case 0:
                case 6: {
                    const std::uint32_t stringIndex = random.next() % stringCount;
                    if (c == 0)
                        firstString = stringIndex;
                    cell = cellHead(row, c, 15);
                    putU32(cell, stringIndex);
                    putRecord(out, 0x00FD, cell);
                    break;
                }
                case 1: // RK: an integer shifted left by 2, flagged
                    cell = cellHead(row, c, 15);
                    // For example, 1234 becomes 1234 << 2 | 2 = 4938. The largest draw, 99999,
                    // still fits easily in the 30 bits left after the shift.
                    putU32(cell, (random.next() % 100000) << 2 | 2);
                    putRecord(out, 0x027E, cell);
                    break;
                case 2:
                case 3:
                case 4:
                case 7:
                case 9: {
                    // Indexed by column: C to XF 16, D to 17, E to 18, H to 20, J to 19. Entries
                    // for the other columns are never read.
                    static constexpr unsigned kXf[] = {0, 0, 16, 17, 18, 0, 0, 20, 0, 19};
                    const double value = c == 2   ? amount
                                         : c == 3 ? (random.next() % 2000) / 1000.0
                                         : c == 4 ? 36526 + random.next() % 10000
                                         : c == 7 ? amount * amount
                                                  : 36526 + (random.next() % 3650000) / 100.0;
                    cell = cellHead(row, c, kXf[c]);
                    putDouble(cell, value);
                    putRecord(out, 0x0203, cell);
                    break;
                }
                case 5: { // =C{row}*2 with its cached number
                    // The bytes after the cached number and the zero fields are the formula's
                    // length, 9: ptgRef at 1 + 2 + 2 bytes, ptgInt at 1 + 2, and ptgMul at 1.
                    // Editing the tokens requires changing that length.
                    cell = cellHead(row, c, 16);
                    putDouble(cell, amount * 2);
                    putU16(cell, 0);
                    putU32(cell, 0);
                    putU16(cell, 9);
                    cell += '\x24'; // ptgRef C{row}
                    putU16(cell, row);
                    // Column 2 (C) with the two top bits set, as the reference is written here.
                    putU16(cell, 0xC002);
                    cell += std::string("\x1E\x02\x00\x05", 4); // ptgInt 2, ptgMul
                    putRecord(out, 0x0006, cell);
                    break;
                }
                default: { // =A{row}&"!" with its cached text in a String record
                    // The eight bytes in place of a number mark the result as text held by the
                    // next record. The formula length 10 counts ptgRef at 5, ptgStr "!" at 4 and
                    // ptgConcat at 1.
                    cell = cellHead(row, c, 15);
                    cell += std::string("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8);
                    putU16(cell, 0);
                    putU32(cell, 0);
                    putU16(cell, 10);
                    cell += '\x24';
                    putU16(cell, row);
                    putU16(cell, 0xC000);
                    cell += std::string("\x17\x01\x00!\x08", 5); // ptgStr "!", ptgConcat
                    putRecord(out, 0x0006, cell);
                    // The String record must come directly after its Formula record and carries
                    // the cached text, for example "Item 10 gamma Beta!".
                    putRecord(out, 0x0207, latinString(itemText(firstString) + '!'));
                    break;
                }
                }
            }
        }
        std::string dbCell;
        // The first field is the distance from the block's first Row record to this DbCell,
        // measured before the DbCell is appended.
        putU32(dbCell, static_cast<std::uint32_t>(out.size() - firstRowAt));
        // Counting starts just past the block's first 20-byte Row record. Each later entry is the
        // gap from the previous row's first cell to this row's first cell.
        std::size_t from = firstRowAt + 20;
        for (const std::size_t cell : firstCells) {
            putU16(dbCell, static_cast<unsigned>(cell - from));
            from = cell;
        }
        // The DbCell's own position in the Workbook stream, which is the base `start` plus its
        // offset in this substream.
        dbCells.push_back(static_cast<std::uint32_t>(start + out.size()));
        putRecord(out, 0x00D7, dbCell);
    }
    std::string window2;
    putU16(window2, 0x06B6);
    putU16(window2, 0);
    putU16(window2, 0);
    putU32(window2, 0x40);
    putRecord(out, 0x023E, window2);
    putRecord(out, 0x000A, {});
    std::string indexBody;
    putU32(indexBody, 0);
    putU32(indexBody, 0);
    putU32(indexBody, rows);
    putU32(indexBody, 0);
    for (const std::uint32_t at : dbCells)
        putU32(indexBody, at);
    std::string indexRecord;
    putRecord(indexRecord, 0x020B, indexBody);
    // Overwrites the placeholder byte for byte. The record's size equals the placeholder's, so no
    // later offset moves.
    out.replace(indexAt, indexRecord.size(), indexRecord);
    return out;
}

void writeXlsWorkbook(const std::filesystem::path& path, Random& random, std::uint32_t rows,
                      std::uint32_t stringCount) {
    // The stream is laid out as BOF and globals, the BoundSheet record, the SST and its Continue
    // records, the 4-byte EOF, and then the sheet substream. The BoundSheet records the sheet's
    // offset, so that offset is computed from the sizes before the BoundSheet is built.
    const std::string name = "Sheet1";
    std::string globals = bof(0x0005) + xlsGlobals();
    // A 4-byte header, a 4-byte offset, 2 bytes of zeros and a short string of 2 + name bytes: 18
    // bytes for "Sheet1". The result therefore follows the name's length.
    const std::size_t boundSheetSize = 4 + 8 + name.size();
    const std::string tail = xlsSharedStrings(stringCount);
    // The trailing 4 is the empty EOF record that closes the globals.
    const std::size_t sheetStart = globals.size() + boundSheetSize + tail.size() + 4;
    std::string boundSheet;
    putU32(boundSheet, static_cast<std::uint32_t>(sheetStart));
    boundSheet += std::string(2, '\0') + latinString(name, true);
    putRecord(globals, 0x0085, boundSheet);
    globals += tail;
    putRecord(globals, 0x000A, {});
    // A compound file whose root storage holds one stream, "Workbook". It is written whole to
    // `path`, replacing any existing file.
    tallowin::engine::xls::CompoundEntry root;
    root.isStorage = true;
    tallowin::engine::xls::CompoundEntry workbook;
    workbook.name = "Workbook";
    workbook.bytes = globals + xlsSheet(random, rows, stringCount, sheetStart);
    root.children.push_back(std::move(workbook));
    std::ofstream(path, std::ios::binary) << tallowin::engine::xls::writeCompoundFile(root);
}

int generateXls(const std::filesystem::path& path, std::uint32_t rows) {
    // A seed of its own and 400 strings, so the values are not those of big.xlsx.
    Random random(20261213);
    writeXlsWorkbook(path, random, rows, 400);
    return 0;
}

// --- The .xlsb workbook: the cells of big.xlsx as binary records. ---

// The records of sheetXml's cells, drawing the same random numbers in the
// same order, so that the values are those of the .xlsx workbook.
std::string xlsbSheetData(Random& random, std::uint32_t rows, std::uint32_t stringCount) {
    namespace b = tallowin::engine::xlsb::testing;
    namespace rt = tallowin::engine::xlsb::rt;
    // Rows are numbered from 0 here. Style indices 0 to 5 passed to cellHead match the cellFormats
    // order set in generateXlsb, which is the xlsx s numbering. For 10 columns the draw order
    // matches sheetXml's draw for draw.
    std::string out;
    out.reserve(static_cast<std::size_t>(rows) * 240);
    const auto reference = [](std::uint32_t row, std::uint16_t column) {
        return std::string(1, '\x24') + b::u32(row) + b::u16(static_cast<std::uint16_t>(column | 0xC000));
    };
    for (std::uint32_t row = 0; row < rows; ++row) {
        out += b::rowHeader(row, 0, false, 0, 9);
        const double amount = (random.next() % 10000000) / 100.0;
        std::uint32_t firstString = 0; // column A's, which column I's formula repeats
        for (std::uint32_t c = 0; c < 10; ++c) {
            switch (c) {
            case 0:
            case 6: {
                const std::uint32_t stringIndex = random.next() % stringCount;
                if (c == 0)
                    firstString = stringIndex;
                out += b::record(rt::kCellIsst, b::cellHead(c, 0) + b::u32(stringIndex));
                break;
            }
            case 1:
                out += b::record(rt::kCellRk, b::cellHead(c, 0) + b::u32((random.next() % 100000) << 2 | 2));
                break;
            case 2:
                out += b::record(rt::kCellReal, b::cellHead(c, 1) + b::f64(amount));
                break;
            case 3:
                out += b::record(rt::kCellReal, b::cellHead(c, 2) + b::f64((random.next() % 2000) / 1000.0));
                break;
            case 4:
                out += b::record(rt::kCellReal, b::cellHead(c, 3) + b::f64(36526 + random.next() % 10000));
                break;
            case 5: { // =C{row}*2 with its cached number
                const std::string formula = reference(row, 2) + std::string("\x1E\x02\x00\x05", 4);
                out += b::record(rt::kFmlaNum, b::cellHead(c, 1) + b::f64(amount * 2) + b::u16(0) +
                                                   b::u32(static_cast<std::uint32_t>(formula.size())) +
                                                   formula + b::u32(0));
                break;
            }
            case 7:
                out += b::record(rt::kCellReal, b::cellHead(c, 5) + b::f64(amount * amount));
                break;
            case 8: { // =A{row}&"!" with its cached text
                // The string token stores its one character "!" as two bytes, one byte more than
                // the .xls form.
                const std::string formula = reference(row, 0) + std::string("\x17\x01\x00!\x00\x08", 6);
                out +=
                    b::record(rt::kFmlaString,
                              b::cellHead(c, 0) + b::wide(itemText(firstString) + "!") + b::u16(0) +
                                  b::u32(static_cast<std::uint32_t>(formula.size())) + formula + b::u32(0));
                break;
            }
            default:
                out += b::record(rt::kCellReal,
                                 b::cellHead(c, 4) + b::f64(36526 + (random.next() % 3650000) / 100.0));
                break;
            }
        }
    }
    return out;
}

int generateXlsb(const std::filesystem::path& path, std::uint32_t rows) {
    namespace b = tallowin::engine::xlsb::testing;
    constexpr std::uint32_t kStrings = 5000;
    // Seed, 10 columns and 5000 strings all match big.xlsx. generate() writes big.xlsx first from
    // this seed, so these rows carry big.xlsx's values.
    Random random(20261212); // big.xlsx's seed: it is written first
    b::BookParts book;
    book.styles.formats = {{164, "#,##0.00"}, {165, "0.0%"}, {166, "yyyy-mm-dd hh:mm"}, {167, "0.00E+00"}};
    // Pairs listed in the order of the xlsx cellXfs, so style index n means the same format in
    // both files.
    book.styles.cellFormats = {{0, 0}, {164, 0}, {165, 0}, {14, 0}, {166, 0}, {167, 0}};
    for (std::uint32_t i = 0; i < kStrings; ++i)
        book.sharedStrings.push_back(b::plainString(itemText(i)));
    book.sheets = {b::worksheet("Sheet1", xlsbSheetData(random, rows, kStrings))};
    std::ofstream(path, std::ios::binary) << b::bookBytes(book);
    return 0;
}

// The floor of an .xls save: the compound file read and written back whole.
int copyCompound(const std::filesystem::path& folder, int count, char** paths) {
    // The timing covers reading, parsing and writing every file together. The output folder must
    // already exist, and each copy keeps the input's file name there.
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    std::uint64_t workbookBytes = 0;
    for (int i = 0; i < count; ++i) {
        std::ifstream in(paths[i], std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        const auto tree = tallowin::engine::xls::readCompoundFile(bytes.str());
        // Files whose root has no child named "Workbook" are still copied but add nothing to the
        // byte total.
        if (const auto* workbook = tallowin::engine::xls::findChild(tree, "Workbook"))
            workbookBytes += workbook->bytes.size();
        std::ofstream(folder / std::filesystem::path(paths[i]).filename(), std::ios::binary)
            << tallowin::engine::xls::writeCompoundFile(tree);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    std::cout << seconds << ' ' << cpuSeconds << ' ' << workbookBytes << '\n';
    return 0;
}

std::uint32_t le(const unsigned char* bytes, int count) {
    // Reads `count` bytes as a little-endian number: the bytes 50 4B 05 06 give 0x06054B50.
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// The reading floor, as inflate_floor.c of the shared tools measures it: each
// file read whole, its central directory walked, every deflated entry inflated
// by libdeflate on one core into a buffer of its stated size, allocated and
// freed the way that tool does (zip64 is not needed for these workbooks).
int inflateAll(int count, char** paths) {
    // The timing includes reading each file. Entries are counted whatever their method. Only
    // method 8 (deflate) is inflated, and others count their stored size as they are.
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    std::uint64_t parts = 0, bytes = 0, largestSheet = 0;
    for (int i = 0; i < count; ++i) {
        std::ifstream in(paths[i], std::ios::binary | std::ios::ate);
        const auto size = static_cast<std::size_t>(in.tellg());
        const std::unique_ptr<unsigned char[]> file(new unsigned char[size]);
        in.seekg(0).read(reinterpret_cast<char*>(file.get()), static_cast<std::streamsize>(size));
        // The end-of-central-directory record is at least 22 bytes long. The scan walks back from
        // the last place it could start until its signature matches.
        std::size_t end = size - 22;
        while (end > 0 && le(file.get() + end, 4) != 0x06054b50)
            --end;
        // Offset 16 of that record holds where the central directory starts, and offset 10 holds
        // the number of entries.
        const unsigned char* entry = file.get() + le(file.get() + end + 16, 4);
        for (std::uint32_t e = 0, entries = le(file.get() + end + 10, 2); e < entries; ++e) {
            const std::uint32_t method = le(entry + 10, 2), stored = le(entry + 20, 4),
                                declared = le(entry + 24, 4);
            // Each central entry gives the local header's offset at byte 42. The data starts after
            // the 30-byte local header plus its own name and extra-field lengths, which can differ
            // from the central entry's.
            const unsigned char* local = file.get() + le(entry + 42, 4);
            const unsigned char* data = local + 30 + le(local + 26, 2) + le(local + 28, 2);
            const std::string_view name(reinterpret_cast<const char*>(entry + 46), le(entry + 28, 2));
            std::size_t got = stored;
            if (method == 8) {
                // At least one byte, so an entry declaring size 0 still gets a real buffer to pass
                // to libdeflate.
                const std::unique_ptr<char[]> inflated(new char[std::max<std::size_t>(declared, 1)]);
                // Inflates into exactly the declared size. A failure aborts the whole run with
                // exit code 1, without printing timings.
                if (libdeflate_deflate_decompress(decompressor, data, stored, inflated.get(), declared,
                                                  &got) != LIBDEFLATE_SUCCESS) {
                    std::cerr << paths[i] << ": " << name << " does not inflate\n";
                    return 1;
                }
            }
            ++parts;
            bytes += got;
            // Sheet parts are those under xl/worksheets/ and an OpenDocument content.xml. The
            // largest one inflated is reported.
            if (name.starts_with("xl/worksheets/") || name == "content.xml")
                largestSheet = std::max<std::uint64_t>(largestSheet, got);
            // Steps over the 46-byte fixed part of the central entry and its variable name, extra
            // field and comment to reach the next entry.
            entry += 46 + le(entry + 28, 2) + le(entry + 30, 2) + le(entry + 32, 2);
        }
    }
    libdeflate_free_decompressor(decompressor);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    std::cout << seconds << ' ' << cpuSeconds << ' ' << parts << ' ' << bytes << ' ' << largestSheet << '\n';
    return 0;
}

// --- The .ods workbook: content.xml as LibreOffice lays it out. ---

void appendOdsCell(std::string& out, std::string_view attributes, std::string_view text) {
    // Inserts `text` into the paragraph unescaped. Every caller passes text with no XML-special
    // characters.
    out += "<table:table-cell";
    out += attributes;
    out += "><text:p>";
    out += text;
    out += "</text:p></table:table-cell>";
}

std::string isoDate(std::uint32_t serial) {
    // Days since 1899-12-30, as spreadsheet serial numbers count them.
    const std::chrono::sys_days day =
        std::chrono::sys_days(std::chrono::year(1899) / 12 / 30) + std::chrono::days(serial);
    // For example, serial 36526 gives 2000-01-01: two days reach 1900-01-01, and the 100 years
    // that follow add 36500 days plus 24 leap days.
    const std::chrono::year_month_day date(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// Styles: ce1 "#,##0.00", ce2 "0.0%", ce3 a date, ce4 a date and time, ce5 "0.00E+00"; the
// displayed text of each cell is stored in its paragraph, as LibreOffice stores it.
std::string odsContent(Random& random, std::uint32_t rows, std::uint32_t stringCount) {
    // Each row makes seven draws in the same order as sheetXml's ten columns: the amount, then the
    // string, integer, share, date, second string and date-time. The values still differ from
    // big.xlsx's because generateOds seeds differently, and column J takes whole days at a fixed
    // 13:45.
    std::string xml;
    xml.reserve(static_cast<std::size_t>(rows) * 1200);
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
           "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.3\">"
           "<office:automatic-styles>"
           "<style:style style:name=\"ro1\" style:family=\"table-row\"><style:table-row-properties "
           "style:row-height=\"0.452cm\" style:use-optimal-row-height=\"true\"/></style:style>"
           "<style:style style:name=\"ta1\" style:family=\"table\" style:master-page-name=\"Default\">"
           "<style:table-properties table:display=\"true\"/></style:style>"
           "<number:number-style style:name=\"N4\"><number:number number:decimal-places=\"2\" "
           "number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:number-style>"
           "<number:percentage-style style:name=\"N11\"><number:number number:decimal-places=\"1\" "
           "number:min-integer-digits=\"1\"/><number:text>%</number:text></number:percentage-style>";
    // Style ce{n} names the data style N{3+n}, except ce2, which names N11. So ce1 uses N4 and ce2
    // uses N11, the two number styles defined above.
    for (int style = 1; style <= 5; ++style)
        xml +=
            "<style:style style:name=\"ce" + std::to_string(style) +
            "\" style:family=\"table-cell\" style:parent-style-name=\"Default\" style:data-style-name=\"N" +
            std::to_string(style == 2 ? 11 : 3 + style) + "\"/>";
    xml += "</office:automatic-styles><office:body><office:spreadsheet><table:table table:name=\"Sheet1\" "
           "table:style-name=\"ta1\"><table:table-column table:number-columns-repeated=\"16384\" "
           "table:default-cell-style-name=\"Default\"/>";
    char text[64];
    for (std::uint32_t row = 1; row <= rows; ++row) {
        xml += "<table:table-row table:style-name=\"ro1\">";
        const double amount = (random.next() % 10000000) / 100.0;
        // Each call makes a fresh draw. This is why `first` and the later string cell take
        // separate draws, in the same places as sheetXml's columns A and G.
        const auto item = [&] { return itemText(random.next() % stringCount); };
        const std::string first = item();
        appendOdsCell(xml, " office:value-type=\"string\"", first);
        const std::uint32_t count = random.next() % 100000;
        std::snprintf(text, sizeof text, " office:value-type=\"float\" office:value=\"%u\"", count);
        appendOdsCell(xml, text, std::to_string(count));
        std::snprintf(text, sizeof text, "%.2f", amount);
        appendOdsCell(xml,
                      std::string(" table:style-name=\"ce1\" office:value-type=\"float\" office:value=\"") +
                          text + '"',
                      text);
        const double share = (random.next() % 2000) / 1000.0;
        // The share runs from 0 to 1.999. A share of 0.125 shows as "12.5%", while office:value,
        // written by std::to_string, reads "0.125000".
        std::snprintf(text, sizeof text, "%.1f%%", share * 100);
        appendOdsCell(xml,
                      " table:style-name=\"ce2\" office:value-type=\"percentage\" office:value=\"" +
                          std::to_string(share) + '"',
                      text);
        const std::string date = isoDate(36526 + random.next() % 10000);
        appendOdsCell(
            xml, " table:style-name=\"ce3\" office:value-type=\"date\" office:date-value=\"" + date + '"',
            date);
        std::snprintf(text, sizeof text, "%.2f", amount * 2);
        appendOdsCell(xml,
                      " table:style-name=\"ce1\" table:formula=\"of:=[.C" + std::to_string(row) +
                          "]*2\" office:value-type=\"float\" office:value=\"" + text + '"',
                      text);
        appendOdsCell(xml, " office:value-type=\"string\"", item());
        // For an amount of 12345.67 the square is about 152415567.75, displayed as "1.52E+08".
        std::snprintf(text, sizeof text, "%.2E", amount * amount);
        appendOdsCell(xml,
                      " table:style-name=\"ce5\" office:value-type=\"float\" office:value=\"" +
                          std::to_string(amount * amount) + '"',
                      text);
        const std::string label = first + '!';
        appendOdsCell(xml,
                      " table:formula=\"of:=[.A" + std::to_string(row) +
                          "]&amp;&quot;!&quot;\" office:value-type=\"string\" office:string-value=\"" +
                          label + '"',
                      label);
        const std::string stamp = isoDate(36526 + random.next() % 36500) + "T13:45:00";
        appendOdsCell(
            xml, " table:style-name=\"ce4\" office:value-type=\"date\" office:date-value=\"" + stamp + '"',
            stamp.substr(0, 10) + " 13:45");
        xml += "</table:table-row>";
    }
    // Pads the table to the full 1048576 rows with one repeated empty row. main limits ROWS to
    // 1048575 so that at least one row is always repeated.
    xml += "<table:table-row table:style-name=\"ro1\" table:number-rows-repeated=\"" +
           std::to_string(1048576 - rows) +
           "\"><table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>"
           "</table:table></office:spreadsheet></office:body></office:document-content>";
    return xml;
}

int generateOds(const std::filesystem::path& path, std::uint32_t rows) {
    Random random(20261213);
    // The mimetype string is written both as its own part and as the manifest's media type for the
    // root, so the two always agree.
    const std::string mimetype = "application/vnd.oasis.opendocument.spreadsheet";
    const std::string content = odsContent(random, rows, 5000);
    const std::string manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
        "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">"
        "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"" +
        mimetype +
        "\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
        "</manifest:manifest>";
    // The mimetype entry comes first and is stored, so that its type can be
    // read at a fixed offset; the others are deflated at zlib's best level.
    using tallowin::engine::testing::LaidOutEntry;
    const std::vector<LaidOutEntry> entries = {{"mimetype", mimetype, std::nullopt},
                                               {"content.xml", content, Z_BEST_COMPRESSION},
                                               {"META-INF/manifest.xml", manifest, Z_BEST_COMPRESSION}};
    // The three parts keep the order listed: mimetype, content.xml, then the manifest.
    tallowin::engine::writeFileReplacing(
        path.string(),
        tallowin::engine::testing::laidOutZipBytes(entries, 0, tallowin::engine::testing::kFirstDosDate));
    return 0;
}

// The parts of output whose content differs from the same-named part of
// source (by CRC), or that source lacks.
std::vector<std::string> changedParts(const char* source, const std::string& output) {
    // Opens both zips and compares each output entry with every source entry. An output part
    // counts as unchanged only if some source entry has the same name and CRC. A renamed part
    // therefore counts as changed, and parts present only in the source are never reported.
    const tallowin::engine::testing::ZipFile before(source), after(output);
    const auto& wasEntries = before.directory().entries;
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < after.directory().entries.size(); ++i) {
        const auto& is = after.directory().entries[i];
        const bool same = std::any_of(wasEntries.begin(), wasEntries.end(), [&](const auto& was) {
            return was.name == is.name && was.crc == is.crc;
        });
        if (!same)
            changed.push_back(after.read(i));
    }
    return changed;
}

// The writing half of the floor: deflating the changed parts whole at zlib's
// default level 6 (a save deflates in chunks at level 5). Finding and reading
// them is not timed.
int deflateChanged(const std::filesystem::path& outputFolder, int count, char** sources) {
    // The timing covers only the compress2 loop. Opening the zips and reading the changed parts
    // happen before each file's clock starts, and the times add up across files.
    double seconds = 0, cpuSeconds = 0;
    std::uint64_t parts = 0, bytes = 0;
    std::string deflated;
    for (int i = 0; i < count; ++i) {
        const std::vector<std::string> changed =
            changedParts(sources[i], (outputFolder / std::filesystem::path(sources[i]).filename()).string());
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        for (const std::string& part : changed) {
            // Sized to compressBound, so compress2 always has room. The buffer is reused from part
            // to part and only grows when a larger bound is needed.
            uLongf size = compressBound(part.size());
            deflated.resize(size);
            // compress2 wraps the deflate data in zlib's 2-byte header and 4-byte checksum, a
            // fixed few bytes per part. `bytes` counts the uncompressed input.
            compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
                      reinterpret_cast<const Bytef*>(part.data()), part.size(), Z_DEFAULT_COMPRESSION);
            ++parts;
            bytes += part.size();
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuSeconds += static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    }
    std::cout << seconds << ' ' << cpuSeconds << ' ' << parts << ' ' << bytes << '\n';
    return 0;
}

// A row count given on the command line, or `fallback` when none is.
std::uint32_t rowsArgument(int argc, char** argv, std::uint32_t fallback, std::uint32_t limit) {
    // Only argv[3] is read. Without it, `fallback` is returned.
    if (argc < 4)
        return fallback;
    const std::string_view text = argv[3];
    std::uint32_t rows = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rows);
    // The whole argument must be digits, so "12x", "+5" and "-1" are rejected, as is 0 or anything
    // above `limit`. A number too big for 32 bits fails with a range error and is rejected too.
    // The exception reaches main, which prints it and returns 1.
    if (error != std::errc() || end != text.data() + text.size() || rows == 0 || rows > limit)
        throw std::runtime_error("ROWS must be a number from 1 to " + std::to_string(limit));
    return rows;
}

} // namespace

int main(int argc, char** argv) {
    // Each command needs its exact argument count. Anything else, including no command, falls
    // through to the usage text and exit code 2.
    const std::string_view command = argc > 1 ? argv[1] : "";
    try {
        if (command == "--generate" && argc == 3)
            return generate(argv[2]);
        if (command == "--generate-huge" && argc == 3)
            return generateHuge(argv[2]);
        // The fallback 0 is never used here, because argc must be 4 and rowsArgument then reads
        // ROWS.
        if (command == "--generate-book" && argc == 4)
            return generateBook(argv[2], rowsArgument(argc, argv, 0, 1048576));
        // Limited to 65535 because .xls cell and Row records hold the row in 16 bits.
        if (command == "--generate-xls" && (argc == 3 || argc == 4))
            return generateXls(argv[2], rowsArgument(argc, argv, 65000, 65535));
        // One below the 1048576-row grid, so odsContent always writes at least one repeated empty
        // row.
        if (command == "--generate-ods" && (argc == 3 || argc == 4))
            return generateOds(argv[2], rowsArgument(argc, argv, 200000, 1048575));
        if (command == "--generate-xlsb" && (argc == 3 || argc == 4))
            return generateXlsb(argv[2], rowsArgument(argc, argv, 200000, 1048576));
        if (command == "--copy-compound" && argc > 3)
            return copyCompound(argv[2], argc - 3, argv + 3);
        if (command == "--inflate" && argc > 2)
            return inflateAll(argc - 2, argv + 2);
        if (command == "--deflate-changed" && argc > 3)
            return deflateChanged(argv[2], argc - 3, argv + 3);
    } catch (const std::exception& error) {
        // Failures in any command end up here, such as a bad ROWS or a filesystem error. They are
        // reported with exit code 1.
        std::cerr << "tallowin-bench: " << error.what() << '\n';
        return 1;
    }
    std::cerr << "usage: tallowin-bench --generate DIR | --generate-huge FILE | --generate-xls FILE [ROWS] | "
                 "--generate-ods FILE [ROWS] | --generate-xlsb FILE [ROWS] | --generate-book FILE ROWS | "
                 "--copy-compound DIR FILE... | "
                 "--inflate FILE... | --deflate-changed DIR FILE...\n";
    return 2;
}
