#include "engine/open_book.h"
#include "engine/testing/biff_builder.h"
#include "engine/testing/record_builder.h"
#include "engine/testing/zip_builder.h"

#include <gtest/gtest.h>
#include <map>

namespace tallowin::engine {
namespace {

using testing::BookContent;

// Styles: 0 General, 1 yyyy-mm-dd, 2 "0.00".
constexpr const char* kStyles =
    R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts>)"
    R"(<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="164" applyNumberFormat="1"/>)"
    R"(<xf numFmtId="2" applyNumberFormat="1"/></cellXfs>)";

ComputedResult result(std::uint32_t row, std::uint32_t column, ComputedResult::Kind kind, double number,
                      std::string text = {}, bool followsVolatile = false) {
    ComputedResult computed;
    computed.row = row;
    computed.column = column;
    computed.kind = kind;
    computed.number = number;
    computed.text = std::move(text);
    computed.followsVolatile = followsVolatile;
    return computed;
}

// Stands in for LibreOffice: gives the same results for every formula of
// "Sheet1" (the value 10 + column in each, "text" in column 3 ...), counting calls.
struct StandIn {
    int calls = 0;
    bool fails = false;

    FormulaComputer computer() {
        return [this]() -> std::shared_ptr<const ComputedResults> {
            ++calls;
            if (fails)
                return nullptr;
            auto results = std::make_shared<ComputedResults>();
            std::vector<ComputedResult> sheet;
            for (std::uint32_t row = 1; row <= 3; ++row) {
                sheet.push_back(result(row, 2, ComputedResult::Kind::Number, 45366));
                sheet.push_back(result(row, 3, ComputedResult::Kind::Text, 0, "CHASE Nut"));
                sheet.push_back(result(row, 4, ComputedResult::Kind::Boolean, 1));
                sheet.push_back(result(row, 5, ComputedResult::Kind::Error, 0, "#DIV/0!"));
                sheet.push_back(result(row, 6, ComputedResult::Kind::Number, 3.85, {}, row == 3));
            }
            results->addSheet("Sheet1", std::move(sheet));
            return results;
        };
    }
};

std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> texts(const Book& book) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> shown;
    for (int index = 0; index < book.worksheetCount(); ++index)
        book.worksheet(index).forEachCell(
            [&](std::uint32_t row, std::uint32_t column, std::string_view text) {
                if (!text.empty())
                    shown[{row, column}] = std::string(text);
            });
    return shown;
}

std::unique_ptr<Book> open(std::vector<std::string> sheets, std::string afterSheets = {}) {
    BookContent content;
    content.sheetData = std::move(sheets);
    content.styles = kStyles;
    content.afterSheets = std::move(afterSheets);
    return openBookBytes(testing::zipBytes(testing::bookEntries(content)));
}

// Row 1 as openpyxl writes formulas: no result stored.
constexpr const char* kNoResults =
    R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1" s="1"><f>DATE(2024,3,15)</f><v></v></c>)"
    R"x(<c r="C1"><f>IF(A1=1,"CHASE Nut","")</f></c><c r="D1"><f>A1&gt;0</f><v/></c>)x"
    R"(<c r="E1"><f>1/0</f></c><c r="F1" s="2"><f>SUM(A1:A3)</f></c></row>)";

TEST(FormulaRecalculation, CellsWithoutResultsShowComputedOnesThroughTheirFormats) {
    StandIn office;
    const auto book = open({kNoResults});
    book->recalculateFormulas(office.computer(), RecalculatedFormulas::Stale);
    const auto shown = texts(*book);
    EXPECT_EQ(shown.at({1, 2}), "2024-03-15");
    EXPECT_EQ(shown.at({1, 3}), "CHASE Nut");
    EXPECT_EQ(shown.at({1, 4}), "TRUE");
    EXPECT_EQ(shown.at({1, 5}), "#DIV/0!");
    EXPECT_EQ(shown.at({1, 6}), "3.85");
    EXPECT_EQ(book->formulasLeftAsStored(), 0u);
    EXPECT_EQ(texts(*book), shown); // read again: no second computation
    EXPECT_EQ(office.calls, 1);
}

