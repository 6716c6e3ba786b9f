#include "engine/numfmt/decimal.h"
#include "engine/numfmt/parsed_format.h"
#include "engine/numfmt/render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tallowin::numfmt {
namespace {

// A placeholder with no digit to show: 0 shows a zero, ? a space, # nothing.
void appendPadding(std::string& out, char placeholder) {
    if (placeholder == '0') {
        out += '0';
    } else if (placeholder == '?') {
        out += ' ';
    }
}

// Digits right-aligned on placeholders: the first placeholder also takes every digit that
// has no placeholder of its own. `digits` is the count of significant integer digits.
struct RightAligned {
    const Decimal* value;
    int digits;
    int placeholders;
    bool thousands;

    void appendDigit(std::string& out, int power, char shown) const {
        out += shown;
        if (thousands && power > 0 && power % 3 == 0) {
            out += shown == ' ' ? ' ' : ',';
        }
    }

    void append(std::string& out, const Item& item) const {
        if (item.width == placeholders - 1) {
            for (int power = digits - 1; power >= placeholders; --power) {
                appendDigit(out, power, value->digitAt(power));
            }
        }
        if (item.width < digits) {
            appendDigit(out, item.width, value->digitAt(item.width));
        } else if (item.placeholder == '0') {
            appendDigit(out, item.width, '0');
        } else if (item.placeholder == '?') {
            appendDigit(out, item.width, ' ');
        }
    }
};

// How many decimals of the rounded value are significant: a # or ? placeholder shows a
// digit only up to there ("#.?00" shows 1 as "1. 00"), a 0 placeholder always does.
int significantDecimals(const Decimal& value) {
    return value.isZero() ? 0 : std::max(0, -value.lastPower());
}

// A digit after the point; a # or ? placeholder past the significant decimals pads instead.
void appendDecimalDigit(std::string& out, const Item& item, const Decimal& value, int significant) {
    if (item.placeholder == '0' || -item.width <= significant) {
        out += value.digitAt(item.width);
    } else {
        appendPadding(out, item.placeholder);
    }
}

Decimal decimalOfInteger(std::int64_t n) {
    return Decimal::of(static_cast<double>(n));
}

// The fraction Excel shows for x in [0, 1): the last convergent of its continued fraction
// whose denominator fits (0.01 with ## denominators is 0/1, not the closer 1/99), or the
// first one within 1e-13 of x (J. Kennedy's DEC2FRAC method, which Excel follows).
void fractionOf(double x, std::int64_t maxDenominator, std::int64_t& numerator, std::int64_t& denominator) {
    std::int64_t p0 = 1, q0 = 0; // the convergent before the last
    std::int64_t p1 = 0, q1 = 1; // the last convergent that fits: 0/1 to begin with
    double rest = x;
    for (int step = 0; step < 64 && rest - std::floor(rest) >= 1e-12; ++step) {
        rest = 1.0 / (rest - std::floor(rest));
        if (rest > 1e15) {
            break;
        }
        const auto term = static_cast<std::int64_t>(std::floor(rest));
        const std::int64_t p2 = term * p1 + p0;
        const std::int64_t q2 = term * q1 + q0;
        if (q2 > maxDenominator) {
            break;
        }
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        if (std::fabs(x - static_cast<double>(p1) / static_cast<double>(q1)) < 1e-13) {
            break;
        }
    }
    numerator = p1;
    denominator = q1;
}

// Returns whether the text shows zero.
bool appendFractionNumber(std::string& out, const Section& section, double magnitude) {
    // Percent signs can push a huge number past the largest double, and their
    // power of ten past it too (zero times that is not a number); keep it finite.
    const double value = magnitude == 0 ? 0.0
                                        : std::min(magnitude * std::pow(10.0, section.powerShift),
                                                   std::numeric_limits<double>::max());
    const bool hasInteger = section.integerDigits > 0;
    // The fraction is found for the part below 1; without an integer part ("?/?") the
    // whole number goes into the numerator.
    const double floorValue = std::floor(value);
    const double part = value - floorValue;
    std::int64_t fractionNumerator = 0;
    std::int64_t denominator = 1;
    if (section.fixedDenominator > 0) {
        denominator = section.fixedDenominator;
        fractionNumerator =
            static_cast<std::int64_t>(std::floor(part * static_cast<double>(denominator) + 0.5));
    } else {
        std::int64_t maxDenominator = 1;
        for (int i = 0; i < section.denominatorDigits && i < 9; ++i) {
            maxDenominator *= 10;
        }
        fractionOf(part, maxDenominator - 1, fractionNumerator, denominator);
    }
    double whole = hasInteger ? floorValue : 0.0;
    double numerator = static_cast<double>(fractionNumerator);
    if (hasInteger && fractionNumerator == denominator) {
        whole += 1;
        numerator = 0;
    } else if (!hasInteger) {
        numerator = std::min(numerator + floorValue * static_cast<double>(denominator),
                             std::numeric_limits<double>::max());
    }
    const bool blankFraction = hasInteger && numerator == 0 && section.numeratorPlaceholder != '0';
    // A zero value with an integer part still shows its zero.
    const Decimal integerPart = Decimal::of(whole);
    const bool zeroWhole = integerPart.isZero() && blankFraction;
    const RightAligned integer{&integerPart, zeroWhole ? 1 : integerPart.integerDigits(),
                               section.integerDigits, section.thousands};

    const Decimal numeratorValue = Decimal::of(numerator);
    const RightAligned numeratorDigits{&numeratorValue, std::max(1, numeratorValue.integerDigits()),
                                       section.numeratorDigits, false};
    const Decimal denominatorValue = decimalOfInteger(denominator);
    const int denominatorLength = denominatorValue.integerDigits();

    // With no fraction to show, everything from the integer to the denominator is blank
    // (spaces for ?, nothing for #).
    size_t blankFrom = section.items.size();
    size_t blankTo = 0;
    if (blankFraction) {
        for (size_t i = 0; i < section.items.size(); ++i) {
            if (section.items[i].kind == ItemKind::IntegerDigit) {
                blankFrom = i + 1;
            } else if (section.items[i].kind == ItemKind::DenominatorDigit) {
                blankTo = i;
            }
        }
    }
    std::string piece;
    for (size_t i = 0; i < section.items.size(); ++i) {
        const Item& item = section.items[i];
        piece.clear();
        switch (item.kind) {
        case ItemKind::IntegerDigit:
            integer.append(piece, item);
            break;
        case ItemKind::NumeratorDigit:
            numeratorDigits.append(piece, item);
            break;
        case ItemKind::DenominatorDigit:
            // Left-aligned: the first placeholder shows the whole denominator.
            if (item.width == 0) {
                for (int power = denominatorLength - 1; power >= 0; --power) {
                    piece += denominatorValue.digitAt(power);
                }
            } else if (item.width >= denominatorLength) {
                appendPadding(piece, item.placeholder);
            }
            break;
        case ItemKind::Literal:
            piece = item.text;
            break;
        default:
            break;
        }
        if (i >= blankFrom && i <= blankTo) {
            if (section.numeratorPlaceholder == '?') {
                out.append(piece.size(), ' ');
            }
        } else {
            out += piece;
        }
    }
    return whole == 0 && numerator == 0;
}

// Returns whether the text shows zero.
bool appendScientificNumber(std::string& out, const Section& section, double magnitude) {
    Decimal value = Decimal::of(magnitude);
    value.shift(section.powerShift);
    // Engineering forms (##0.0E+0) keep the exponent a multiple of the integer placeholders.
    const int step = std::max(1, section.integerDigits);
    int exponent = 0;
    Decimal mantissa = value;
    if (!value.isZero()) {
        const int lead = value.leadingPower();
        exponent = lead >= 0 ? lead / step * step : -((-lead + step - 1) / step) * step;
        mantissa.shift(-exponent);
        mantissa.roundTo(section.fractionDigits);
        if (mantissa.integerDigits() > step) {
            exponent += step;
            mantissa = value;
            mantissa.shift(-exponent);
            mantissa.roundTo(section.fractionDigits);
        }
    }
    const RightAligned integer{&mantissa, mantissa.integerDigits(), section.integerDigits, section.thousands};
    const Decimal exponentValue = decimalOfInteger(std::abs(exponent));
    const RightAligned exponentDigits{&exponentValue, exponentValue.integerDigits(), section.exponentDigits,
                                      false};
    const int significant = significantDecimals(mantissa);
    for (const Item& item : section.items) {
        switch (item.kind) {
        case ItemKind::IntegerDigit:
            integer.append(out, item);
            break;
        case ItemKind::FractionDigit:
            appendDecimalDigit(out, item, mantissa, significant);
            break;
        case ItemKind::DecimalPoint:
            out += '.';
            break;
        case ItemKind::ExponentMark:
            out += item.placeholder;
            if (exponent < 0) {
                out += '-';
            } else if (section.exponentPlus) {
                out += '+';
            }
            break;
        case ItemKind::ExponentDigit:
            exponentDigits.append(out, item);
            break;
        case ItemKind::Literal:
            out += item.text;
            break;
        default:
            break;
        }
    }
    return mantissa.isZero();
}

// Returns whether the text shows zero.
bool appendPlainNumber(std::string& out, const Section& section, double magnitude) {
    Decimal value = Decimal::of(magnitude);
    value.shift(section.powerShift);
    value.roundTo(section.fractionDigits);
    const RightAligned integer{&value, value.integerDigits(), section.integerDigits, section.thousands};
    const int significant = significantDecimals(value);
    for (const Item& item : section.items) {
        switch (item.kind) {
        case ItemKind::IntegerDigit:
            integer.append(out, item);
            break;
        case ItemKind::DecimalPoint:
            if (section.integerDigits == 0) {
                // No integer placeholders (".00"): the integer digits still show.
                for (int power = value.integerDigits() - 1; power >= 0; --power) {
                    out += value.digitAt(power);
                }
            }
            out += '.';
            break;
        case ItemKind::FractionDigit:
            appendDecimalDigit(out, item, value, significant);
            break;
        case ItemKind::Literal:
            out += item.text;
            break;
        case ItemKind::General:
            appendGeneral(out, magnitude);
            break;
        default:
            break;
        }
    }
    // A section without digits (only text) shows no number, so never a zero.
    const bool hasDigits = section.integerDigits + section.fractionDigits > 0 || section.isGeneral;
    return hasDigits && (section.isGeneral ? magnitude == 0 : value.isZero());
}

// The direct path for a plainFixed section; the same text as appendPlainNumber gives it.
// Returns whether the text shows zero.
bool appendFixedNumber(std::string& out, const Section& section, double magnitude) {
    Decimal value = Decimal::of(magnitude);
    value.shift(section.powerShift);
    value.roundTo(section.fractionDigits);
    bool integerDone = false;
    for (const Item& item : section.items) {
        if (item.kind == ItemKind::Literal) {
            out += item.text;
        } else if (item.kind == ItemKind::IntegerDigit && !integerDone) {
            integerDone = true;
            for (int power = std::max(value.integerDigits(), section.zeroIntegerDigits) - 1; power >= 0;
                 --power) {
                out += value.digitAt(power);
                if (section.thousands && power > 0 && power % 3 == 0) {
                    out += ',';
                }
            }
        } else if (item.kind == ItemKind::DecimalPoint) {
            out += '.';
        } else if (item.kind == ItemKind::FractionDigit) {
            out += value.digitAt(item.width);
        }
    }
    return value.isZero();
}

} // namespace

void appendNumber(std::string& out, const Section& section, double magnitude, MinusSign minus) {
    const size_t start = out.size();
    bool shownZero = false;
    if (section.hasFraction) {
        shownZero = appendFractionNumber(out, section, magnitude);
    } else if (section.hasExponent) {
        shownZero = appendScientificNumber(out, section, magnitude);
    } else if (section.plainFixed) {
        shownZero = appendFixedNumber(out, section, magnitude);
    } else {
        shownZero = appendPlainNumber(out, section, magnitude);
    }
    if (minus == MinusSign::Always || (minus == MinusSign::UnlessZero && !shownZero)) {
        out.insert(start, 1, '-');
    }
}

} // namespace tallowin::numfmt
