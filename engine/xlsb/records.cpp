/*
 * Reads and writes the record framing of binary workbook parts and reads fixed-size fields and
 * strings from record bodies. RecordCursor::next decodes one header and hands back a view of the
 * body, recordBytes builds the same header for a new body, and FieldReader moves through a body
 * field by field. Every overrun becomes an Error(Damaged), which throwDamaged can wrap with the
 * part's name.
 */
#include "engine/xlsb/records.h"

#include "engine/common/error.h"

namespace tallowin::engine::xlsb {

namespace {

// A record's size is below 2^28 (four 7-bit groups); anything that big in a
// part is damaged anyway.
[[noreturn]] void throwTruncated() {
    throw Error(ErrorCode::Damaged, "a binary record runs past the end of its part");
}

} // namespace

bool RecordCursor::next(Record& record) {
    // False only when the cursor stands at or past the end; a header cut off part way throws
    // instead.
    if (position_ >= part_.size())
        return false;
    std::size_t at = position_;
    const auto byte = [&]() -> std::uint32_t {
        if (at >= part_.size())
            throwTruncated();
        return static_cast<unsigned char>(part_[at++]);
    };
    std::uint32_t type = byte();
    // A set high bit means a second byte supplies type bits 7 to 13: bytes 0xDB 0x04 give 0x5B |
    // 4<<7 = 603.
    if (type & 0x80)
        type = (type & 0x7F) | (byte() & 0x7F) << 7;
    std::uint32_t size = 0;
    // At most four size bytes are read; if the fourth still has its flag set, the loop ends
    // anyway.
    for (int shift = 0; shift < 28; shift += 7) {
        const std::uint32_t next = byte();
        size |= (next & 0x7F) << shift;
        if (!(next & 0x80))
            break;
    }
    // Comparing against the bytes left, rather than adding size to at, keeps the test free of
    // overflow.
    if (size > part_.size() - at)
        throwTruncated();
    record.type = type;
    record.offset = position_;
    record.bodyOffset = at;
    record.body = part_.substr(at, size);
    position_ = at + size;
    return true;
}

std::string recordBytes(std::uint32_t type, std::string_view body) {
    std::string bytes;
    bytes.reserve(body.size() + 6);
    // Two type bytes carry 14 bits, as next() reads them; the six bytes reserved above cover the
    // longest header, two bytes of type and four of size.
    if (type < 0x80) {
        bytes += static_cast<char>(type);
    } else {
        bytes += static_cast<char>(0x80 | (type & 0x7F));
        bytes += static_cast<char>(type >> 7 & 0x7F);
    }
    std::size_t size = body.size();
    // The do-while writes at least one size byte, so an empty body gets a single 0, and a 200-byte
    // body gets 0xC8 0x01.
    do {
        const auto low = static_cast<unsigned char>(size & 0x7F);
        size >>= 7;
        bytes += static_cast<char>(size != 0 ? low | 0x80 : low);
    } while (size != 0);
    bytes += body;
    return bytes;
}

const char* FieldReader::take(std::size_t count) {
    // A failed take throws before moving the position.
    if (count > body_.size() - position_)
        throw Error(ErrorCode::Damaged, "a binary record is shorter than its fields");
    const char* p = body_.data() + position_;
    position_ += count;
    return p;
}

std::uint8_t FieldReader::u8() {
    return static_cast<std::uint8_t>(*take(1));
}

std::uint16_t FieldReader::u16() {
    return readU16(take(2));
}

std::uint32_t FieldReader::u32() {
    return readU32(take(4));
}

double FieldReader::f64() {
    return readDouble(take(8));
}

void FieldReader::skip(std::size_t count) {
    take(count);
}

std::string FieldReader::wideString() {
    const std::uint32_t count = u32();
    // The count is checked before it is doubled, so a string too long for its record gets this
    // message rather than the one from take.
    if (count > (body_.size() - position_) / 2)
        throw Error(ErrorCode::Damaged, "a string runs past the end of its binary record");
    const char* units = take(std::size_t{count} * 2);
    std::string text;
    // One byte per code unit is reserved, which is exact for ASCII; wider characters grow the
    // string.
    text.reserve(count);
    std::uint32_t pendingHigh = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        appendUtf16(text, readU16(units + 2 * i), pendingHigh);
    // A high surrogate left unpaired at the end becomes U+FFFD, the replacement character, written
    // in UTF-8.
    if (pendingHigh != 0)
        text += "\xEF\xBF\xBD";
    return text;
}

void throwDamaged(const std::string& part, const std::string& what) {
    // A failure that names its part already (another part read on the way)
    // is about that part alone.
    if (what.starts_with("the part "))
        throw Error(ErrorCode::Damaged, what);
    throw Error(ErrorCode::Damaged, "the part " + part + " is damaged (" + what + ")");
}

} // namespace tallowin::engine::xlsb
