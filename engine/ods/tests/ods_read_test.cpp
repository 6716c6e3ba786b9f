/*
 * Checks how ODS spreadsheets are read: the text each cell shows, where repeated, spanned and
 * covered rows and cells land, how values render through data styles or the standard format, and
 * how packages are detected, refused or cancelled. Some tests open a whole package built by
 * odsBytes or zipBytes with openBookBytes and read cells through BookSheet::forEachCell. Others
 * build only content.xml, parse it with readContent (optionally with a styles part and a cancel
 * flag) and walk its first table with visitCells. Both visitors report 1-based row and column
 * numbers with the displayed text, which are gathered into Cells tuples for comparison.
 */
#include "engine/common/error.h"
#include "engine/ods/ods_number_styles.h"
#include "engine/ods/read_cells.h"
#include "engine/ods/tests/ods_test_support.h"
#include "engine/open_book.h"
#include "engine/testing/zip_bytes.h"
#include "engine/zip/zip_bytes.h"

#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <tuple>
#include <vector>

namespace tallowin::engine::ods {
namespace {

using engine::testing::zipBytes;
using testing::odsBytes;
using Cells = std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>>;

// Collects a sheet's cells in the order forEachCell visits them. Cells is a vector, so comparisons
// also check that order, which is row by row, left to right, in the cases here.
Cells cellsOf(const BookSheet& sheet) {
    Cells cells;
    // The text is copied because the string_view is only used inside the callback.
    sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, std::string_view text) {
        cells.emplace_back(row, column, std::string(text));
    });
    return cells;
}

// The cells of the first table of a content part as visitCells gives them.
Cells cellsOfFirstTable(std::string_view xml, const OdsContent& content) {
    Cells cells;
    // tables.at(0) throws std::out_of_range when the part yields no table, so such a part fails
    // the test instead of reading past the vector.
    visitCells(xml, content, content.tables.at(0),
               [&](std::uint32_t row, std::uint32_t column, std::string_view text) {
                   cells.emplace_back(row, column, std::string(text));
               });
    return cells;
}

// Builds a table element, inserting the name as given; callers pass names already escaped, as the
// &amp; in the sheet-visibility test shows.
std::string table(std::string_view name, std::string_view rows, std::string_view style = {}) {
    std::string out = "<table:table table:name=\"" + std::string(name) + "\"";
    if (!style.empty())
        out += " table:style-name=\"" + std::string(style) + "\"";
    return out + ">" + std::string(rows) + "</table:table>";
}

// The displayed text is the text the producing application stored in the
// cell's paragraphs, read the way ODF lays out white space.
TEST(OdsRead, CellTextFromParagraphs) {
    // Each case puts one cell in row 1 of a one-table workbook and names the text it must show at
    // row 1, column 1.
    const struct {
        const char* cell;
        // Examples: "a   b  " collapses each run of spaces to one and keeps one trailing space,
        // giving "a b ". Leading spaces are dropped, while text:s with text:c="3" gives three
        // spaces that are not collapsed. The space ending the span and the one before the link
        // merge into one in "ab c". Paragraphs join with a newline, and the annotation's paragraph
        // is not part of the text.
        const char* text;
    } cases[] = {
        {R"(<table:table-cell office:value-type="string"><text:p>a   b  </text:p></table:table-cell>)",
         "a b "},
        {R"(<table:table-cell office:value-type="string"><text:p>  lead</text:p></table:table-cell>)",
         "lead"},
        {R"(<table:table-cell office:value-type="string"><text:p>a<text:s text:c="3"/>b<text:s/></text:p></table:table-cell>)",
         "a   b "},
        {R"(<table:table-cell office:value-type="string"><text:p>x<text:tab/>y<text:line-break/>z</text:p></table:table-cell>)",
         "x\ty\nz"},
        {R"(<table:table-cell office:value-type="string"><text:p>one</text:p><text:p>two</text:p></table:table-cell>)",
         "one\ntwo"},
        {R"(<table:table-cell office:value-type="string"><text:p>a<text:span text:style-name="T1">b </text:span> <text:a xlink:href="http://x">c</text:a></text:p></table:table-cell>)",
         "ab c"},
        {R"(<table:table-cell office:value-type="string"><office:annotation><text:p>note</text:p></office:annotation><text:p>2.00</text:p></table:table-cell>)",
         "2.00"},
        {R"(<table:table-cell office:value-type="string"><text:p>R&amp;D &lt;1&gt;</text:p></table:table-cell>)",
         "R&D <1>"},
        {R"(<table:table-cell office:value-type="float" office:value="3.5"/>)", "3.5"},
        // Without a paragraph, the value through the cell's style: a boolean in the standard format.
        {R"(<table:table-cell office:value-type="boolean" office:boolean-value="true"/>)", "1"},
        {R"(<table:table-cell office:value-type="string" office:string-value="kept"/>)", "kept"},
        {R"(<table:table-cell><text:p>no type</text:p></table:table-cell>)", "no type"},
    };
    for (const auto& c : cases) {
        // Read through a full package built by odsBytes, with no automatic styles added.
        const auto book = openBookBytes(
            odsBytes({}, table("S", std::string("<table:table-row>") + c.cell + "</table:table-row>")));
        EXPECT_EQ(cellsOf(book->worksheet(0)), (Cells{{1, 1, c.text}})) << c.cell;
    }
}

