/*
 * Converts between column numbers and letters, and parses comma-separated A1 address lists into
 * Areas. parseAddressList splits the list at commas, and parseArea splits each piece at its first
 * colon. parseReference reads each side into a column, a row or both, with zero marking an absent
 * part. Which parts are present then decides whether the piece is a cell, a rectangle, whole rows
 * or whole columns.
 */
#include "engine/common/a1_address.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace tallowin::engine {

std::string columnLetters(int column) {
    if (column < 1 || column > kMaxColumn)
        throw AddressError("column number out of range: " + std::to_string(column));
    std::string letters;
    while (column > 0) {
        // Bijective base 26, with no zero digit. 28 gives digit 1 ("B"), then 1 gives digit 0
        // ("A"), so "AB". 16384 gives "D", "F", then "X", so "XFD".
        const int digit = (column - 1) % 26;
        letters.insert(letters.begin(), static_cast<char>('A' + digit));
        column = (column - 1) / 26;
    }
    return letters;
}

int columnNumber(std::string_view letters) {
    // Four or more letters always exceed XFD (AAAA is 18279), and refusing them early keeps column
    // from overflowing.
    if (letters.empty() || letters.size() > 3)
        return 0;
    int column = 0;
    for (char ch : letters) {
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (upper < 'A' || upper > 'Z')
            return 0;
        column = column * 26 + (upper - 'A' + 1);
    }
    // "XFE" sums to 16385, so it gives 0.
    return column <= kMaxColumn ? column : 0;
}

namespace {

// One side of a range: a column, a row, or both (a cell). Zero means absent.
struct Reference {
    int column = 0;
    int row = 0;
};

std::optional<Reference> parseReference(std::string_view text) {
    std::size_t pos = 0;
    auto skipDollar = [&] {
        if (pos < text.size() && text[pos] == '$')
            ++pos;
    };
    Reference ref;
    skipDollar();
    const std::size_t lettersStart = pos;
    while (pos < text.size() && std::isalpha(static_cast<unsigned char>(text[pos])))
        ++pos;
    if (pos > lettersStart) {
        ref.column = columnNumber(text.substr(lettersStart, pos - lettersStart));
        if (ref.column == 0)
            return std::nullopt;
        skipDollar();
    }
    // A '$' marks the letters or digits that follow it; a trailing one is an error.
    if (pos > 0 && text[pos - 1] == '$' && pos == text.size())
        return std::nullopt;
    const std::size_t digitsStart = pos;
    long row = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        row = row * 10 + (text[pos] - '0');
        // Checked after each digit, so a long digit string stops at the first value past kMaxRow
        // instead of overflowing.
        if (row > kMaxRow)
            return std::nullopt;
        ++pos;
    }
    if (pos != text.size())
        return std::nullopt;
    if (pos > digitsStart) {
        // Leading zeros are accepted ("B05" is row 5), but row 0 is not.
        if (row < 1)
            return std::nullopt;
        ref.row = static_cast<int>(row);
    }
    if (ref.row == 0 && ref.column == 0)
        return std::nullopt;
    return ref;
}

std::optional<Area> parseArea(std::string_view text) {
    const std::size_t colon = text.find(':');
    const auto first = parseReference(text.substr(0, colon));
    if (!first)
        return std::nullopt;
    if (colon == std::string_view::npos) {
        if (first->row == 0 || first->column == 0)
            return std::nullopt; // "B" or "5" alone is not an area
        return Area{first->row, first->row, first->column, first->column};
    }
    const auto second = parseReference(text.substr(colon + 1));
    if (!second)
        return std::nullopt;
    // Mixed kinds, as in "A1:B" or "A:5", match none of the three cases and are rejected.
    const bool bothCells = first->row && first->column && second->row && second->column;
    const bool bothRows = !first->column && !second->column;
    const bool bothColumns = !first->row && !second->row;
    // "C3:A1" becomes rows 1 to 3, columns 1 to 3.
    if (bothCells)
        return Area{std::min(first->row, second->row), std::max(first->row, second->row),
                    std::min(first->column, second->column), std::max(first->column, second->column)};
    if (bothRows)
        return Area{std::min(first->row, second->row), std::max(first->row, second->row), 1, kMaxColumn};
    if (bothColumns)
        return Area{1, kMaxRow, std::min(first->column, second->column),
                    std::max(first->column, second->column)};
    return std::nullopt;
}

} // namespace

std::vector<Area> parseAddressList(std::string_view list) {
    std::vector<Area> areas;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        // With no comma left, comma is npos, so the piece runs to the end of the list. An empty
        // piece, as in "A1,,B2" or after a trailing comma, fails parseArea.
        const std::string_view text = list.substr(start, comma - start);
        const auto area = parseArea(text);
        if (!area)
            throw AddressError("invalid cell address \"" + std::string(text) + "\" in \"" +
                               std::string(list.substr(0, 200)) + (list.size() > 200 ? "..." : "") + "\"");
        areas.push_back(*area);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return areas;
}

} // namespace tallowin::engine
