/*
 * Reads and writes the records of a BIFF Workbook stream. RecordCursor walks 4-byte headers
 * holding the type and then the body size, and hands out bodies as views into the stream.
 * continuedSegments gathers a record's body with the Continue records that follow it.
 * ContinuedReader reads those segments as one byte sequence, stepping to the next segment as each
 * is used up. A record running past the stream, or a read past the last segment, throws Error
 * (Damaged). recordBytes builds a header and body the other way round.
 */
#include "engine/xls/biff.h"

#include "engine/common/error.h"

#include <algorithm>

namespace tallowin::engine::xls {

void throwDamagedStream(const std::string& what) {
    throw Error(ErrorCode::Damaged, "the Workbook stream is damaged (" + what + ")");
}

bool RecordCursor::peek(Record& record) const {
    // Fewer than 4 bytes left counts as the end, not as damage, so a tail shorter than a header is
    // ignored.
    if (position_ + 4 > stream_.size())
        return false;
    const char* header = stream_.data() + position_;
    const std::size_t size = readU16(header + 2);
    if (position_ + 4 + size > stream_.size())
        throwDamagedStream("a record runs past the end of the stream");
    // The body is a view into stream_ and stays valid only while the stream's bytes do.
    record = {readU16(header), position_, stream_.substr(position_ + 4, size)};
    return true;
}

bool RecordCursor::next(Record& record) {
    if (!peek(record))
        return false;
    position_ = record.end();
    return true;
}

std::vector<std::string_view> continuedSegments(const Record& first, RecordCursor& cursor) {
    std::vector<std::string_view> segments{first.body};
    Record following;
    // Peeking first leaves the first record that is not a Continue under the cursor for the
    // caller.
    while (cursor.peek(following) && following.type == rt::kContinue) {
        cursor.next(following);
        segments.push_back(following.body);
    }
    return segments;
}

void ContinuedReader::ensureByte() {
    if (atEnd())
        throwDamagedStream("a record ends inside its data");
}

bool ContinuedReader::atEnd() {
    // A loop, so Continue records with empty bodies are stepped over too.
    while (segment_ < segments_.size() && position_ >= segments_[segment_].size()) {
        ++segment_;
        position_ = 0;
    }
    return segment_ >= segments_.size();
}

std::uint8_t ContinuedReader::u8() {
    ensureByte();
    return static_cast<std::uint8_t>(segments_[segment_][position_++]);
}

std::uint16_t ContinuedReader::u16() {
    const std::uint16_t low = u8();
    // The first byte is the low one. Each u8 may come from a different segment, so a value split
    // across records still reads whole.
    return static_cast<std::uint16_t>(low | u8() << 8);
}

std::uint32_t ContinuedReader::u32() {
    const std::uint32_t low = u16();
    return low | static_cast<std::uint32_t>(u16()) << 16;
}

void ContinuedReader::skip(std::size_t count) {
    while (count > 0) {
        ensureByte();
        const std::size_t step = std::min(count, segments_[segment_].size() - position_);
        position_ += step;
        count -= step;
    }
}

std::string ContinuedReader::string(bool shortCount) {
    // A count of characters, not bytes: a 16-bit character takes two.
    std::size_t count = shortCount ? u8() : u16();
    std::uint8_t flags = u8();
    // Flag 0x08 puts a run count here and flag 0x04 a phonetic byte size; their data follows the
    // characters and is skipped after them.
    const std::size_t runs = (flags & 0x08) ? u16() : 0;
    const std::size_t phoneticBytes = (flags & 0x04) ? u32() : 0;
    std::string text;
    text.reserve(count);
    std::uint32_t pendingHigh = 0;
    while (count > 0) {
        // A split inside the characters starts the next segment with a new
        // flags byte, which may switch between 8- and 16-bit characters. A
        // segment may hold only that byte; the one after it starts with
        // its own again.
        if (segment_ >= segments_.size() || position_ >= segments_[segment_].size()) {
            flags = u8();
            continue;
        }
        const bool wide = flags & 0x01;
        const std::string_view segment = segments_[segment_];
        // Example: 5 bytes left in a wide segment give 2 characters. The byte that remains makes
        // available 0 on the next pass, which throws.
        const std::size_t available = (segment.size() - position_) / (wide ? 2 : 1);
        if (available == 0) // one byte of a 16-bit character
            throwDamagedStream("a string's character is split across records");
        const std::size_t take = std::min(count, available);
        const char* p = segment.data() + position_;
        for (std::size_t i = 0; i < take; ++i)
            appendUtf16(text, wide ? readU16(p + 2 * i) : static_cast<unsigned char>(p[i]), pendingHigh);
        position_ += take * (wide ? 2 : 1);
        count -= take;
    }
    // Each rich-text run takes 4 bytes.
    skip(runs * 4 + phoneticBytes);
    return text;
}

std::string ContinuedReader::byteString(bool shortCount) {
    std::size_t count = shortCount ? u8() : u16();
    std::string bytes;
    bytes.reserve(std::min<std::size_t>(count, 0xFFFF));
    while (count > 0) {
        ensureByte();
        const std::string_view segment = segments_[segment_];
        const std::size_t take = std::min(count, segment.size() - position_);
        bytes.append(segment.substr(position_, take));
        position_ += take;
        count -= take;
    }
    return bytes;
}

std::string recordBytes(std::uint16_t type, std::string_view body) {
    // The header is reserved and then filled with the type at 0 and the body size at 2, the layout
    // peek reads.
    std::string bytes(4, '\0');
    writeU16(bytes.data(), type);
    writeU16(bytes.data() + 2, static_cast<std::uint16_t>(body.size()));
    bytes += body;
    return bytes;
}

} // namespace tallowin::engine::xls