// Results stored in a file that asks for a full recalculation on loading, as
// XlsxWriter writes them (0 for every formula), all give way.
TEST(FormulaRecalculation, FullCalculationOnLoadRecalculatesEveryFormula) {
    StandIn office;
    const auto book = open({R"(<row r="1"><c r="B1" s="1"><f>TODAY()+0</f><v>0</v></c>)"
                            R"x(<c r="C1" t="str"><f>A1&amp;"x"</f><v>0</v></c></row>)x"},
                           R"(<calcPr fullCalcOnLoad="1"/>)");
    book->recalculateFormulas(office.computer(), RecalculatedFormulas::Stale);
    const auto shown = texts(*book);
    EXPECT_EQ(shown.at({1, 2}), "2024-03-15");
    EXPECT_EQ(shown.at({1, 3}), "CHASE Nut");
}

// Volatile formulas, also the cells of a shared formula that calls one, and
// the cells that depend on them (as the computer marks them), take computed
// results; a cell whose stored result is trusted keeps it.
TEST(FormulaRecalculation, VolatileFormulasAndTheirDependentsAreRecalculated) {
    StandIn office;
    const auto book =
        open({R"x(<row r="1"><c r="B1" s="1"><f t="shared" ref="B1:B2" si="0">NOW()</f><v>1</v></c>)x"
              R"x(<c r="C1" t="str"><f>"TODAY()"&amp;A1</f><v>kept</v></c></row>)x"
              R"x(<row r="2"><c r="B2" s="1"><f t="shared" si="0"/><v>1</v></c></row>)x"
              R"x(<row r="3"><c r="E3"><f>OFFSET(A1,0,0)</f><v>5</v></c>)x"
              R"x(<c r="F3" s="2"><f>B3*2</f><v>2</v></c></row>)x"});
    book->recalculateFormulas(office.computer(), RecalculatedFormulas::Stale);
    const auto shown = texts(*book);
    EXPECT_EQ(shown.at({1, 2}), "2024-03-15");
    EXPECT_EQ(shown.at({2, 2}), "2024-03-15");
    EXPECT_EQ(shown.at({1, 3}), "kept"); // the name stands in a string literal
    EXPECT_EQ(shown.at({3, 5}), "#DIV/0!");
    EXPECT_EQ(shown.at({3, 6}), "3.85"); // marked as following a volatile cell
}

// Stored results that are what the application shows: nothing is computed.
TEST(FormulaRecalculation, TrustedResultsComputeNothing) {
    StandIn office;
    const auto book = open({R"(<row r="1"><c r="A1"><v>2</v></c><c r="B1"><f>A1*3</f><v>6</v></c></row>)"});
    book->recalculateFormulas(office.computer(), RecalculatedFormulas::Stale);
    EXPECT_EQ(texts(*book).at({1, 2}), "6");
    EXPECT_EQ(office.calls, 0);

    // ... unless every formula is asked for.
    const auto always =
        open({R"(<row r="1"><c r="A1"><v>2</v></c><c r="B1" s="1"><f>A1*3</f><v>6</v></c></row>)"});
    always->recalculateFormulas(office.computer(), RecalculatedFormulas::All);
    EXPECT_EQ(texts(*always).at({1, 2}), "2024-03-15");
    EXPECT_EQ(office.calls, 1);
}

// No results to be had: the stored ones show, and the cells are counted.
TEST(FormulaRecalculation, WithoutComputedResultsStoredOnesShowAndAreCounted) {
    StandIn office;
    office.fails = true;
    const auto book = open({kNoResults, R"(<row r="1"><c r="A1"><f>RAND()</f><v>0.5</v></c></row>)"});
    book->recalculateFormulas(office.computer(), RecalculatedFormulas::Stale);
    const auto shown = texts(*book);
    EXPECT_EQ(shown.count({1, 2}), 0u);
    EXPECT_EQ(book->formulasLeftAsStored(), 6u);
    EXPECT_EQ(office.calls, 1);
}

