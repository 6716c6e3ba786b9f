/*
 * Checks PartRewriter, which turns pending edits into new texts for the workbook, sheet and styles
 * parts. The pending edits are the filled cells of each sheet and the selected sheet. The
 * fixture's changed helper asks for parts as a package writer does, every other part first and the
 * styles part last when rewrittenLast says so, since the yellow clones are only known once the
 * sheets are rewritten. A counting reader lets the tests check which parts change and that each
 * sheet is read only when it is rewritten. The tests also cover moving the selection, unknown
 * sheets and cancellation.
 */
#include "engine/xlsx/part_rewriter.h"
#include "engine/xml/xml_edit.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace tallowin::engine {
namespace {

const std::string kStyles =
    "<styleSheet><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<cellXfs count=\"2\"><xf fillId=\"0\"/><xf numFmtId=\"10\" fillId=\"0\"/></cellXfs>"
    "</styleSheet>";
const std::string kWorkbook =
    "<workbook><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>"
    "<sheet name=\"One\"/><sheet name=\"Chart\"/><sheet name=\"Two\"/></sheets></workbook>";

class WorkbookEditsTest : public ::testing::Test {
protected:
    // Sheet 0 is the selected worksheet, sheet 1 a chart sheet, and sheet 2 a worksheet holding C3
    // without a format. The workbook's activeTab and sheet1's tabSelected agree on sheet 0.
    std::map<std::string, std::string> parts_ = {
        {"xl/workbook.xml", kWorkbook},
        {"xl/styles.xml", kStyles},
        {"xl/worksheets/sheet1.xml",
         "<worksheet><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews><sheetData>"
         "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c></row></sheetData></worksheet>"},
        {"xl/chartsheets/sheet1.xml", "<chartsheet><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
                                      "<drawing/></chartsheet>"},
        {"xl/worksheets/sheet2.xml", "<worksheet><sheetData><row r=\"3\"><c r=\"C3\"><v>2</v></c></row>"
                                     "</sheetData></worksheet>"},
    };
    // Sheet indexes in edits count through sheetParts, the chart sheet included. sheetHeads starts
    // empty and is filled by one test only.
    WorkbookLayout layout_{
        "xl/workbook.xml",
        "xl/styles.xml",
        {"xl/worksheets/sheet1.xml", "xl/chartsheets/sheet1.xml", "xl/worksheets/sheet2.xml"},
        0,
        {}};
    int reads_ = 0;

