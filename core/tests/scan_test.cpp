/*
 * Tests the highlight scan through FixedControls, which answers the condition and scope from fixed
 * values and records matches, errors and repairs as text. Workbooks are built in memory or on disk
 * from cell lists. SheetAddressList is checked for the address text it builds. HighlightMatches is
 * checked for which worksheets it changes and activates, how it treats unreadable cells, and how
 * it stops once cancelled.
 */
#include "core/scan.h"
#include "core/testing/fixtures.h"
#include "engine/open_book.h"
#include "engine/xlsx/xlsx_book.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tallowin::highlight {
namespace {

using testing::SheetCells;

// Controls with fixed answers; the scope may change from one match to the next.
class FixedControls : public ScanControls {
public:
    // Needs at least one scope. Once the list runs out, the last scope is repeated for every later
    // read.
    FixedControls(Condition condition, std::vector<Scope> scopes)
        : condition_(condition), scopes_(std::move(scopes)) {}

    Condition condition() override { return condition_; }
    // Read n takes entry n, or the last entry when n is past the end, so a test can tell which
    // match read which scope.
    Scope scope() override {
        const Scope scope = scopes_.at(std::min(scopeReads_, scopes_.size() - 1));
        ++scopeReads_;
        return scope;
    }
    // Recorded as worksheet name, '!', then the matched text, e.g. Sheet1!X for D2.
    void matched(const ScanMatch& match) override {
        matches.push_back(match.worksheetName + u'!' + match.text);
    }
    void reportError(int step, const QString& description) override {
        errors.push_back(QString::number(step) + u' ' + description);
    }

    void cellsRepaired(const QString& description) override { repairs.push_back(description); }

    QStringList matches;
    QStringList errors;
    QStringList repairs;

private:
    Condition condition_;
    std::vector<Scope> scopes_;
    std::size_t scopeReads_ = 0;
};

// Matches of the exact text "x" in B2, D2 and C5; the other cells differ.
const SheetCells kThreeMatches = {{"A1", "head"}, {"B2", "x"}, {"D2", "X"}, {"E3", "x "}, {"C5", "x"}};

// One worksheet per list, named Sheet1, Sheet2 and so on, as the expectations show.
std::unique_ptr<engine::Book> openCells(const std::vector<SheetCells>& sheets) {
    return engine::openBookBytes(testing::workbookBytes(sheets));
}

// Each match adds one entry built from the scope read at that moment, and rows repeat, so B2 and
// D2 both give 2:2. With Rows, Columns and Cells read in turn, the three matches give 2:2, D:D and
// C5. With Scope::None the list is empty, but every match is still reported. D2's X matches x;
// E3's trailing space keeps it out.
TEST(SheetAddressListTest, WritesOneEntryPerMatchByTheScopeReadAtThatMatch) {
    struct Case {
        std::vector<Scope> scopes;
        const char* addressList;
    };
    const Case cases[] = {
        {{Scope::Rows}, "2:2,2:2,5:5"},
        {{Scope::Columns}, "B:B,D:D,C:C"},
        {{Scope::Cells}, "B2,D2,C5"},
        {{Scope::Rows, Scope::Columns, Scope::Cells}, "2:2,D:D,C5"}, // changed during the scan
        {{Scope::None}, ""},
    };
    const auto workbook = openCells({kThreeMatches});
    for (const Case& c : cases) {
        FixedControls controls(Condition::Match, c.scopes);
        EXPECT_EQ(SheetAddressList(workbook->worksheet(0), 0, 0, u"x"_qs, controls), c.addressList);
        EXPECT_EQ(controls.matches, QStringList({u"Sheet1!x"_qs, u"Sheet1!X"_qs, u"Sheet1!x"_qs}));
        EXPECT_TRUE(controls.errors.isEmpty()) << controls.errors.join(u'\n').toStdString();
    }
}

// Each cell is tested by its formatted text, not its stored value. So 10% finds A1 though 0.1 is
// stored, and 1,234. finds B1 by its separator. D1 is plain text.
TEST(SheetAddressListTest, TestsNumbersByTheTextTheirFormatShows) {
    using testing::date;
    using testing::percent;
    using testing::thousands;
    // The stored values (0.1, 1234, 45306) would match none of these.
    const auto workbook =
        openCells({{{"A1", percent(0.1)}, {"B1", thousands(1234)}, {"C1", date(45306)}, {"D1", "0.1"}}});
    const struct {
        Condition condition;
        int number;
        QString searchText;
        const char* addressList;
    } cases[] = {
        {Condition::Match, 0, u"10%"_qs, "A1"},         {Condition::Number, 3, {}, "A1,D1"},
        {Condition::Contains, 0, u"1,234."_qs, "B1"},   {Condition::Number, 8, {}, "B1"},
        {Condition::Position, 2, u"/15/2024"_qs, "C1"},
    };
    for (const auto& c : cases) {
        FixedControls controls(c.condition, {Scope::Cells});
        EXPECT_EQ(SheetAddressList(workbook->worksheet(0), 0, c.number, c.searchText, controls),
                  c.addressList)
            << c.searchText.toStdString() << c.number;
    }
}

// Worksheets 0 and 2 hold matches and 1 and 3 none, giving 3 + 1 = 4 matches. Worksheets without a
// match must be saved byte for byte as read, and those with one must change. The active worksheet
// becomes 2, the last with a match.
TEST(HighlightMatchesTest, FillsOnlySheetsWithMatchesAndActivatesTheLastOfThem) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = folder.filePath(u"book.xlsx"_qs);
    const QString output = folder.filePath(u"out.xlsx"_qs);
    const SheetCells noMatch = {{"A1", "y"}, {"C3", "xy"}};
    testing::writeWorkbook(source, {kThreeMatches, noMatch, {{"F9", "x"}}, noMatch});

