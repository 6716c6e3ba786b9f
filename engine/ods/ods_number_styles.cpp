/*
 * Resolves which data style each ODF table-cell style shows numbers through, and renders
 * LibreOffice's standard number format. The read calls (readStylesPart, readDataStyle,
 * addCellStyle, setDefaultDataStyle) fill cellStyles_, defaultDataStyle_ and the DataStyles table,
 * so they must come before standardCellStyles or cellFormats, which resolve every recorded cell
 * style again on each call. A cell style resolves through its parent chain to a data style name.
 * There "" stands for the default data style, and a default of "" stands for the standard format.
 * appendStandardNumber rounds a magnitude to 15 significant digits through ShownDigits and chooses
 * whole, decimal or scientific text; standardShowsAsWritten predicts when that text equals a
 * stored office:value.
 */
#include "engine/ods/ods_number_styles.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace tallowin::engine::ods {

namespace {

using Token = XmlScanner::Token;

// The name of the document's default cell style, which cells and styles may
// name where no part defines it.
constexpr std::string_view kDefaultStyle = "Default";

// The attribute's value passed through appendXmlText; whether it was found is not passed on, so
// callers only compare the text or store it.
std::string attributeText(const XmlScanner& scanner, std::string_view name) {
    bool found = false;
    std::string text;
    appendXmlText(scanner.attribute(name, found), text);
    return text;
}

} // namespace

// Matches local names only, so the element's namespace prefix plays no part.
bool NumberStyles::isDataStyle(std::string_view elementName) {
    return elementName == "number-style" || elementName == "currency-style" ||
           elementName == "percentage-style" || elementName == "date-style" || elementName == "time-style" ||
           elementName == "boolean-style" || elementName == "text-style";
}

void NumberStyles::readDataStyle(XmlScanner& scanner) {
    dataStyles_.read(scanner);
}

void NumberStyles::addCellStyle(std::string name, std::string dataStyle, std::string parent) {
    // Assignment through operator[] lets a later style of the same name replace the earlier one.
    cellStyles_[std::move(name)] = CellStyle{std::move(dataStyle), std::move(parent)};
}

// Start tags of other families and elements are skipped without reading through them; their
// children are still visited by the loop. A later default-style replaces the data style of an
// earlier one.
void NumberStyles::readStylesPart(std::string_view xml) {
    XmlScanner scanner(xml, "styles.xml");
    for (;;) {
        const Token token = scanner.next();
        if (token == Token::End)
            return;
        if (token != Token::StartTag)
            continue;
        const std::string_view name = scanner.name();
        if (isDataStyle(name)) {
            readDataStyle(scanner);
        } else if ((name == "style" || name == "default-style") &&
                   attributeText(scanner, "style:family") == "table-cell") {
            std::string dataStyle = attributeText(scanner, "style:data-style-name");
            if (name == "default-style")
                setDefaultDataStyle(std::move(dataStyle));
            else
                addCellStyle(attributeText(scanner, "style:name"), std::move(dataStyle),
                             attributeText(scanner, "style:parent-style-name"));
        }
    }
}

std::optional<std::string> NumberStyles::dataStyleOf(const std::string& cellStyle) const {
    // A chain longer than the styles there are loops; it names no data style.
    std::string name = cellStyle;
    // The loop runs at most size()+1 lookups, so a cycle ends here. For example, A inheriting from
    // B and B from A, neither with a data style: A, B, A are looked up, then "" is returned.
    for (std::size_t step = 0; step <= cellStyles_.size(); ++step) {
        // An empty name ends the chain with no data style, which callers read as the default data
        // style.
        if (name.empty())
            return std::string();
        const auto style = cellStyles_.find(name);
        // "Default", the document's default cell style, is implied where no part defines it.
        if (style == cellStyles_.end())
            return name == kDefaultStyle ? std::optional<std::string>(std::string()) : std::nullopt;
        if (!style->second.dataStyle.empty())
            return style->second.dataStyle;
        name = style->second.parent;
    }
    return std::string();
}

