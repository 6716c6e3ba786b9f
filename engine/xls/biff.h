#pragma once

#include "engine/common/binary_fields.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine::xls {

// Record types of the BIFF8 Workbook stream (and of the BIFF5 one, where
// they agree) that the engine reads or writes.
namespace rt {
inline constexpr std::uint16_t kFormula = 0x0006;
// The Formula record's type in BIFF4, which some writers still use; laid
// out as the BIFF8 one, and read as such by spreadsheet applications.
inline constexpr std::uint16_t kFormulaBiff4 = 0x0406;
inline constexpr std::uint16_t kEof = 0x000A;
inline constexpr std::uint16_t kDate1904 = 0x0022;
inline constexpr std::uint16_t kFilePass = 0x002F;
inline constexpr std::uint16_t kContinue = 0x003C;
inline constexpr std::uint16_t kWindow1 = 0x003D;
inline constexpr std::uint16_t kCodePage = 0x0042;
inline constexpr std::uint16_t kDefColWidth = 0x0055;
inline constexpr std::uint16_t kColInfo = 0x007D;
inline constexpr std::uint16_t kWsBool = 0x0081;
inline constexpr std::uint16_t kBoundSheet8 = 0x0085;
inline constexpr std::uint16_t kPalette = 0x0092;
inline constexpr std::uint16_t kMulRk = 0x00BD;
inline constexpr std::uint16_t kMulBlank = 0x00BE;
inline constexpr std::uint16_t kDbCell = 0x00D7;
inline constexpr std::uint16_t kXf = 0x00E0;
inline constexpr std::uint16_t kSst = 0x00FC;
inline constexpr std::uint16_t kRString = 0x00D6;
inline constexpr std::uint16_t kLabelSst = 0x00FD;
inline constexpr std::uint16_t kExtSst = 0x00FF;
inline constexpr std::uint16_t kDimensions = 0x0200;
inline constexpr std::uint16_t kBlank = 0x0201;
inline constexpr std::uint16_t kNumber = 0x0203;
inline constexpr std::uint16_t kLabel = 0x0204;
inline constexpr std::uint16_t kBoolErr = 0x0205;
inline constexpr std::uint16_t kString = 0x0207;
inline constexpr std::uint16_t kUncalced = 0x005E;
inline constexpr std::uint16_t kRow = 0x0208;
inline constexpr std::uint16_t kIndex = 0x020B;
inline constexpr std::uint16_t kRk = 0x027E;
inline constexpr std::uint16_t kWindow2 = 0x023E;
inline constexpr std::uint16_t kFormat = 0x041E;
inline constexpr std::uint16_t kBof = 0x0809;
} // namespace rt

// One record: its type, the stream position of its 4-byte header, its body.
struct Record {
    std::uint16_t type = 0;
    std::size_t offset = 0;
    std::string_view body;

    std::size_t end() const { return offset + 4 + body.size(); }
};

// Walks the records of a stream from a position. Throws Error (Damaged) for
// a record that runs past the end of the stream.
class RecordCursor {
public:
    RecordCursor(std::string_view stream, std::size_t position) : stream_(stream), position_(position) {}
    // False at the end of the stream.
    bool next(Record& record);
    // The record that next() would return, without moving; false at the end.
    bool peek(Record& record) const;

private:
    std::string_view stream_;
    std::size_t position_;
};

// Reads a record body together with the Continue records that carry on its
// data, as one sequence of bytes. Character data split across a boundary
// restarts there with a new flags byte, which readString handles.
class ContinuedReader {
public:
    explicit ContinuedReader(std::vector<std::string_view> segments) : segments_(std::move(segments)) {}

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    void skip(std::size_t count);
    // True when every byte of every segment has been read.
    bool atEnd();
    // An XLUnicodeString (16-bit count) or a ShortXLUnicodeString (8-bit
    // count), as UTF-8; rich-text runs and phonetic data are skipped.
    std::string string(bool shortCount = false);
    // The bytes of a BIFF5 byte string (16-bit or 8-bit count, no flags),
    // undecoded.
    std::string byteString(bool shortCount = false);

private:
    // Moves to the next segment when the current one is used up; throws at the end.
    void ensureByte();

    std::vector<std::string_view> segments_;
    std::size_t segment_ = 0;
    std::size_t position_ = 0;
};

// The body of the record at the cursor and of the Continue records after it.
std::vector<std::string_view> continuedSegments(const Record& first, RecordCursor& cursor);

[[noreturn]] void throwDamagedStream(const std::string& what);

// A record's bytes: its 4-byte header and `body`.
std::string recordBytes(std::uint16_t type, std::string_view body);

} // namespace tallowin::engine::xls