    FixedControls controls(Condition::Match, {Scope::Cells});
    {
        // Released at the end of this block, before both files are read again.
        const auto workbook = engine::openBook(source.toStdString());
        HighlightMatches(*workbook, 0, u"x"_qs, controls);
        workbook->saveAs(output.toStdString());
    }
    EXPECT_TRUE(controls.errors.isEmpty()) << controls.errors.join(u'\n').toStdString();
    EXPECT_EQ(controls.matches.size(), 4);

    const auto before = engine::XlsxBook::open(source.toStdString());
    const auto after = engine::XlsxBook::open(output.toStdString());
    EXPECT_EQ(after->activeWorksheetIndex(), 2);
    for (int sheet : {1, 3}) {
        const std::string& part = before->worksheet(sheet).partName();
        EXPECT_EQ(after->package().read(part), before->package().read(part)) << part;
    }
    for (int sheet : {0, 2}) {
        const std::string& part = before->worksheet(sheet).partName();
        EXPECT_NE(after->package().read(part), before->package().read(part)) << part;
    }
}

// A cell whose value could not be read is tested by what it shows; the rest
// of its worksheet is scanned and filled, and the worksheet is named.
TEST(HighlightMatchesTest, ScansAWorksheetWithACellThatCouldNotBeReadAndNamesTheCell) {
    // Sheet1 has one match and Sheet2 three, B1 among them by its shown text x, so there are four
    // matches in order. The bad date goes once to cellsRepaired for its worksheet, not to
    // reportError.
    const auto workbook = engine::openBookBytes(testing::workbookBytes(
        {{{"A1", "x"}}, {{"A1", "x"}, {"B1", testing::storedDate("x")}, {"C2", "x"}}}));
    FixedControls controls(Condition::Match, {Scope::Cells});
    HighlightMatches(*workbook, 0, u"x"_qs, controls);
    EXPECT_TRUE(controls.errors.isEmpty()) << controls.errors.join(u'\n').toStdString();
    EXPECT_EQ(controls.matches,
              (QStringList{u"Sheet1!x"_qs, u"Sheet2!x"_qs, u"Sheet2!x"_qs, u"Sheet2!x"_qs}));
    EXPECT_EQ(controls.repairs,
              QStringList{u"the worksheet \"Sheet2\" has cells that could not be read: B1 holds a "
                          "date that is not ISO 8601, \"x\": shown as that text"_qs});
}

// No cell holds x, so every part of the original must read the same from the saved copy, and the
// first worksheet stays active.
TEST(HighlightMatchesTest, LeavesAWorkbookWithoutMatchesAsItWas) {
    const std::string bytes = testing::workbookBytes({{{"A1", "y"}}, {{"B2", "z"}}});
    const auto workbook = engine::openBookBytes(bytes);
    FixedControls controls(Condition::Contains, {Scope::Rows});
    HighlightMatches(*workbook, 0, u"x"_qs, controls);
    QTemporaryDir folder;
    const std::string output = folder.filePath(u"out.xlsx"_qs).toStdString();
    workbook->saveAs(output);
    const auto original = engine::XlsxBook::openBytes(bytes);
    const auto saved = engine::XlsxBook::open(output);
    EXPECT_EQ(saved->activeWorksheetIndex(), 0);
    for (const std::string& part : original->package().partNames())
        EXPECT_EQ(saved->package().read(part), original->package().read(part)) << part;
}

// Ctrl+C or the end of the program during a scan: the scan stops at the next
// cell and ends with the stop, rather than reporting it per sheet and going on.
TEST(HighlightMatchesTest, StopsAtTheNextCellOnceCancelled) {
    // Declared before the workbook, so it is destroyed after the workbook that was opened with its
    // address.
    std::atomic<bool> cancel = false;
    engine::ReadLimits limits;
    limits.cancel = &cancel;
    const auto workbook =
        engine::openBookBytes(testing::workbookBytes({kThreeMatches, kThreeMatches}), limits);
    class CancellingControls : public FixedControls {
    public:
        CancellingControls(std::atomic<bool>& flag)
            : FixedControls(Condition::Match, {Scope::Cells}), flag_(flag) {}
        // Sets the flag at the first match, B2 on the first worksheet, so the next cell read must
        // end the scan.
        void matched(const ScanMatch& match) override {
            FixedControls::matched(match);
            flag_ = true;
        }

    private:
        std::atomic<bool>& flag_;
    } controls(cancel);
    try {
        HighlightMatches(*workbook, 0, u"x"_qs, controls);
        ADD_FAILURE() << "the scan went on";
    } catch (const engine::Error& error) {
        EXPECT_EQ(error.code(), engine::ErrorCode::Cancelled) << error.what();
    }
    // Only B2 is recorded: D2 is never reached. The stop arrives as engine::Error Cancelled, not
    // through reportError.
    EXPECT_EQ(controls.matches.size(), 1);
    EXPECT_TRUE(controls.errors.isEmpty()) << controls.errors.join(u'\n').toStdString();
}

} // namespace
} // namespace tallowin::highlight
