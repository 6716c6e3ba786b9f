#include "batch/dump_text.h"
#include "engine/tests/zip_builder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace tallowin::batch {
namespace {

TEST(DumpText, PrintsEscapedLinesAndGoesOnAfterABadFile) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tallowin-dump-test";
    std::filesystem::create_directories(folder);
    engine::testing::BookContent content;
    content.sharedStrings = R"(<si><t>tab	and\back</t></si><si><t>two_x000A_lines</t></si>)";
    content.sheetData = {
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" s="0"/><c r="C1"><v>2.5</v></c></row>)",
        R"(<row r="3"><c r="B3" t="s"><v>1</v></c></row>)"};
    const std::string good = (folder / "a b.xlsx").string();
    std::ofstream(good, std::ios::binary) << engine::testing::zipBytes(engine::testing::bookEntries(content));
    const std::string missing = (folder / "missing.xlsx").string();

    std::ostringstream out, err;
    EXPECT_EQ(dumpText({missing, good}, out, err), 1);
    EXPECT_EQ(out.str(), good + "\t1\tSheet1\t1\t1\ttab\\tand\\\\back\n" + //
                             good + "\t1\tSheet1\t1\t3\t2.5\n" +           //
                             good + "\t2\tSheet2\t3\t2\ttwo\\nlines\n");
    EXPECT_EQ(err.str(), "tallowin-batch: " + missing + ": the file does not exist\n");

    std::ostringstream out2, err2;
    EXPECT_EQ(dumpText({good}, out2, err2), 0);
    EXPECT_EQ(err2.str(), "");
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace tallowin::batch