// Repeated rows and cells count once per row and column they stand for;
// empty runs, however long, are skipped without a cost per row.
TEST(OdsRead, RepeatedRowsAndCells) {
    // Each case lists the expected cells in visiting order and the used range as first row, first
    // column, last row, last column.
    const struct {
        const char* rows;
        // Header rows and row groups count as ordinary rows, and a covered cell takes a column, so
        // g lands in row 2, column 2. A cell spanning two columns followed by its covered cell
        // puts n in column 3.
        Cells cells;
        // The range covers only cells with content. In the second case, a 1048000-row run of 16384
        // empty cells and five more empty cells put the only value at row 1048001, column 6, and
        // the range is that single cell. With no content at all, it is 1,1,1,1.
        CellRange used;
    } cases[] = {
        {R"(<table:table-row table:number-rows-repeated="2"><table:table-cell table:number-columns-repeated="2" office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row>)",
         {{1, 1, "x"}, {1, 2, "x"}, {2, 1, "x"}, {2, 2, "x"}},
         {1, 1, 2, 2}},
        {R"(<table:table-row table:number-rows-repeated="1048000"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)"
         R"(<table:table-row><table:table-cell table:number-columns-repeated="5"/><table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell></table:table-row>)",
         {{1048001, 6, "1"}},
         {1048001, 6, 1048001, 6}},
        {R"(<table:table-header-rows><table:table-row><table:table-cell office:value-type="string"><text:p>h</text:p></table:table-cell></table:table-row></table:table-header-rows>)"
         R"(<table:table-row-group><table:table-row><table:covered-table-cell/><table:table-cell office:value-type="string"><text:p>g</text:p></table:table-cell></table:table-row></table:table-row-group>)",
         {{1, 1, "h"}, {2, 2, "g"}},
         {1, 1, 2, 2}},
        {R"(<table:table-row><table:table-cell table:number-columns-spanned="2" office:value-type="string"><text:p>m</text:p></table:table-cell><table:covered-table-cell/><table:table-cell office:value-type="string"><text:p>n</text:p></table:table-cell></table:table-row>)",
         {{1, 1, "m"}, {1, 3, "n"}},
         {1, 1, 1, 3}},
        // Rows past the sheet's last row are not read.
        {R"(<table:table-row table:number-rows-repeated="1048576"><table:table-cell/></table:table-row><table:table-row><table:table-cell office:value-type="string"><text:p>lost</text:p></table:table-cell></table:table-row>)",
         {},
         {1, 1, 1, 1}},
    };
    // In the last case, 1048576 empty rows fill the sheet, so the row holding "lost" would be row
    // 1048577 and is not reported.
    for (const auto& c : cases) {
        const auto book = openBookBytes(odsBytes({}, table("S", c.rows)));
        EXPECT_EQ(cellsOf(book->worksheet(0)), c.cells) << c.rows;
        EXPECT_EQ(book->worksheet(0).usedRange(), c.used) << c.rows;
    }
}

