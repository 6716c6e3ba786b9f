#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine {

inline constexpr int kMaxRow = 1048576;
inline constexpr int kMaxColumn = 16384; // XFD

// One area of an A1 address: an inclusive rectangle of 1-based rows and
// columns. Whole rows span every column, whole columns span every row.
struct Area {
    int firstRow = 1;
    int lastRow = 1;
    int firstColumn = 1;
    int lastColumn = 1;

    bool spansAllColumns() const { return firstColumn == 1 && lastColumn == kMaxColumn; }
    bool spansAllRows() const { return firstRow == 1 && lastRow == kMaxRow; }
    bool operator==(const Area&) const = default;
};

// A malformed address, or one outside the sheet's bounds.
class AddressError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// "A" for 1, "Z" for 26, "AA" for 27, "XFD" for 16384. Throws AddressError
// outside 1..16384.
std::string columnLetters(int column);

// The inverse of columnLetters, ignoring letter case; 0 when the text is not
// a column name within the sheet's bounds.
int columnNumber(std::string_view letters);

// Parses a comma-separated list of areas: cells (B5), rectangles (A1:C3, in
// either corner order), whole rows (5:5, 3:7) and whole columns (B:B, C:F),
// each with optional '$' markers. Duplicates are kept. Throws AddressError.
std::vector<Area> parseAddressList(std::string_view list);

} // namespace tallowin::engine
