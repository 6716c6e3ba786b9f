/*
 * Tests the folder buttons against scripted dialogs and a temporary tree. It checks what Add All
 * appends and in what order, where each button stops when cancelled, which settings each stores,
 * which start folder each picker gets, and how the walk's own failures are reported. Every test
 * deletes the settings file first, so the first picker of each button opens at an empty folder.
 */
#include "app/folders/folder_buttons.h"
#include "core/tests/tree_fixture.h"
#include "shell/error_report.h"
#include "shell/settings.h"
#include "shell/testing/scripted_dialogs.h"

#include <QFile>
#include <QWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

using namespace Qt::StringLiterals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::PermissionsEnforced;
using testing::TreeFixture;

class FolderButtonsTest : public TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        QFile::remove(SettingsFilePath());
    }

    // Runs "Add All" and gives what it appended, with the tree's root cut off.
    QStringList addAll() {
        QStringList added;
        AddAllFilesInFolder(dialogs, pointer, [&](const QString& path) {
            // Stays true only if the pointer was busy at every append. It starts true, so a run
            // that appends nothing passes.
            busyWhileAdding = busyWhileAdding && pointer.isBusy();
            // Cuts off the root and the separator after it, giving paths such as Data/Book1.xlsx.
            added.append(path.mid(root().size() + 1));
        });
        return added;
    }

    QString outputFolder;
    void browseOutput() {
        BrowseForOutputFolder(dialogs, [&](const QString& folder) { outputFolder = folder; });
    }

    ScriptedDialogs dialogs;
    QWidget window;
    WindowPointer pointer{&window};
    bool busyWhileAdding = true;
};

TEST_F(FolderButtonsTest, AddAllTakesTheTypedExtensionInWalkOrderUnderTheBusyPointer) {
    for (const char* folder : {"Data", "Data/B", "Data/A", "Data/.hidden", "Data/closed"})
        makeFolder(folder);
    for (const char* file :
         {"Data/Book1.xlsx", "Data/Old.xls", "Data/Notes.txt", "Data/~$Book1.xlsx", "Data/.~lock.Book1.xlsx#",
          "Data/B/b.xlsm", "Data/A/a.XLSX", "Data/.hidden/h.xlsx", "Data/closed/c.xlsx"})
        makeFile(file);
    // Data/closed is made unreadable, so its file must be skipped without any message. Its mode is
    // restored after the walk.
    const QByteArray closed = at(u"Data/closed"_s).toUtf8();
    ::chmod(closed.constData(), 0);
    const PermissionsEnforced enforced;

    dialogs.queueInputAnswer(u"XL*"_s);
    dialogs.queueFolderAnswer(at(u"Data"_s));
    // A folder's files come before its subfolders, each in name order, and the hidden folder is
    // included. XL* matches xlsx, xls, xlsm and XLSX regardless of case. The ~$ file is not added,
    // though its name matches.
    EXPECT_THAT(addAll(), ElementsAre(u"Data/Book1.xlsx"_s, u"Data/Old.xls"_s, u"Data/.hidden/h.xlsx"_s,
                                      u"Data/A/a.XLSX"_s, u"Data/B/b.xlsm"_s));
    ::chmod(closed.constData(), 0755);
    EXPECT_TRUE(busyWhileAdding);
    EXPECT_EQ(pointer.state(), PointerState::Default);
    EXPECT_THAT(dialogs.messageTexts(), IsEmpty());

    ASSERT_EQ(dialogs.inputs().size(), 1u);
    EXPECT_EQ(dialogs.inputs()[0].prompt,
              u"Enter file extension to load:\r\r(* for all files, txt for all txt "
              "files, doc for all doc files, etc.)"_s);
    // With no stored extension, the box offers the default xl*;ods;ots.
    EXPECT_EQ(dialogs.inputs()[0].defaultText, u"xl*;ods;ots"_s);
    ASSERT_EQ(dialogs.folderPickers().size(), 1u);
    EXPECT_EQ(dialogs.folderPickers()[0].title, u"Please select folder:"_s);
    // No LastFolder is stored yet, so the picker opens at an empty folder.
    EXPECT_EQ(dialogs.folderPickers()[0].startFolder, QString());
    EXPECT_EQ(ReadSetting(u"LastFolder"_s), at(u"Data"_s));

    // The extension is used as typed; files already listed are added again.
    dialogs.queueInputAnswer(u"TXT"_s);
    dialogs.queueFolderAnswer(at(u"Data"_s));
    EXPECT_THAT(addAll(), ElementsAre(u"Data/Notes.txt"_s));
    // The second box offers the extension typed in the first run.
    EXPECT_EQ(dialogs.inputs()[1].defaultText, u"XL*"_s);
    EXPECT_EQ(dialogs.inputs().size(), 2u);
    EXPECT_EQ(dialogs.folderPickers()[1].startFolder, at(u"Data"_s));
    EXPECT_EQ(ReadSetting(u"Extension"_s), u"TXT"_s);
}

