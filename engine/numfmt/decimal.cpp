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
    if (result.setFromShortDecimal(magnitude)) {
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

// Most fractional cell values were typed or computed with a few decimals (12.5, 0.0725).
// Such a value is m / 10^k for an integer m of at most 15 digits: scale, round to the
// nearest integer and check that dividing back gives the very same double. Both m and 10^k
// are exact doubles and the division is correctly rounded, so a match means the decimal
// m * 10^-k reads back as the value; no other decimal of at most 15 digits does, so it is
// the form the general conversion finds. Costs a few arithmetic operations instead of a
// shortest-digits search.
bool Decimal::setFromShortDecimal(double magnitude) {
    static constexpr double powersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (!(magnitude >= 1e-4 && magnitude < 1e15)) {
        return false;
    }
    int integerDigits = 0;
    while (integerDigits < 15 && magnitude >= powersOfTen[integerDigits]) {
        ++integerDigits;
    }
    const int decimals = 15 - integerDigits;
    const double scaled = std::nearbyint(magnitude * powersOfTen[decimals]);
    if (scaled >= 1e15 || scaled / powersOfTen[decimals] != magnitude) {
        return false;
    }
    const auto end =
        std::to_chars(m_digits, m_digits + sizeof m_digits, static_cast<std::uint64_t>(scaled)).ptr;
    m_count = static_cast<int>(end - m_digits);
    m_pointPos = m_count - decimals;
    while (m_digits[m_count - 1] == '0') {
        --m_count;
    }
    return true;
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
