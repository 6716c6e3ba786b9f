#include "engine/numfmt/number_format.h"

#include "engine/numfmt/parsed_format.h"
#include "engine/numfmt/render.h"

#include <cmath>

namespace tallowin::numfmt {
namespace {

// What Excel shows for a value its format cannot show (a negative date, a date past 9999,
// a number no conditional section accepts): the column filled with '#', here the widest
// column of 255 characters, as Excel also writes it when it saves the sheet as text.
std::string notShowable() {
    return std::string(255, '#');
}

const std::shared_ptr<const ParsedFormat>& generalFormat() {
    static const auto general = std::make_shared<const ParsedFormat>(parseFormatCode("General"));
    return general;
}

bool satisfies(const Section& section, double value) {
    switch (section.comparison) {
    case Comparison::Less:
        return value < section.operand;
    case Comparison::LessEqual:
        return value <= section.operand;
    case Comparison::Greater:
        return value > section.operand;
    case Comparison::GreaterEqual:
        return value >= section.operand;
    case Comparison::Equal:
        return value == section.operand;
    case Comparison::NotEqual:
        return value != section.operand;
    case Comparison::None:
        break;
    }
    return true;
}

// The section that shows a number, or -1 when none does.
int chooseSection(const ParsedFormat& parsed, int numericSections, double value) {
    const auto& sections = parsed.sections;
    const bool conditional = sections[0].comparison != Comparison::None ||
                             (numericSections > 1 && sections[1].comparison != Comparison::None);
    if (!conditional) {
        if (numericSections == 1 || (value > 0) || (value == 0 && numericSections == 2)) {
            return 0;
        }
        return value < 0 ? 1 : 2;
    }
    // [cond]A;[cond]B;C: the first section whose condition holds, the third for the rest.
    // A section without a condition takes positive numbers (first) or negative ones (second),
    // and the second of two sections takes everything the first refuses.
    const Section& first = sections[0];
    if (first.comparison != Comparison::None ? satisfies(first, value) : value >= 0) {
        return 0;
    }
    if (numericSections == 1) {
        return -1;
    }
    const Section& second = sections[1];
    if (second.comparison != Comparison::None ? satisfies(second, value)
                                              : (numericSections == 2 || value < 0)) {
        return 1;
    }
    return numericSections >= 3 ? 2 : -1;
}

} // namespace

NumberFormat::NumberFormat() : m_parsed(generalFormat()) {}

NumberFormat::NumberFormat(std::shared_ptr<const ParsedFormat> parsed) : m_parsed(std::move(parsed)) {}

NumberFormat NumberFormat::parse(std::string_view code) {
    if (code.empty()) {
        return NumberFormat();
    }
    return NumberFormat(std::make_shared<const ParsedFormat>(parseFormatCode(std::string(code))));
}

std::string NumberFormat::format(double value, bool date1904) const {
    const ParsedFormat& parsed = *m_parsed;
    std::string out;
    if (!std::isfinite(value)) {
        out = "#NUM!";
        return out;
    }
    const int sectionCount = static_cast<int>(parsed.sections.size());
    // The text section never shows numbers; with "@" alone numbers show as General.
    const int numericSections = sectionCount >= 4         ? 3
                                : parsed.textSection >= 0 ? parsed.textSection
                                                          : sectionCount;
    if (numericSections == 0) {
        appendGeneral(out, value);
        return out;
    }
    const int index = chooseSection(parsed, numericSections, value);
    if (index < 0) {
        out = notShowable();
        return out;
    }
    const Section& section = parsed.sections[static_cast<size_t>(index)];
    // The second section shows negative numbers without a sign of its own; the others add one.
    const bool negative = value < 0 && index != 1;
    if (section.isDateTime) {
        // A negative time shows with a sign in elapsed form ([h]) and in the 1904 system;
        // a negative date is not showable in the 1900 system.
        if (negative && !date1904 && !section.hasElapsed) {
            return notShowable();
        }
        if (negative) {
            out += '-';
        }
        if (!appendDateTime(out, section, std::fabs(value), date1904)) {
            out = notShowable();
        }
        return out;
    }
    appendNumber(out, section, std::fabs(value), negative);
    return out;
}

std::string NumberFormat::formatText(std::string_view text) const {
    const ParsedFormat& parsed = *m_parsed;
    if (parsed.textSection < 0) {
        return std::string(text);
    }
    std::string out;
    for (const Item& item : parsed.sections[static_cast<size_t>(parsed.textSection)].items) {
        if (item.kind == ItemKind::Text) {
            out += text;
        } else if (item.kind == ItemKind::Literal) {
            out += item.text;
        }
    }
    return out;
}

bool NumberFormat::isDateTime() const {
    return m_parsed->isDateTime;
}

} // namespace tallowin::numfmt
