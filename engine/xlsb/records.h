#pragma once

#include "engine/common/binary_fields.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallowin::engine::xlsb {

// Record types of the binary workbook parts that the engine reads or writes.
namespace rt {
inline constexpr std::uint32_t kRowHdr = 0;
inline constexpr std::uint32_t kCellBlank = 1;
inline constexpr std::uint32_t kCellRk = 2;
inline constexpr std::uint32_t kCellError = 3;
inline constexpr std::uint32_t kCellBool = 4;
inline constexpr std::uint32_t kCellReal = 5;
inline constexpr std::uint32_t kCellSt = 6;
inline constexpr std::uint32_t kCellIsst = 7;
inline constexpr std::uint32_t kFmlaString = 8;
inline constexpr std::uint32_t kFmlaNum = 9;
inline constexpr std::uint32_t kFmlaBool = 10;
inline constexpr std::uint32_t kFmlaError = 11;
inline constexpr std::uint32_t kSstItem = 19;
inline constexpr std::uint32_t kFmt = 44;
inline constexpr std::uint32_t kFill = 45;
inline constexpr std::uint32_t kBorder = 46;
inline constexpr std::uint32_t kXf = 47;
inline constexpr std::uint32_t kColInfo = 60;
inline constexpr std::uint32_t kCellRString = 62;
inline constexpr std::uint32_t kBeginSheet = 129;
inline constexpr std::uint32_t kBeginBook = 131;
inline constexpr std::uint32_t kBeginWsView = 137;
inline constexpr std::uint32_t kEndWsView = 138;
inline constexpr std::uint32_t kBeginSheetData = 145;
inline constexpr std::uint32_t kEndSheetData = 146;
inline constexpr std::uint32_t kWsDim = 148;
inline constexpr std::uint32_t kSel = 152;
inline constexpr std::uint32_t kWbProp = 153;
inline constexpr std::uint32_t kBundleSh = 156;
inline constexpr std::uint32_t kCalcProp = 157;
inline constexpr std::uint32_t kBookView = 158;
inline constexpr std::uint32_t kBeginColInfos = 390;
inline constexpr std::uint32_t kEndColInfos = 391;
inline constexpr std::uint32_t kWsFmtInfo = 485;
inline constexpr std::uint32_t kBeginFills = 603;
inline constexpr std::uint32_t kEndFills = 604;
inline constexpr std::uint32_t kBeginBorders = 613;
inline constexpr std::uint32_t kEndBorders = 614;
inline constexpr std::uint32_t kBeginFmts = 615;
inline constexpr std::uint32_t kEndFmts = 616;
inline constexpr std::uint32_t kBeginCellXfs = 617;
inline constexpr std::uint32_t kEndCellXfs = 618;
} // namespace rt

// One record of a binary part: its type, where its header starts, its body.
struct Record {
    std::uint32_t type = 0;
    std::size_t offset = 0;     // the header's first byte
    std::size_t bodyOffset = 0; // the body's first byte
    std::string_view body;

    std::size_t end() const { return bodyOffset + body.size(); }
};

// Walks the records of a part. The type is one or two bytes and the size one
// to four, each byte giving 7 bits and a flag that another byte follows.
// Throws Error(Damaged) for a record that runs past the end of the part.
class RecordCursor {
public:
    explicit RecordCursor(std::string_view part, std::size_t position = 0)
        : part_(part), position_(position) {}
    // False at the end of the part.
    bool next(Record& record);
    std::size_t position() const { return position_; }

private:
    std::string_view part_;
    std::size_t position_;
};

// A record's header and body.
std::string recordBytes(std::uint32_t type, std::string_view body);

// Reads the fields of a record body in order; throws Error(Damaged) for a
// field that runs past the body's end.
class FieldReader {
public:
    explicit FieldReader(std::string_view body, std::size_t position = 0)
        : body_(body), position_(position) {}

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    double f64();
    // An XLWideString: a 32-bit count of UTF-16 code units, then the units.
    std::string wideString();
    void skip(std::size_t count);
    std::size_t position() const { return position_; }

private:
    const char* take(std::size_t count);
    std::string_view body_;
    std::size_t position_;
};

// Throws Error(Damaged) for the part, saying what went wrong; a `what` that
// names a part of its own is thrown as it is.
[[noreturn]] void throwDamaged(const std::string& part, const std::string& what);

} // namespace tallowin::engine::xlsb
