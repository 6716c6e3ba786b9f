#include "engine/numfmt/number_format.h"

#include "engine/numfmt/parsed_format.h"
#include "engine/numfmt/render.h"

#include <cmath>

namespace tallowin::numfmt {
namespace {

// What Excel shows for a value its format cannot show (a negative date, a date past 9999,
// a number no conditional section accepts): the column filled with '#', here the widest
// column of 255 characters, as Excel also writes it when it saves the sheet as text.
void appendNotShowable(std::string& out) {
    out.append(255, '#');
}

const std::shared_ptr<const ParsedFormat>& generalFormat() {
    static const auto general = std::make_shared<const ParsedFormat>(parseFormatCode("General"));
    return general;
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
    std::string out;
    appendFormatted(out, value, date1904);
    return out;
}

void NumberFormat::appendFormatted(std::string& out, double value, bool date1904) const {
    const ParsedFormat& parsed = *m_parsed;
    if (!std::isfinite(value)) {
        out += "#NUM!";
        return;
    }
    if (parsed.numericSections == 0) {
        appendGeneral(out, value);
        return;
    }
    const int index = parsed.sectionFor(value);
    if (index == ParsedFormat::generalFallback) {
        appendGeneral(out, parsed.generalFallbackMinus ? value : std::fabs(value));
        return;
    }
    if (index == ParsedFormat::notShown) {
        appendNotShowable(out);
        return;
    }
    const Section& section = parsed.sections[static_cast<size_t>(index)];
    const bool negative = value < 0 && parsed.autoMinus[static_cast<size_t>(index)];
    if (section.isDateTime) {
        // A negative time shows with a sign in elapsed form ([h]) and in the 1904 system;
        // a negative date is not showable in the 1900 system.
        if (negative && !date1904 && !section.hasElapsed) {
            appendNotShowable(out);
            return;
        }
        const std::size_t start = out.size();
        if (negative) {
            out += '-';
        }
        if (!appendDateTime(out, section, std::fabs(value), date1904)) {
            out.resize(start);
            appendNotShowable(out);
        }
        return;
    }
    // A format of one section drops the sign of a number that shows as zero (-0.01 with "0.0"
    // shows "0.0"); with more sections, or as a fraction, the sign stays.
    const MinusSign minus = !negative                                             ? MinusSign::None
                            : parsed.sections.size() == 1 && !section.hasFraction ? MinusSign::UnlessZero
                                                                                  : MinusSign::Always;
    appendNumber(out, section, std::fabs(value), minus);
}

std::string NumberFormat::formatText(std::string_view text) const {
    std::string out;
    appendFormattedText(out, text);
    return out;
}

void NumberFormat::appendFormattedText(std::string& out, std::string_view text) const {
    const ParsedFormat& parsed = *m_parsed;
    if (parsed.textSection < 0) {
        out += text;
        return;
    }
    for (const Item& item : parsed.sections[static_cast<size_t>(parsed.textSection)].items) {
        // General in the text section shows the text, as @ does.
        if (item.kind == ItemKind::Text || item.kind == ItemKind::General) {
            out += text;
        } else if (item.kind == ItemKind::Literal) {
            out += item.text;
        }
    }
}

bool NumberFormat::isDateTime() const {
    return m_parsed->isDateTime;
}

} // namespace tallowin::numfmt
