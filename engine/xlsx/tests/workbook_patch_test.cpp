/*
 * Tests the two head edits for workbook parts: setActiveTab rewrites a workbook part so its first
 * workbook view names a tab, and setTabSelected returns a HeadEdit that sets or clears the tab
 * selection mark in a worksheet or chart sheet. Each table case puts fixed head and tail text
 * around the views under test, so only the views can differ. An empty optional means the part
 * needs no change. isTabSelected is checked against every result, edited or not, so reading the
 * mark agrees with writing it.
 */
#include "engine/xlsx/workbook_patch.h"
#include "engine/xml/xml_edit.h"

#include <gtest/gtest.h>
#include <string>

namespace tallowin::engine {
namespace {

// The part with its selection mark set or cleared, or nothing when it stays.
std::optional<std::string> marked(std::string_view sheet, bool selected) {
    // A HeadEdit covers only the start of the part: the first `replaced` bytes give way to `head`,
    // and the rest is kept as stored. For example, a 500-byte part with replaced 120 keeps its
    // last 380 bytes after the new head.
    const std::optional<HeadEdit> edit = setTabSelected(sheet, selected);
    if (!edit)
        return std::nullopt;
    return edit->head + std::string(sheet.substr(edit->replaced));
}

// The declaration and workbookPr come before the views and kSheets after them, so each expected
// result shows where the views are placed.
const std::string kWorkbookHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                                  "<workbook xmlns=\"main\" xmlns:r=\"rel\"><workbookPr date1904=\"1\"/>";
const std::string kSheets = "<sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>"
                            "<sheet name=\"B\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>";

TEST(SetActiveTab, SetsTheFirstWorkbookView) {
    const struct {
        const char* name;
        std::string views;
        // The tab position to make active. As the last two cases show, 0 needs neither an
        // attribute nor a views element.
        int position;
        // The whole views text expected between head and sheets, or empty when the part is left
        // unchanged.
        std::optional<std::string> expected;
    } cases[] = {
        {"changes the tab", "<bookViews><workbookView xWindow=\"0\" activeTab=\"0\"/></bookViews>", 1,
         "<bookViews><workbookView xWindow=\"0\" activeTab=\"1\"/></bookViews>"},
        {"adds the attribute", "<bookViews><workbookView xWindow=\"0\"/><workbookView/></bookViews>", 1,
         "<bookViews><workbookView xWindow=\"0\" activeTab=\"1\"/><workbookView/></bookViews>"},
        {"keeps the first visible tab at or before the active one",
         "<bookViews><workbookView firstSheet=\"3\" activeTab=\"4\"/></bookViews>", 2,
         "<bookViews><workbookView firstSheet=\"2\" activeTab=\"2\"/></bookViews>"},
        {"creates missing views before the sheets", "", 1,
         "<bookViews><workbookView activeTab=\"1\"/></bookViews>"},
        {"leaves an active tab alone", "<bookViews><workbookView activeTab=\"1\"/></bookViews>", 1,
         std::nullopt},
        {"0 is the default", "<bookViews><workbookView/></bookViews>", 0, std::nullopt},
        {"0 needs no views", "", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto out = setActiveTab(kWorkbookHead + c.views + kSheets, c.position);
        if (c.expected)
            EXPECT_EQ(out, kWorkbookHead + *c.expected + kSheets) << c.name;
        else
            EXPECT_EQ(out, std::nullopt) << c.name;
    }
}

TEST(SetActiveTab, KeepsPrefixesAndRejectsPartsWithoutSheets) {
    // The root's namespace prefix is reused on the bookViews and workbookView elements the edit
    // creates.
    EXPECT_EQ(setActiveTab("<x:workbook xmlns:x=\"s\"><x:sheets/></x:workbook>", 2),
              "<x:workbook xmlns:x=\"s\"><x:bookViews><x:workbookView activeTab=\"2\"/></x:bookViews>"
              "<x:sheets/></x:workbook>");
    // Without a sheets element there is nowhere to anchor new views, so both a bare root and empty
    // text throw XmlError.
    EXPECT_THROW(setActiveTab("<workbook/>", 1), xml::XmlError);
    EXPECT_THROW(setActiveTab("", 1), xml::XmlError);
}

// sheetPr and dimension come first here, so the case that creates views shows them placed after
// both and before sheetFormatPr in kSheetTail.
const std::string kSheetHead = "<worksheet xmlns=\"main\"><sheetPr><tabColor rgb=\"FF00FF00\"/></sheetPr>"
                               "<dimension ref=\"A1\"/>";
const std::string kSheetTail = "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData/></worksheet>";

TEST(SetTabSelected, SetsOrClearsTheMark) {
    const struct {
        const char* name;
        std::string views;
        bool selected;
        std::optional<std::string> expected;
    } cases[] = {
        {"selects",
         "<sheetViews><sheetView workbookViewId=\"0\"><selection activeCell=\"B2\"/></sheetView>"
         "</sheetViews>",
         true,
         "<sheetViews><sheetView workbookViewId=\"0\" tabSelected=\"1\"><selection activeCell=\"B2\"/>"
         "</sheetView></sheetViews>"},
        {"creates views after sheetPr and dimension", "", true,
         "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"},
        {"a selected sheet stays",
         "<sheetViews><sheetView tabSelected=\"true\" workbookViewId=\"0\"/></sheetViews>", true,
         std::nullopt},
        {"clears every view",
         "<sheetViews><sheetView tabSelected=\"1\" zoomScale=\"90\" workbookViewId=\"0\"/>"
         "<sheetView tabSelected=\"1\" workbookViewId=\"1\"/></sheetViews>",
         false,
         "<sheetViews><sheetView zoomScale=\"90\" workbookViewId=\"0\"/><sheetView workbookViewId=\"1\"/>"
         "</sheetViews>"},
        {"an unselected sheet stays", "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>", false,
         std::nullopt},
        {"no views, nothing to clear", "", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string sheet = kSheetHead + c.views + kSheetTail;
        const auto out = marked(sheet, c.selected);
        if (c.expected) {
            EXPECT_EQ(out, kSheetHead + *c.expected + kSheetTail) << c.name;
            // When an edit is made, isTabSelected must read the new mark back from the edited
            // part.
            EXPECT_EQ(isTabSelected(*out), c.selected) << c.name;
        } else {
            EXPECT_EQ(out, std::nullopt) << c.name;
            // When no edit is needed, the unchanged part must already carry the wanted mark. The
            // value "true" counts as set, as the third case shows.
            EXPECT_EQ(isTabSelected(sheet), c.selected) << c.name;
        }
    }
}

TEST(SetTabSelected, WorksOnChartSheetsAndPrefixedParts) {
    // A chart sheet's views are cleared the same way, and the drawing element after them is kept.
    EXPECT_EQ(marked("<chartsheet><sheetPr/><sheetViews><sheetView tabSelected=\"1\" "
                     "workbookViewId=\"0\"/></sheetViews><drawing r:id=\"rId1\"/></chartsheet>",
                     false),
              "<chartsheet><sheetPr/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
              "<drawing r:id=\"rId1\"/></chartsheet>");
    // A prefixed part without views gets them created with the root's prefix and placed before
    // sheetData.
    EXPECT_EQ(marked("<x:worksheet xmlns:x=\"s\"><x:sheetData/></x:worksheet>", true),
              "<x:worksheet xmlns:x=\"s\"><x:sheetViews><x:sheetView tabSelected=\"1\" workbookViewId=\"0\"/>"
              "</x:sheetViews><x:sheetData/></x:worksheet>");
}

} // namespace
} // namespace tallowin::engine
