#pragma once

// Renders cell values through spreadsheet number formats the way Excel shows them
// with en-US conventions in a column wide enough for the text (never "####").

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace tallowin::numfmt {

struct ParsedFormat;

class NumberFormat {
public:
    // The General format.
    NumberFormat();

    // Never throws; a malformed code renders the way Excel shows it or as General.
    static NumberFormat parse(std::string_view code);

    // Displayed text of a number; date1904 selects the 1904 date system.
    std::string format(double value, bool date1904) const;
    // Displayed text of a text value: through the @ section, or unchanged.
    std::string formatText(std::string_view text) const;
    // The same texts appended to `out`, for a caller that renders many values
    // into one reused buffer.
    void appendFormatted(std::string& out, double value, bool date1904) const;
    void appendFormattedText(std::string& out, std::string_view text) const;
    // True when the format shows a date or a time (its first section does).
    bool isDateTime() const;

private:
    explicit NumberFormat(std::shared_ptr<const ParsedFormat> parsed);

    // Shared, so that copies made per cell style cost no re-parse.
    std::shared_ptr<const ParsedFormat> m_parsed;
};

// The code of a built-in format id (en-US); "" when the id has no built-in code.
std::string_view builtinFormatCode(int id);

// Field escaping shared by the engine's diagnostic commands:
// tab, newline, carriage return and backslash <-> \t \n \r \\ .
std::string escapeField(std::string_view field);
std::string unescapeField(std::string_view field);

// The `tallowin-batch --format` filter. Each input line is
// "value<TAB>format code<TAB>date1904 (0 or 1)" with the code escaped as by escapeField;
// a value that is not a number is a text value. Prints one escaped rendered text per line.
// Returns 0, or non-zero with a message on err at the first malformed line.
int runFormatFilter(std::istream& in, std::ostream& out, std::ostream& err);

} // namespace tallowin::numfmt