// LibreOffice's standard format, checked against the text LibreOffice 7.4
// shows for each value (cell.getString() of a cell with no style).
TEST(OdsRead, StandardNumberFormat) {
    const struct {
        // Several values sit near a rounding boundary at the sixteenth significant digit. For
        // example, 0.19999999999999929 shows 0.199999999999999, while 0.1999999999999996 rounds up
        // to 0.200000000000000 and loses its trailing zeros, giving 0.2.
        double value;
        // 1234567890123456 prints all sixteen digits, and 1e16 is the first case written in
        // scientific form. Positive exponents take a sign and three digits (1E+016); negative ones
        // take at least two (1E-15, 1E-100). Decimals reach down to 0.0000025 and -0.0000001, but
        // 8.02485405215623E-07 goes scientific. -0.0 shows as 0.
        const char* text;
    } cases[] = {
        {0.30000000000000004, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {0.974826388888889, "0.974826388888889"},
        {4018.99999998843, "4018.99999998843"},
        {12345678.123456789, "12345678.1234568"},
        {0.1999999999999996, "0.2"},
        {0.19999999999999929, "0.199999999999999"},
        {0.1000000000000006, "0.100000000000001"},
        {0.12345678901234551, "0.123456789012346"},
        {0.1234567890123445, "0.123456789012345"},
        {0.12345678901234449, "0.123456789012344"},
        {2.0000000000000071, "2.00000000000001"},
        {3.0000000000000027, "3"},
        {1234567.8901234449, "1234567.89012344"},
        {0.000123456789012344999, "0.000123456789012345"},
        {-1234.5, "-1234.5"},
        {-0.0, "0"},
        {3, "3"},
        {1e14, "100000000000000"},
        {99999999999999.99, "100000000000000"},
        {999999999999999.9, "1000000000000000"},
        {1234567890123456, "1234567890123456"},
        {1e15, "1000000000000000"},
        {1e16, "1E+016"},
        {123456789012345678.0, "1.23456789012346E+017"},
        {1e100, "1E+100"},
        {0.0001, "0.0001"},
        {0.00012345678901234567, "0.000123456789012346"},
        {-0.000099999, "-0.000099999"},
        {2.5e-6, "0.0000025"},
        {-1e-7, "-0.0000001"},
        {8.02485405215623e-7, "8.02485405215623E-07"},
        {1e-15, "1E-15"},
        {1.5e-16, "1.5E-16"},
        {1e-100, "1E-100"},
        {5e-324, "5E-324"},
    };
    for (const auto& c : cases) {
        std::string text;
        // appendStandardNumber appends to the string passed in; each case starts from an empty
        // one.
        appendStandardNumber(text, c.value);
        EXPECT_EQ(text, c.text) << c.value;
    }
}

// A number cell whose style shows the standard format shows LibreOffice's
// rendering of its value, whatever text its producer stored; any other cell
// keeps the stored text.
TEST(OdsRead, NumbersThroughTheirDataStyle) {
    // One minimum integer digit and no decimal places. Cells through this style show the standard
    // rendering, as the ce1 cases expect.
    const std::string standard =
        R"(<number:number-style style:name="N0"><number:number number:min-integer-digits="1"/></number:number-style>)";
    const std::string twoDecimals =
        R"(<number:number-style style:name="N2"><number:number number:decimal-places="2" number:min-integer-digits="1"/></number:number-style>)";
    // Same shape as N0 but with a German language and country. Case ce3 shows that cells through
    // it keep their stored "20,5".
    const std::string german =
        R"(<number:number-style style:name="N0de" number:language="de" number:country="DE"><number:number number:min-integer-digits="1"/></number:number-style>)";
    const std::string date =
        R"(<number:date-style style:name="N37"><number:month/><number:text>/</number:text><number:day/><number:text>/</number:text><number:year/></number:date-style>)";
    // A number element with no attributes; case ce8 keeps its stored 1,234,567.89.
    const std::string system =
        R"(<number:number-style style:name="NS"><number:number/></number:number-style>)";
    // Builds a self-closing table-cell style; the parent and data style names are written only
    // when given.
    const auto cellStyle = [](std::string_view name, std::string_view dataStyle,
                              std::string_view parent = {}) {
        std::string out = "<style:style style:name=\"" + std::string(name) + "\" style:family=\"table-cell\"";
        if (!parent.empty())
            out += " style:parent-style-name=\"" + std::string(parent) + "\"";
        if (!dataStyle.empty())
            out += " style:data-style-name=\"" + std::string(dataStyle) + "\"";
        return out + "/>";
    };
    const auto stylesPart = [](std::string_view inside) {
        return "<office:document-styles><office:styles>" + std::string(inside) +
               "</office:styles></office:document-styles>";
    };
    // Automatic styles of content.xml. ce5, ce6 and ce7 name no data style and depend on parents
    // that live in the styles part (Dated, Plain) or nowhere (Nowhere).
    const std::string automatic = standard + twoDecimals + german + date + system + cellStyle("ce8", "NS") +
                                  cellStyle("ce1", "N0") + cellStyle("ce2", "N2") + cellStyle("ce3", "N0de") +
                                  cellStyle("ce4", "N37") + cellStyle("ce5", "", "Dated") +
                                  cellStyle("ce6", "", "Plain") + cellStyle("ce7", "", "Nowhere");
    // Dated carries the date format. Plain inherits from Default, which names no data style, so
    // ce6 ends with no data style and shows the standard rendering.
    const std::string namedStyles = stylesPart(date + standard + cellStyle("Dated", "N37") +
                                               cellStyle("Plain", "", "Default") + cellStyle("Default", ""));
    // A float cell storing both an office:value and a paragraph, so each case can show whether the
    // stored text or the rendered value wins.
    const auto numberCell = [](std::string_view style, std::string_view value, std::string_view text) {
        std::string out = "<table:table-cell";
        if (!style.empty())
            out += " table:style-name=\"" + std::string(style) + "\"";
        return out + " office:value-type=\"float\" office:value=\"" + std::string(value) + "\"><text:p>" +
               std::string(text) + "</text:p></table:table-cell>";
    };
    const struct {
        // The styles part passed to readContent. std::nullopt (no part) and a truncated part both
        // leave the number cell with its stored text in the last two cases.
        std::optional<std::string> stylesXml;
        // Column declarations written before the row, so a column's default cell style can apply
        // to the cell.
        std::string columns;
        std::string cell;
        const char* text;
    } cases[] = {
        // No style at all, and the standard number style: Excel's ten digits give way.
        {namedStyles, "", numberCell("", "0.974826388888889", "0.974826389"), "0.974826388888889"},
        {namedStyles, "", numberCell("ce1", "0.974826388888889", "0.974826389"), "0.974826388888889"},
        {namedStyles, "", numberCell("ce1", "20.5", "20,5"), "20.5"},
        {namedStyles, "", R"(<table:table-cell office:value-type="float" office:value="1e16"/>)", "1E+016"},
        // Through a parent style that names no data style either.
        {namedStyles, "", numberCell("ce6", "0.974826388888889", "0.974826389"), "0.974826388888889"},
        // Styles that show something else keep the stored text.
        {namedStyles, "", numberCell("ce2", "2", "2.00"), "2.00"},
        {namedStyles, "", numberCell("ce3", "20.5", "20,5"), "20,5"},
        {namedStyles, "", numberCell("ce8", "1234567.891", "1,234,567.89"), "1,234,567.89"},
        {namedStyles, "", numberCell("ce4", "39000", "10/10/06"), "10/10/06"},
        {namedStyles, "", numberCell("ce5", "39000", "10/10/06"), "10/10/06"},
        {namedStyles, "", numberCell("undefined", "0.5", "50%"), "50%"},
        // As does a style inheriting from one defined nowhere (a fill's clone of that style).
        {namedStyles, "", numberCell("ce7", "0.5", "50%"), "50%"},
        // "Default" is the default cell style even where no part defines it.
        {stylesPart(""), "", numberCell("Default", "20.5", "20,5"), "20.5"},
        // An empty paragraph (a cell of a matrix result that shows nothing) stays empty.
        {namedStyles, "", numberCell("", "0", ""), ""},
        // A cell naming no style takes its column's default style.
        {namedStyles,
         R"(<table:table-column table:number-columns-repeated="2" table:default-cell-style-name="ce4"/>)",
         numberCell("", "39000", "10/10/06"), "10/10/06"},
        // The default style's data style applies to cells with no style.
        {stylesPart(date + R"(<style:default-style style:family="table-cell" style:data-style-name="N37"/>)"),
         "", numberCell("", "39000", "10/10/06"), "10/10/06"},
        // A formula's error value, a string and unreadable styles keep the stored text.
        {namedStyles, "",
         R"(<table:table-cell table:formula="of:=1/0" office:value-type="float" office:value="0"><text:p>#DIV/0!</text:p></table:table-cell>)",
         "#DIV/0!"},
        {namedStyles, "",
         R"(<table:table-cell office:value-type="string"><text:p>0.10</text:p></table:table-cell>)", "0.10"},
        {std::nullopt, "", numberCell("", "0.974826388888889", "0.974826389"), "0.974826389"},
        {"<office:document-styles", "", numberCell("", "0.974826388888889", "0.974826389"), "0.974826389"},
    };
    for (const auto& c : cases) {
        const std::string xml = testing::contentXml(
            automatic, table("S", c.columns + "<table:table-row>" + c.cell + "</table:table-row>"));
        // The data styles used come from both content.xml and the styles part, as ce5's parent
        // Dated shows.
        const OdsContent content = readContent(xml, c.stylesXml);
        const Cells cells = cellsOfFirstTable(xml, content);
        EXPECT_EQ(cells, (Cells{{1, 1, c.text}})) << c.cell;
    }
}

// A cell that stores no text shows its value through its data style, as
// LibreOffice 7.4 showed each of these (en-US interface).
TEST(OdsRead, ValuesWithoutTextThroughTheirDataStyle) {
    // Builds a number style named N, which ce1 in every case references. attributes goes on the
    // style element, and after follows the number element.
    const auto numberStyle = [](std::string_view number, std::string_view attributes = {},
                                std::string_view after = {}) {
        return "<number:number-style style:name=\"N\"" + std::string(attributes) + "><number:number " +
               std::string(number) + "/>" + std::string(after) + "</number:number-style>";
    };
    const std::string twoDecimals = R"(number:decimal-places="2" number:min-integer-digits="1")";
    const std::string grouped = twoDecimals + R"( number:grouping="true")";
    const std::string euroPositive =
        R"(<number:currency-style style:name="NP"><number:number number:decimal-places="2" )"
        R"(number:min-integer-digits="1" number:grouping="true"/><number:text> </number:text>)"
        R"(<number:currency-symbol number:language="de" number:country="DE">€</number:currency-symbol>)"
        R"(</number:currency-style>)";
    const std::string monthDayYear =
        R"(<number:date-style style:name="N"><number:month/><number:text>/</number:text><number:day/>)"
        R"(<number:text>/</number:text><number:year/></number:date-style>)";
    const std::string longDate =
        R"(<number:date-style style:name="N"><number:day-of-week number:style="long"/><number:text>, </number:text>)"
        R"(<number:month number:textual="true" number:style="long"/><number:text> </number:text><number:day/>)"
        R"(<number:text>, </number:text><number:year number:style="long"/></number:date-style>)";
    const std::string clock =
        R"(<number:time-style style:name="N"><number:hours number:style="long"/><number:text>:</number:text>)"
        R"(<number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/>)"
        R"(</number:time-style>)";
    const std::string amPm =
        R"(<number:time-style style:name="N"><number:hours/><number:text>:</number:text>)"
        R"(<number:minutes number:style="long"/><number:text> </number:text><number:am-pm/></number:time-style>)";
    const std::string elapsed =
        R"(<number:time-style style:name="N" number:truncate-on-overflow="false"><number:hours/>)"
        R"(<number:text>:</number:text><number:minutes number:style="long"/></number:time-style>)";
    // Opens a float cell's value attribute; each case closes the quote itself.
    const std::string number = R"(office:value-type="float" office:value=")";
    // 45296.75 as a number is the serial of 2024-01-05 plus three quarters of a day, so a date
    // style shows 1/5/24 and an am/pm time style shows 6:00 PM.
    const struct {
        // In the currency case, -1234.5 fails value()>=0, so N's own format applies. Its literal
        // "-" stands in for the sign, giving one minus: -1,234.50 €. In the two N/N2 cases, 150.25
        // is not below 100 and keeps N's format, 150.3 big, while -1234.5678 is below 100 and goes
        // through N2.
        std::string dataStyle;
        std::string value; // the cell's office: attributes
        // Worked values: a display factor of 1000 turns -1234.5678 into -1.2345678, shown as
        // -1.2k. 150.25 with one decimal gives 150.3 kg. Thirty hours five minutes is 1.2535 days:
        // a clock that wraps at a day shows 06:05:00, truncate-on-overflow false gives 30:05, and
        // two decimals give 1.25.
        const char* text;
    } cases[] = {
        {numberStyle(R"(number:decimal-places="0" number:min-integer-digits="6")"), number + "1\"", "000001"},
        {numberStyle(R"(number:decimal-places="0" number:min-integer-digits="6")"), number + "-1234.5678\"",
         "-001235"},
        // No decimal places: the standard format, whatever the minimum integer digits.
        {numberStyle(R"(number:min-integer-digits="6")"), number + "0.5\"", "0.5"},
        // No minimum integer digits: the system number format, whatever the decimal places.
        {numberStyle(""), number + "1234567.891\"", "1,234,567.89"},
        {numberStyle(R"(number:decimal-places="0")"), number + "0.5\"", ".50"},
        {numberStyle(R"(number:decimal-places="1")", {}, "<number:text> u</number:text>"), number + "0.5\"",
         ".5 u"},
        {numberStyle(twoDecimals), number + "-1234.5678\"", "-1234.57"},
        {numberStyle(grouped), number + "1234567.891\"", "1,234,567.89"},
        {numberStyle(R"(number:decimal-places="0" number:min-integer-digits="0" number:grouping="true")"),
         number + "0\"", ""},
        {numberStyle(
             R"(number:decimal-places="3" number:min-decimal-places="1" number:min-integer-digits="1")"),
         number + "1\"", "1.0"},
        {numberStyle(R"(number:decimal-places="2" number:min-integer-digits="0")"), number + "0.5\"", ".50"},
        {numberStyle(R"(number:decimal-places="1" number:min-integer-digits="1")", {},
                     "<number:text> kg</number:text>"),
         number + "150.25\"", "150.3 kg"},
        {numberStyle(
             R"(number:decimal-places="1" number:min-integer-digits="1" number:display-factor="1000")", {},
             "<number:text>k</number:text>"),
         number + "-1234.5678\"", "-1.2k"},
        // The style's language and country choose the separators.
        {numberStyle(grouped, R"( number:language="de" number:country="DE")"), number + "-1234.5678\"",
         "-1.234,57"},
        {numberStyle(grouped, R"( number:language="fr" number:country="FR")"), number + "1234567.891\"",
         "1\u00A0234\u00A0567,89"},
        {numberStyle(grouped, R"( number:language="de" number:country="CH")"), number + "-1234567.891\"",
         "-1'234'567.89"},
        {numberStyle(R"(number:min-integer-digits="1")", R"( number:language="de" number:country="DE")"),
         number + "-1234.5678\"", "-1234,5678"},
        {R"(<number:number-style style:name="N"><number:scientific-number number:decimal-places="2" )"
         R"(number:min-integer-digits="1" number:min-exponent-digits="2"/></number:number-style>)",
         number + "-1234.5678\"", "-1.23E+03"},
        {R"(<number:number-style style:name="N"><number:fraction number:min-integer-digits="0" )"
         R"(number:min-numerator-digits="1" number:min-denominator-digits="1"/></number:number-style>)",
         number + "150.25\"", "150 1/4"},
        {R"(<number:percentage-style style:name="N"><number:number number:decimal-places="1" )"
         R"(number:min-integer-digits="1"/><number:text>%</number:text></number:percentage-style>)",
         R"(office:value-type="percentage" office:value="-0.05")", "-5.0%"},
        // A condition picks another style; the lone ">=0" is the positive part of a two-part code.
        {euroPositive +
             R"(<number:currency-style style:name="N"><number:text>-</number:text><number:number )"
             R"(number:decimal-places="2" number:min-integer-digits="1" number:grouping="true"/>)"
             R"(<number:text> </number:text><number:currency-symbol>€</number:currency-symbol>)"
             R"(<style:map style:condition="value()&gt;=0" style:apply-style-name="NP"/></number:currency-style>)",
         R"(office:value-type="currency" office:currency="EUR" office:value="-1234.5")", "-1,234.50 €"},
        {R"(<number:number-style style:name="N2"><number:number )" + twoDecimals +
             R"(/></number:number-style><number:number-style style:name="N"><number:number )"
             R"(number:decimal-places="1" number:min-integer-digits="1"/><number:text> big</number:text>)"
             R"(<style:map style:condition="value()&lt;100" style:apply-style-name="N2"/></number:number-style>)",
         number + "150.25\"", "150.3 big"},
        {R"(<number:number-style style:name="N2"><number:number )" + twoDecimals +
             R"(/></number:number-style><number:number-style style:name="N"><number:number )"
             R"(number:decimal-places="1" number:min-integer-digits="1"/><number:text> big</number:text>)"
             R"(<style:map style:condition="value()&lt;100" style:apply-style-name="N2"/></number:number-style>)",
         number + "-1234.5678\"", "-1234.57"},
        // Dates and times, from their own values or from numbers.
        {monthDayYear, R"(office:value-type="date" office:date-value="2024-01-05")", "1/5/24"},
        {longDate, R"(office:value-type="date" office:date-value="1999-12-31T13:45:30")",
         "Friday, December 31, 1999"},
        {monthDayYear, number + "45296.75\"", "1/5/24"},
        {clock, R"(office:value-type="date" office:date-value="1999-12-31T13:45:30")", "13:45:30"},
        {clock, R"(office:value-type="time" office:time-value="PT30H05M00S")", "06:05:00"},
        {amPm, R"(office:value-type="time" office:time-value="PT13H45M30S")", "1:45 PM"},
        {amPm, number + "45296.75\"", "6:00 PM"},
        {elapsed, R"(office:value-type="time" office:time-value="PT30H05M00S")", "30:05"},
        {numberStyle(twoDecimals), R"(office:value-type="time" office:time-value="PT30H05M00S")", "1.25"},
        // Booleans, and texts through a text style.
        {R"(<number:boolean-style style:name="N"><number:boolean/></number:boolean-style>)", number + "0\"",
         "FALSE"},
        {R"(<number:boolean-style style:name="N"><number:boolean/></number:boolean-style>)",
         R"(office:value-type="boolean" office:boolean-value="true")", "TRUE"},
        {numberStyle(twoDecimals), R"(office:value-type="boolean" office:boolean-value="true")", "1.00"},
        {R"(<number:text-style style:name="N"><number:text>[</number:text><number:text-content/>)"
         R"(<number:text>]</number:text></number:text-style>)",
         R"(office:value-type="string" office:string-value="abc")", "[abc]"},
        {numberStyle(twoDecimals), R"(office:value-type="string" office:string-value="abc")", "abc"},
    };
    for (const auto& c : cases) {
        // The cell names ce1 and stores no paragraph, so its text comes only from the value
        // through data style N. The styles part is an empty document-styles element.
        const std::string xml = testing::contentXml(
            c.dataStyle +
                R"(<style:style style:name="ce1" style:family="table-cell" style:data-style-name="N"/>)",
            table("S", "<table:table-row><table:table-cell table:style-name=\"ce1\" " + c.value +
                           "/></table:table-row>"));
        EXPECT_EQ(cellsOfFirstTable(xml, readContent(xml, "<office:document-styles/>")),
                  (Cells{{1, 1, c.text}}))
            << c.dataStyle << " " << c.value;
    }
}

