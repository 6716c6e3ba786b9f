/*
 * Decodes small fixed-form values from binary workbook records. It turns UTF-16 units into UTF-8,
 * carrying a surrogate half between calls, maps cell error codes to their text, and turns RK
 * numbers into doubles.
 */
#include "engine/common/binary_fields.h"

#include <bit>

namespace tallowin::engine {

// A high surrogate is held in pendingHigh until the next unit arrives, and 0 means none is held.
// Example: 0xD83D then 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four
// bytes.
void appendUtf16(std::string& out, std::uint32_t unit, std::uint32_t& pendingHigh) {
    std::uint32_t code = unit;
    if (unit >= 0xD800 && unit < 0xDC00) {
        pendingHigh = unit;
        return;
    }
    if (unit >= 0xDC00 && unit < 0xE000) {
        if (pendingHigh == 0)
            code = 0xFFFD;
        else
            code = 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00);
    } else if (pendingHigh != 0) {
        out += "\xEF\xBF\xBD"; // a high surrogate without its low half
    }
    pendingHigh = 0;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string_view errorText(std::uint32_t code) {
    switch (code) {
    case 0x00:
        return "#NULL!";
    case 0x07:
        return "#DIV/0!";
    case 0x0F:
        return "#VALUE!";
    case 0x17:
        return "#REF!";
    case 0x1D:
        return "#NAME?";
    case 0x24:
        return "#NUM!";
    case 0x2A:
        return "#N/A";
    case 0x2B:
        return "#GETTING_DATA";
    }
    return "#N/A";
}

double rkValue(std::uint32_t rk) {
    double value;
    // If bit 1 is set, the value is a signed 30-bit integer, shifted arithmetically. Otherwise the
    // top 30 bits become the high word of a double whose low word is zero. Example: 0x19B has bits
    // 0 and 1 set, so 411 >> 2 = 102, shown as 1.02.
    if (rk & 0x02)
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    else
        value = std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
    return (rk & 0x01) ? value / 100 : value;
}

} // namespace tallowin::engine
