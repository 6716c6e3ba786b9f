#include "engine/numfmt/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace tallowin::numfmt {

Decimal Decimal::of(double value) {
    Decimal result;
    if (!std::isfinite(value) || value == 0.0) {
        return result;
    }
    const double magnitude = std::fabs(value);
    if (magnitude < 1e15 && magnitude == std::floor(magnitude)) {
        // Whole numbers, the most common cell values, convert exactly and cheaply.
        const auto end = std::to_chars(result.m_digits, result.m_digits + sizeof result.m_digits,
                                       static_cast<std::uint64_t>(magnitude))
                             .ptr;
        result.m_count = static_cast<int>(end - result.m_digits);
        result.m_pointPos = result.m_count;
        while (result.m_digits[result.m_count - 1] == '0') {
            --result.m_count;
        }
        return result;
    }
    // The shortest form that reads back as the same double is the 15-digit form whenever it
    // has at most 15 digits (any such decimal survives the round trip), and it is the
    // cheaper conversion; longer ones are rounded to 15 digits.
    char text[40];
    std::to_chars_result converted =
        std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
    const auto digits = std::find(text, converted.ptr, 'e') - text - (text[1] == '.' ? 1 : 0);
    if (converted.ec == std::errc() && digits > 15) {
        converted = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 14);
    }
    if (converted.ec != std::errc()) {
        return result;
    }
    const char* const end = converted.ptr;
    const char* p = text;
    for (; p != end && *p != 'e'; ++p) {
        if (*p != '.') {
            result.m_digits[result.m_count++] = *p;
        }
    }
    int exponent = 0;
    if (p != end) {
        ++p;
        if (*p == '+') {
            ++p;
        }
        std::from_chars(p, end, exponent);
    }
    result.m_pointPos = exponent + 1;
    while (result.m_count > 0 && result.m_digits[result.m_count - 1] == '0') {
        --result.m_count;
    }
    return result;
}

void Decimal::roundTo(int decimals) {
    roundAtIndex(m_pointPos + decimals);
}

void Decimal::roundToSignificant(int count) {
    roundAtIndex(count);
}

// Keeps the first `keep` stored digits and rounds on the next one.
void Decimal::roundAtIndex(int keep) {
    if (keep >= m_count) {
        return;
    }
    if (keep < 0) {
        *this = Decimal();
        return;
    }
    const bool up = m_digits[keep] >= '5';
    m_count = keep;
    if (up) {
        int i = keep - 1;
        while (i >= 0 && m_digits[i] == '9') {
            --i;
        }
        if (i < 0) {
            // 999.5 -> 1000: one digit, the point moves right.
            m_digits[0] = '1';
            m_count = 1;
            ++m_pointPos;
            return;
        }
        ++m_digits[i];
        m_count = i + 1;
    }
    while (m_count > 0 && m_digits[m_count - 1] == '0') {
        --m_count;
    }
    if (m_count == 0) {
        m_pointPos = 0;
    }
}

} // namespace tallowin::numfmt