bool NumberStyles::showsStandard(const std::string& dataStyle) const {
    // "" means no data style at all, which shows the standard format; callers have already
    // replaced "" with defaultDataStyle_ where one applies.
    return dataStyle.empty() || dataStyles_.showsEnUsStandard(dataStyle);
}

std::optional<DataFormat> NumberStyles::formatOf(const std::string& dataStyle) const {
    // A default-constructed DataFormat is the en-US standard format.
    return dataStyle.empty() ? std::optional<DataFormat>(DataFormat()) : dataStyles_.formatOf(dataStyle);
}

std::unordered_set<std::string> NumberStyles::standardCellStyles() const {
    std::unordered_set<std::string> standard;
    if (showsStandard(defaultDataStyle_)) {
        standard.insert("");
        // "Default" is listed only when no cell style of that name was recorded, because
        // dataStyleOf then treats it as naming no data style.
        if (!cellStyles_.contains(std::string(kDefaultStyle)))
            standard.insert(std::string(kDefaultStyle));
    }
    for (const auto& [name, style] : cellStyles_) {
        const std::optional<std::string> dataStyle = dataStyleOf(name);
        // A chain ending in "" takes the document's default data style; a nullopt chain is left
        // out.
        if (dataStyle && showsStandard(dataStyle->empty() ? defaultDataStyle_ : *dataStyle))
            standard.insert(name);
    }
    return standard;
}

std::unordered_map<std::string, DataFormat> NumberStyles::cellFormats() const {
    // Many cell styles share a data style: each is built once.
    std::unordered_map<std::string, std::optional<DataFormat>> built;
    const auto formatOfData = [&](const std::string& dataStyle) -> const std::optional<DataFormat>& {
        const auto found = built.find(dataStyle);
        // Returning a reference into built is allowed because unordered_map keeps element
        // references valid across the rehash an emplace may cause.
        return found != built.end() ? found->second
                                    : built.emplace(dataStyle, formatOf(dataStyle)).first->second;
    };
    std::unordered_map<std::string, DataFormat> formats;
    if (const std::optional<DataFormat>& format = formatOfData(defaultDataStyle_)) {
        formats.emplace("", *format);
        if (!cellStyles_.contains(std::string(kDefaultStyle)))
            formats.emplace(std::string(kDefaultStyle), *format);
    }
    for (const auto& [name, style] : cellStyles_) {
        const std::optional<std::string> dataStyle = dataStyleOf(name);
        if (!dataStyle)
            continue;
        if (const std::optional<DataFormat>& format =
                formatOfData(dataStyle->empty() ? defaultDataStyle_ : *dataStyle))
            formats.emplace(name, *format);
    }
    return formats;
}

bool isErrorText(std::string_view text) {
    if (text.starts_with("Err:"))
        return true;
    // Needs at least three characters, so "#!" is not an error; "#DIV/0!" matches by its last
    // character and "#N/A" only by equality.
    return text.size() > 2 && text.front() == '#' &&
           (text.back() == '!' || text.back() == '?' || text == "#N/A");
}

namespace {

// A magnitude as LibreOffice rounds it for display: the shortest digits that
// read back as the same double, rounded half up to 15, trailing zeros dropped;
// the first digit stands at 10^exponent.
struct ShownDigits {
    std::string digits;
    int exponent = 0;

