/*
 * Assembles BIFF streams for tests from little-endian pieces: u16, u32 and f64 encode values,
 * record puts a 16-bit type and 16-bit length before a body, and unicodeString, byteString, xf and
 * cellHead build bodies on top of them. workbookStream lays out the globals substream and then
 * each sheet's substream. Each BoundSheet8 record must carry the absolute offset of its sheet's
 * substream, so the sizes of these records are summed before any of them is written.
 * standardGlobals supplies the usual globals, and compoundFileWith wraps a finished stream as a
 * child of a root storage.
 */
#include "engine/testing/biff_builder.h"

#include <cstring>

namespace tallowin::engine::xls::testing {

// Low byte first, and bits above 16 are dropped, so u16(0x12345) gives the bytes 45 23.
std::string u16(unsigned value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)};
}

// Low half first, so 0x00010002 gives the bytes 02 00 01 00.
std::string u32(std::uint32_t value) {
    return u16(value & 0xFFFF) + u16(value >> 16);
}

// Copies the double's in-memory bytes as they are, so the byte order is the host's.
std::string f64(double value) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

// The length field is the low 16 bits of the body size, so a body is meant to stay within 65535
// bytes.
std::string record(std::uint16_t type, std::string_view body) {
    return u16(type) + u16(static_cast<unsigned>(body.size())) + std::string(body);
}

// A 16-bit character count, a flags byte (1 for 16-bit, 0 for 8-bit), then the characters. In wide
// mode each byte becomes one unit with a zero high byte, so "Ab" gives 02 00 01 41 00 62 00.
std::string unicodeString(std::string_view text, bool wide) {
    std::string bytes = u16(static_cast<unsigned>(text.size())) + std::string(1, wide ? '\x01' : '\x00');
    for (const char c : text)
        bytes += wide ? u16(static_cast<unsigned char>(c)) : std::string(1, c);
    return bytes;
}

// Unlike unicodeString, there is no flags byte.
std::string byteString(std::string_view bytes) {
    return u16(static_cast<unsigned>(bytes.size())) + std::string(bytes);
}

std::string xf(std::uint16_t formatId, bool styleXf, std::uint16_t version) {
    // Font 0, the format, a style XF (0xFFF5) or a cell XF based on style 0,
    // no fill or border; the colours are the window's.
    const std::string head = u16(0) + u16(formatId) + u16(styleXf ? 0xFFF5 : 0x0001);
    // The BIFF5 body is 16 bytes (6 + 2 + 4 + 4), and the BIFF8 body below is 20 bytes (6 + 2 + 2
    // + 4 + 4 + 2).
    if (version == kBiff5)
        return record(0x00E0, head + u16(0x0000) + u32(0x20C0) + u32(0));
    return record(0x00E0, head + u16(0x0020) + u16(0) + u32(0) + u32(0) + u16(0x20C0));
}

std::string cellHead(unsigned row, unsigned column, unsigned xfIndex) {
    return u16(row) + u16(column) + u16(xfIndex);
}

std::string workbookStream(std::string_view globals, const std::vector<SheetSpec>& sheets,
                           std::string_view afterSheets, std::uint16_t version) {
    const auto bof = [&](unsigned kind, std::uint16_t bofVersion) {
        return record(0x0809, u16(bofVersion) + u16(kind) + u16(0x0DBB) + u16(0x07CC) + u32(0) + u32(0x0206));
    };
    // BIFF8 names are Latin-1 ShortXLUnicodeStrings: a count and a flags byte.
    const std::string nameHead = version == kBiff5 ? "" : std::string(1, '\0');
    const std::string eof = record(0x000A, {});
    std::string head = bof(0x0005, version) + std::string(globals);
    std::size_t boundSheetsSize = 0;
    for (const SheetSpec& sheet : sheets)
        boundSheetsSize += 4 + 6 + 1 + nameHead.size() + sheet.name.size();
    // The first sheet substream starts after the whole globals substream: BOF and globals, every
    // BoundSheet8, afterSheets and EOF. This order must match the concatenation in the return
    // statement.
    std::size_t position = head.size() + boundSheetsSize + afterSheets.size() + eof.size();
    std::string boundSheets;
    std::string substreams;
    for (const SheetSpec& sheet : sheets) {
        const std::string body =
            bof(sheet.kind == 2 ? 0x0020 : 0x0010, sheet.bofVersion != 0 ? sheet.bofVersion : version) +
            sheet.records + eof;
        boundSheets +=
            record(0x0085, u32(static_cast<std::uint32_t>(position)) +
                               std::string(1, static_cast<char>(sheet.state)) +
                               std::string(1, static_cast<char>(sheet.kind)) +
                               std::string(1, static_cast<char>(sheet.name.size())) + nameHead + sheet.name);
        substreams += body;
        // Moves the offset past this substream, so the next BoundSheet8 points at the substream
        // that follows it.
        position += body.size();
    }
    return head + boundSheets + std::string(afterSheets) + eof + substreams;
}

std::string standardGlobals(std::string_view extraXfs, std::uint16_t version) {
    std::string globals = record(0x003D, u16(0) + u16(0) + u16(0x4000) + u16(0x2000) + u16(0x0038) + u16(0) +
                                             u16(0) + u16(1) + u16(0x0258));
    // 15 style XFs take indexes 0 to 14, so the cell XF lands at index 15 and extraXfs start at
    // 16.
    for (int i = 0; i < 15; ++i)
        globals += xf(0, true, version);
    globals += xf(0, false, version);
    globals += extraXfs;
    return globals;
}

std::string compoundFileWith(std::string workbookStream, std::vector<CompoundEntry> others,
                             const std::string& streamName) {
    CompoundEntry root;
    root.isStorage = true;
    CompoundEntry workbook;
    workbook.name = streamName;
    workbook.bytes = std::move(workbookStream);
    root.children.push_back(std::move(workbook));
    for (CompoundEntry& other : others)
        root.children.push_back(std::move(other));
    return writeCompoundFile(root);
}

} // namespace tallowin::engine::xls::testing
