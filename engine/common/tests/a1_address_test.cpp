/*
 * Tests for the A1 address helpers. columnLetters and columnNumber must convert both ways at every
 * change of letter count and refuse anything outside columns 1 to 16384. parseAddressList must
 * turn cell, range, whole-row and whole-column references into Areas, keep each entry of a comma
 * list and reject malformed text with a message naming the problem.
 */
#include "engine/common/a1_address.h"

#include <gtest/gtest.h>

namespace tallowin::engine {
namespace {

TEST(ColumnLetters, RoundTripsAtTheBoundariesOfEachLength) {
    // Each pair sits at a length boundary: 26 is the last one-letter column and 27 the first
    // two-letter one, 702 = 26 + 26 × 26 is the last two-letter column and 703 the first
    // three-letter one, and 16384 (XFD) is the largest column.
    const std::pair<int, const char*> cases[] = {{1, "A"},   {26, "Z"},   {27, "AA"},   {52, "AZ"},
                                                 {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
    for (const auto& [number, letters] : cases) {
        EXPECT_EQ(columnLetters(number), letters);
        EXPECT_EQ(columnNumber(letters), number);
    }
    // Lower-case letters read the same as upper case.
    EXPECT_EQ(columnNumber("xfd"), 16384);
}

TEST(ColumnLetters, RejectsOutOfRange) {
    EXPECT_THROW(columnLetters(0), AddressError);
    EXPECT_THROW(columnLetters(16385), AddressError);
    // columnNumber reports a bad name by returning 0 rather than throwing: empty text, a column
    // past XFD, four letters, a digit or another character.
    for (const char* bad : {"", "XFE", "AAAA", "A1", "-"})
        EXPECT_EQ(columnNumber(bad), 0) << bad;
}

// Each Area is written as first row, last row, first column, last column. Reversed corners come
// out ordered, "$" anchors are ignored, a row span covers every column and a column span every
// row.
TEST(ParseAddressList, ReadsEveryKindOfArea) {
    const struct {
        const char* text;
        Area area;
    } cases[] = {
        {"B5", {5, 5, 2, 2}},
        {"$B$5", {5, 5, 2, 2}},
        {"A1:C3", {1, 3, 1, 3}},
        {"C3:A1", {1, 3, 1, 3}},
        {"$A1:C$3", {1, 3, 1, 3}},
        {"5:5", {5, 5, 1, kMaxColumn}},
        {"7:3", {3, 7, 1, kMaxColumn}},
        {"$3:$7", {3, 7, 1, kMaxColumn}},
        {"B:B", {1, kMaxRow, 2, 2}},
        {"c:f", {1, kMaxRow, 3, 6}},
        {"$XFD:$XFD", {1, kMaxRow, kMaxColumn, kMaxColumn}},
        {"XFD1048576", {kMaxRow, kMaxRow, kMaxColumn, kMaxColumn}},
        {"1048576:1048576", {kMaxRow, kMaxRow, 1, kMaxColumn}},
    };
    for (const auto& c : cases) {
        const auto areas = parseAddressList(c.text);
        ASSERT_EQ(areas.size(), 1u) << c.text;
        EXPECT_EQ(areas[0], c.area) << c.text;
    }
}

TEST(ParseAddressList, KeepsEveryEntryOfAListInOrder) {
    // Duplicate entries are kept, not merged, and the list order is preserved.
    const auto areas = parseAddressList("2:2,2:2,B:B,C5");
    ASSERT_EQ(areas.size(), 4u);
    EXPECT_EQ(areas[0], areas[1]);
    EXPECT_EQ(areas[2], (Area{1, kMaxRow, 2, 2}));
    EXPECT_EQ(areas[3], (Area{5, 5, 3, 3}));
}

TEST(ParseAddressList, RejectsMalformedAddressesWithTheirText) {
    // Each text must raise AddressError whose message contains "invalid cell address". The list
    // covers stray commas, row 0, a row past 1048576, column XFE, reversed mixed spans, spaces,
    // wrong separators and misplaced "$".
    for (const char* bad :
         {"",    ",",        "B5,", ",B5", "B",     "5", "B0", "A1048577", "XFE1", "1:0", "B5:C",
          "5:B", "A1:B2:C3", "B 5", " B5", "B5;C3", "$", "B$", "$$B5",     "B5$",  "A-1", "1A"}) {
        try {
            parseAddressList(bad);
            // ADD_FAILURE records the accepted text and lets the loop go on to the remaining
            // inputs.
            ADD_FAILURE() << "accepted " << bad;
        } catch (const AddressError& e) {
            EXPECT_NE(std::string(e.what()).find("invalid cell address"), std::string::npos);
        }
    }
}

} // namespace
} // namespace tallowin::engine
