#include "engine/ods/ods_data_styles.h"

#include "engine/common/civil_days.h"
#include "engine/ods/ods_number_styles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace tallowin::engine::ods {

namespace {

using Token = XmlScanner::Token;

std::string attributeText(const XmlScanner& scanner, std::string_view name) {
    bool found = false;
    std::string text;
    appendXmlText(scanner.attribute(name, found), text);
    return text;
}

// A whole-number attribute; `absent` when the element has none or it is not a number.
int intAttribute(const XmlScanner& scanner, std::string_view name, int absent) {
    bool found = false;
    const std::string_view raw = trimmedXmlSpace(scanner.attribute(name, found));
    int value = 0;
    const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
    return found && error == std::errc() && end == raw.data() + raw.size() && value >= 0 ? std::min(value, 30)
                                                                                         : absent;
}

bool longStyle(const XmlScanner& scanner) {
    return attributeText(scanner, "number:style") == "long";
}

// Appends text to a format code as a literal: quoted, a quote escaped.
void appendLiteral(std::string& code, std::string_view text) {
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            if (quoted)
                code += '"';
            quoted = false;
            code += "\\\"";
            continue;
        }
        if (!quoted)
            code += '"';
        quoted = true;
        code += c;
    }
    if (quoted)
        code += '"';
}

// Integer placeholders: `zeros` forced digits, grouped by thousands when asked.
std::string integerDigits(int zeros, bool grouping) {
    if (!grouping)
        return zeros <= 0 ? "#" : std::string(static_cast<std::size_t>(zeros), '0');
    const int width = std::max(zeros, 4);
    std::string digits;
    for (int power = width - 1; power >= 0; --power) {
        digits += power < zeros ? '0' : '#';
        if (power > 0 && power % 3 == 0)
            digits += ',';
    }
    return digits;
}

// The attributes a data style may carry and still show the standard format of
// the en-US locale: a language or country other than that picks another locale's
// separators.
bool enUsStyleAttribute(std::string_view name, std::string_view value) {
    if (name == "number:language")
        return value == "en";
    if (name == "number:country")
        return value == "US";
    if (name == "number:rfc-language-tag")
        return value == "en-US";
    return name == "style:name" || name == "style:display-name" || name == "style:volatile" ||
           name == "number:title" || name.starts_with("xmlns");
}

// Separators of the locales whose numbers LibreOffice writes otherwise than
// en-US: decimal comma with a point or a no-break space between thousands, or
// the Swiss apostrophe.
struct Separators {
    std::string_view decimal;
    std::string_view group;
};

std::optional<Separators> separatorsOf(std::string_view language, std::string_view country) {
    static constexpr std::string_view kPointGroups[] = {
        "es-ES", "it-IT", "pt-BR", "nl-NL", "da-DK", "tr-TR", "de-DE",
        "de-AT", "el-GR", "fr-BE", "nl-BE", "id-ID", "ro-RO",
    };
    static constexpr std::string_view kSpaceGroups[] = {
        "fr-FR", "pt-PT", "ru-RU", "pl-PL", "sv-SE", "nb-NO", "fi-FI", "cs-CZ", "hu-HU", "uk-UA", "sk-SK",
    };
    const std::string locale = std::string(language) + "-" + std::string(country);
    if (std::find(std::begin(kPointGroups), std::end(kPointGroups), locale) != std::end(kPointGroups))
        return Separators{",", "."};
    if (std::find(std::begin(kSpaceGroups), std::end(kSpaceGroups), locale) != std::end(kSpaceGroups))
        return Separators{",", "\xC2\xA0"};
    if (locale == "de-CH" || locale == "fr-CH" || locale == "it-CH")
        return Separators{".", "'"};
    return std::nullopt;
}

// Builds the format code of one data style element by element, as LibreOffice
// does on loading the document.
class CodeBuilder {
public:
    CodeBuilder(std::string_view kind, bool truncateHours) : kind_(kind), truncateHours_(truncateHours) {}

