#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The four cell conditions and the three highlight scopes, and the checks of the
// user's input that come before a run. Everything compares the cell's displayed
// text, the way a person reads it.
namespace tallowin::highlight {

enum class Condition { None, Match, Contains, Number, Position };
enum class Scope { None, Rows, Columns, Cells };

// True when the displayed text meets the condition. Letter case is ignored and
// nothing is trimmed on the cell's side; an empty cell never matches. Lengths and
// positions count UTF-16 code units, as the spreadsheet's own LEN and MID do.
bool CellMatches(Condition condition, const QString& cellText, const QString& searchText, int number);

// CellMatches for one search text and cells given as UTF-8, without making a
// QString of every cell: where the cell and the search text are both ASCII
// they are compared byte by byte (ASCII letters fold to ASCII letters only),
// anything else goes through CellMatches.
class CellMatcher {
public:
    explicit CellMatcher(const QString& searchText);
    bool matches(Condition condition, std::string_view cellUtf8, int number) const;

private:
    QString searchText_;
    std::optional<std::string> asciiSearch_; // lower-cased, when the search text is ASCII
};

// The address entry of one match: "5:5" for rows, "B:B" for columns, "B5" for cells;
// empty for Scope::None (a match that is not recorded).
QString AddressEntry(Scope scope, int row, int column);

// Reads a number the way the input checks do: the text must spell a number (an
// empty text does not); its value is rounded to the nearest whole number, halves to
// the even neighbour. Empty when the text is not numeric or the value does not fit
// a 32-bit signed integer.
std::optional<int> ReadWholeNumber(const QString& text);

// Leading and trailing blanks (spaces only) removed.
QString TrimBlanks(const QString& text);

// The fields a run checks, as typed.
struct ConditionFields {
    Condition condition = Condition::Match;
    QString match, contains, number, characters, position;
};

// Which field a rejected input sends the focus to.
enum class Field { Match, Contains, Number, Characters, Position };

struct CheckedCondition {
    Condition condition = Condition::None;
    QString searchText;
    int number = 0;
};

struct InputProblem {
    QString message;
    Field focus;
};

// Checks the selected condition's input in the order the run does and gives either
// the search text and number for the scan, or the message and the field to focus.
// A number beyond the 32-bit range (only pasting can put one there) is refused
// like any other text that is not a number.
std::variant<CheckedCondition, InputProblem> CheckConditionInput(const ConditionFields& fields);

} // namespace tallowin::highlight
