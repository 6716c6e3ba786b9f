// Replays every input kept under fuzz/regressions/<target>/ through the code
// of that fuzz target, so that the normal build guards each fault the fuzzers
// once found. A driver aborts on a broken check; a crash fails the test too.
#include "fuzz/drivers/fuzz_drivers.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <ostream>
#include <string>

namespace tallowin::fuzzing {
namespace {

namespace fs = std::filesystem;

struct Target {
    const char* folder;
    void (*run)(std::string_view input);
};

[[maybe_unused]] void PrintTo(const Target& target, std::ostream* out) {
    *out << target.folder;
}

const Target kTargets[] = {{"write", fillSavedWorkbook},        {"write_parts", fillBuiltWorkbook},
                           {"ods_parts", fillBuiltSpreadsheet}, {"xls_stream", fillXlsWorkbookStream},
                           {"addresses", parseAddresses},       {"zip", copyZipPackage},
                           {"numfmt", renderNumberFormat},      {"xlsb", readBinaryWorkbookPart}};

fs::path regressionsFolder() {
    const char* sourceDir = std::getenv("TALLOWIN_SOURCE_DIR");
    return sourceDir ? fs::path(sourceDir) / "fuzz/regressions" : fs::path();
}

class FuzzRegressionTest : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzRegressionTest, EveryKeptInputPasses) {
    ASSERT_FALSE(regressionsFolder().empty()) << "TALLOWIN_SOURCE_DIR is set by the build";
    const fs::path folder = regressionsFolder() / GetParam().folder;
    if (!fs::is_directory(folder))
        GTEST_SKIP() << "no input kept for this target";
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string input{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(input.empty()) << entry.path();
        SCOPED_TRACE(entry.path().filename().string());
        GetParam().run(input);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressionTest, ::testing::ValuesIn(kTargets),
                         [](const auto& target) { return std::string(target.param.folder); });

// A folder under a name no target has would never be replayed.
TEST(FuzzRegressions, EveryFolderBelongsToATarget) {
    ASSERT_FALSE(regressionsFolder().empty()) << "TALLOWIN_SOURCE_DIR is set by the build";
    for (const auto& entry : fs::directory_iterator(regressionsFolder())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(std::any_of(std::begin(kTargets), std::end(kTargets), [&](const Target& target) {
            return name == target.folder;
        })) << name;
    }
}

} // namespace
} // namespace tallowin::fuzzing