TEST_F(FolderButtonsTest, AddAllStopsWhereTheUserCancels) {
    WriteSetting(u"LastFolder"_s, u"/previous"_s);

    // Cancelling the input box: no picker, nothing stored.
    addAll();
    EXPECT_EQ(dialogs.shown(), std::vector{ScriptedDialogs::Kind::Input});
    EXPECT_EQ(ReadSetting(u"Extension"_s, u"unset"_s), u"unset"_s);

    // Cancelling the picker keeps the extension typed before it.
    dialogs.queueInputAnswer(u"txt"_s);
    // The picker returns empty here. The extension is already stored, LastFolder keeps /previous,
    // and the pointer was never set busy.
    EXPECT_THAT(addAll(), IsEmpty());
    EXPECT_EQ(dialogs.folderPickers().back().startFolder, u"/previous"_s);
    EXPECT_EQ(ReadSetting(u"Extension"_s), u"txt"_s);
    EXPECT_EQ(ReadSetting(u"LastFolder"_s), u"/previous"_s);
    EXPECT_EQ(pointer.state(), PointerState::Default);
}

TEST_F(FolderButtonsTest, OutputFolderGetsOneTrailingSeparator) {
    struct Case {
        QString picked;
        QString expected;
    };
    // The empty pick stands for cancel: setOutputFolder is not called, so outputFolder keeps the
    // "/" from the case before, and LastFolderDot stays "/".
    const Case cases[] = {
        {u"/home/user/Results"_s, u"/home/user/Results/"_s},
        {u"/"_s, u"/"_s},
        {QString(), u"/"_s}, // cancelled: the previous text stays
    };
    for (const Case& c : cases) {
        dialogs.queueFolderAnswer(c.picked);
        browseOutput();
        EXPECT_EQ(outputFolder, c.expected) << c.picked.toStdString();
    }
    EXPECT_EQ(ReadSetting(u"LastFolderDot"_s), u"/"_s);
    EXPECT_EQ(dialogs.folderPickers().back().startFolder, u"/"_s);
    EXPECT_EQ(dialogs.folderPickers().back().title, u"Please select folder:"_s);
}

// The second rounds have no folder answer queued and are cancelled. Their start folders show each
// button reading only its own setting: both empty at first, then In for Add All and /out for the
// output folder.
TEST_F(FolderButtonsTest, AddAllAndTheOutputFolderRememberTheirFoldersApart) {
    makeFolder("In");
    dialogs.queueInputAnswer(u"xl*"_s);
    dialogs.queueFolderAnswer(at(u"In"_s));
    addAll();
    dialogs.queueFolderAnswer(u"/out"_s);
    browseOutput();
    dialogs.queueInputAnswer(u"xl*"_s);
    addAll();
    browseOutput();

    std::vector<QString> startFolders;
    for (const FolderRequest& request : dialogs.folderPickers())
        startFolders.push_back(request.startFolder);
    EXPECT_THAT(startFolders, ElementsAre(QString(), QString(), at(u"In"_s), u"/out"_s));
    EXPECT_EQ(ReadSetting(u"LastFolder"_s), at(u"In"_s));
    EXPECT_EQ(ReadSetting(u"LastFolderDot"_s), u"/out"_s);
}

TEST_F(FolderButtonsTest, TheWalksOwnReportNamesTheWalk) {
    // Calls the report hook directly with step 158. The message carries the walk's location, not
    // the Add All handler's.
    WindowWalkHooks(dialogs).report(AppError(ErrorNumber::PermissionDenied, u"Permission denied"_s), 158);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].title, u"Application Error"_s);
    EXPECT_EQ(dialogs.messages()[0].text,
              ErrorReportText(u"Permission denied"_s,
                              {u"AddFolder"_s, u"GetSubDirectories2016"_s, u"VarnikTitle2021/08/31"_s}, 158));
}

} // namespace
} // namespace tallowin
