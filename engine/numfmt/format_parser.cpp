/*
 * Turns a spreadsheet number format code into a ParsedFormat. parseFormatCode splits the code at
 * unquoted semicolons into at most four sections, and each section goes through two passes.
 * lexSection cuts the text into lexemes: literals, placeholders, date parts, brackets, conditions
 * and tags. buildSection then turns those lexemes into Items, through buildDateSection when any
 * date or time piece occurs and through buildNumberSection and markPlainFixed otherwise.
 * parseFormatCode then picks the text section, counts the numeric sections and decides which
 * sections add a minus sign. sectionFor uses these fields at format time to choose the section for
 * a value.
 */
#include "engine/numfmt/parsed_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace tallowin::numfmt {
namespace {

// First pass: the lexical pieces of one section, before their meaning depends on the section kind.
enum class Piece {
    Literal,
    Placeholder, // 0 # ?
    Digit,       // 1-9 (a fixed denominator)
    Point,
    Comma,
    Percent,
    Exponent, // E+ E- (the sign in `c`, the letter in `text`)
    Slash,
    At,
    General,
    DatePart, // y m d h s e: letter in `c`, run length in `count`
    AmPm,     // count 0: AM/PM, 1: A/P; text: the two spellings "A/P"
    Elapsed,  // [h] [mm] [ss]: letter in `c`, length in `count`
};

// What c, count and text hold depends on piece: c is the character, sign or date letter, count is
// a run length or the AM/PM spelling, and text holds a literal's characters or an exponent's
// letter.
struct Lexeme {
    Piece piece;
    char c = 0;
    int count = 0;
    std::string text;
};

// The result of the first pass over a section: its lexemes, plus any condition and whether a
// bracket tag was seen.
struct LexedSection {
    std::vector<Lexeme> lexemes;
    Comparison comparison = Comparison::None;
    double operand = 0;
    bool colour = false; // a colour or another tag such as [DBNum1]
};

// Compares byte by byte with ASCII case folding, so "GENERAL" and "general" both match.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && startsWithNoCase(a, b);
}

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Adjacent literal text from quotes, escapes and plain characters is merged into one lexeme, and
// so later becomes one Literal item.
void addLiteral(std::vector<Lexeme>& out, std::string_view text) {
    if (!out.empty() && out.back().piece == Piece::Literal) {
        out.back().text.append(text);
    } else {
        out.push_back({Piece::Literal, 0, 0, std::string(text)});
    }
}

// The en-US system long date and time formats that [$-F800] and [$-F400] stand for.
constexpr std::string_view systemLongDate = "dddd, mmmm d, yyyy";
constexpr std::string_view systemLongTime = "h:mm:ss AM/PM";

