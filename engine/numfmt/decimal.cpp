#include "engine/numfmt/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace tallowin::numfmt {

namespace {

// Every power of ten up to 1e22 is an exact double.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10,
                                   1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21};

} // namespace

Decimal Decimal::of(double value) {
    Decimal result;
    if (!std::isfinite(value) || value == 0.0) {
        return result;
    }
    const double magnitude = std::fabs(value);
    // Below 1e15 the integer conversions are exact and cheaper than floor().
    if (magnitude < 1e15 && magnitude == static_cast<double>(static_cast<std::uint64_t>(magnitude))) {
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
    if (result.setFromShortDecimal(magnitude) || result.setFromRoundedDigits(magnitude)) {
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
// the form the general conversion finds. Trying k = 1, 2, ... finds the fewest decimals
// first, in a few arithmetic operations instead of a shortest-digits search.
bool Decimal::setFromShortDecimal(double magnitude) {
    if (!(magnitude >= 1e-4 && magnitude < 1e15)) {
        return false;
    }
    for (int decimals = 1; decimals < 16; ++decimals) {
        const double product = magnitude * kPowersOfTen[decimals];
        if (product >= 1e15) {
            return false;
        }
        // Rounded half up; below 2^50 adding 0.5 is exact.
        const auto scaled = static_cast<std::uint64_t>(product + 0.5);
        if (static_cast<double>(scaled) / kPowersOfTen[decimals] != magnitude) {
            continue;
        }
        const auto end = std::to_chars(m_digits, m_digits + sizeof m_digits, scaled).ptr;
        m_count = static_cast<int>(end - m_digits);
        m_pointPos = m_count - decimals;
        while (m_digits[m_count - 1] == '0') {
            --m_count;
        }
        return true;
    }
    return false;
}

// A value with more than 15 significant digits (a product, a quotient) shows rounded to 15:
// scale it so that 15 digits are before the point and round to the nearest integer. The
// scaled product is inexact, but a fused multiply-add gives its distance from that integer
// with one rounding only; when it is clearly below one half the integer is the correctly
// rounded 15 digits. Values nearer a tie are left to the general conversion.
bool Decimal::setFromRoundedDigits(double magnitude) {
    if (!(magnitude >= 1e-7 && magnitude < 1e15)) {
        return false;
    }
    // The power of ten of the leading digit, from -7 to 14. The small powers are not exact
    // doubles; a power misjudged at a boundary gives 14 or 16 digits, which are refused.
    static constexpr double nextPowers[] = {1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3, 1e4,
                                            1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14};
    int leading = -7;
    while (leading < 14 && magnitude >= nextPowers[leading + 7]) {
        ++leading;
    }
    const double scale = kPowersOfTen[14 - leading];
    const auto rounded = static_cast<std::uint64_t>(magnitude * scale + 0.5);
    if (rounded < 100000000000000u || rounded >= 1000000000000000u ||
        std::fabs(std::fma(magnitude, scale, -static_cast<double>(rounded))) >= 0.4999) {
        return false;
    }
    const auto end = std::to_chars(m_digits, m_digits + sizeof m_digits, rounded).ptr;
    m_count = static_cast<int>(end - m_digits);
    m_pointPos = leading + 1;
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