    // Every part the save changes, asked for as the package writer does:
    // the parts in layout order, the styles part last.
    ReplacedEntries changed(const PendingEdits& edits, const std::atomic<bool>* cancel = nullptr) {
        PartRewriter rewriter(
            edits, layout_,
            [this](const std::string& name) {
                // Counts every read. A name not in parts_ makes at() throw std::out_of_range.
                ++reads_;
                return parts_.at(name);
            },
            cancel);
        ReplacedEntries changed;
        std::vector<std::string> order;
        // A part the rewrite leaves unchanged yields nothing and is left out of the result.
        for (const auto& [name, text] : parts_)
            if (!rewriter.rewrittenLast(name))
                order.push_back(name);
        order.push_back(layout_.stylesPart);
        for (const std::string& name : order)
            if (auto text = rewriter.rewrite(name))
                changed[name] = text->collect();
        return changed;
    }
};

std::vector<std::string> names(const ReplacedEntries& entries) {
    std::vector<std::string> all;
    for (const auto& [name, text] : entries)
        all.push_back(name);
    return all;
}

TEST_F(WorkbookEditsTest, ChangesOnlyThePartsThatMust) {
    PendingEdits fillOnly;
    fillOnly.fill(0, parseAddressList("A1"));
    // A1 keeps format 1, and B2, created, shows format 0. With two formats already listed, their
    // clones are 2 and 3.
    fillOnly.fill(0, parseAddressList("B2")); // a second fill of one sheet adds to the first
    const auto filled = changed(fillOnly);
    EXPECT_EQ(names(filled), (std::vector<std::string>{"xl/styles.xml", "xl/worksheets/sheet1.xml"}));
    EXPECT_NE(filled.at("xl/worksheets/sheet1.xml").find("<c r=\"A1\" s=\"2\">"), std::string::npos);
    EXPECT_NE(filled.at("xl/worksheets/sheet1.xml").find("<c r=\"B2\" s=\"3\"/>"), std::string::npos);

    PendingEdits fillAndSelect;
    fillAndSelect.fill(2, parseAddressList("C3"));
    fillAndSelect.selected = 2;
    // Moving the selection to sheet 2 rewrites the workbook's activeTab and the tabSelected marks
    // of both worksheets; the chart sheet is left alone. C3 reads as format 0, so in this fresh
    // rewriter its clone is again 2.
    const auto moved = changed(fillAndSelect);
    EXPECT_EQ(names(moved),
              (std::vector<std::string>{"xl/styles.xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml",
                                        "xl/worksheets/sheet2.xml"}));
    EXPECT_NE(moved.at("xl/workbook.xml").find("activeTab=\"2\""), std::string::npos);
    EXPECT_EQ(moved.at("xl/worksheets/sheet1.xml").find("tabSelected"), std::string::npos);
    const std::string& two = moved.at("xl/worksheets/sheet2.xml");
    EXPECT_NE(two.find("tabSelected=\"1\""), std::string::npos);
    EXPECT_NE(two.find("<c r=\"C3\" s=\"2\">"), std::string::npos);

    PendingEdits selectActive;
    selectActive.selected = 0;
    // Selecting the sheet that is already active changes no part.
    EXPECT_TRUE(changed(selectActive).empty());
}

// A save holds one rewritten sheet at a time: each sheet is read only when
// the writer asks for its new text.
TEST_F(WorkbookEditsTest, ReadsEachSheetOnlyWhenItIsRewritten) {
    PendingEdits edits;
    edits.fill(0, parseAddressList("A1"));
    edits.fill(2, parseAddressList("C3"));
    PartRewriter rewriter(edits, layout_, [this](const std::string& name) {
        ++reads_;
        return parts_.at(name);
    });
    // Building the rewriter reads the styles part and no sheet.
    EXPECT_EQ(reads_, 1) << "the styles part only";
    // The sheets' texts are made, and their yellow formats added, as they are written.
    EXPECT_NE(rewriter.rewrite("xl/worksheets/sheet1.xml").value().collect(), "");
    EXPECT_EQ(reads_, 2);
    EXPECT_NE(rewriter.rewrite("xl/worksheets/sheet2.xml").value().collect(), "");
    EXPECT_EQ(reads_, 3);
    EXPECT_TRUE(rewriter.rewrittenLast("xl/styles.xml"));
    EXPECT_NE(rewriter.rewrite("xl/styles.xml")
                  .value_or(EntryBytes::whole(std::string()))
                  .collect()
                  .find("<cellXfs count=\"4\">"),
              std::string::npos)
        << "a yellow clone for each sheet's cell";
}

// Sheets whose head (their text up to the cells) was noted when they were read
// are read again only when their selection mark changes; the result is the
// same as reading them all.
TEST_F(WorkbookEditsTest, AMovedSelectionReadsOnlyTheSheetsWhoseMarkChanges) {
    PendingEdits edits;
    edits.selected = 2;
    const ReplacedEntries readingAll = changed(edits);
    // With no fill the styles part is not read, so the four reads are the workbook and the three
    // sheets.
    EXPECT_EQ(reads_, 4);
    for (const std::string& sheet : layout_.sheetParts) {
        const std::string& text = parts_.at(sheet);
        const std::size_t cells = text.find("<sheetData>");
        // A head runs through the 11 characters of the <sheetData> start tag. The chart sheet has
        // none, so its head is its whole text.
        layout_.sheetHeads.emplace(sheet,
                                   text.substr(0, cells == std::string::npos ? text.size() : cells + 11));
    }
    reads_ = 0;
    EXPECT_EQ(changed(edits), readingAll);
    EXPECT_EQ(reads_, 3) << "the workbook and the two sheets whose mark moves, not the chart sheet";
}

TEST_F(WorkbookEditsTest, RejectsSheetsTheWorkbookDoesNotHave) {
    PendingEdits edits;
    // Index 5 lies past the three sheets of the layout.
    edits.fill(5, parseAddressList("A1"));
    EXPECT_THROW(changed(edits), xml::XmlError);
}

TEST_F(WorkbookEditsTest, StopsWhenCancelled) {
    PendingEdits edits;
    edits.fill(0, parseAddressList("A1"));
    const std::atomic<bool> cancel = true;
    try {
        changed(edits, &cancel);
        ADD_FAILURE() << "not cancelled";
    } catch (const WriteError& e) {
        EXPECT_EQ(e.systemError(), ECANCELED);
    }
    // At most the styles part, read when the rewriter is built, has been read when the cancel
    // stops the save.
    EXPECT_LE(reads_, 1) << "no sheet read after the cancel";
}

} // namespace
} // namespace tallowin::engine
