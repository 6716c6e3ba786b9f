#include "batch/dump_text.h"
#include "engine/testing/biff_builder.h"
#include "engine/testing/zip_builder.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace tallowin::batch {
namespace {

// A folder of its own for each test, so that test programs running at once
// never share or delete one another's files.
struct TemporaryFolder {
    TemporaryFolder() : path(dir.path().toStdString()) { EXPECT_TRUE(dir.isValid()); }
    QTemporaryDir dir;
    std::filesystem::path path;
};

TEST(DumpText, PrintsEscapedLinesAndGoesOnAfterABadFile) {
    const TemporaryFolder temporary;
    const std::filesystem::path& folder = temporary.path;
    engine::testing::BookContent content;
    content.sharedStrings = R"(<si><t>tab	and\back</t></si><si><t>two_x000A_lines</t></si>)";
    content.sheetData = {
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" s="0"/><c r="C1"><v>2.5</v></c></row>)",
        R"(<row r="3"><c r="B3" t="s"><v>1</v></c></row>)"};
    const std::string good = (folder / "a b.xlsx").string();
    std::ofstream(good, std::ios::binary) << engine::testing::zipBytes(engine::testing::bookEntries(content));
    const std::string missing = (folder / "missing.xlsx").string();

    std::ostringstream out, err;
    EXPECT_EQ(dumpText({missing, good}, 1, out, err), 1);
    EXPECT_EQ(out.str(), good + "\t1\tSheet1\t1\t1\ttab\\tand\\\\back\n" + //
                             good + "\t1\tSheet1\t1\t3\t2.5\n" +           //
                             good + "\t2\tSheet2\t3\t2\ttwo\\nlines\n");
    EXPECT_EQ(err.str(), "tallowin-batch: " + missing + ": the file does not exist\n");

    std::ostringstream out2, err2;
    EXPECT_EQ(dumpText({good}, 1, out2, err2), 0);
    EXPECT_EQ(err2.str(), "");
}

// Files read at once still give their lines and messages in the order
// given, the same as when read one after the other: among them a file whose
// output is many blocks long (its reader runs ahead of the writer and must
// wait), files that fail (one before any line, one after a first sheet) and
// small ones that finish while a large one is still written.
TEST(DumpText, ManyJobsGiveTheOutputOfOne) {
    const TemporaryFolder temporary;
    const std::filesystem::path& folder = temporary.path;
    const auto write = [&](const std::string& name, std::vector<std::string> sheets) {
        engine::testing::BookContent content;
        content.sheetData = std::move(sheets);
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary)
            << engine::testing::zipBytes(engine::testing::bookEntries(content));
        return path;
    };
    const auto sheetOfRows = [](int rows, int tag) {
        std::string data;
        for (int row = 1; row <= rows; ++row) {
            const std::string r = std::to_string(row);
            data += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + std::to_string(row * tag) +
                    "</v></c><c r=\"B" + r + "\" t=\"inlineStr\"><is><t>row " + r + " of " +
                    std::to_string(tag) + "</t></is></c></row>";
        }
        return data;
    };
    std::vector<std::string> paths;
    // About 8 MB of lines: more blocks than a reader may keep waiting.
    paths.push_back(write("large.xlsx", {sheetOfRows(100000, 7), sheetOfRows(3, 8)}));
    for (int i = 1; i <= 5; ++i)
        paths.push_back(write("small" + std::to_string(i) + ".xlsx", {sheetOfRows(i * 50, i)}));
    paths.insert(paths.begin() + 2, (folder / "missing.xlsx").string());
    // Its second sheet holds a cell beyond the last column.
    paths.push_back(write("second sheet fails.xlsx",
                          {sheetOfRows(20, 9), R"(<row r="1"><c r="XFE1"><v>5</v></c></row>)"}));
    // A cell that names a shared string the workbook does not have costs only itself.
    const std::string repaired =
        write("repaired.xlsx", {R"(<row r="1"><c r="A1" t="s"><v>5</v></c><c r="B1"><v>3</v></c></row>)"});
    paths.push_back(repaired);
    paths.push_back(paths[0]);

