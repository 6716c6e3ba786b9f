/*
 * Decides whether a cell's text meets one highlight condition, and turns the dialog's fields into
 * a checked condition. CellMatches compares QStrings with Qt's case-insensitive comparison.
 * CellMatcher lower-cases an all-ASCII search text once, then compares UTF-8 cell bytes directly,
 * and hands any case with a non-ASCII byte back to CellMatches. CheckConditionInput reads only the
 * fields of the chosen condition through TrimBlanks and ReadWholeNumber, and returns either the
 * values or the message and field to point at.
 */
#include "core/conditions.h"

#include "engine/common/a1_address.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tallowin::highlight {

// Position compares the text starting at the 1-based position, ignoring case. For example, cell
// "Hello", number 2 and search "EL" compare "el" with "EL" and match. mid stops at the text's end,
// so a search that runs past it cannot match.
bool CellMatches(Condition condition, const QString& cellText, const QString& searchText, int number) {
    switch (condition) {
    case Condition::Match:
        return cellText.compare(searchText, Qt::CaseInsensitive) == 0;
    case Condition::Contains:
        return !cellText.isEmpty() && !searchText.isEmpty() &&
               cellText.contains(searchText, Qt::CaseInsensitive);
    case Condition::Number:
        return !cellText.isEmpty() && cellText.size() == number;
    case Condition::Position:
        // A position below 1 names no character, so nothing can stand there.
        if (cellText.isEmpty() || number < 1 || cellText.size() < number)
            return false;
        return cellText.mid(number - 1, searchText.size()).compare(searchText, Qt::CaseInsensitive) == 0;
    case Condition::None:
        return false;
    }
    return false;
}

namespace {

// A byte of 0x80 or more has its top bit set, so masking eight bytes at once with 0x80 in every
// byte finds one. The last bytes, fewer than eight, are tested one at a time.
bool isAscii(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080u)
            return false;
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text` equals `lowered` (already lower-cased) ignoring ASCII case.
bool equalsLowered(std::string_view text, std::string_view lowered) {
    // Only `text` is lowered here, so `lowered` must already be lower case, as asciiSearch_ is.
    return text.size() == lowered.size() && std::equal(text.begin(), text.end(), lowered.begin(),
                                                       [](char a, char b) { return lowerAscii(a) == b; });
}

} // namespace

// asciiSearch_ stays empty when the search text holds any non-ASCII character, which sends every
// later test through CellMatches.
CellMatcher::CellMatcher(const QString& searchText) : searchText_(searchText) {
    const QByteArray utf8 = searchText.toUtf8();
    if (isAscii(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))) {
        std::string lowered(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        std::transform(lowered.begin(), lowered.end(), lowered.begin(), lowerAscii);
        asciiSearch_ = std::move(lowered);
    }
}

// Either side being non-ASCII falls back to the QString path, so the two paths give the same
// answer for every input.
bool CellMatcher::matches(Condition condition, std::string_view cellUtf8, int number) const {
    if (!asciiSearch_ || !isAscii(cellUtf8)) {
        const QString cellText = QString::fromUtf8(cellUtf8.data(), static_cast<qsizetype>(cellUtf8.size()));
        return CellMatches(condition, cellText, searchText_, number);
    }
    // One byte is one UTF-16 code unit here, so sizes and positions carry over.
    const std::string_view search = *asciiSearch_;
    const std::string_view cell = cellUtf8;
    switch (condition) {
    case Condition::Match:
        return equalsLowered(cell, search);
    case Condition::Contains:
        if (search.empty())
            return false;
        // Tries every start where the search still fits: cell "abcd" and search "cd" try starts 0,
        // 1 and 2.
        for (std::size_t start = 0; start + search.size() <= cell.size(); ++start) {
            if (equalsLowered(cell.substr(start, search.size()), search))
                return true;
        }
        return false;
    case Condition::Number:
        return number > 0 && cell.size() == static_cast<std::size_t>(number);
    case Condition::Position:
        if (cell.empty() || number < 1 || cell.size() < static_cast<std::size_t>(number))
            return false;
        // substr stops at the cell's end, so a search running past it is compared at a shorter
        // length and fails.
        return equalsLowered(cell.substr(static_cast<std::size_t>(number) - 1, search.size()), search);
    case Condition::None:
        return false;
    }
    return false;
}

// Row 7 gives "7:7", a column whose letters are "C" gives "C:C", and cell (3, that column) gives
// "C3".
QString AddressEntry(Scope scope, int row, int column) {
    switch (scope) {
    case Scope::Rows:
        return QStringLiteral("%1:%1").arg(row);
    case Scope::Columns: {
        const QString letters = QString::fromStdString(engine::columnLetters(column));
        return letters + QLatin1Char(':') + letters;
    }
    case Scope::Cells:
        return QString::fromStdString(engine::columnLetters(column)) + QString::number(row);
    case Scope::None:
        return {};
    }
    return {};
}

std::optional<int> ReadWholeNumber(const QString& text) {
    static const QRegularExpression numeric(
        QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
    if (!numeric.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    const double rounded = std::nearbyint(value);
    if (rounded < std::numeric_limits<int>::min() || rounded > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(rounded);
}

// Only the space character is stripped from each end; tabs and other blanks stay.
QString TrimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QLatin1Char(' '))
        ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(' '))
        --last;
    return text.mid(first, last - first);
}

std::variant<CheckedCondition, InputProblem> CheckConditionInput(const ConditionFields& fields) {
    const QString pleaseInputCharacters = QStringLiteral("Please input characters.");
    CheckedCondition checked;
    checked.condition = fields.condition;
    switch (fields.condition) {
    case Condition::Match:
    case Condition::Contains: {
        const bool isMatch = fields.condition == Condition::Match;
        checked.searchText = TrimBlanks(isMatch ? fields.match : fields.contains);
        if (checked.searchText.isEmpty())
            return InputProblem{pleaseInputCharacters, isMatch ? Field::Match : Field::Contains};
        break;
    }
    case Condition::Number: {
        const auto number = ReadWholeNumber(fields.number);
        if (!number)
            return InputProblem{QStringLiteral("Please input number of characters."), Field::Number};
        checked.number = *number;
        break;
    }
    // The characters are tested for emptiness after trimming, so all-blank input is refused, but
    // they are kept untrimmed.
    case Condition::Position: {
        if (TrimBlanks(fields.characters).isEmpty())
            return InputProblem{pleaseInputCharacters, Field::Characters};
        const auto position = ReadWholeNumber(fields.position);
        if (!position)
            return InputProblem{QStringLiteral("Please input position number."), Field::Position};
        // The characters are searched exactly as typed, blanks included.
        checked.searchText = fields.characters;
        checked.number = *position;
        break;
    }
    case Condition::None:
        break;
    }
    return checked;
}

} // namespace tallowin::highlight