    // Reads one child element whose start tag was just read (not its end tag).
    void add(XmlScanner& scanner) {
        const std::string_view name = scanner.name();
        notePlainStandard(scanner);
        if (name == "number")
            addNumber(scanner);
        else if (name == "scientific-number")
            addScientific(scanner);
        else if (name == "fraction")
            addFraction(scanner);
        else if (name == "text")
            addText(elementText(scanner));
        else if (name == "currency-symbol")
            addCurrency(elementText(scanner));
        else if (name == "text-content")
            addTextContent();
        else if (name == "boolean")
            boolean_ = true;
        else if (name == "day")
            addDate(longStyle(scanner) ? "dd" : "d");
        else if (name == "month")
            addDate(attributeText(scanner, "number:textual") == "true" ? (longStyle(scanner) ? "mmmm" : "mmm")
                                                                       : (longStyle(scanner) ? "mm" : "m"));
        else if (name == "year")
            addDate(longStyle(scanner) ? "yyyy" : "yy");
        else if (name == "day-of-week")
            addDate(longStyle(scanner) ? "dddd" : "ddd");
        else if (name == "hours")
            addTime(longStyle(scanner) ? "hh" : "h");
        else if (name == "minutes")
            addTime(longStyle(scanner) ? "mm" : "m");
        else if (name == "seconds")
            addSeconds(scanner);
        else if (name == "am-pm")
            code_ += "AM/PM";
        else if (name == "era" || name == "quarter" || name == "week-of-year")
            rendered_ = false;
        if (name != "text" && name != "currency-symbol")
            scanner.skipElement();
    }

    // Text outside the child elements, which LibreOffice does not show.
    void addStrayText(std::string_view text) {
        plainStandard_ = plainStandard_ && text.find_first_not_of(" \t\r\n") == std::string_view::npos;
    }

    std::string code() const { return code_; }
    bool boolean() const { return boolean_; }
    // Shows parts of a date or a time.
    bool dateTime() const { return dateTime_; }
    // Shows a four-digit year or hours, minutes or seconds past a day.
    bool yearsOrElapsed() const { return yearsOrElapsed_; }
    // Shows the time of day alone.
    bool timeOfDay() const { return dateTime_ && !dateParts_ && !yearsOrElapsed_; }
    // Shows neither a number nor a date nor a text, only literals.
    bool literalsOnly() const { return !digits_ && !dateTime_ && !boolean_ && !textContent_; }
    // A date or time shown without fractions of a second.
    bool wholeSeconds() const { return dateTime_ && !fractionalSeconds_; }
    bool rendered() const { return rendered_; }
    // A number element without decimal places and nothing else: the standard format.
    bool standard() const { return automaticDecimals_ && alone() && !systemNumber(); }
    // A number element without minimum integer digits and nothing else: the
    // locale's system number format, which LibreOffice takes whatever the
    // decimal places.
    bool systemNumber() const { return automaticIntegers_ && alone(); }
    // Nothing but one number element that names at most its minimum integer
    // digits, beside a colour: the standard format in any LibreOffice version.
    bool plainStandard() const { return plainStandard_ && numbers_ == 1 && kind_ == "number-style"; }

private:
    bool alone() const { return !extraText_ && kind_ == "number-style"; }

    void notePlainStandard(const XmlScanner& scanner) {
        if (scanner.name() == "number") {
            ++numbers_;
            bool integerDigits = false;
            scanner.forEachAttribute([&](std::string_view name, std::string_view) {
                integerDigits = integerDigits || name == "number:min-integer-digits";
                plainStandard_ = plainStandard_ && name == "number:min-integer-digits";
                return plainStandard_;
            });
            plainStandard_ = plainStandard_ && integerDigits;
        } else if (scanner.name() != "text-properties") {
            plainStandard_ = false;
        }
    }

    static std::string elementText(XmlScanner& scanner) {
        std::string text;
        if (scanner.selfClosing())
            return text;
        for (int depth = 1; depth > 0;) {
            const Token token = scanner.next();
            if (token == Token::End)
                scanner.fail("ends inside a data style");
            if (token == Token::EndTag)
                --depth;
            else if (token == Token::Text)
                scanner.appendText(text);
            else if (token == Token::StartTag)
                depth += scanner.selfClosing() ? 0 : 1;
        }
        return text;
    }

    void addNumber(const XmlScanner& scanner) {
        digits_ = true;
        automaticIntegers_ = automaticIntegers_ || intAttribute(scanner, "number:min-integer-digits", -1) < 0;
        const int decimals = intAttribute(scanner, "number:decimal-places", -1);
        if (decimals < 0 && kind_ != "currency-style") {
            automaticDecimals_ = true;
            code_ += "General";
            return;
        }
        const int places = decimals < 0 ? 2 : decimals;
        const int forced = std::min(intAttribute(scanner, "number:min-decimal-places", places), places);
        code_ += integerDigits(intAttribute(scanner, "number:min-integer-digits", 0),
                               attributeText(scanner, "number:grouping") == "true");
        if (places > 0) {
            code_ += '.';
            code_.append(static_cast<std::size_t>(forced), '0');
            code_.append(static_cast<std::size_t>(places - forced), '#');
        }
        double factor = 1;
        bool found = false;
        const std::string_view raw = trimmedXmlSpace(scanner.attribute("number:display-factor", found));
        std::from_chars(raw.data(), raw.data() + raw.size(), factor);
        if (factor > 1)
            code_.append(static_cast<std::size_t>(std::max(0.0, std::round(std::log10(factor) / 3))), ',');
    }