// Without any style a value shows in the standard format: a date as its serial
// number, a boolean as 1 or 0. A style LibreOffice could not show the same way
// (a quarter) or one defined nowhere leaves the value as stored.
TEST(OdsRead, ValuesWithoutTextOrStyle) {
    // NQ shows a quarter, which the reader does not render, and ceX points at a data style defined
    // nowhere. Cells through either keep the stored value text: the raw date string and 0.25.
    const std::string quarter =
        R"(<number:date-style style:name="NQ"><number:quarter/><number:text> </number:text><number:year/>)"
        R"(</number:date-style><style:style style:name="ceQ" style:family="table-cell" )"
        R"(style:data-style-name="NQ"/><style:style style:name="ceX" style:family="table-cell" )"
        R"(style:data-style-name="missing"/>)";
    const struct {
        std::string cell;
        // Worked: 1999-12-31T13:45:30 is serial 36525 plus 49530 of 86400 seconds, that is
        // 0.57326388…, shown with fifteen significant digits as 36525.5732638889. One and a half
        // seconds is 1.5/86400 of a day, 1.73611111111111E-05.
        const char* text;
    } cases[] = {
        {R"(office:value-type="date" office:date-value="1999-12-31T13:45:30")", "36525.5732638889"},
        {R"(office:value-type="time" office:time-value="PT00H00M01.5S")", "1.73611111111111E-05"},
        {R"(office:value-type="boolean" office:boolean-value="false")", "0"},
        {R"(office:value-type="float" office:value="1e16")", "1E+016"},
        {R"(table:style-name="ceQ" office:value-type="date" office:date-value="2024-01-05")", "2024-01-05"},
        {R"(table:style-name="ceX" office:value-type="float" office:value="0.25")", "0.25"},
    };
    for (const auto& c : cases) {
        const std::string xml = testing::contentXml(
            quarter, table("S", "<table:table-row><table:table-cell " + c.cell + "/></table:table-row>"));
        EXPECT_EQ(cellsOfFirstTable(xml, readContent(xml, "<office:document-styles/>")),
                  (Cells{{1, 1, c.text}}))
            << c.cell;
    }
}

