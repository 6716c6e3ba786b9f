/*
 * Formats values line by line for a text filter. Each input line holds a value, a format code and
 * a date system, separated by tabs. Each output line holds the formatted result. Fields escape
 * tab, newline, carriage return and backslash as \t, \n, \r and \\. strictUnescape reads them back
 * and refuses any other backslash sequence; unescapeField is the lenient form that leaves unknown
 * sequences as written. A value that reads wholly as a finite number is formatted as a number,
 * anything else as text. The first malformed line stops the run with status 2; otherwise the
 * result is 0.
 */
#include "engine/numfmt/number_format.h"

#include <charconv>
#include <cmath>
#include <istream>
#include <optional>
#include <ostream>

namespace tallowin::numfmt {
namespace {

// Undoes escapeField; nothing when the text holds a backslash sequence escapeField never writes.
std::optional<std::string> strictUnescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        // A backslash at the very end of the field has nothing to escape and refuses the field.
        if (++i == field.size()) {
            return std::nullopt;
        }
        switch (field[i]) {
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        // Any other sequence, such as "\x", refuses the whole field rather than guessing.
        default:
            return std::nullopt;
        }
    }
    return out;
}

// A number in the whole field, as the reader stores cell values; NaN and infinities are text.
std::optional<double> numberOf(std::string_view field) {
    double value = 0;
    const char* end = field.data() + field.size();
    // std::from_chars accepts no leading whitespace or '+', so " 5" and "+5" are formatted as
    // text. "inf" and "nan" parse but are turned away by the isfinite test.
    const auto [stop, ec] = std::from_chars(field.data(), end, value);
    if (field.empty() || ec != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string escapeField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (const char c : field) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string unescapeField(std::string_view field) {
    // A stray backslash sequence stays as written.
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        const std::optional<std::string> pair =
            field[i] == '\\' && i + 1 < field.size() ? strictUnescape(field.substr(i, 2)) : std::nullopt;
        if (pair) {
            out += *pair;
            ++i;
        } else {
            out += field[i];
        }
    }
    return out;
}

int runFormatFilter(std::istream& in, std::ostream& out, std::ostream& err) {
    std::string line;
    // Lines are counted from 1 so that error messages can name the failing line.
    for (long lineNumber = 1; std::getline(in, line); ++lineNumber) {
        // Content writes its carriage returns as \r, so a raw one can only end a CR LF line.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t firstTab = line.find('\t');
        const size_t secondTab = firstTab == std::string::npos ? firstTab : line.find('\t', firstTab + 1);
        // A valid line has exactly two tabs. Escaped fields never hold a raw tab, so a third tab
        // is an error, not part of a field.
        if (secondTab == std::string::npos || line.find('\t', secondTab + 1) != std::string::npos) {
            err << "line " << lineNumber
                << ": expected value, format code and date system separated by tabs\n";
            return 2;
        }
        const std::string_view text(line);
        const std::optional<std::string> value = strictUnescape(text.substr(0, firstTab));
        const std::optional<std::string> code =
            strictUnescape(text.substr(firstTab + 1, secondTab - firstTab - 1));
        const std::string_view system = text.substr(secondTab + 1);
        if (!value || !code) {
            err << "line " << lineNumber << ": a backslash must start \\t, \\n, \\r or \\\\\n";
            return 2;
        }
        // Only "0" or "1" is accepted; "1" selects the 1904 date system, passed to format as true.
        if (system != "0" && system != "1") {
            err << "line " << lineNumber << ": the date system must be 0 (1900) or 1 (1904)\n";
            return 2;
        }
        // The code is parsed again for every line; nothing is cached between lines.
        const NumberFormat format = NumberFormat::parse(*code);
        const std::optional<double> number = numberOf(*value);
        // The result is escaped as well, so a formatted value holding a newline still takes one
        // output line.
        out << escapeField(number ? format.format(*number, system == "1") : format.formatText(*value))
            << '\n';
    }
    return 0;
}

} // namespace tallowin::numfmt