    void addScientific(const XmlScanner& scanner) {
        digits_ = true;
        const int decimals = intAttribute(scanner, "number:decimal-places", 0);
        code_ += integerDigits(std::max(1, intAttribute(scanner, "number:min-integer-digits", 1)), false);
        if (decimals > 0)
            code_ += '.' + std::string(static_cast<std::size_t>(decimals), '0');
        code_ += "E+";
        code_.append(
            static_cast<std::size_t>(std::max(1, intAttribute(scanner, "number:min-exponent-digits", 1))),
            '0');
    }

    void addFraction(const XmlScanner& scanner) {
        digits_ = true;
        const int integers = intAttribute(scanner, "number:min-integer-digits", -1);
        if (integers >= 0)
            code_ += integerDigits(integers, false) + ' ';
        code_.append(
            static_cast<std::size_t>(std::max(1, intAttribute(scanner, "number:min-numerator-digits", 1))),
            '?');
        code_ += '/';
        const int denominator = intAttribute(scanner, "number:denominator-value", 0);
        if (denominator > 0)
            code_ += std::to_string(denominator);
        else
            code_.append(static_cast<std::size_t>(
                             std::max(1, intAttribute(scanner, "number:min-denominator-digits", 1))),
                         '?');
    }

    void addText(std::string_view text) {
        extraText_ = extraText_ || !text.empty();
        // A percentage style's percent sign scales the value.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t percent =
                kind_ == "percentage-style" ? text.find('%', at) : std::string_view::npos;
            appendLiteral(code_, text.substr(at, percent - at));
            if (percent == std::string_view::npos)
                break;
            code_ += '%';
            at = percent + 1;
        }
    }

    void addTextContent() {
        code_ += '@';
        textContent_ = true;
    }

    void addCurrency(std::string_view symbol) {
        extraText_ = true;
        appendLiteral(code_, symbol);
    }

    void addDate(std::string_view keyword) {
        code_ += keyword;
        dateTime_ = true;
        dateParts_ = true;
        yearsOrElapsed_ = yearsOrElapsed_ || keyword == "yyyy";
    }

    // The first time part of a style that keeps hours past a day shows them all.
    void addTime(std::string_view keyword) {
        if (!truncateHours_ && !sawTime_) {
            code_ += '[' + std::string(keyword) + ']';
            yearsOrElapsed_ = true;
        } else {
            code_ += keyword;
        }
        sawTime_ = true;
        dateTime_ = true;
    }

    void addSeconds(const XmlScanner& scanner) {
        addTime(longStyle(scanner) ? "ss" : "s");
        const int decimals = intAttribute(scanner, "number:decimal-places", 0);
        if (decimals > 0)
            code_ += '.' + std::string(static_cast<std::size_t>(decimals), '0');
        fractionalSeconds_ = fractionalSeconds_ || decimals > 0;
    }

    std::string_view kind_;
    bool truncateHours_;
    std::string code_;
    bool boolean_ = false;
    bool rendered_ = true;
    bool automaticDecimals_ = false;
    bool automaticIntegers_ = false;
    bool extraText_ = false;
    bool sawTime_ = false;
    bool dateTime_ = false;
    bool dateParts_ = false;
    bool yearsOrElapsed_ = false;
    bool digits_ = false;
    bool textContent_ = false;
    bool fractionalSeconds_ = false;
    bool plainStandard_ = true;
    int numbers_ = 0;
};

// Replaces the en-US separators of the number in a rendered text by the
// locale's: a point or comma beside a digit is the number's, one elsewhere
// belongs to a literal.
void localizeSeparators(std::string& text, std::size_t from, std::string_view decimal,
                        std::string_view group) {
    std::string localized;
    const auto digitAt = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        const bool nearDigit = digitAt(i + 1) || (i > from && digitAt(i - 1));
        if (c == '.' && nearDigit)
            localized += decimal;
        else if (c == ',' && nearDigit)
            localized += group;
        else
            localized += c;
    }
    text.replace(from, std::string::npos, localized);
}