// serialOfDate counts days from 1899-12-30, with earlier dates negative, and adds the time of day
// as a fraction. Malformed text gives std::nullopt, not a partial result.
TEST(OdsRead, DateAndDurationValues) {
    const struct {
        const char* text;
        std::optional<double> days;
    } dates[] = {
        {"1899-12-30", 0.0},
        {"2024-01-05", 45296.0},
        {"1999-12-31T12:00:00", 36525.5},
        {"1999-12-31T18:00:00.000Z", 36525.75},
        {"1800-01-01", -36522.0},
        {"2024-1-05", std::nullopt},
        {"2024-13-05", std::nullopt},
        {"2024-01-05T12", std::nullopt},
        {"05.01.2024", std::nullopt},
        {"", std::nullopt},
    };
    // EXPECT_EQ compares the optionals, so a value where nullopt is due, or the reverse, fails.
    for (const auto& d : dates)
        EXPECT_EQ(serialOfDate(d.text), d.days) << d.text;
    // daysOfDuration reads days, hours, minutes and fractional seconds, with an optional leading
    // minus. An empty PT, a clock time without P, or an unknown unit letter give std::nullopt.
    const struct {
        const char* text;
        std::optional<double> days;
    } durations[] = {
        {"PT12H", 0.5},
        {"PT30H00M00S", 1.25},
        {"P1DT6H", 1.25},
        {"-PT6H", -0.25},
        {"PT00H00M01.5S", 1.5 / 86400},
        {"PT", std::nullopt},
        {"12:00:00", std::nullopt},
        {"PT5X", std::nullopt},
    };
    for (const auto& d : durations)
        EXPECT_EQ(daysOfDuration(d.text), d.days) << d.text;
}

