/*
 * Tests the path helpers: separator collapsing, taking the file name, the file and folder checks
 * on a temporary folder, the desktop folder and how reading a missing file fails. Table-driven
 * tests stream the input with each failed expectation, so a broken case names itself.
 */
#include "app/shell/app_error.h"
#include "app/shell/paths.h"
#include "app/shell/testing/test_environment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

using namespace Qt::StringLiterals;

TEST(NormalizeBackslashes, CollapsesEachPairOfSeparatorsInOnePass) {
    // Each pair is input then expected output. QString::replace scans left to right without
    // rescanning what it wrote, so a run of three slashes loses only one.
    const std::pair<QString, QString> cases[] = {
        {u"/data//book.xlsx"_s, u"/data/book.xlsx"_s},
        {u"/data///book.xlsx"_s, u"/data//book.xlsx"_s}, // one pass: a run of three becomes two
        {u"/out/"_s + u"/"_s + u"book.xlsx"_s, u"/out/book.xlsx"_s},
        {u"//home/ann"_s, u"/home/ann"_s}, // a leading run is collapsed like any other
        {u"////srv//share"_s, u"//srv/share"_s},
        {u"/home/ann"_s, u"/home/ann"_s},
        {u"//"_s, u"/"_s},
        {u"/"_s, u"/"_s},
        {QString(), QString()},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(NormalizeBackslashes(path), expected) << path.toStdString();
}

TEST(FileNameOf, TakesWhatFollowsTheLastSeparator) {
    // A path ending in a separator has nothing after it, so its name is empty; a path without one
    // is returned whole.
    const std::pair<QString, QString> cases[] = {
        {u"/data/sub/book.xlsx"_s, u"book.xlsx"_s},
        {u"book.xlsx"_s, u"book.xlsx"_s},
        {u"/data/sub/"_s, QString()},
        {QString(), QString()},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(FileNameOf(path), expected) << path.toStdString();
}

TEST(FileTests, TellFilesFoldersAndMissingPathsApart) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(u"book.xlsx"_s);
    // Opening for writing creates the empty file that the checks below need.
    QFile(file).open(QIODevice::WriteOnly);
    const QString missing = folder.filePath(u"missing"_s);

    EXPECT_EQ(IsFolder(folder.path()), std::optional<bool>(true));
    EXPECT_EQ(IsFolder(file), std::optional<bool>(false));
    EXPECT_EQ(IsFolder(missing), std::nullopt);
    // An empty optional compares unequal to any value, so a missing path never reads as a folder.
    EXPECT_FALSE(IsFolder(missing) == true);

    EXPECT_TRUE(FileExists(file));
    // FileExists also answers true for a folder, because it checks only existence and a valid
    // modification time.
    EXPECT_TRUE(FileExists(folder.path()));
    EXPECT_FALSE(FileExists(missing));
    EXPECT_FALSE(FileExists(QString()));
}

TEST(DesktopFolder, IsTheDesktopWithOneTrailingSeparator) {
    const QString desktop = DesktopFolder();
    // TestHome() is the home folder that the test environment sets up; the result must lie under
    // it and end in exactly one separator.
    EXPECT_TRUE(desktop.startsWith(testing::TestHome() + u'/')) << desktop.toStdString();
    EXPECT_TRUE(desktop.endsWith(u"/Desktop/"_s)) << desktop.toStdString();
}

TEST(ReadTextFile, ReportsAMissingFileAsPathNotFound) {
    QTemporaryDir folder;
    try {
        // The file is missing, so open fails and exists reports false, which selects PathNotFound
        // rather than PermissionDenied.
        ReadTextFile(folder.filePath(u"missing.txt"_s));
        // Reached only when ReadTextFile returns instead of throwing.
        FAIL() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(error.number(), ErrorNumber::PathNotFound);
    }
}

} // namespace
} // namespace tallowin