// Reads a whole number of `digits` digits (any count when 0) from the front of `text`.
std::optional<std::int64_t> takeNumber(std::string_view& text, std::size_t digits = 0) {
    std::size_t length = 0;
    while (length < text.size() && text[length] >= '0' && text[length] <= '9')
        ++length;
    if (length == 0 || (digits != 0 && length != digits) || length > 12)
        return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + length, value);
    text.remove_prefix(length);
    return value;
}

// Reads a decimal number (digits, optionally a point and more digits) from the front of `text`.
std::optional<double> takeDecimal(std::string_view& text) {
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

bool take(std::string_view& text, char c) {
    if (text.empty() || text.front() != c)
        return false;
    text.remove_prefix(1);
    return true;
}

} // namespace

// The days of 400 years of the Gregorian calendar, after which it repeats.
constexpr double kFourCenturies = 146097;

void DataFormat::appendNumber(std::string& out, double value, bool date1904) const {
    const std::size_t start = out.size();
    switch (kind_) {
    case Kind::Standard:
        appendStandardNumber(out, value);
        break;
    case Kind::Boolean:
        out += value != 0 ? "TRUE" : "FALSE";
        return;
    case Kind::Code:
        // LibreOffice drops the fraction of a second a date or time does not
        // show, where Excel rounds it; the tolerance keeps a whole second whole.
        if (wholeSeconds_)
            value = std::floor(value * 86400 + 1e-5) / 86400;
        // A time of day shows for any number, negative or past the last date.
        // Dates before March 1900 LibreOffice counts on the Gregorian calendar,
        // where the renderer counts Excel's way (a day 0, a 29 February 1900,
        // nothing before): whole 400-year cycles change no date part but the
        // four-digit year, which such codes do not show.
        if (timeOfDay_)
            value -= std::floor(value);
        else if (shiftsDates_ && !date1904 && value < 61)
            value += kFourCenturies * std::ceil((61 - value) / kFourCenturies);
        // A code of literals alone shows no sign.
        code_.appendFormatted(out, unsigned_ ? std::fabs(value) : value, date1904);
        break;
    case Kind::Text:
        appendStandardNumber(out, value);
        break;
    }
    if (!decimalSeparator_.empty())
        localizeSeparators(out, start, decimalSeparator_, groupSeparator_);
}

void DataFormat::appendText(std::string& out, std::string_view text) const {
    if (kind_ == Kind::Code || kind_ == Kind::Text)
        code_.appendFormattedText(out, text);
    else
        out += text;
}

std::string DataStyles::read(XmlScanner& scanner) {
    const std::string kind(scanner.name());
    std::string name = attributeText(scanner, "style:name");
    Style style;
    style.language = attributeText(scanner, "number:language");
    style.country = attributeText(scanner, "number:country");
    CodeBuilder code(kind, attributeText(scanner, "number:truncate-on-overflow") != "false");
    bool enUs = true;
    bool mapped = false;
    scanner.forEachAttribute([&](std::string_view attribute, std::string_view value) {
        enUs = enUsStyleAttribute(attribute, value);
        return enUs;
    });
    if (!scanner.selfClosing()) {
        for (;;) {
            const Token token = scanner.next();
            if (token == Token::End)
                scanner.fail("ends inside a data style");
            if (token == Token::EndTag)
                break;
            if (token == Token::Text) {
                std::string text;
                scanner.appendText(text);
                code.addStrayText(text);
                continue;
            }
            if (token != Token::StartTag)
                continue;
            if (scanner.name() == "map") {
                mapped = true;
                std::string condition = attributeText(scanner, "style:condition");
                std::erase_if(condition, [](char c) { return isXmlSpace(c); });
                if (condition.starts_with("value()"))
                    style.conditions.push_back(
                        Condition{condition.substr(7), attributeText(scanner, "style:apply-style-name")});
                scanner.skipElement();
            } else {
                code.add(scanner);
            }
        }
    }
    style.code = mapped || !code.systemNumber() ? code.code() : "#,###.00";
    style.text = kind == "text-style";
    style.wholeSeconds = code.wholeSeconds();
    style.dateTime = code.dateTime();
    style.timeOfDay = code.timeOfDay();
    style.yearsOrElapsed = code.yearsOrElapsed();
    style.literalsOnly = code.literalsOnly();
    style.boolean = code.boolean();
    style.rendered = code.rendered();
    style.standard = code.standard() && !mapped;
    style.enUsStandard = enUs && !mapped && code.plainStandard();
    styles_[name] = std::move(style);
    return name;
}

bool DataStyles::showsEnUsStandard(const std::string& name) const {
    const auto found = styles_.find(name);
    return found != styles_.end() && found->second.enUsStandard;
}