// A repeated number cell naming no style shows in each column through that
// column's default style, unless its row names a default style for it; so does
// one that stores no text.
TEST(OdsRead, RepeatedNumberCellThroughEachColumnsStyle) {
    // N37 shows month/day. ce4 uses it, and ce1 names no data style.
    const std::string automatic =
        R"(<number:date-style style:name="N37"><number:month/><number:text>/</number:text><number:day/></number:date-style>)"
        R"(<style:style style:name="ce4" style:family="table-cell" style:data-style-name="N37"/>)"
        R"(<style:style style:name="ce1" style:family="table-cell"/>)";
    const std::string dated = R"(<table:table-column table:default-cell-style-name="ce4"/>)";
    const std::string plain = R"(<table:table-column/>)";
    // One float cell storing 39000, repeated over three columns. withText stores 10/10 and
    // withoutText stores nothing, and each case must give the same cells for both.
    const std::string repeated =
        R"(<table:table-cell table:number-columns-repeated="3" office:value-type="float" office:value="39000")";
    const std::string withText = repeated + "><text:p>10/10</text:p></table:table-cell>";
    const std::string withoutText = repeated + "/>";
    const struct {
        std::string columns, rowAttributes;
        // Per column, the column whose default is ce4 shows 10/10, either kept from the stored
        // text or rendered through N37, while the others show the standard 39000. A row default
        // style, ce1 or ce4, takes over in every column.
        Cells cells;
    } cases[] = {
        {dated + plain + plain, "", {{1, 1, "10/10"}, {1, 2, "39000"}, {1, 3, "39000"}}},
        {plain + dated + plain, "", {{1, 1, "39000"}, {1, 2, "10/10"}, {1, 3, "39000"}}},
        // A column after the last one declared has no default style.
        {plain + dated, "", {{1, 1, "39000"}, {1, 2, "10/10"}, {1, 3, "39000"}}},
        {plain + dated + plain,
         R"( table:default-cell-style-name="ce1")",
         {{1, 1, "39000"}, {1, 2, "39000"}, {1, 3, "39000"}}},
        {dated + plain + plain,
         R"( table:default-cell-style-name="ce4")",
         {{1, 1, "10/10"}, {1, 2, "10/10"}, {1, 3, "10/10"}}},
    };
    for (const auto& c : cases) {
        // Runs each case once with stored text and once without.
        for (const std::string& cell : {withText, withoutText}) {
            const std::string xml =
                testing::contentXml(automatic, table("S", c.columns + "<table:table-row" + c.rowAttributes +
                                                              ">" + cell + "</table:table-row>"));
            EXPECT_EQ(cellsOfFirstTable(xml, readContent(xml, "<office:document-styles/>")), c.cells)
                << c.columns << c.rowAttributes << cell;
        }
    }
}

