/*
 * Tests the work BookSheet does before handing on to a format. RecordingSheet counts selectSheet
 * calls and keeps each argument fillAreas receives.
 */
#include "engine/book/book.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace tallowin::engine {
namespace {

// A sheet that records what the shared work hands on to its format.
class RecordingSheet final : public BookSheet {
public:
    explicit RecordingSheet(SheetVisibility visibility) : visibility_(visibility) {}

    const std::string& name() const override { return name_; }
    SheetVisibility visibility() const override { return visibility_; }
    CellRange usedRange() const override { return {}; }
    void unload() const override {}

    std::vector<std::vector<Area>> filled;
    int selections = 0;

private:
    void visitCells(CellVisitor&) const override {}
    void fillAreas(const std::vector<Area>& areas) override { filled.push_back(areas); }
    void selectSheet() override { ++selections; }

    std::string name_ = "Data";
    SheetVisibility visibility_;
};

TEST(BookSheet, HandsTheParsedAreasOnInListOrder) {
    RecordingSheet sheet(SheetVisibility::Visible);
    sheet.fillYellow("C3,A1:B2,4:4");
    ASSERT_EQ(sheet.filled.size(), 1u);
    // Areas read firstRow, lastRow, firstColumn, lastColumn. C3 is row 3, column 3, and the whole
    // row 4:4 spans columns 1 to kMaxColumn.
    const std::vector<Area> expected = {{3, 3, 3, 3}, {1, 2, 1, 2}, {4, 4, 1, kMaxColumn}};
    EXPECT_EQ(sheet.filled[0], expected);
}

TEST(BookSheet, AMalformedListReachesNoFormat) {
    RecordingSheet sheet(SheetVisibility::Visible);
    // "B" is a column without a row, "" is no reference at all, "A0" has row 0, and "XFE1" is
    // column 16385, one past kMaxColumn.
    for (const char* list : {"A1,B", "", "A0", "XFE1"})
        EXPECT_THROW(sheet.fillYellow(list), AddressError) << list;
    // "A1,B" shows that a list is rejected as a whole: even its valid A1 is not handed on.
    EXPECT_TRUE(sheet.filled.empty());
}

TEST(BookSheet, OnlyAVisibleSheetIsSelected) {
    const struct {
        SheetVisibility visibility;
        bool selected;
    } cases[] = {{SheetVisibility::Visible, true},
                 {SheetVisibility::Hidden, false},
                 {SheetVisibility::VeryHidden, false}};
    for (const auto& c : cases) {
        RecordingSheet sheet(c.visibility);
        if (c.selected) {
            sheet.select();
        } else {
            try {
                sheet.select();
                ADD_FAILURE() << "a hidden sheet was selected";
            } catch (const std::invalid_argument& error) {
                EXPECT_STREQ(error.what(), "the hidden sheet \"Data\" cannot be selected");
            }
        }
        // A hidden sheet must throw before selectSheet runs, which leaves the count at zero.
        EXPECT_EQ(sheet.selections, c.selected ? 1 : 0);
    }
}

} // namespace
} // namespace tallowin::engine
