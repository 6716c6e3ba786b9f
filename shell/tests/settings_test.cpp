/*
 * Checks the settings store. Its file must lie inside the private test home. A missing key gives
 * the default, while an empty value does not. Every write reaches the disk at once, and reads
 * still work when writing is refused. Characters 1 to 255 and INI-special text must survive a
 * round trip. All tests in a process share one file, so the permission test gives write access
 * back at its end.
 */
#include "core/app_error.h"
#include "core/tests/tree_fixture.h"
#include "shell/cipher.h"
#include "shell/settings.h"
#include "shell/testing/test_environment.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

using namespace Qt::StringLiterals;

// Raw bytes of the store, or an empty array when the file cannot be opened.
QByteArray storeFileContents() {
    QFile file(SettingsFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Settings, LiveInQuorvantIniInsideThePrivateHome) {
    EXPECT_EQ(QFileInfo(SettingsFilePath()).fileName(), u"Quorvant.ini"_s);
    EXPECT_TRUE(SettingsFilePath().startsWith(testing::TestHome() + u'/'))
        << SettingsFilePath().toStdString();
}

TEST(Settings, AMissingKeyGivesTheDefaultAndAnEmptyTextIsNotMissing) {
    EXPECT_EQ(ReadSetting(u"NeverWritten"_s, u"fallback"_s), u"fallback"_s);
    // With no default given, a missing key reads as an empty text.
    EXPECT_EQ(ReadSetting(u"NeverWritten"_s), QString());

    WriteSetting(u"Cleared"_s, QString());
    // The key exists with an empty value, so the default is not used.
    EXPECT_EQ(ReadSetting(u"Cleared"_s, u"fallback"_s), QString());

    WriteSetting(u"Cleared"_s, u"/home/ann/out/"_s);
    EXPECT_EQ(ReadSetting(u"Cleared"_s, u"fallback"_s), u"/home/ann/out/"_s);
}

TEST(Settings, EveryWriteReachesTheFileAtOnce) {
    WriteSetting(u"Extension"_s, u"xlsm"_s);
    const QByteArray contents = storeFileContents();
    EXPECT_TRUE(contents.contains("[Tallowin]")) << contents.toStdString();
    EXPECT_TRUE(contents.contains("Extension=xlsm")) << contents.toStdString();
}

TEST(Settings, AStoreThatCannotBeWrittenStillReads) {
    WriteSetting(u"LastFolder"_s, u"/srv/in"_s);
    ASSERT_TRUE(QFile::setPermissions(SettingsFilePath(), QFile::ReadOwner | QFile::ReadGroup));
    {
        // While this is in scope, the write must fail with PermissionDenied, and the value written
        // earlier must still read back.
        const testing::PermissionsEnforced enforced;
        try {
            WriteSetting(u"Text1"_s, u"/srv/out/"_s);
            ADD_FAILURE() << "the write reported no failure";
        } catch (const AppError& error) {
            EXPECT_EQ(error.number(), ErrorNumber::PermissionDenied);
        }
        EXPECT_EQ(ReadSetting(u"LastFolder"_s), u"/srv/in"_s);
    }
    // Gives write access back, so later tests in this process can write to the same file.
    ASSERT_TRUE(QFile::setPermissions(SettingsFilePath(), QFile::ReadOwner | QFile::WriteOwner));
}

TEST(Settings, KeepEveryCharacterAnEncipheredValueCanHold) {
    QString everyCode;
    // Every code from 1 to 255, the range that enciphered text uses.
    for (char16_t code = 1; code <= 255; ++code)
        everyCode += QChar(code);
    const QString values[] = {
        everyCode,
        ShiftEncipher(u"/home/jürgen/Samples/A.xlsx|/home/jürgen/Samples/B;=\"x\".xlsx"_s, u"quibbler"_s),
        u"@leading at, comma; semicolon \\ backslash"_s,
    };
    for (const QString& value : values) {
        WriteSetting(u"Snapshot"_s, value);
        EXPECT_EQ(ReadSetting(u"Snapshot"_s), value);
    }
}

} // namespace
} // namespace tallowin
