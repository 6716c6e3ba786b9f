/*
 * Tests the condition checks. CellMatches and CellMatcher must agree on a table of cells, and
 * AddressEntry must write each scope's address. ReadWholeNumber must read and round numbers, and
 * CheckConditionInput must refuse missing input with its message and field while trimming only the
 * match text. Each entry of kMatchCases runs through both matching paths under its own name.
 */
#include "core/conditions.h"

#include <gtest/gtest.h>

namespace tallowin::highlight {
namespace {

// One row of the match table: the condition, its search text and number as the window passes them,
// the displayed cell text, and whether it must match.
struct MatchCase {
    const char* name;
    Condition condition;
    const char* search;
    int number;
    const char* cell;
    bool matches;
};

class CellMatchesTest : public testing::TestWithParam<MatchCase> {};

// Both ways of testing a cell: from QStrings, and from UTF-8 with its byte-wise path for ASCII.
TEST_P(CellMatchesTest, ComparesTheDisplayedText) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(CellMatches(c.condition, QString::fromUtf8(c.cell), QString::fromUtf8(c.search), c.number),
              c.matches)
        << "cell \"" << c.cell << "\", search \"" << c.search << "\", number " << c.number;
    // The same case through CellMatcher, built once from the search and given the cell's UTF-8
    // bytes directly.
    EXPECT_EQ(CellMatcher(QString::fromUtf8(c.search)).matches(c.condition, c.cell, c.number), c.matches)
        << "from UTF-8: cell \"" << c.cell << "\", search \"" << c.search << "\", number " << c.number;
}

// Number cases count displayed characters in UTF-16 units: "1.50" has 4, "10%" has 3, and "äb😀"
// has 4, since the emoji is a surrogate pair. Position cases test the text at a 1-based position:
// "cd" at 3 fits "abcd" but not "abc", and a position below 1 never matches. Case folds one
// character at a time, so "straße" does not equal "STRASSE".
const MatchCase kMatchCases[] = {
    {"ExactIgnoresCase", Condition::Match, "abc", 0, "aBc", true},
    {"ExactUpper", Condition::Match, "abc", 0, "ABC", true},
    {"ExactTrailingBlankDiffers", Condition::Match, "abc", 0, "abc ", false},
    {"ExactLeadingBlankDiffers", Condition::Match, "abc", 0, " abc", false},
    {"ExactNonAsciiCase", Condition::Match, "straße", 0, "STRASSE", false},
    {"ExactUmlautCase", Condition::Match, "äpfel", 0, "ÄPFEL", true},
    {"ContainsInside", Condition::Contains, "ab", 0, "xABy", true},
    {"ContainsWhole", Condition::Contains, "ab", 0, "ab", true},
    {"ContainsEmptyCell", Condition::Contains, "ab", 0, "", false},
    {"ContainsEmptySearch", Condition::Contains, "", 0, "ab", false},
    {"NumberZeroMatchesNothing", Condition::Number, "", 0, "", false},
    {"NumberThree", Condition::Number, "", 3, "abc", true},
    {"NumberDisplayedDecimal", Condition::Number, "", 3, "1.5", true},
    {"NumberFourCharsDiffer", Condition::Number, "", 3, "1.50", false},
    {"NumberPercent", Condition::Number, "", 3, "10%", true},
    {"PositionAtThree", Condition::Position, "c", 3, "abcd", true},
    {"PositionAtEnd", Condition::Position, "c", 3, "abc", true},
    {"PositionTooShort", Condition::Position, "c", 3, "ab", false},
    {"PositionElsewhere", Condition::Position, "c", 3, "cab", false},
    {"PositionTwoChars", Condition::Position, "cd", 3, "abcd", true},
    {"PositionTwoCharsCase", Condition::Position, "cd", 3, "ABCDE", true},
    {"PositionCutShort", Condition::Position, "cd", 3, "abc", false},
    {"PositionBelowOne", Condition::Position, "a", 0, "abc", false},
    {"PositionNegative", Condition::Position, "a", -2, "abc", false},
    {"PositionLeadingBlankKept", Condition::Position, " c", 2, "a c", true},
    {"NoCondition", Condition::None, "a", 1, "a", false},
    // Letters outside ASCII that fold to ASCII ones, on either side
    {"ContainsKelvinSignSearch", Condition::Contains, "\u212A", 0, "kilo", true},
    {"ContainsKelvinSignCell", Condition::Contains, "k", 0, "5 \u212A", true},
    {"ExactLongS", Condition::Match, "s", 0, "\u017F", true},
    {"ContainsPunctuationNotFolded", Condition::Contains, "[", 0, "{", false},
    {"ContainsOverlapping", Condition::Contains, "aab", 0, "xaaab", true},
    {"ContainsLongerThanCell", Condition::Contains, "abcd", 0, "abc", false},
    {"NumberCountsUtf16Units", Condition::Number, "", 3, "\u00e4b\U0001F600", false},
    {"NumberSurrogatePair", Condition::Number, "", 4, "\u00e4b\U0001F600", true},
    {"PositionAfterNonAscii", Condition::Position, "b", 2, "\u00e4b", true},
};

// Each case's name field becomes its test name, so names must stay unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Conditions, CellMatchesTest, testing::ValuesIn(kMatchCases),
                         [](const testing::TestParamInfo<MatchCase>& param) { return param.param.name; });

