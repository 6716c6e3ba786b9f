#pragma once

// The ODF data styles (number:number-style, date-style, ...) as LibreOffice
// shows a cell's value through them: each style becomes the format code
// LibreOffice builds from its elements, rendered by the shared number-format
// renderer, with the separators of the style's language and country.

#include "engine/numfmt/number_format.h"
#include "engine/xml/xml_scanner.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tallowin::engine::ods {

// How a cell's value shows through one data style.
class DataFormat {
public:
    // The standard format of the en-US locale.
    DataFormat() = default;

    // Appends a number as the style shows it; as a date, it counts days from
    // 1899-12-30, or from 1904-01-01 with date1904.
    void appendNumber(std::string& out, double value, bool date1904) const;
    // Appends a text value: through the style's text section, else unchanged.
    void appendText(std::string& out, std::string_view text) const;

private:
    friend class DataStyles;
    // Code: through the format code; Text: numbers in the standard format,
    // texts through the code.
    enum class Kind { Standard, Code, Text, Boolean };
    Kind kind_ = Kind::Standard;
    numfmt::NumberFormat code_;
    bool wholeSeconds_ = false;
    bool timeOfDay_ = false;
    bool shiftsDates_ = false;
    bool unsigned_ = false;
    // The style's separators where they are not the en-US ones ("" when they are).
    std::string decimalSeparator_;
    std::string groupSeparator_;
};

// The data styles of a document, by name.
class DataStyles {
public:
    // Reads the data style whose start tag `scanner` just read, through its end tag.
    // Returns its name.
    std::string read(XmlScanner& scanner);
    // True for a style that shows LibreOffice's standard format with en-US
    // separators in any version of it, so that a number's text depends on its
    // value alone.
    bool showsEnUsStandard(const std::string& name) const;
    // How a cell shows its value through the named style; nullopt for a style
    // defined nowhere or built of elements that are not rendered (eras,
    // quarters, weeks), which leave the cell its stored value.
    std::optional<DataFormat> formatOf(const std::string& name) const;

private:
    struct Condition {
        std::string comparison; // ">=0", "<100", ...
        std::string styleName;
    };
    struct Style {
        // LibreOffice's code for this style alone, in en-US notation; "" with
        // standard set for the locale's standard format.
        std::string code;
        bool standard = false;
        bool enUsStandard = false;
        bool boolean = false;
        bool text = false;
        bool wholeSeconds = false;
        bool dateTime = false;
        bool timeOfDay = false;
        bool yearsOrElapsed = false;
        bool literalsOnly = false;
        bool rendered = true;
        std::string language;
        std::string country;
        std::vector<Condition> conditions;
    };
    std::unordered_map<std::string, Style> styles_;
};

// The days since 1899-12-30 of an office:date-value ("2024-01-05",
// "1999-12-31T13:45:30.5"); nullopt for another form.
std::optional<double> serialOfDate(std::string_view text);
// The days of an office:time-value ("PT13H45M30S", "-PT1H"); nullopt for another form.
std::optional<double> daysOfDuration(std::string_view text);

} // namespace tallowin::engine::ods
