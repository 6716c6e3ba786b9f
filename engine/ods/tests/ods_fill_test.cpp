/*
 * Checks fillContent, which rewrites a content.xml part so that the listed cells, rows or columns
 * of a table take a yellow background through cloned cell styles. Each case builds a part with
 * testing::contentXml and reads it with readContent, so the fill knows where the table's rows,
 * cells and columns lie. It then passes fillContent the source text, that reading, and the parsed
 * addresses keyed by 0, the part's first and only table. fillTable cuts the result into the styles
 * the fill added and the rewritten table, after checking that nothing else changed. The other
 * tests cover clone reuse, parts lacking namespaces, a body or matching end tags, and the
 * ActiveTable setting.
 */
#include "engine/common/a1_address.h"
#include "engine/ods/fill_sheet.h"
#include "engine/ods/read_cells.h"
#include "engine/ods/tests/ods_test_support.h"
#include "engine/xml/xml_edit.h"

#include <gtest/gtest.h>

namespace tallowin::engine::ods {
namespace {

// Bold style named ce1. A yellow clone of it keeps the bold text properties next to the yellow
// background, as the expected clones in the cases show.
const std::string kBold =
    R"(<style:style style:name="ce1" style:family="table-cell" style:parent-style-name="Default">)"
    R"(<style:text-properties fo:font-weight="bold"/></style:style>)";
// The clone added for cells or columns that have no style of their own: only the yellow
// background, on a parent of Default. Cases that expect exactly this string rely on the first
// clone being named tlwY1.
const std::string kYellowDefault =
    R"(<style:style style:name="tlwY1" style:family="table-cell" style:parent-style-name="Default">)"
    R"(<style:table-cell-properties fo:background-color="#ffff00"/></style:style>)";

// Wraps the children in one table named S. fillTable finds the first table start tag and the first
// table end tag, so exactly one table may be written here.
std::string tableOf(std::string_view children) {
    return R"(<table:table table:name="S">)" + std::string(children) + "</table:table>";
}

// A fill's new content.xml cut into its added automatic styles and its table.
struct Filled {
    // Text from where the source's </office:automatic-styles> stood up to that end tag in the
    // output: only the new style elements, without the end tag itself.
    std::string addedStyles;
    // From the table's start tag through its end tag, end tag included.
    std::string table;
};

// Fills the addresses in table 0 of a part built from the given styles and children. As a side
// expectation, it checks that only the automatic styles and the table differ from the source.
Filled fillTable(const std::string& styles, const std::string& children, std::string_view addresses) {
    const std::string xml = testing::contentXml(styles, tableOf(children));
    const OdsContent content = readContent(xml);
    // parseAddressList takes a comma-separated list; the cases here use single cells, ranges such
    // as C1:D1, whole rows such as 2:2 and whole columns such as B:C.
    const std::string out = fillContent(xml, content, {{0, parseAddressList(addresses)}});
    // Offsets in the output, then in the source: the styles the fill added
    // go where the source's end, and only they and the table differ.
    const std::size_t stylesEnd = out.find("</office:automatic-styles>");
    // Also used as an offset into the output. Everything before the source's end tag is unchanged,
    // so the added styles begin in the output at this same offset.
    const std::size_t stylesBegin = xml.find("</office:automatic-styles>");
    const std::size_t tableBegin = out.find("<table:table ");
    // 14 is the length of </table:table>, so the offset lands just past the end tag.
    const std::size_t tableEnd = out.find("</table:table>") + 14;
    const std::size_t sourceTableBegin = xml.find("<table:table ");
    const std::size_t sourceTableEnd = xml.find("</table:table>") + 14;
    // Removing the added styles and the table from the output must leave the source minus its
    // table. If the fill also touched the root or the body, this fails even when both returned
    // pieces match.
    EXPECT_EQ(out.substr(0, stylesBegin) + out.substr(stylesEnd, tableBegin - stylesEnd) +
                  out.substr(tableEnd),
              xml.substr(0, sourceTableBegin) + xml.substr(sourceTableEnd));
    return {out.substr(stylesBegin, stylesEnd - stylesBegin), out.substr(tableBegin, tableEnd - tableBegin)};
}

// Repeated rows and cells are split exactly where a filled cell, row or
// column falls; cells and rows the part does not hold are created.
TEST(OdsFill, SplitsRepeatedRunsWhereFillsFall) {
    // Each case gives the starting styles and table children, the addresses, the exact style
    // elements the fill must add and the table's children after the fill; what labels the failure.
    const struct {
        const char* what;
        std::string styles;
        // The table's columns and rows as written, including damaged forms the reader still
        // accepts: end tags of another name, columns after rows, and columns nested in an unknown
        // element.
        std::string children;
        const char* addresses;
        // Clones are numbered in the order the fill makes them. In the whole-columns case, tlwY1
        // clones the unstyled column default and tlwY2 clones ce1. In the whole-row case, A2 gets
        // the bold clone because column A's default is ce1, and the cells past it get the plain
        // clone.
        std::string addedStyles;
        // Worked numbers from the expected tables. A whole column reaches every row down to
        // 1048576, so after one held row, 1048575 rows are added. A whole row covers 16384
        // columns, so after its one cell, 16383 follow. A 2000000-row run filled at row 3 becomes
        // 2 + 1 + 1048573 rows inside the sheet, while the 951424 rows past it stay as one run.
        std::string children2;
    } cases[] = {
        {"a cell in a run of repeated rows and cells",
         {},
         R"(<table:table-row table:number-rows-repeated="3"><table:table-cell table:number-columns-repeated="3"/></table:table-row>)",
         "B2",
         kYellowDefault,
         R"(<table:table-row><table:table-cell table:number-columns-repeated="3"/></table:table-row>)"
         R"(<table:table-row><table:table-cell/><table:table-cell table:style-name="tlwY1"/><table:table-cell/></table:table-row>)"
         R"(<table:table-row><table:table-cell table:number-columns-repeated="3"/></table:table-row>)"},
        {"cells of a styled run with content keep it and clone the style", kBold,
         R"(<table:table-row><table:table-cell table:style-name="ce1" table:number-columns-repeated="4" office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row>)",
         "C1:D1",
         R"(<style:style style:name="tlwY1" style:family="table-cell" style:parent-style-name="Default">)"
         R"(<style:table-cell-properties fo:background-color="#ffff00"/><style:text-properties fo:font-weight="bold"/></style:style>)",
         R"(<table:table-row><table:table-cell table:style-name="ce1" table:number-columns-repeated="2" office:value-type="string"><text:p>x</text:p></table:table-cell>)"
         R"(<table:table-cell table:style-name="tlwY1" table:number-columns-repeated="2" office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row>)"},
        {"a cell past the last row and cell",
         {},
         R"(<table:table-row><table:table-cell/></table:table-row>)",
         "C3",
         kYellowDefault,
         R"(<table:table-row><table:table-cell/></table:table-row><table:table-row><table:table-cell/></table:table-row>)"
         R"(<table:table-row><table:table-cell/><table:table-cell/><table:table-cell table:style-name="tlwY1"/></table:table-row>)"},
        {"whole columns split the column run and reach cells of their own style", kBold,
         R"(<table:table-column table:number-columns-repeated="4"/><table:table-row><table:table-cell table:style-name="ce1" table:number-columns-repeated="4"/></table:table-row>)",
         "B:C",
         kYellowDefault +
             R"(<style:style style:name="tlwY2" style:family="table-cell" style:parent-style-name="Default">)"
             R"(<style:table-cell-properties fo:background-color="#ffff00"/><style:text-properties fo:font-weight="bold"/></style:style>)",
         R"(<table:table-column/><table:table-column table:number-columns-repeated="2" table:default-cell-style-name="tlwY1"/><table:table-column/>)"
         R"(<table:table-row><table:table-cell table:style-name="ce1"/><table:table-cell table:style-name="tlwY2" table:number-columns-repeated="2"/><table:table-cell table:style-name="ce1"/></table:table-row>)"
         // Rows the table does not hold, down to the last, get the column's cells.
         R"(<table:table-row table:number-rows-repeated="1048575"><table:table-cell/><table:table-cell table:style-name="tlwY1" table:number-columns-repeated="2"/></table:table-row>)"},
        {"a whole row: its cells' styles, past its cells the document's default", kBold,
         R"(<table:table-column table:default-cell-style-name="ce1"/><table:table-column table:number-columns-repeated="2"/>)"
         R"(<table:table-row table:number-rows-repeated="2"><table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row>)",
         "2:2",
         R"(<style:style style:name="tlwY1" style:family="table-cell" style:parent-style-name="Default">)"
         R"(<style:table-cell-properties fo:background-color="#ffff00"/><style:text-properties fo:font-weight="bold"/></style:style>)" +
             std::string(
                 R"(<style:style style:name="tlwY2" style:family="table-cell" style:parent-style-name="Default">)"
                 R"(<style:table-cell-properties fo:background-color="#ffff00"/></style:style>)"),
         R"(<table:table-column table:default-cell-style-name="ce1"/><table:table-column table:number-columns-repeated="2"/>)"
         R"(<table:table-row><table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row>)"
         R"(<table:table-row><table:table-cell office:value-type="string" table:style-name="tlwY1"><text:p>x</text:p></table:table-cell>)"
         R"(<table:table-cell table:style-name="tlwY2" table:number-columns-repeated="16383"/></table:table-row>)"},
        {"a filled column meets a row with a default cell style", kBold,
         R"(<table:table-column table:number-columns-repeated="3"/><table:table-row table:default-cell-style-name="ce1"><table:table-cell/></table:table-row>)",
         "B:B",
         kYellowDefault +
             R"(<style:style style:name="tlwY2" style:family="table-cell" style:parent-style-name="Default">)"
             R"(<style:table-cell-properties fo:background-color="#ffff00"/><style:text-properties fo:font-weight="bold"/></style:style>)",
         R"(<table:table-column/><table:table-column table:default-cell-style-name="tlwY1"/><table:table-column/>)"
         R"(<table:table-row table:default-cell-style-name="ce1"><table:table-cell/><table:table-cell table:style-name="tlwY2"/></table:table-row>)"
         R"(<table:table-row table:number-rows-repeated="1048575"><table:table-cell/><table:table-cell table:style-name="tlwY1"/></table:table-row>)"},
        {"a run of rows reaching past the sheet's last row keeps the rows past it",
         {},
         R"(<table:table-row table:number-rows-repeated="2000000"><table:table-cell/></table:table-row>)",
         "3:3",
         kYellowDefault,
         R"(<table:table-row table:number-rows-repeated="2"><table:table-cell/></table:table-row>)"
         R"(<table:table-row><table:table-cell table:style-name="tlwY1"/><table:table-cell table:style-name="tlwY1" table:number-columns-repeated="16383"/></table:table-row>)"
         R"(<table:table-row table:number-rows-repeated="1048573"><table:table-cell/></table:table-row>)"
         R"(<table:table-row table:number-rows-repeated="951424"><table:table-cell/></table:table-row>)"},
        // Read as the reader reads it, the row ends at that tag, and its cells keep their columns.
        {"a row closed by an end tag of another name gets its added cells before that tag",
         {},
         R"(<table:table-row><table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell></table:row>)",
         "C1",
         kYellowDefault,
         R"(<table:table-row><table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell>)"
         R"(<table:table-cell/><table:table-cell table:style-name="tlwY1"/></table:row>)"},
        {"a damaged table declaring its columns after its rows gets the added ones after those",
         {},
         R"(<table:table-row><table:table-cell/></table:table-row><table:table-column/>)",
         "C:C",
         kYellowDefault,
         R"(<table:table-row><table:table-cell/><table:table-cell/><table:table-cell table:style-name="tlwY1"/></table:table-row>)"
         R"(<table:table-row table:number-rows-repeated="1048575"><table:table-cell/><table:table-cell/><table:table-cell table:style-name="tlwY1"/></table:table-row>)"
         R"(<table:table-column/><table:table-column table:number-columns-repeated="2"/><table:table-column table:default-cell-style-name="tlwY1"/>)"},
        {"a run of rows closed by an end tag of another name keeps that tag on its last piece only",
         {},
         R"(<table:table-row table:number-rows-repeated="3"><table:table-cell/></table:row>)",
         "B2",
         kYellowDefault,
         R"(<table:table-row><table:table-cell/></table:table-row>)"
         R"(<table:table-row><table:table-cell/><table:table-cell table:style-name="tlwY1"/></table:table-row>)"
         R"(<table:table-row><table:table-cell/></table:row>)"},
        // The reader passes over an element it does not know whole, columns and all.
        {"columns inside an element other than a column group are not the table's", kBold,
         R"(<table:other><table:table-column table:default-cell-style-name="ce1"/></table:other>)"
         R"(<table:table-row><table:table-cell/></table:table-row>)",
         "B:B", kYellowDefault,
         R"(<table:other><table:table-column table:default-cell-style-name="ce1"/></table:other>)"
         R"(<table:table-column/><table:table-column table:default-cell-style-name="tlwY1"/>)"
         R"(<table:table-row><table:table-cell/><table:table-cell table:style-name="tlwY1"/></table:table-row>)"
         R"(<table:table-row table:number-rows-repeated="1048575"><table:table-cell/><table:table-cell table:style-name="tlwY1"/></table:table-row>)"},
    };
    // The added styles and the table are compared separately, so a failure shows which of the two
    // differs.
    for (const auto& c : cases) {
        const Filled filled = fillTable(c.styles, c.children, c.addresses);
        EXPECT_EQ(filled.addedStyles, c.addedStyles) << c.what;
        EXPECT_EQ(filled.table, tableOf(c.children2)) << c.what;
    }
}

// The same original style gives one clone, whatever cells share it; a style
// that has a background gets the yellow in its place.
TEST(OdsFill, OneCloneForEachOriginalStyle) {
    // Carries both a background and a border. The expected clone keeps the border, puts yellow in
    // the blue's place, and, like ce9, names no parent style.
    const std::string blue =
        R"(<style:style style:name="ce9" style:family="table-cell">)"
        R"(<style:table-cell-properties fo:background-color="#0000ff" fo:border="0.5pt solid #000000"/></style:style>)";
    // A1, C1 and B2 fall in one 2-by-3 run of ce9 cells. The run splits into two rows of three
    // single cells, and the filled ones take tlwY1.
    const Filled filled = fillTable(
        blue,
        R"(<table:table-row table:number-rows-repeated="2"><table:table-cell table:style-name="ce9" table:number-columns-repeated="3"/></table:table-row>)",
        "A1,C1,B2");
    // Exactly one style is added, although three cells were filled.
    EXPECT_EQ(
        filled.addedStyles,
        R"(<style:style style:name="tlwY1" style:family="table-cell">)"
        R"(<style:table-cell-properties fo:background-color="#ffff00" fo:border="0.5pt solid #000000"/></style:style>)");
    EXPECT_EQ(
        filled.table,
        tableOf(
            R"(<table:table-row><table:table-cell table:style-name="tlwY1"/><table:table-cell table:style-name="ce9"/><table:table-cell table:style-name="tlwY1"/></table:table-row>)"
            R"(<table:table-row><table:table-cell table:style-name="ce9"/><table:table-cell table:style-name="tlwY1"/><table:table-cell table:style-name="ce9"/></table:table-row>)"));
}

// Highlighting an output again reuses the clones the first run added: five
// runs in a row leave the styles where the first left them.
TEST(OdsFill, FiveFillsInARowLeaveTheStylesWhereTheFirstLeftThem) {
    const std::string blue = R"(<style:style style:name="ce9" style:family="table-cell">)"
                             R"(<style:table-cell-properties fo:background-color="#0000ff"/></style:style>)";
    // Row 1 holds a bold, an unstyled and a blue cell, and row 2 takes the blue style as its row
    // default. The fill therefore meets several originals and must clone each once.
    std::string xml = testing::contentXml(
        kBold + blue,
        tableOf(
            R"(<table:table-row><table:table-cell table:style-name="ce1"/><table:table-cell/>)"
            R"(<table:table-cell table:style-name="ce9"/></table:table-row>)"
            R"(<table:table-row table:default-cell-style-name="ce9"><table:table-cell/></table:table-row>)"));
    std::vector<std::string> outputs;
    for (int run = 1; run <= 5; ++run) {
        // Each run feeds the previous output back in with the same addresses, so the cells it
        // reaches already carry the first run's clones.
        xml = fillContent(xml, readContent(xml), {{0, parseAddressList("A1:C1,2:2,E:E")}});
        outputs.push_back(xml);
    }
    // Counts style:style start tags anywhere in the part. It serves the check that the first run
    // added clones and the count printed on failure.
    const auto styleCount = [](std::string_view part) {
        std::size_t count = 0;
        for (std::size_t at = part.find("<style:style "); at != std::string_view::npos;
             at = part.find("<style:style ", at + 1))
            ++count;
        return count;
    };
    // The two originals, ce1 and ce9, count 2. More than 2 shows the first run added at least one
    // clone, so the equality below cannot pass on a fill that did nothing.
    EXPECT_GT(styleCount(outputs[0]), 2u);
    // Runs 2 to 5 must give output identical, byte for byte, to run 1.
    for (std::size_t run = 1; run < outputs.size(); ++run)
        EXPECT_EQ(outputs[run], outputs[0])
            << "run " << run + 1 << " added " << styleCount(outputs[run]) - styleCount(outputs[0]);
}

// A part with no automatic styles, declaring neither style: nor fo: (as
// Gnumeric writes it), gets both declared with the automatic styles that
// hold the clone; undeclared, they leave the part unreadable.
TEST(OdsFill, PartWithoutStylesGetsTheirNamespaces) {
    // The root declares only the table, text and office prefixes, and the part has no
    // automatic-styles element.
    const std::string root = R"(<office:document-content office:version="1.2" )"
                             R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
                             R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
                             R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")";
    const std::string body =
        R"(<office:body><office:spreadsheet><table:table table:name="S"><table:table-row>)";
    const std::string rest = R"(<text:p>x</text:p></table:table-cell></table:table-row></table:table>)"
                             R"(</office:spreadsheet></office:body></office:document-content>)";
    // The newline after the root's start tag shows where the styles go: after it, just before the
    // body.
    const std::string xml = root + ">\n" + body + R"(<table:table-cell office:value-type="string">)" + rest;
    const std::string out = fillContent(xml, readContent(xml), {{0, parseAddressList("A1")}});
    // Expected output: two namespace declarations appended inside the root start tag before its >,
    // a new automatic-styles element holding the plain yellow clone, and the style attribute
    // appended after the cell's existing attribute.
    EXPECT_EQ(out, root +
                       R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0")"
                       R"( xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0">)"
                       "\n<office:automatic-styles>" +
                       kYellowDefault + "</office:automatic-styles>" + body +
                       R"(<table:table-cell office:value-type="string" table:style-name="tlwY1">)" + rest);
}

// A damaged part with neither automatic styles nor a body still gets the added
// style inside its root element, so that the output reads back.
TEST(OdsFill, PartWithoutBodyGetsStylesInItsRoot) {
    // Only the office prefix is declared, and the table sits straight in the root, with no body or
    // spreadsheet element around it.
    const std::string root =
        R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0">)";
    const std::string table =
        R"(<table:table table:name="S"><table:table-row><table:table-cell/></table:table-row></table:table>)"
        R"(</office:document-content>)";
    const std::string out =
        fillContent(root + table, readContent(root + table), {{0, parseAddressList("A1")}});
    EXPECT_TRUE(out.starts_with(R"(<office:document-content xmlns:office=)")) << out;
    // The styles element must directly follow a start tag's >, here the root's, since there is no
    // body to put it before.
    EXPECT_NE(out.find("><office:automatic-styles>"), std::string::npos) << out;
    // Reading the output back must still find the one table.
    EXPECT_EQ(readContent(out).tables.size(), 1U);
}

// A damaged table without rows, closed by an end tag of another name, gets
// the rows a fill adds inside it, before that tag.
TEST(OdsFill, TableClosedByAnotherEndTagGetsItsAddedRows) {
    // The table's single column is closed by </table:tablex>, yet readContent still takes it as
    // one table.
    const std::string xml =
        testing::contentXml({}, R"(<table:table table:name="S"><table:table-column/></table:tablex>)");
    const OdsContent content = readContent(xml);
    ASSERT_EQ(content.tables.size(), 1U);
    // A2 lies in a row the table does not hold, so the fill adds rows. The check only pins that
    // the row holding the yellow cell ends just before the odd end tag.
    const std::string out = fillContent(xml, content, {{0, parseAddressList("A2")}});
    EXPECT_NE(out.find(R"(<table:table-cell table:style-name="tlwY1"/></table:table-row></table:tablex>)"),
              std::string::npos)
        << out;
}

// A damaged part whose automatic styles end after a table begins has no place
// for the added styles before that table: it is refused, nothing written.
TEST(OdsFill, AutomaticStylesEndingAfterATableAreRefused) {
    // The table lies inside office:automatic-styles, whose end tag comes after the table, so the
    // added styles would have to follow the table's start.
    const std::string xml =
        R"(<office:document-content><office:automatic-styles><table:table table:name="S">)"
        R"(<table:table-row><table:table-cell/></table:table-row></table:table></office:automatic-styles>)"
        R"(</office:document-content>)";
    const OdsContent content = readContent(xml);
    ASSERT_EQ(content.tables.size(), 1U);
    // readContent accepts this part, but fillContent throws xml::XmlError instead of returning a
    // part.
    EXPECT_THROW(fillContent(xml, content, {{0, parseAddressList("A1")}}), xml::XmlError);
}

TEST(OdsFill, ActiveTableInSettings) {
    const std::string settings =
        R"(<config:config-item-set><config:config-item config:name="ActiveTable" config:type="string">One</config:config-item></config:config-item-set>)";
    // setActiveTable replaces the text of the ActiveTable item and escapes & and < in the new
    // name; > is left as it is.
    EXPECT_EQ(
        setActiveTable(settings, "R&D <2>"),
        R"(<config:config-item-set><config:config-item config:name="ActiveTable" config:type="string">R&amp;D &lt;2></config:config-item></config:config-item-set>)");
    // A settings part with no ActiveTable item comes back unchanged.
    EXPECT_EQ(setActiveTable("<x/>", "One"), "<x/>");
}

} // namespace
} // namespace tallowin::engine::ods