TEST(AddressEntryTest, WritesOneEntryPerScope) {
    EXPECT_EQ(AddressEntry(Scope::Rows, 5, 2), "5:5");
    EXPECT_EQ(AddressEntry(Scope::Columns, 5, 2), "B:B");
    EXPECT_EQ(AddressEntry(Scope::Cells, 5, 2), "B5");
    // The last column and row of a worksheet: XFD1048576.
    EXPECT_EQ(AddressEntry(Scope::Cells, 1048576, 16384), "XFD1048576");
    // Scope None gives an empty entry, which the scan skips.
    EXPECT_EQ(AddressEntry(Scope::None, 5, 2), "");
}

TEST(ReadWholeNumberTest, ReadsNumbersAsTheChecksDo) {
    EXPECT_EQ(ReadWholeNumber("3"), 3);
    EXPECT_EQ(ReadWholeNumber(" 12 "), 12);
    EXPECT_EQ(ReadWholeNumber("2.5"), 2); // halves go to the even neighbour
    EXPECT_EQ(ReadWholeNumber("3.5"), 4);
    EXPECT_EQ(ReadWholeNumber("-1.6"), -2);
    EXPECT_EQ(ReadWholeNumber("1e2"), 100);
    EXPECT_EQ(ReadWholeNumber("2147483647"), 2147483647);
    EXPECT_EQ(ReadWholeNumber(""), std::nullopt);
    EXPECT_EQ(ReadWholeNumber("   "), std::nullopt);
    EXPECT_EQ(ReadWholeNumber("3a"), std::nullopt);
    // One past the largest int is refused rather than wrapped.
    EXPECT_EQ(ReadWholeNumber("2147483648"), std::nullopt);
}

TEST(CheckConditionInputTest, RefusesMissingInputWithTheRightMessageAndField) {
    struct Case {
        ConditionFields fields;
        const char* message;
        Field focus;
    };
    // Fields go condition, match text, contains text, number, characters, position; fields of
    // other conditions may be empty. A characters field of blanks only counts as missing, and a
    // number too large for an int is refused with the missing-number message.
    const Case cases[] = {
        {{Condition::Match, "   ", "x", "1", "x", "1"}, "Please input characters.", Field::Match},
        {{Condition::Contains, "x", "", "1", "x", "1"}, "Please input characters.", Field::Contains},
        {{Condition::Number, "x", "x", "", "x", "1"}, "Please input number of characters.", Field::Number},
        {{Condition::Position, "x", "x", "1", "  ", ""}, "Please input characters.", Field::Characters},
        {{Condition::Position, "x", "x", "1", "c", "x"}, "Please input position number.", Field::Position},
        {{Condition::Number, "", "", "99999999999", "", ""},
         "Please input number of characters.",
         Field::Number},
    };
    for (const Case& c : cases) {
        const auto result = CheckConditionInput(c.fields);
        // ASSERT ends the case before std::get could throw on a checked result.
        ASSERT_TRUE(std::holds_alternative<InputProblem>(result)) << c.message;
        EXPECT_EQ(std::get<InputProblem>(result).message, c.message);
        EXPECT_EQ(std::get<InputProblem>(result).focus, c.focus) << c.message;
    }
}

TEST(CheckConditionInputTest, TrimsMatchTextButKeepsPositionCharactersAsTyped) {
    const auto match =
        std::get<CheckedCondition>(CheckConditionInput({Condition::Match, "  abc ", "", "", "", ""}));
    EXPECT_EQ(match.searchText, "abc");
    // A text condition reports number 0.
    EXPECT_EQ(match.number, 0);

    const auto position =
        std::get<CheckedCondition>(CheckConditionInput({Condition::Position, "", "", "", " c", "3"}));
    EXPECT_EQ(position.searchText, " c");
    EXPECT_EQ(position.number, 3);

    // Condition None ignores every field and yields an empty search and 0.
    const auto none =
        std::get<CheckedCondition>(CheckConditionInput({Condition::None, "a", "b", "1", "c", "2"}));
    EXPECT_EQ(none.searchText, "");
    EXPECT_EQ(none.number, 0);
}

} // namespace
} // namespace tallowin::highlight