// LibreOffice shows the cached results of formulas in the documents it (or
// OpenOffice.org) saved as they were stored; other producers' formulas it
// calculates anew, so their values show through the standard format.
TEST(OdsRead, FormulaResultsOfLibreOfficeDocumentsAsStored) {
    // writtenByLibreOfficeFamily looks at the meta:generator text. LibreOffice and OpenOffice.org
    // count, and another producer or a missing generator does not.
    EXPECT_TRUE(writtenByLibreOfficeFamily(
        "<office:meta><meta:generator>LibreOffice/7.4.7.2$Linux_X86_64</meta:generator></office:meta>"));
    EXPECT_TRUE(writtenByLibreOfficeFamily("<meta:generator>OpenOffice.org/3.2$Linux</meta:generator>"));
    EXPECT_FALSE(
        writtenByLibreOfficeFamily("<meta:generator>MicrosoftOffice/16.0 MicrosoftExcel</meta:generator>"));
    EXPECT_FALSE(writtenByLibreOfficeFamily("<office:meta/>"));
    const std::string xml = testing::contentXml(
        {},
        table(
            "S",
            R"(<table:table-row><table:table-cell table:formula="of:=RAND()*65" office:value-type="float" )"
            R"(office:value="28.0691109434701"><text:p>28.07</text:p></table:table-cell></table:table-row>)"));
    for (const bool libreOffice : {true, false}) {
        OdsContent content = readContent(xml);
        // Set directly on the parsed content, so both runs read the same part. When true, the
        // stored 28.07 shows; when false, the value shows through the standard format.
        content.formulasShowStoredText = libreOffice;
        const Cells cells = cellsOfFirstTable(xml, content);
        EXPECT_EQ(cells, (Cells{{1, 1, libreOffice ? "28.07" : "28.0691109434701"}}));
    }
}

TEST(OdsRead, SheetsVisibilityAndDateSystem) {
    // display="false" in ta2's table properties makes the second sheet Hidden.
    const std::string styles =
        R"(<style:style style:name="ta1" style:family="table"><style:table-properties table:display="true"/></style:style>)"
        R"(<style:style style:name="ta2" style:family="table"><style:table-properties table:display="false"/></style:style>)";
    // A null date of 1904-01-01 in the calculation settings sets the book's 1904 date system.
    const std::string tables =
        R"(<table:calculation-settings><table:null-date table:date-value="1904-01-01"/></table:calculation-settings>)" +
        table("Shown &amp; told", "<table:table-row><table:table-cell/></table:table-row>", "ta1") +
        table("Hidden", "<table:table-row><table:table-cell/></table:table-row>", "ta2");
    const auto book = openBookBytes(odsBytes(styles, tables));
    ASSERT_EQ(book->worksheetCount(), 2);
    // The name is written escaped as &amp; and read back unescaped.
    EXPECT_EQ(book->worksheet(0).name(), "Shown & told");
    EXPECT_EQ(book->worksheet(0).visibility(), SheetVisibility::Visible);
    EXPECT_EQ(book->worksheet(1).visibility(), SheetVisibility::Hidden);
    EXPECT_TRUE(book->date1904());
    // Selecting a hidden sheet throws std::invalid_argument.
    EXPECT_THROW(book->worksheet(1).select(), std::invalid_argument);
}

