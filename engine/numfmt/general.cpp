#include "engine/numfmt/decimal.h"
#include "engine/numfmt/number_format.h"
#include "engine/numfmt/render.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace tallowin::numfmt {
namespace {

constexpr int generalWidth = 11;

// Digits from power `from` down to `to`, with the point before power -1.
void appendPlain(std::string& out, const Decimal& d, int from, int to) {
    for (int power = from; power >= to; --power) {
        if (power == -1) {
            out += '.';
        }
        out += d.digitAt(power);
    }
}

void appendScientific(std::string& out, const Decimal& magnitude) {
    Decimal mantissa = magnitude;
    // "d.ddddd" + "E+dd": the exponent's width decides how many digits the mantissa keeps.
    int exponent = mantissa.leadingPower();
    const int exponentWidth = std::abs(exponent) >= 100 ? 3 : 2;
    mantissa.roundToSignificant(generalWidth - 3 - exponentWidth);
    exponent = mantissa.leadingPower();
    mantissa.shift(-exponent);
    appendPlain(out, mantissa, 0, std::min(0, mantissa.lastPower()));
    out += exponent < 0 ? "E-" : "E+";
    const int shown = std::abs(exponent);
    if (shown < 10) {
        out += '0';
    }
    out += std::to_string(shown);
}

} // namespace

void appendGeneral(std::string& out, double value) {
    // Whole numbers of up to 11 digits, the commonest cells, show all their digits.
    const double size = std::fabs(value);
    if (size < 1e11 && size == static_cast<double>(static_cast<std::uint64_t>(size))) {
        if (value < 0) {
            out += '-';
        }
        char digits[16];
        out.append(digits,
                   std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(size)).ptr);
        return;
    }
    const Decimal magnitude = Decimal::of(value);
    if (magnitude.isZero()) {
        out += '0';
        return;
    }
    if (value < 0) {
        out += '-';
    }
    const int lead = magnitude.leadingPower();
    // From 1E+11 on the scientific form shows more. Below 1E-4 Excel keeps the decimal form
    // only for values it shows exactly in the width (0.000012345, 0.000000001), and shows the
    // others in scientific form (0.0000123456 as 1.23456E-05).
    if (lead >= generalWidth || (lead < -4 && 2 - magnitude.lastPower() > generalWidth)) {
        appendScientific(out, magnitude);
        return;
    }
    Decimal rounded = magnitude;
    // Integer digits, the point and the decimals share the width.
    const int decimals = lead >= 0 ? std::max(0, generalWidth - 2 - lead) : generalWidth - 2;
    rounded.roundTo(decimals);
    if (rounded.isZero() || rounded.integerDigits() > generalWidth) {
        appendScientific(out, magnitude);
        return;
    }
    const int last = std::min(0, rounded.lastPower());
    appendPlain(out, rounded, std::max(0, rounded.leadingPower()), last);
}

} // namespace tallowin::numfmt