// .xls: a formula flagged to be calculated always, every formula of a sheet
// with an Uncalced record, and a formula storing no result in a file no
// application ever calculated (its BOF's file history flags all clear, as
// xlwt writes them); a result such a file stores is kept, as is a calculated
// result where LibreOffice gives an error.
TEST(FormulaRecalculation, XlsFormulasTheApplicationRecalculates) {
    using namespace xls::testing;
    const auto formula = [](unsigned column, std::uint16_t flags) {
        return record(0x0006, cellHead(0, column, 15) + f64(5) + u16(flags) + u32(0) + u16(0));
    };
    const auto emptyResult = [](unsigned column) {
        return record(0x0006, cellHead(0, column, 15) + std::string("\x03\0\0\0\0\0\xFF\xFF", 8) + u16(0) +
                                  u32(0) + u16(0));
    };
    const auto book = [&](std::string cells, bool calculatedBefore) {
        std::string stream = workbookStream(standardGlobals(), {{"Sheet1", 0, 0, std::move(cells)}});
        if (calculatedBefore)
            stream.replace(12, 4, u32(0x000100C1)); // the globals BOF's file history flags
        return openBookBytes(compoundFileWith(std::move(stream)));
    };
    struct Case {
        const char* name;
        std::string cells;
        bool calculatedBefore;
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> shown;
    };
    const Case cases[] = {
        // An error LibreOffice gives keeps the result the application calculated.
        {"always calculated",
         formula(0, 0) + formula(2, 1) + formula(4, 1),
         true,
         {{{1, 1}, "5"}, {{1, 3}, "CHASE Nut"}, {{1, 5}, "5"}}},
        {"uncalced sheet",
         formula(1, 0) + formula(4, 0) + record(0x005E, u16(0)),
         true,
         {{{1, 2}, "45366"}, {{1, 5}, "#DIV/0!"}}},
        {"never calculated", emptyResult(1) + formula(2, 0), false, {{{1, 2}, "45366"}, {{1, 3}, "5"}}},
    };
    for (const Case& c : cases) {
        StandIn office;
        const auto opened = book(c.cells, c.calculatedBefore);
        opened->recalculateFormulas(office.computer(), RecalculatedFormulas::Stale);
        EXPECT_EQ(texts(*opened), c.shown) << c.name;
        EXPECT_EQ(opened->formulasLeftAsStored(), 0u) << c.name;
    }
}

// .xlsb: a workbook that asks for a full recalculation on opening (in the
// flags of its BrtCalcProp) has every formula recalculated; else none.
TEST(FormulaRecalculation, XlsbFullCalculationOnLoad) {
    using namespace xlsb::testing;
    for (const bool fullCalcOnLoad : {false, true}) {
        BookParts parts;
        constexpr std::uint32_t kFmlaNum = 9;
        parts.sheets = {
            worksheet("Sheet1", rowHeader(0) + record(kFmlaNum, cellHead(1, 0) + f64(5) + u16(0) +
                                                                    u32(0) /* an empty formula */))};
        parts.fullCalcOnLoad = fullCalcOnLoad;
        StandIn office;
        const auto book = openBookBytes(bookBytes(parts));
        book->recalculateFormulas(office.computer(), RecalculatedFormulas::Stale);
        EXPECT_EQ(texts(*book).at({1, 2}), fullCalcOnLoad ? "45366" : "5");
        EXPECT_EQ(office.calls, fullCalcOnLoad ? 1 : 0);
    }
}

TEST(FormulaRecalculation, VolatileFunctionNames) {
    for (const char* formula : {"TODAY()", "now( )", "1+Rand()", "_xlfn.RANDARRAY(2)",
                                "SUM(INDIRECT(\"A1\"))", "of:=OFFSET([.A1];0;0)", "IF(A1,CELL(\"row\"),0)"})
        EXPECT_TRUE(callsVolatileFunction(formula)) << formula;
    for (const char* formula : {"A1*2", "\"TODAY()\"&A1", "MYTODAY()", "SUM(TODAY1)", "Sheet.NOWHERE(1)"})
        EXPECT_FALSE(callsVolatileFunction(formula)) << formula;
}

} // namespace
} // namespace tallowin::engine