// A package is taken as a spreadsheet (or a spreadsheet template) by its
// mimetype entry or, without one, by its manifest; one of another
// OpenDocument kind is not.
TEST(OdsRead, DetectedByContent) {
    // A single string cell v, reused in packages that differ only in how they declare their type.
    const std::string content = testing::contentXml(
        {},
        table("S", "<table:table-row><table:table-cell "
                   "office:value-type=\"string\"><text:p>v</text:p></table:table-cell></table:table-row>"));
    // The spreadsheet and spreadsheet-template media types are each tried once through the
    // manifest's root entry and once through a mimetype entry.
    for (const std::string type : {"application/vnd.oasis.opendocument.spreadsheet",
                                   "application/vnd.oasis.opendocument.spreadsheet-template"}) {
        const std::string manifest =
            R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"><manifest:file-entry manifest:full-path="/" manifest:media-type=")" +
            type + R"("/></manifest:manifest>)";
        EXPECT_EQ(
            cellsOf(openBookBytes(zipBytes({{"content.xml", content}, {"META-INF/manifest.xml", manifest}}))
                        ->worksheet(0)),
            (Cells{{1, 1, "v"}}))
            << type;
        EXPECT_EQ(
            cellsOf(openBookBytes(zipBytes({{"content.xml", content}, {"mimetype", type}}))->worksheet(0)),
            (Cells{{1, 1, "v"}}))
            << type;
    }
    // A text document must be refused with a code other than Damaged, so the refusal is not
    // reported as a damaged spreadsheet.
    try {
        openBookBytes(
            zipBytes({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", content}}));
        ADD_FAILURE() << "a text document opened as a workbook";
    } catch (const Error& error) {
        EXPECT_NE(error.code(), ErrorCode::Damaged) << error.what();
    }
}

TEST(OdsRead, DamagedAndHostileParts) {
    // The parts of an encrypted document are not XML; the manifest says so.
    const std::string encryptedManifest =
        R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">)"
        R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml">)"
        R"(<manifest:encryption-data manifest:checksum-type="SHA1/1K"/></manifest:file-entry></manifest:manifest>)";
    // These packages are Damaged: no content part, a truncated content part, a DTD declaring an
    // entity, and automatic styles closed by an end tag of another name. Non-XML content next to a
    // manifest carrying encryption data gives PasswordProtected instead.
    const struct {
        std::string bytes;
        ErrorCode code;
    } cases[] = {
        {zipBytes({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}}), ErrorCode::Damaged},
        {zipBytes({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                   {"content.xml", "<office:document-content><office:body"}}),
         ErrorCode::Damaged},
        {zipBytes({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                   {"content.xml", R"(<!DOCTYPE x [<!ENTITY a "aaaa">]><office:document-content/>)"}}),
         ErrorCode::Damaged},
        // An end tag of another name cannot close the automatic styles, where a fill adds its own.
        {zipBytes({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                   {"content.xml",
                    "<office:document-content><office:automatic-styles></office:ale:table-row>"
                    "<office:body><office:spreadsheet><table:table table:name=\"A\"/></office:spreadsheet>"
                    "</office:body></office:document-content>"}}),
         ErrorCode::Damaged},
        {zipBytes({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                   {"content.xml", "\x8f\x01garbage"},
                   {"META-INF/manifest.xml", encryptedManifest}}),
         ErrorCode::PasswordProtected},
    };
    for (const auto& c : cases) {
        try {
            // Each case must throw from openBookBytes itself, before any cell is read.
            openBookBytes(c.bytes);
            ADD_FAILURE() << "opened";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), c.code) << error.what();
        }
    }
    // A billion repeated cells with content are refused, not expanded.
    const auto book = openBookBytes(odsBytes(
        {},
        table(
            "S",
            R"(<table:table-row table:number-rows-repeated="1000000"><table:table-cell table:number-columns-repeated="1000" office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row>)")));
    // Opening this book succeeds. Only forEachCell, asked to expand 1000000 × 1000 cells with
    // content, throws TooLarge.
    try {
        cellsOf(book->worksheet(0));
        ADD_FAILURE() << "expanded";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), ErrorCode::TooLarge);
    }
}

// Reading stops once cancelled, while the part is parsed and while a row
// repeated many times is expanded: within one row, as the other readers stop
// within a few thousand records.
TEST(OdsRead, StopsOnceCancelledWhileParsingAndExpanding) {
    const std::string xml = testing::contentXml(
        {},
        table("S", R"(<table:table-row table:number-rows-repeated="1000000"><table:table-cell )"
                   R"(office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row>)"));
    // Set before parsing starts, so readContent must throw Cancelled without returning content.
    std::atomic<bool> cancel = true;
    try {
        readContent(xml, {}, &cancel);
        ADD_FAILURE() << "parsed";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), ErrorCode::Cancelled);
    }

    // Cleared so the part parses; the visitor then sets it again at its first cell.
    cancel = false;
    const OdsContent content = readContent(xml, {}, &cancel);
    std::uint64_t visited = 0;
    try {
        visitCells(
            xml, content, content.tables.at(0),
            [&](std::uint32_t, std::uint32_t, std::string_view) {
                ++visited;
                cancel = true;
            },
            &cancel);
        ADD_FAILURE() << "expanded";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), ErrorCode::Cancelled);
    }
    // Exactly one visit means the second of the million repeated rows is never expanded: the flag
    // is checked between rows of a single repeated run.
    EXPECT_EQ(visited, 1u);
}

} // namespace
} // namespace tallowin::engine::ods
