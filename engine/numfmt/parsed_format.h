#pragma once

// The parsed form of a number format code, shared by the parser and the renderers.

#include <array>
#include <string>
#include <vector>

namespace tallowin::numfmt {

enum class ItemKind {
    Literal,       // text shown as it is
    IntegerDigit,  // 0 # ? before the decimal point
    FractionDigit, // 0 # ? after the decimal point
    ExponentDigit, // 0 # ? after E+ or E-
    NumeratorDigit,
    DenominatorDigit,
    DecimalPoint,
    ExponentMark, // E+ / E-: the letter and the exponent's sign
    General,      // the General keyword inside a section
    Text,         // @
    Year,
    Month,
    MonthName,
    Day,
    DayName,
    Hour,
    Minute,
    Second,
    SubSecond, // the .0 .00 .000 digits after seconds
    AmPm,
    ElapsedHours,
    ElapsedMinutes,
    ElapsedSeconds,
};

struct Item {
    ItemKind kind = ItemKind::Literal;
    // Placeholder character of a digit item; the letter of an ExponentMark ('E' or 'e').
    char placeholder = 0;
    // Digit items: power of ten of the digit (integer and exponent digits count from the
    // right, fraction digits from the point as -1, -2, ...; numerator from the right,
    // denominator from the left).
    // Date items: the letter count (yy = 2, mmm = 3); SubSecond: the number of digits.
    // AmPm: 0 for AM/PM, 1 for A/P.
    int width = 0;
    std::string text; // Literal text; AmPm: the two spellings "AM"+"PM" or "A"+"P" joined by '/'
};

enum class Comparison { None, Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };

struct Section {
    std::vector<Item> items;
    Comparison comparison = Comparison::None;
    double operand = 0;

    bool isDateTime = false;
    bool hasText = false;   // contains @
    bool isGeneral = false; // contains the General keyword

    // Number layout.
    int integerDigits = 0;  // count of integer placeholders
    int fractionDigits = 0; // count of placeholders after the point
    int exponentDigits = 0;
    int numeratorDigits = 0;
    int denominatorDigits = 0;
    int fixedDenominator = 0; // # ?/8: 8; 0 when the denominator is chosen
    // The strongest numerator placeholder ('0' over '?' over '#'): with a zero fraction beside
    // an integer, '0' still shows "0/1", '?' leaves spaces, '#' leaves nothing.
    char numeratorPlaceholder = '#';
    bool hasFraction = false; // a x/y fraction
    bool hasExponent = false;
    bool exponentPlus = false; // E+ shows the plus sign
    bool thousands = false;
    int powerShift = 0; // +2 per percent sign, -3 per scaling comma
    // The shape of the common formats (0, 0.00, #,##0.00, 0.0%, "$"#,##0): literals, then
    // integer placeholders # ... # 0 ... 0 (at least one), then optionally the point and 0
    // placeholders, then literals. Such a section renders by a direct path.
    bool plainFixed = false;
    int zeroIntegerDigits = 0; // plainFixed: the 0 placeholders of the integer part

    // Date and time layout.
    int subSecondDigits = 0;
    bool hasAmPm = false;
    bool hasElapsed = false; // [h] [m] [s]: negative values show with a sign
};

struct ParsedFormat {
    std::vector<Section> sections; // at least one
    bool isDateTime = false;
    int textSection = -1;    // section for text values, -1 when text shows unchanged
    int numericSections = 0; // the sections before the text section show numbers
    // Per section: whether a negative number it shows gets Excel's automatic minus sign. It
    // does when the section may show numbers >= 0 too ("0" alone, the third section, a
    // condition such as [<=0]), not when it is for negatives only ("0;(0)", "[<-10]0").
    std::array<bool, 4> autoMinus{};
    // The same for a number that no condition of a one-section format accepts.
    bool generalFallbackMinus = false;

    static constexpr int notShown = -1;        // no section accepts the number: "####"
    static constexpr int generalFallback = -2; // "[cond]0" and the condition fails: General
    // The section that shows a number, or notShown, or generalFallback.
    int sectionFor(double value) const;
};

// Builds the parsed form; never throws, any code gives some sections.
ParsedFormat parseFormatCode(const std::string& code);

} // namespace tallowin::numfmt