    explicit ShownDigits(double magnitude) {
        char text[32];
        // The scientific form gives the shortest digits that read back exactly, such as "1.25e+01"
        // for 12.5.
        const auto end =
            std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific).ptr;
        const std::string_view written(text, static_cast<std::size_t>(end - text)); // d.ddde-xx
        const std::size_t mark = written.find('e');
        // Skips a '+' sign, which from_chars does not accept.
        std::from_chars(written.data() + mark + (written[mark + 1] == '+' ? 2 : 1), end, exponent);
        for (const char c : written.substr(0, mark))
            if (c != '.')
                digits += c;
        // Padding to 16 digits guarantees that digits[15] exists for the half-up rounding.
        digits.resize(std::max<std::size_t>(digits.size(), 16), '0');
        const bool up = digits[15] >= '5';
        digits.resize(15);
        for (std::size_t i = digits.size(); up && i-- > 0;) {
            if (digits[i] != '9') {
                ++digits[i];
                break;
            }
            digits[i] = '0';
            if (i == 0) {
                // A carry past the first digit: sixteen nines at exponent 0 become "1" at exponent
                // 1, which is 10.
                digits.insert(digits.begin(), '1');
                ++exponent;
            }
        }
        // Zero would leave no digits here; appendStandardNumber sends it through the whole-number
        // path instead.
        digits.erase(digits.find_last_not_of('0') + 1);
    }
    // The digit of 10^power ('0' outside the digits).
    char at(int power) const {
        // For 12.5 (digits "125", exponent 1), at(1) is '1', at(-1) is '5' and at(2) is '0'.
        const int index = exponent - power;
        return index >= 0 && index < static_cast<int>(digits.size()) ? digits[static_cast<std::size_t>(index)]
                                                                     : '0';
    }
    int lastPower() const { return exponent - static_cast<int>(digits.size()) + 1; }
};

// Digits from power `from` down to `to`, with the point before power -1.
void appendDigits(std::string& out, const ShownDigits& shown, int from, int to) {
    // For 0.05 (digits "5", exponent -2), powers 0 down to -2 give "0.05".
    for (int power = from; power >= to; --power) {
        if (power == -1)
            out += '.';
        out += shown.at(power);
    }
}

// d.ddd E±xx, the exponent written with at least `exponentDigits` digits.
void appendScientific(std::string& out, const ShownDigits& shown, int exponentDigits) {
    out += shown.digits.front();
    if (shown.digits.size() > 1) {
        out += '.';
        out.append(shown.digits, 1);
    }
    out += shown.exponent < 0 ? "E-" : "E+";
    const std::string digits = std::to_string(std::abs(shown.exponent));
    // Zero-pads the exponent, so 1.5e20 with three digits gives "1.5E+020".
    out.append(static_cast<std::size_t>(std::max(0, exponentDigits - static_cast<int>(digits.size()))), '0');
    out += digits;
}

} // namespace

void appendStandardNumber(std::string& out, double value) {
    const double size = std::fabs(value);
    // size > 0 keeps negative zero from showing as "-0".
    if (value < 0 && size > 0)
        out += '-';
    // Below 2^53 every whole double converts exactly to uint64, so all of its digits are shown,
    // 1e15 included.
    if (size < 0x1p53 && size == std::floor(size)) {
        char digits[20];
        out.append(digits,
                   std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(size)).ptr);
        return;
    }
    const ShownDigits shown(size);
    if (size >= 1e15) {
        appendScientific(out, shown, 3);
        return;
    }
    const std::size_t start = out.size();
    appendDigits(out, shown, std::max(0, shown.exponent), std::min(0, shown.lastPower()));
    // For 0.0000123456 the decimal "0.0000123456" has 12 characters, so it is replaced by
    // "1.23456E-05".
    if (size < 1e-4 && out.size() - start > 11) {
        out.resize(start);
        appendScientific(out, shown, 2);
    }
}

bool standardShowsAsWritten(std::string_view raw) {
    const bool negative = raw.starts_with('-');
    if (negative)
        raw.remove_prefix(1);
    const std::size_t point = raw.find('.');
    const std::string_view whole = raw.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : raw.substr(point + 1);
    const auto digits = [](std::string_view part) {
        return part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // Rejects exponents, signs after the first character, an empty whole part such as ".5", and
    // more than 15 digits.
    if (whole.empty() || !digits(whole) || !digits(fraction) || whole.size() + fraction.size() > 15)
        return false;
    // "12." and "12.50" are rejected because the shown text drops the point or the trailing zero.
    if (point != std::string_view::npos && (fraction.empty() || fraction.back() == '0'))
        return false;
    // A leading zero, as in "007", is dropped when shown.
    if (whole.size() > 1 && whole.front() == '0')
        return false;
    // Negative zero shows as 0; below 1E-4 the scientific form may take over.
    return whole != "0" || (fraction.empty() ? !negative : !fraction.starts_with("0000"));
}

} // namespace tallowin::engine::ods
