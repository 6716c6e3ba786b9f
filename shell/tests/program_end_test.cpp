#include "shell/program_end.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

using namespace Qt::StringLiterals;

TEST(EndProgram, RunsTheLiveCleanupsAndEndsAtOnce) {
    // The child process must see the same folder: fork, don't re-execute.
    GTEST_FLAG_SET(death_test_style, "fast");
    QTemporaryDir folder;
    const QString leftover = folder.filePath(u"half-written.tmp"_s);
    const QString stale = folder.filePath(u"stale.tmp"_s);
    const auto touch = [](const QString& path) { QFile(path).open(QIODevice::WriteOnly); };
    EXPECT_EXIT(
        {
            touch(leftover);
            touch(stale);
            {
                EndOfProgramCleanup finished([&] { QFile::remove(stale); });
            }
            EndOfProgramCleanup running([&] { QFile::remove(leftover); });
            EndProgram(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_TRUE(QFile::exists(stale)); // its work had ended: no longer registered
}

} // namespace
} // namespace tallowin