std::optional<DataFormat> DataStyles::formatOf(const std::string& name) const {
    const auto found = styles_.find(name);
    if (found == styles_.end() || !found->second.rendered)
        return std::nullopt;
    const Style& style = found->second;
    DataFormat format;
    if (const std::optional<Separators> separators = separatorsOf(style.language, style.country);
        separators && !style.dateTime) {
        format.decimalSeparator_ = separators->decimal;
        format.groupSeparator_ = separators->group;
    }
    if (style.boolean) {
        format.kind_ = DataFormat::Kind::Boolean;
        return format;
    }
    if (style.standard)
        return format;
    // The styles a condition applies come first, each with its condition, the
    // style's own code last; a lone ">=0" is the default split of a two-part code.
    std::string code;
    bool dateTime = style.dateTime;
    bool yearsOrElapsed = style.yearsOrElapsed;
    bool literalsOnly = style.literalsOnly;
    bool timeOfDay = style.timeOfDay;
    for (const Condition& condition : style.conditions) {
        const auto applied = styles_.find(condition.styleName);
        if (applied == styles_.end())
            continue;
        dateTime = dateTime || applied->second.dateTime;
        yearsOrElapsed = yearsOrElapsed || applied->second.yearsOrElapsed;
        literalsOnly = literalsOnly && applied->second.literalsOnly;
        timeOfDay = timeOfDay && applied->second.timeOfDay;
        if (!(style.conditions.size() == 1 && condition.comparison == ">=0"))
            code += '[' + condition.comparison + ']';
        code += applied->second.code.empty() ? "\"\"" : applied->second.code;
        code += ';';
    }
    code += style.code.empty() ? "\"\"" : style.code;
    format.kind_ = style.text ? DataFormat::Kind::Text : DataFormat::Kind::Code;
    format.code_ = numfmt::NumberFormat::parse(code);
    format.wholeSeconds_ = style.wholeSeconds;
    format.timeOfDay_ = timeOfDay;
    format.shiftsDates_ = dateTime && !yearsOrElapsed;
    format.unsigned_ = literalsOnly;
    return format;
}

std::optional<double> serialOfDate(std::string_view text) {
    text = trimmedXmlSpace(text);
    const bool negative = take(text, '-');
    const std::optional<std::int64_t> year = takeNumber(text);
    if (!year || !take(text, '-'))
        return std::nullopt;
    const std::optional<std::int64_t> month = takeNumber(text, 2);
    if (!month || !take(text, '-'))
        return std::nullopt;
    const std::optional<std::int64_t> day = takeNumber(text, 2);
    if (!day || *month < 1 || *month > 12 || *day < 1 || *day > 31)
        return std::nullopt;
    double serial = static_cast<double>(
        daysFromCivil(negative ? -*year : *year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) -
        daysFromCivil(1899, 12, 30));
    if (take(text, 'T')) {
        const std::optional<std::int64_t> hours = takeNumber(text, 2);
        std::optional<std::int64_t> minutes;
        std::optional<double> seconds;
        if (hours && take(text, ':'))
            minutes = takeNumber(text, 2);
        if (minutes && take(text, ':'))
            seconds = takeDecimal(text);
        if (!seconds)
            return std::nullopt;
        serial += (static_cast<double>(*hours * 3600 + *minutes * 60) + *seconds) / 86400;
    }
    // A time zone is not part of the shown date.
    return text.empty() || text.front() == 'Z' || text.front() == '+' || text.front() == '-'
               ? std::optional<double>(serial)
               : std::nullopt;
}

std::optional<double> daysOfDuration(std::string_view text) {
    text = trimmedXmlSpace(text);
    const bool negative = take(text, '-');
    if (!take(text, 'P'))
        return std::nullopt;
    double seconds = 0;
    bool inTime = false;
    bool any = false;
    while (!text.empty()) {
        if (!inTime && take(text, 'T')) {
            inTime = true;
            continue;
        }
        const std::optional<double> amount = takeDecimal(text);
        if (!amount || text.empty())
            return std::nullopt;
        const char unit = text.front();
        text.remove_prefix(1);
        if (!inTime && unit == 'D')
            seconds += *amount * 86400;
        else if (inTime && unit == 'H')
            seconds += *amount * 3600;
        else if (inTime && unit == 'M')
            seconds += *amount * 60;
        else if (inTime && unit == 'S')
            seconds += *amount;
        else
            return std::nullopt;
        any = true;
    }
    if (!any)
        return std::nullopt;
    return (negative ? -seconds : seconds) / 86400;
}

} // namespace tallowin::engine::ods
