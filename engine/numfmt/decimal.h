#pragma once

// Decimal form of a double as Excel keeps it: 15 significant digits, rounded
// half away from zero when fewer digits are shown.

namespace tallowin::numfmt {

class Decimal {
public:
    // |value| to 15 significant digits; zero, NaN and infinities give zero.
    static Decimal of(double value);

    // Multiplies by 10^shift (percent signs and scaling commas move the point).
    void shift(int powerOfTen) { m_pointPos += powerOfTen; }

    // Rounds half away from zero to `decimals` digits after the point (may be negative).
    void roundTo(int decimals);

    // Keeps at most `count` significant digits, rounding half away from zero.
    void roundToSignificant(int count);

    bool isZero() const { return m_count == 0; }
    // The digit of 10^power ('0' outside the stored digits).
    char digitAt(int power) const {
        const int index = m_pointPos - 1 - power;
        return index >= 0 && index < m_count ? m_digits[index] : '0';
    }
    // Number of digits before the point (0 when the value is below 1).
    int integerDigits() const { return m_count == 0 || m_pointPos < 0 ? 0 : m_pointPos; }
    // Power of ten of the leading digit (the exponent of the scientific form).
    int leadingPower() const { return m_pointPos - 1; }
    // Power of ten of the last non-zero digit.
    int lastPower() const { return m_pointPos - m_count; }

private:
    // Sets the digits of a magnitude that is an exact-looking short decimal; false (and
    // nothing set) for any other.
    bool setFromShortDecimal(double magnitude);
    // Sets the 15 significant digits of a magnitude where they are plain to find; false
    // (and nothing set) otherwise.
    bool setFromRoundedDigits(double magnitude);
    void roundAtIndex(int keep);

    char m_digits[20] = {}; // significant digits, no leading or trailing zeros
    int m_count = 0;
    int m_pointPos = 0; // value = 0.d1d2... * 10^m_pointPos
};

} // namespace tallowin::numfmt
