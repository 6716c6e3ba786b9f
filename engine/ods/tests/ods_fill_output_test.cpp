// Writes highlighted .ods files for LibreOffice to read back (see
// check_ods_outputs.py): each source is written beside its output, with the
// cells that must show yellow.

#include "engine/ods/tests/ods_test_support.h"
#include "engine/open_book.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace tallowin::engine::ods {
namespace {

namespace fs = std::filesystem;

// Styles: ce1 bold with a border and two decimals' data style, ce2 italic
// (column C's default), ce3 a blue background (row 6's cells).
const char* const kStyles =
    R"(<style:style style:name="ta1" style:family="table"><style:table-properties table:display="true"/></style:style>)"
    R"(<style:style style:name="ce1" style:family="table-cell" style:parent-style-name="Default">)"
    R"(<style:table-cell-properties fo:border="0.06pt solid #000000"/><style:text-properties fo:font-weight="bold"/></style:style>)"
    R"(<style:style style:name="ce2" style:family="table-cell" style:parent-style-name="Default"><style:text-properties fo:font-style="italic"/></style:style>)"
    R"(<style:style style:name="ce3" style:family="table-cell" style:parent-style-name="Default"><style:table-cell-properties fo:background-color="#0000ff"/></style:style>)";

std::string cell(std::string_view text, std::string_view style = {}, int repeat = 1) {
    std::string out = "<table:table-cell";
    if (!style.empty())
        out += " table:style-name=\"" + std::string(style) + "\"";
    if (repeat > 1)
        out += " table:number-columns-repeated=\"" + std::to_string(repeat) + "\"";
    return out + " office:value-type=\"string\"><text:p>" + std::string(text) +
           "</text:p></table:table-cell>";
}

std::string sourceTables() {
    std::string rows;
    rows +=
        "<table:table-row>" + cell("h1") + cell("h2", "ce1") + cell("h3") + cell("h4") + "</table:table-row>";
    // Rows 2-5: one repeated row of repeated cells.
    rows += R"(<table:table-row table:number-rows-repeated="4">)" + cell("r", {}, 3) + cell("b", "ce1") +
            "</table:table-row>";
    rows +=
        R"(<table:table-row><table:table-cell table:style-name="ce3" table:number-columns-repeated="6"/></table:table-row>)";
    rows +=
        R"(<table:table-row table:number-rows-repeated="3"><table:table-cell table:number-columns-repeated="6"/></table:table-row>)";
    rows += "<table:table-row>" + cell("last") + "</table:table-row>";
    const std::string columns =
        R"(<table:table-column table:number-columns-repeated="2"/><table:table-column table:default-cell-style-name="ce2"/>)"
        R"(<table:table-column table:number-columns-repeated="3"/>)";
    return R"(<table:table table:name="Main" table:style-name="ta1">)" + columns + rows +
           R"(</table:table><table:table table:name="Other" table:style-name="ta1"><table:table-row>)" +
           cell("o") + "</table:table-row></table:table>";
}

struct OutputCase {
    std::string name;
    std::string addresses;
    std::string yellow; // the cells of A1:G12 that must show yellow, as an A1 list
};

TEST(OdsFillOutput, WritesHighlightedFiles) {
    const char* folderVariable = std::getenv("TALLOWIN_ODS_OUTPUT_DIR");
    ASSERT_NE(folderVariable, nullptr);
    const fs::path folder(folderVariable);
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string source = testing::odsBytes(kStyles, sourceTables(), "Main");
    { std::ofstream(folder / "source.ods", std::ios::binary) << source; }
    const OutputCase cases[] = {
        // A cell inside a repeated run of cells inside a repeated run of rows.
        {"cells", "B3,D4,A1,A10", "B3,D4,A1,A10"},
        {"rows", "3:3,6:6", "A3:G3,A6:G6"},
        {"columns", "C:C,F:F", "C1:C12,F1:F12"},
        {"crossing", "B:B,4:4,E8", "B1:B12,A4:G4,E8"},
    };
    std::ofstream expected(folder / "expected.tsv");
    for (const OutputCase& c : cases) {
        const auto book = openBookBytes(source);
        book->worksheet(0).fillYellow(c.addresses);
        book->worksheet(1).select();
        book->saveAs((folder / (c.name + ".ods")).string());
        expected << c.name << '\t' << c.yellow << '\n';
    }
}

} // namespace
} // namespace tallowin::engine::ods