    std::ostringstream outOne, errOne;
    const int statusOne = dumpText(paths, 1, outOne, errOne);
    EXPECT_EQ(statusOne, 1);
    EXPECT_NE(errOne.str().find("missing.xlsx: the file does not exist\n"), std::string::npos);
    EXPECT_NE(errOne.str().find("second sheet fails.xlsx: "), std::string::npos);
    EXPECT_NE(outOne.str().find("second sheet fails.xlsx\t1\tSheet1\t20\t2\trow 20 of 9\n"),
              std::string::npos);
    const std::string repairNote = "tallowin-batch: " + repaired +
                                   ": warning: the worksheet \"Sheet1\" has cells that could not be read: A1 "
                                   "refers to shared string \"5\" of a table of 0: shown empty\n";
    EXPECT_NE(errOne.str().find(repairNote), std::string::npos) << errOne.str();
    EXPECT_NE(outOne.str().find(repaired + "\t1\tSheet1\t1\t2\t3\n"), std::string::npos);
    std::ostringstream outRepaired, errRepaired;
    EXPECT_EQ(dumpText({repaired}, 1, outRepaired, errRepaired), 0);
    EXPECT_EQ(errRepaired.str(), repairNote);
    for (const int jobs : {2, 3, 8}) {
        std::ostringstream out, err;
        EXPECT_EQ(dumpText(paths, jobs, out, err), statusOne) << jobs << " jobs";
        EXPECT_TRUE(out.str() == outOne.str()) << jobs << " jobs: the lines differ";
        EXPECT_EQ(err.str(), errOne.str()) << jobs << " jobs";
    }
}

// An .xls workbook prints the same lines: worksheets only, hidden ones too
// (the chart sheet between them is left out), shared strings, numbers
// through their formats and a formula's text result, escaped.
TEST(DumpText, PrintsTheCellsOfAnXlsWorkbookLikeAnXlsxOne) {
    using namespace engine::xls::testing;
    const TemporaryFolder temporary;
    const std::filesystem::path& folder = temporary.path;
    const std::string globals =
        standardGlobals(xf(4)) + // XF 16: #,##0.00
        record(0x00FC, u32(2) + u32(2) + unicodeString("tab\tshared") + unicodeString("wide\nline", true));
    const std::string formulaTail = u16(0) + u32(0) + u16(0);
    const std::string data =
        record(0x00FD, cellHead(0, 0, 15) + u32(0)) +      // A1: shared string 0
        record(0x0203, cellHead(0, 2, 16) + f64(1234.5)) + // C1: 1,234.50
        record(0x00FD, cellHead(2, 1, 15) + u32(1)) +      // B3: shared string 1
        record(0x0006, cellHead(3, 0, 15) + std::string("\0\0\0\0\0\0\xFF\xFF", 8) + formulaTail) +
        record(0x0207, unicodeString("back\\slash"));                               // A4: the formula's text
    const std::string other = record(0x027E, cellHead(0, 0, 15) + u32(7 << 2 | 2)); // A1: RK 7
    const std::string book = (folder / "old.xls").string();
    std::ofstream(book, std::ios::binary) << compoundFileWith(
        workbookStream(globals, {{"Data", 0, 0, data}, {"Chart", 0, 2, {}}, {"More", 1, 0, other}}));

    std::ostringstream out, err;
    EXPECT_EQ(dumpText({book}, 1, out, err), 0);
    EXPECT_EQ(out.str(), book + "\t1\tData\t1\t1\ttab\\tshared\n" +      //
                             book + "\t1\tData\t1\t3\t1,234.50\n" +      //
                             book + "\t1\tData\t3\t2\twide\\nline\n" +   //
                             book + "\t1\tData\t4\t1\tback\\\\slash\n" + //
                             book + "\t2\tMore\t1\t1\t7\n");
    EXPECT_EQ(err.str(), "");
}

} // namespace
} // namespace tallowin::batch
