#include "engine/book.h"
#include "engine/common/error.h"
#include "engine/ods/tests/ods_test_support.h"
#include "engine/zip/zip_bytes.h"

#include <gtest/gtest.h>
#include <tuple>
#include <vector>

namespace tallowin::engine::ods {
namespace {

using testing::odsBytes;
using Cells = std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>>;

Cells cellsOf(const BookSheet& sheet) {
    Cells cells;
    sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, std::string_view text) {
        cells.emplace_back(row, column, std::string(text));
    });
    return cells;
}

std::string table(std::string_view name, std::string_view rows, std::string_view style = {}) {
    std::string out = "<table:table table:name=\"" + std::string(name) + "\"";
    if (!style.empty())
        out += " table:style-name=\"" + std::string(style) + "\"";
    return out + ">" + std::string(rows) + "</table:table>";
}

// The displayed text is the text the producing application stored in the
// cell's paragraphs, read the way ODF lays out white space.
TEST(OdsRead, CellTextFromParagraphs) {
    const struct {
        const char* cell;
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
        {R"(<table:table-cell office:value-type="float" office:value="2"><office:annotation><text:p>note</text:p></office:annotation><text:p>2.00</text:p></table:table-cell>)",
         "2.00"},
        {R"(<table:table-cell office:value-type="string"><text:p>R&amp;D &lt;1&gt;</text:p></table:table-cell>)",
         "R&D <1>"},
        {R"(<table:table-cell office:value-type="float" office:value="3.5"/>)", "3.5"},
        {R"(<table:table-cell office:value-type="boolean" office:boolean-value="true"/>)", "TRUE"},
        {R"(<table:table-cell office:value-type="string" office:string-value="kept"/>)", "kept"},
        {R"(<table:table-cell><text:p>no type</text:p></table:table-cell>)", "no type"},
    };
    for (const auto& c : cases) {
        const auto book = openBookBytes(
            odsBytes({}, table("S", std::string("<table:table-row>") + c.cell + "</table:table-row>")));
        EXPECT_EQ(cellsOf(book->worksheet(0)), (Cells{{1, 1, c.text}})) << c.cell;
    }
}

// Repeated rows and cells count once per row and column they stand for;
// empty runs, however long, are skipped without a cost per row.
TEST(OdsRead, RepeatedRowsAndCells) {
    const struct {
        const char* rows;
        Cells cells;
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
    for (const auto& c : cases) {
        const auto book = openBookBytes(odsBytes({}, table("S", c.rows)));
        EXPECT_EQ(cellsOf(book->worksheet(0)), c.cells) << c.rows;
        EXPECT_EQ(book->worksheet(0).usedRange(), c.used) << c.rows;
    }
}

TEST(OdsRead, SheetsVisibilityAndDateSystem) {
    const std::string styles =
        R"(<style:style style:name="ta1" style:family="table"><style:table-properties table:display="true"/></style:style>)"
        R"(<style:style style:name="ta2" style:family="table"><style:table-properties table:display="false"/></style:style>)";
    const std::string tables =
        R"(<table:calculation-settings><table:null-date table:date-value="1904-01-01"/></table:calculation-settings>)" +
        table("Shown &amp; told", "<table:table-row><table:table-cell/></table:table-row>", "ta1") +
        table("Hidden", "<table:table-row><table:table-cell/></table:table-row>", "ta2");
    const auto book = openBookBytes(odsBytes(styles, tables));
    ASSERT_EQ(book->worksheetCount(), 2);
    EXPECT_EQ(book->worksheet(0).name(), "Shown & told");
    EXPECT_EQ(book->worksheet(0).visibility(), SheetVisibility::Visible);
    EXPECT_EQ(book->worksheet(1).visibility(), SheetVisibility::Hidden);
    EXPECT_TRUE(book->date1904());
    EXPECT_THROW(book->worksheet(1).select(), std::invalid_argument);
}

// A package is taken as a spreadsheet (or a spreadsheet template) by its
// mimetype entry or, without one, by its manifest; one of another
// OpenDocument kind is not.
TEST(OdsRead, DetectedByContent) {
    const std::string content = testing::contentXml(
        {},
        table("S", "<table:table-row><table:table-cell "
                   "office:value-type=\"string\"><text:p>v</text:p></table:table-cell></table:table-row>"));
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
        {zipBytes({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                   {"content.xml", "\x8f\x01garbage"},
                   {"META-INF/manifest.xml", encryptedManifest}}),
         ErrorCode::PasswordProtected},
    };
    for (const auto& c : cases) {
        try {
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
    try {
        cellsOf(book->worksheet(0));
        ADD_FAILURE() << "expanded";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), ErrorCode::TooLarge);
    }
}

} // namespace
} // namespace tallowin::engine::ods