// Bytes of the UTF-8 character at `pos`; 0 at the end of the code.
size_t characterLength(std::string_view code, size_t pos) {
    if (pos >= code.size()) {
        return 0;
    }
    // Counts the continuation bytes (10xxxxxx) after the lead byte, so a three-byte character
    // gives 3. This lets an escaped, spaced or repeated character be taken whole.
    size_t length = 1;
    while (pos + length < code.size() && (static_cast<unsigned char>(code[pos + length]) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

// Characters that are a piece of their own wherever they stand.
std::optional<Piece> singleCharacterPiece(char c) {
    // '0' is a placeholder, while 1 to 9 are Digit pieces, which only count as a fixed fraction
    // denominator and show as literals elsewhere.
    switch (c) {
    case '0':
    case '#':
    case '?':
        return Piece::Placeholder;
    case '.':
        return Piece::Point;
    case ',':
        return Piece::Comma;
    case '%':
        return Piece::Percent;
    case '/':
        return Piece::Slash;
    case '@':
        return Piece::At;
    default:
        return c >= '1' && c <= '9' ? std::optional<Piece>(Piece::Digit) : std::nullopt;
    }
}

// Reads a [...] element. Returns the code that replaces the whole section, if any.
std::string_view lexBracket(std::string_view content, LexedSection& section) {
    // Empty brackets "[]" change nothing.
    if (content.empty()) {
        return {};
    }
    if (content[0] == '$') {
        // [$text-locale]: the text is shown, the locale only chooses conventions.
        const std::string_view rest = content.substr(1);
        // The text before the first dash is shown and the rest is the locale. For example,
        // "[$USD-409]" shows "USD", and "[$EUR]" with no dash shows "EUR".
        const size_t dash = rest.find('-');
        const std::string_view shown = rest.substr(0, dash);
        const std::string_view locale = dash == std::string_view::npos ? "" : rest.substr(dash + 1);
        // The system date or time locale replaces the whole section with the long form, whatever
        // the brackets held.
        if (equalsNoCase(locale, "F800") || equalsNoCase(locale, "x-sysdate")) {
            return systemLongDate;
        }
        if (equalsNoCase(locale, "F400") || equalsNoCase(locale, "x-systime")) {
            return systemLongTime;
        }
        if (!shown.empty()) {
            addLiteral(section.lexemes, shown);
        }
        return {};
    }
    if (content[0] == '<' || content[0] == '>' || content[0] == '=') {
        size_t opLength = 1;
        // "<=", ">=", "<>" and "==" take two characters. A lone '=' or "==" both give Equal.
        if (content.size() > 1 && (content[1] == '=' || (content[0] == '<' && content[1] == '>'))) {
            opLength = 2;
        }
        const std::string_view op = content.substr(0, opLength);
        std::string_view number = content.substr(opLength);
        // Spaces between the operator and the number are skipped, since std::from_chars does not
        // skip whitespace.
        while (!number.empty() && number.front() == ' ') {
            number.remove_prefix(1);
        }
        double operand = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), operand);
        // An operand that does not start with a number leaves the section with no condition.
        if (ec != std::errc()) {
            return {};
        }
        section.operand = operand;
        if (op == "<") {
            section.comparison = Comparison::Less;
        } else if (op == "<=") {
            section.comparison = Comparison::LessEqual;
        } else if (op == ">") {
            section.comparison = Comparison::Greater;
        } else if (op == ">=") {
            section.comparison = Comparison::GreaterEqual;
        } else if (op == "<>") {
            section.comparison = Comparison::NotEqual;
        } else {
            section.comparison = Comparison::Equal;
        }
        return {};
    }
    // [h], [mm] and [ss] must repeat a single letter: "[Magenta]" starts with 'm' but differs
    // later, so it is a tag.
    const char first = lower(content[0]);
    if (first == 'h' || first == 'm' || first == 's') {
        for (const char c : content) {
            if (lower(c) != first) {
                section.colour = true; // [Red], [Magenta]
                return {};
            }
        }
        // The run length becomes the count, so "[hh]" gives an elapsed hour with count 2.
        section.lexemes.push_back({Piece::Elapsed, first, static_cast<int>(content.size()), {}});
    }
    // Colours ([Red], [Color10]) and other tags change nothing in the text.
    section.colour = true;
    return {};
}

void lexSection(std::string_view code, LexedSection& section) {
    auto& out = section.lexemes;
    size_t i = 0;
    while (i < code.size()) {
        const char c = code[i];
        const char lc = lower(c);
        switch (c) {
        // A quote with no closing quote takes the rest of the section as literal text; otherwise
        // scanning resumes after the closing quote.
        case '"': {
            const size_t close = code.find('"', i + 1);
            const size_t end = close == std::string_view::npos ? code.size() : close;
            addLiteral(out, code.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        case '\\':
            // The next character, shown as it is.
            addLiteral(out, code.substr(i + 1, characterLength(code, i + 1)));
            i += 1 + characterLength(code, i + 1);
            continue;
        case '_':
            // Space as wide as the next character: one space.
            addLiteral(out, " ");
            // "_)" becomes one space and the character after the underscore is skipped.
            i += 1 + characterLength(code, i + 1);
            continue;
        case '*':
            // Repeats the next character to fill the column: nothing in a column just wide enough.
            i += 1 + characterLength(code, i + 1);
            continue;
        case '[': {
            const size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos) {
                // An unclosed '[' and everything after it are shown as literal text.
                addLiteral(out, code.substr(i));
                i = code.size();
                continue;
            }
            const std::string_view replacement = lexBracket(code.substr(i + 1, close - i - 1), section);
            // A system date or time code restarts the section from that code. Only the condition
            // seen so far is kept; lexemes before the bracket and text after it are discarded.
            if (!replacement.empty()) {
                const Comparison comparison = section.comparison;
                const double operand = section.operand;
                section = LexedSection();
                lexSection(replacement, section);
                section.comparison = comparison;
                section.operand = operand;
                return;
            }
            i = close + 1;
            continue;
        }
        default:
            break;
        }
        // Single-character pieces are tested before the letter rules, so '0', '#', '?' and the
        // like never reach them.
        if (const std::optional<Piece> piece = singleCharacterPiece(c)) {
            out.push_back({*piece, c, 0, {}});
            ++i;
            continue;
        }
        // "E+" or "e-" is an exponent, with the sign in c and the letter kept as written. An 'e'
        // with no sign after it falls through to the date rule as a year.
        if (lc == 'e' && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
            out.push_back({Piece::Exponent, code[i + 1], 0, std::string(1, c)});
            i += 2;
            continue;
        }
        if (lc == 'g' && startsWithNoCase(code.substr(i), "general")) {
            out.push_back({Piece::General, 0, 0, {}});
            i += 7;
            continue;
        }
        // "AM/PM" in any case is stored with the text "AM/PM", while "A/P" keeps its spelling as
        // written (for example "a/p") with count 1.
        if (lc == 'a' && startsWithNoCase(code.substr(i), "am/pm")) {
            out.push_back({Piece::AmPm, 0, 0, "AM/PM"});
            i += 5;
            continue;
        }
        if (lc == 'a' && startsWithNoCase(code.substr(i), "a/p")) {
            out.push_back({Piece::AmPm, 0, 1, std::string(code.substr(i, 3))});
            i += 3;
            continue;
        }
        // A run of one letter in any case becomes one date part, so "yyyy" has count 4 and "Mm"
        // has count 2.
        if (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 's' || lc == 'e') {
            int count = 0;
            while (i < code.size() && lower(code[i]) == lc) {
                ++count;
                ++i;
            }
            out.push_back({Piece::DatePart, lc, count, {}});
            continue;
        }
        // Anything else shows as it is ($ - + ( ) : space and the rest).
        const size_t length = characterLength(code, i);
        addLiteral(out, code.substr(i, length));
        i += length;
    }
}

// Gives back the text of a lexeme that shows as a literal in this kind of section. An exponent
// gives its letter and sign, for example "E+".
std::string pieceText(const Lexeme& lexeme) {
    switch (lexeme.piece) {
    case Piece::Literal:
        return lexeme.text;
    case Piece::Exponent:
        return lexeme.text + lexeme.c;
    case Piece::General:
        return "General";
    default:
        return std::string(1, lexeme.c);
    }
}

void addItemLiteral(Section& section, std::string_view text) {
    if (!section.items.empty() && section.items.back().kind == ItemKind::Literal) {
        section.items.back().text.append(text);
    } else {
        section.items.push_back({ItemKind::Literal, 0, 0, std::string(text)});
    }
}

// Clock and elapsed hours, and clock and elapsed seconds, both count for the minute rule in
// buildDateSection.
bool isHourPiece(const Lexeme& l) {
    return (l.piece == Piece::DatePart && l.c == 'h') || (l.piece == Piece::Elapsed && l.c == 'h');
}
bool isSecondPiece(const Lexeme& l) {
    return (l.piece == Piece::DatePart && l.c == 's') || (l.piece == Piece::Elapsed && l.c == 's');
}
bool isDateTimePiece(const Lexeme& l) {
    return l.piece == Piece::DatePart || l.piece == Piece::AmPm || l.piece == Piece::Elapsed;
}

// Turns each date or time lexeme into its Item; everything else becomes literal text, fractional
// seconds or a text item.
void buildDateSection(const std::vector<Lexeme>& lexemes, Section& section) {
    section.isDateTime = true;
    for (size_t i = 0; i < lexemes.size(); ++i) {
        const Lexeme& l = lexemes[i];
        if (l.piece == Piece::DatePart) {
            switch (l.c) {
            case 'y':
            case 'e':
                // An "e" year always shows four digits, whatever its run length.
                section.items.push_back({ItemKind::Year, 0, l.c == 'e' ? 4 : l.count, {}});
                break;
            case 'd':
                section.items.push_back({l.count >= 3 ? ItemKind::DayName : ItemKind::Day, 0, l.count, {}});
                break;
            case 'h':
                section.items.push_back({ItemKind::Hour, 0, l.count, {}});
                break;
            case 's':
                section.items.push_back({ItemKind::Second, 0, l.count, {}});
                break;
            case 'm': {
                // Minutes right after an hour or right before a second; a month otherwise.
                bool minute = false;
                // "mmm" and longer are always month names. For "m" and "mm", the nearest date or
                // time piece before decides: an hour makes a minute. Failing that, the nearest
                // piece after decides: a second makes a minute. For example, in "yyyy-mm-dd hh:mm"
                // the first "mm" is a month and the second a minute.
                if (l.count <= 2) {
                    // The "j-- > 0" form walks from i - 1 down to 0 without unsigned wrap.
                    for (size_t j = i; j-- > 0;) {
                        if (isDateTimePiece(lexemes[j])) {
                            minute = isHourPiece(lexemes[j]);
                            break;
                        }
                    }
                    for (size_t j = i + 1; !minute && j < lexemes.size(); ++j) {
                        if (isDateTimePiece(lexemes[j])) {
                            minute = isSecondPiece(lexemes[j]);
                            break;
                        }
                    }
                }
                if (minute) {
                    section.items.push_back({ItemKind::Minute, 0, l.count, {}});
                } else {
                    section.items.push_back(
                        {l.count >= 3 ? ItemKind::MonthName : ItemKind::Month, 0, l.count, {}});
                }
                break;
            }
            default:
                break;
            }
        } else if (l.piece == Piece::Elapsed) {
            const ItemKind kind = l.c == 'h'   ? ItemKind::ElapsedHours
                                  : l.c == 'm' ? ItemKind::ElapsedMinutes
                                               : ItemKind::ElapsedSeconds;
            section.items.push_back({kind, 0, l.count, {}});
            section.hasElapsed = true;
        } else if (l.piece == Piece::AmPm) {
            section.items.push_back({ItemKind::AmPm, 0, l.count, l.text});
            section.hasAmPm = true;
        } else if (l.piece == Piece::Point && i + 1 < lexemes.size() &&
                   lexemes[i + 1].piece == Piece::Placeholder && lexemes[i + 1].c == '0') {
            int digits = 0;
            while (i + 1 < lexemes.size() && lexemes[i + 1].piece == Piece::Placeholder &&
                   lexemes[i + 1].c == '0') {
                ++digits;
                ++i;
            }
            digits = std::min(digits, 3);
            section.items.push_back({ItemKind::SubSecond, 0, digits, {}});
            section.subSecondDigits = std::max(section.subSecondDigits, digits);
        } else if (l.piece == Piece::At) {
            section.items.push_back({ItemKind::Text, 0, 0, {}});
            section.hasText = true;
        } else {
            // Placeholders, commas, slashes, digits and other pieces in a date section show as
            // their own characters.
            addItemLiteral(section, pieceText(l));
        }
    }
}

bool isPlaceholder(const Lexeme& l) {
    return l.piece == Piece::Placeholder;
}

// Finds where the first point, exponent and fraction slash stand, gives every placeholder a zone,
// counts each zone, and then emits items in order, giving each digit its power of ten.
void buildNumberSection(const std::vector<Lexeme>& lexemes, Section& section) {
    const size_t none = lexemes.size();
    // Where the parts of the number begin and end.
    size_t point = none;
    size_t exponent = none;
    size_t slash = none;
    size_t firstPlaceholder = none;
    size_t denominatorStart = none;
    for (size_t i = 0; i < lexemes.size(); ++i) {
        const Lexeme& l = lexemes[i];
        if (isPlaceholder(l) && firstPlaceholder == none) {
            firstPlaceholder = i;
        }
        // Only a point before any exponent or slash is the decimal point. Later points become
        // literal dots.
        if (l.piece == Piece::Point && point == none && exponent == none && slash == none) {
            point = i;
        } else if (l.piece == Piece::Exponent && exponent == none && slash == none &&
                   firstPlaceholder != none) {
            exponent = i;
        } else if (l.piece == Piece::Slash && slash == none && exponent == none && point == none &&
                   firstPlaceholder != none) {
            // A fraction when digits follow, perhaps after literal text ("# ?? / ??").
            size_t next = i + 1;
            while (next < lexemes.size() && lexemes[next].piece == Piece::Literal) {
                ++next;
            }
            // The slash is a fraction bar only if a placeholder or digit follows, possibly after
            // literals. "0/x" keeps its slash as text.
            if (next < lexemes.size() &&
                (isPlaceholder(lexemes[next]) || lexemes[next].piece == Piece::Digit)) {
                slash = i;
                denominatorStart = next;
            }
        }
    }

    // Zones of each placeholder.
    enum class Zone { Integer, Fraction, Exponent, Numerator, Denominator };
    std::vector<Zone> zone(lexemes.size(), Zone::Integer);
    size_t numeratorStart = none;
    if (slash != none) {
        size_t j = slash;
        while (j > 0 && !isPlaceholder(lexemes[j - 1])) {
            --j;
        }
        size_t start = j;
        while (start > 0 && isPlaceholder(lexemes[start - 1])) {
            --start;
        }
        numeratorStart = start;
        section.hasFraction = true;
    }
    for (size_t i = 0; i < lexemes.size(); ++i) {
        if (slash != none) {
            // With a fraction, no point or exponent was taken, so every lexeme is integer,
            // numerator or denominator by position alone.
            zone[i] = i < numeratorStart ? Zone::Integer : i < slash ? Zone::Numerator : Zone::Denominator;
        } else if (exponent != none && i > exponent) {
            zone[i] = Zone::Exponent;
        } else if (point != none && i > point) {
            zone[i] = Zone::Fraction;
        }
    }

    // Fixed denominator: digits (and zeros) right after the slash.
    size_t denominatorEnd = denominatorStart;
    // Fixed denominator digits are read while they are digits or '0' placeholders, so "?/16" gives
    // 16 and "?/10" gives 10. Reading stops once the value reaches 100000, so at most six digits
    // count.
    if (slash != none && lexemes[denominatorStart].piece == Piece::Digit) {
        int denominator = 0;
        while (denominatorEnd < lexemes.size() &&
               (lexemes[denominatorEnd].piece == Piece::Digit ||
                (isPlaceholder(lexemes[denominatorEnd]) && lexemes[denominatorEnd].c == '0')) &&
               denominator < 100000) {
            denominator = denominator * 10 + (lexemes[denominatorEnd].c - '0');
            ++denominatorEnd;
        }
        section.fixedDenominator = denominator;
    } else if (slash != none) {
        // A variable denominator is the run of placeholders starting where the denominator begins.
        while (denominatorEnd < lexemes.size() && isPlaceholder(lexemes[denominatorEnd])) {
            ++denominatorEnd;
        }
    }

    auto countIn = [&](Zone z) {
        int n = 0;
        for (size_t i = 0; i < lexemes.size(); ++i) {
            // Denominator placeholders past the run's end are not counted; they show as literals
            // below.
            if (isPlaceholder(lexemes[i]) && zone[i] == z && (z != Zone::Denominator || i < denominatorEnd)) {
                ++n;
            }
        }
        return n;
    };
    section.integerDigits = countIn(Zone::Integer);
    section.fractionDigits = countIn(Zone::Fraction);
    section.exponentDigits = countIn(Zone::Exponent);
    section.numeratorDigits = countIn(Zone::Numerator);
    section.denominatorDigits = section.fixedDenominator > 0 ? 0 : countIn(Zone::Denominator);
    section.hasExponent = exponent != none;

    // Placeholders of a zone seen so far, to give each digit its power of ten.
    int seenInteger = 0;
    int seenFraction = 0;
    int seenExponent = 0;
    int seenNumerator = 0;
    int seenDenominator = 0;
    auto hasPlaceholderIn = [&](size_t from, size_t to, Zone z) {
        for (size_t k = from; k < to; ++k) {
            if (isPlaceholder(lexemes[k]) && zone[k] == z) {
                return true;
            }
        }
        return false;
    };

    for (size_t i = 0; i < lexemes.size(); ++i) {
        const Lexeme& l = lexemes[i];
        switch (l.piece) {
        case Piece::Placeholder:
            switch (zone[i]) {
            case Zone::Integer:
                section.items.push_back(
                    {ItemKind::IntegerDigit, l.c, section.integerDigits - 1 - seenInteger++, {}});
                break;
            case Zone::Fraction:
                section.items.push_back({ItemKind::FractionDigit, l.c, -1 - seenFraction++, {}});
                break;
            case Zone::Exponent:
                section.items.push_back(
                    {ItemKind::ExponentDigit, l.c, section.exponentDigits - 1 - seenExponent++, {}});
                break;
            case Zone::Numerator:
                section.items.push_back(
                    {ItemKind::NumeratorDigit, l.c, section.numeratorDigits - 1 - seenNumerator++, {}});
                // numeratorPlaceholder takes '0' whenever one appears, and takes '?' only while it
                // still holds '#'.
                if (l.c == '0' || (l.c == '?' && section.numeratorPlaceholder == '#')) {
                    section.numeratorPlaceholder = l.c;
                }
                break;
            case Zone::Denominator:
                if (i >= denominatorEnd) {
                    // A placeholder after the denominator run, as in "?/? ?", shows as its own
                    // character.
                    addItemLiteral(section, std::string(1, l.c));
                } else if (section.fixedDenominator == 0) {
                    section.items.push_back({ItemKind::DenominatorDigit, l.c, seenDenominator++, {}});
                }
                break;
            }
            break;
        case Piece::Point:
            if (i == point) {
                section.items.push_back({ItemKind::DecimalPoint, 0, 0, {}});
            } else {
                addItemLiteral(section, ".");
            }
            break;
        case Piece::Comma: {
            // Between integer digits: thousands separator. Right after the last digit of the
            // integer or decimal part: scaling by 1000. Elsewhere: a comma.
            const Zone z = zone[i];
            size_t before = i;
            // A run of commas looks back past itself, so each comma of ",," sees the digit before
            // the run.
            while (before > 0 && lexemes[before - 1].piece == Piece::Comma) {
                --before;
            }
            const bool afterDigit = before > 0 && isPlaceholder(lexemes[before - 1]);
            // The integer zone ends at the point, the exponent or the numerator start, whichever
            // comes first; the fraction zone ends at the exponent.
            const size_t zoneEnd = z == Zone::Integer
                                       ? std::min({point, exponent, slash == none ? none : numeratorStart})
                                       : (z == Zone::Fraction ? exponent : none);
            const bool digitFollows =
                (z == Zone::Integer || z == Zone::Fraction) && hasPlaceholderIn(i + 1, zoneEnd, z);
            if (z == Zone::Integer && digitFollows && hasPlaceholderIn(0, i, Zone::Integer)) {
                section.thousands = true;
            } else if (z == Zone::Fraction && digitFollows) {
                // Between decimals a comma means nothing ("#.##0,00" is "#.##000").
            } else if ((z == Zone::Integer || z == Zone::Fraction) && afterDigit && !digitFollows) {
                section.powerShift -= 3;
            } else {
                addItemLiteral(section, ",");
            }
            break;
        }
        // Each percent sign multiplies by 100 again and shows "%".
        case Piece::Percent:
            section.powerShift += 2;
            addItemLiteral(section, "%");
            break;
        case Piece::Exponent:
            // Only the chosen exponent becomes a mark, keeping its letter case in the placeholder
            // field; exponentPlus records whether "E+" was written.
            if (i == exponent) {
                section.exponentPlus = l.c == '+';
                section.items.push_back({ItemKind::ExponentMark, l.text[0], 0, {}});
            } else {
                addItemLiteral(section, pieceText(l));
            }
            break;
        case Piece::Digit:
            // A fixed denominator's first digit stands for the whole value, and its other digits
            // and zeros emit nothing. Digits outside the denominator are literals.
            if (section.fixedDenominator > 0 && i == denominatorStart) {
                // The fixed denominator shows as one item; the renderer prints its value.
                section.items.push_back({ItemKind::DenominatorDigit, '0', 0, {}});
            } else if (section.fixedDenominator == 0 || i < slash || i >= denominatorEnd) {
                addItemLiteral(section, std::string(1, l.c));
            }
            break;
        case Piece::At:
            section.items.push_back({ItemKind::Text, 0, 0, {}});
            section.hasText = true;
            break;
        case Piece::General:
            section.items.push_back({ItemKind::General, 0, 0, {}});
            section.isGeneral = true;
            break;
        // This also covers slashes, including the fraction bar itself, which shows as "/".
        default:
            addItemLiteral(section, pieceText(l));
            break;
        }
    }
}

// Marks a number section of the plain fixed shape (see Section::plainFixed).
void markPlainFixed(Section& section) {
    if (section.integerDigits == 0 || section.isGeneral || section.hasText || section.hasFraction ||
        section.hasExponent) {
        return;
    }
    enum class Stage { Before, Integer, Fraction, After } stage = Stage::Before;
    int zeros = 0;
    for (const Item& item : section.items) {
        switch (item.kind) {
        case ItemKind::Literal:
            // Text after the digits closes the number, so any later digit or point refuses the
            // shape.
            if (stage == Stage::Integer || stage == Stage::Fraction) {
                stage = Stage::After;
            }
            break;
        case ItemKind::IntegerDigit:
            // # placeholders may only lead the 0 placeholders.
            if (stage > Stage::Integer ||
                (item.placeholder != '0' && (item.placeholder != '#' || zeros > 0))) {
                return;
            }
            stage = Stage::Integer;
            zeros += item.placeholder == '0' ? 1 : 0;
            break;
        case ItemKind::DecimalPoint:
            if (stage != Stage::Integer) {
                return;
            }
            stage = Stage::Fraction;
            break;
        case ItemKind::FractionDigit:
            if (stage != Stage::Fraction || item.placeholder != '0') {
                return;
            }
            break;
        default:
            return;
        }
    }
    section.plainFixed = true;
    section.zeroIntegerDigits = zeros;
}

Section buildSection(std::string_view code) {
    LexedSection lexed;
    lexSection(code, lexed);
    // A colour alone shows General. A condition alone sets no colour, so "[>5]" stays an empty
    // section, as does "".
    if (lexed.lexemes.empty() && lexed.colour) {
        // A colour alone ("[Blue]") shows the number as General.
        lexed.lexemes.push_back({Piece::General, 0, 0, {}});
    }
    Section section;
    section.comparison = lexed.comparison;
    section.operand = lexed.operand;
    bool dateTime = false;
    for (const Lexeme& l : lexed.lexemes) {
        dateTime = dateTime || isDateTimePiece(l);
    }
    // One date or time piece anywhere makes the whole section a date section.
    if (dateTime) {
        buildDateSection(lexed.lexemes, section);
    } else {
        buildNumberSection(lexed.lexemes, section);
        markPlainFixed(section);
    }
    return section;
}

// Compares exactly against the double operand; a section with no condition accepts every value.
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

} // namespace

// Without conditions, one section takes every number. With two, the first takes zero and positives
// and the second takes negatives. With three, they take positives, negatives and zero in turn: for
// example, 0 with three sections goes to 2, and -3 with two goes to 1.
int ParsedFormat::sectionFor(double value) const {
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
    // A first section with no condition takes values >= 0 here, zero included.
    if (first.comparison != Comparison::None ? satisfies(first, value) : value >= 0) {
        return 0;
    }
    // "[>100]0" sends 5 to the General fallback.
    if (numericSections == 1) {
        return generalFallback;
    }
    const Section& second = sections[1];
    if (second.comparison != Comparison::None ? satisfies(second, value)
                                              : (numericSections == 2 || value < 0)) {
        return 1;
    }
    // "[>100]0;[<-100]0" shows 5 as notShown.
    return numericSections >= 3 ? 2 : notShown;
}

namespace {

// Whether a section's own condition holds for some number >= 0. Its region is bounded by the
// operand, so zero, the operand, the number just above it and a huge number cover every case.
bool conditionAdmitsNonNegative(const Section& section) {
    // For example, "[<-1]" admits none of them, since -1 and its neighbour are negative and
    // skipped, and 0 and 1e300 fail. "[<>0]" is admitted by the smallest positive double.
    for (const double x : {0.0, section.operand, std::nextafter(section.operand, HUGE_VAL), 1e300}) {
        if (x >= 0 && satisfies(section, x)) {
            return true;
        }
    }
    return false;
}

// Excel's minus sign for a negative number that falls past a first section with a condition,
// into an unconditional second section or (with one section) into General: "[>=1]0;0" shows
// -2 as "-2", "[>=-1]0;0" as "2", "[<-6]0;0" -5 as "5", "[=-6]0;0" -5 as "-5". The sign shows
// when the first condition fails for zero and is not a less-than condition.
bool minusPastCondition(const Section& first) {
    // Also decides the sign for numbers that fall past a single conditional section into General.
    const bool lessThan = first.comparison == Comparison::Less || first.comparison == Comparison::LessEqual;
    return !lessThan && !satisfies(first, 0.0);
}

} // namespace

ParsedFormat parseFormatCode(const std::string& code) {
    ParsedFormat parsed;
    // Split on semicolons outside quotes, brackets and escapes.
    size_t start = 0;
    bool quoted = false;
    bool bracket = false;
    for (size_t i = 0; i <= code.size(); ++i) {
        // The end of the code always closes a section, so "" gives one empty section and "0;"
        // gives two. sections always has at least one entry, which front() and sections[0] below
        // use.
        if (i == code.size() || (!quoted && !bracket && code[i] == ';')) {
            parsed.sections.push_back(buildSection(std::string_view(code).substr(start, i - start)));
            start = i + 1;
            if (parsed.sections.size() == 4) {
                break; // Further sections are never used.
            }
            continue;
        }
        const char c = code[i];
        if (quoted) {
            // Inside quotes only a closing quote matters, and inside brackets only ']'. After a
            // backslash, underscore or star the next character is skipped, so "\;" and "_;" do not
            // split.
            quoted = c != '"';
        } else if (bracket) {
            bracket = c != ']';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[') {
            bracket = true;
        } else if ((c == '\\' || c == '_' || c == '*') && i + 1 < code.size()) {
            ++i;
        }
    }
    // With four sections the fourth is always the text section; otherwise it is the first section
    // holding "@", so "0;@" gives 1.
    if (parsed.sections.size() >= 4) {
        parsed.textSection = 3;
    } else {
        for (size_t i = 0; i < parsed.sections.size(); ++i) {
            if (parsed.sections[i].hasText) {
                parsed.textSection = static_cast<int>(i);
                break;
            }
        }
    }
    parsed.isDateTime = parsed.sections.front().isDateTime;
    // The text section never shows numbers; with "@" alone numbers show as General.
    const int sectionCount = static_cast<int>(parsed.sections.size());
    // For example, "0;@" has one numeric section, "@" has none, "0;-0;0" has three and "0;-0;0;@"
    // also has three.
    parsed.numericSections = sectionCount >= 4         ? 3
                             : parsed.textSection >= 0 ? parsed.textSection
                                                       : sectionCount;
    // Which sections put Excel's minus sign before a negative number they show.
    for (int i = 0; i < parsed.numericSections; ++i) {
        const Section& section = parsed.sections[static_cast<size_t>(i)];
        bool minus = false;
        // A conditional section shows the sign when its condition admits a value >= 0. "[<0]0"
        // admits none, so its negatives show without a sign.
        if (section.comparison != Comparison::None) {
            minus = conditionAdmitsNonNegative(section);
        } else if (i == 1) {
            minus =
                parsed.sections[0].comparison != Comparison::None && minusPastCondition(parsed.sections[0]);
        } else {
            minus = true; // the first section of all numbers, or the third that takes the rest
        }
        parsed.autoMinus[static_cast<size_t>(i)] = minus;
    }
    parsed.generalFallbackMinus = minusPastCondition(parsed.sections[0]);
    return parsed;
}

} // namespace tallowin::numfmt
