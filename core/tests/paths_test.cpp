/*
 * Checks the path helpers. Pure string functions run through case tables; file and folder tests
 * use a temporary folder. The desktop lookup runs against the tests' own home folder, and the last
 * test checks the error a missing text file raises.
 */
#include "core/app_error.h"
#include "core/paths.h"
#include "shell/testing/test_environment.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

using namespace Qt::StringLiterals;

// Pairs are collapsed left to right without rescanning, so runs of three and four both end as two.
// A single separator or an empty string comes back unchanged.
TEST(NormalizeBackslashes, CollapsesEachPairOfSeparatorsInOnePass) {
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

// A path ending in a separator has an empty name.
TEST(FileNameOf, TakesWhatFollowsTheLastSeparator) {
    const std::pair<QString, QString> cases[] = {
        {u"/data/sub/book.xlsx"_s, u"book.xlsx"_s},
        {u"book.xlsx"_s, u"book.xlsx"_s},
        {u"/data/sub/"_s, QString()},
        {QString(), QString()},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(FileNameOf(path), expected) << path.toStdString();
}

// IsFolder gives true, false, or no value for a missing path. No value compared with true gives
// false, so a plain == true test treats a missing path as not a folder. FileExists is true for
// folders too.
TEST(FileTests, TellFilesFoldersAndMissingPathsApart) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(u"book.xlsx"_s);
    // Opening for writing creates the empty file; the temporary QFile closes it at once.
    QFile(file).open(QIODevice::WriteOnly);
    const QString missing = folder.filePath(u"missing"_s);

    EXPECT_EQ(IsFolder(folder.path()), std::optional<bool>(true));
    EXPECT_EQ(IsFolder(file), std::optional<bool>(false));
    EXPECT_EQ(IsFolder(missing), std::nullopt);
    EXPECT_FALSE(IsFolder(missing) == true);

    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(FileExists(folder.path()));
    EXPECT_FALSE(FileExists(missing));
    EXPECT_FALSE(FileExists(QString()));
}

// The user-dirs line wins over Desktop: if it names a folder that does not exist, the result is
// home even when Desktop exists. A line pointing at home itself also gives home. Every result ends
// in a separator.
TEST(DesktopFolder, IsTheXdgDesktopIfItExistsElseTheHomeFolder) {
    const QString home = testing::TestHome();
    const QString userDirs = home + u"/.config/user-dirs.dirs"_s;
    struct Case {
        const char* userDirsLine;   // none when null
        const char* existingFolder; // none when null
        QString expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, home + u"/"_s},
        {nullptr, "Desktop", home + u"/Desktop/"_s},
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "Schreibtisch", home + u"/Schreibtisch/"_s},
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "Desktop", home + u"/"_s},
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", nullptr, home + u"/"_s},
    };
    // The test mode that keeps Qt away from the real user's folders also makes it
    // ignore the user directories file; the home here is the tests' own.
    QStandardPaths::setTestModeEnabled(false);
    // Turns test mode back on however the test ends, an ASSERT return included.
    const auto restoreTestMode = qScopeGuard([] { QStandardPaths::setTestModeEnabled(true); });
    ASSERT_TRUE(QDir().mkpath(home + u"/.config"_s));
    for (const Case& c : cases) {
        QFile file(userDirs);
        if (c.userDirsLine != nullptr) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.userDirsLine);
            file.close();
        }
        if (c.existingFolder != nullptr) {
            ASSERT_TRUE(QDir(home).mkdir(QString::fromUtf8(c.existingFolder)));
        }
        EXPECT_EQ(DesktopFolder(), c.expected) << (c.userDirsLine ? c.userDirsLine : "no user-dirs.dirs");
        // Each case removes its file and folder, so the next case starts from a bare home.
        // Removing a file that was never written simply fails.
        file.remove();
        if (c.existingFolder != nullptr)
            QDir(home).rmdir(QString::fromUtf8(c.existingFolder));
    }
}

// A missing file raises AppError with PathNotFound instead of returning empty text.
TEST(ReadTextFile, ReportsAMissingFileAsPathNotFound) {
    QTemporaryDir folder;
    try {
        ReadTextFile(folder.filePath(u"missing.txt"_s));
        FAIL() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(error.number(), ErrorNumber::PathNotFound);
    }
}

} // namespace
} // namespace tallowin
