/*
 * Checks the file list's buttons against scripted dialogs: adding files through the open dialog,
 * recording the samples folder's files as an enciphered Snapshot setting, loading them back with a
 * question about opening their folder, and loading them together with an example condition. Each
 * test builds its files under a tree fixture. The sample tests delete the settings file first, so
 * a test must record before it loads, and only what was recorded is ever loaded.
 */
#include "app/filelist/list_buttons.h"
#include "core/tests/tree_fixture.h"
#include "shell/cipher.h"
#include "shell/error_report.h"
#include "shell/settings.h"
#include "shell/testing/scripted_dialogs.h"

#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

using namespace Qt::StringLiterals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = ScriptedDialogs::Kind;

// Every case starts with Book1 already listed, so the "one file" case shows that a path already in
// the list is appended again rather than skipped.
TEST(AddFilesByDialog, AppendsTheChosenFilesInTheDialogsOrder) {
    struct Case {
        const char* name;
        OpenFilesAnswer answer;
        QStringList expected;
        QStringList messages;
    };
    const QString tooMany =
        u"You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button."_s;
    const Case cases[] = {
        {"cancelled", {}, {}, {}},
        {"one file", {{u"/Data/Book1.xlsx"_s}}, {u"/Data/Book1.xlsx"_s}, {}},
        {"several files", {{u"/Book2.xlsx"_s, u"/Book1.xlsx"_s}}, {u"/Book2.xlsx"_s, u"/Book1.xlsx"_s}, {}},
        {"a selection too large", {{}, true}, {}, {tooMany}},
    };
    for (const Case& c : cases) {
        // A fresh dialog script and list for each case, so each case shows exactly one file
        // dialog.
        ScriptedDialogs dialogs;
        FileListView list;
        list.append(u"/Data/Book1.xlsx"_s);
        // The answer flagged as too large carries no paths: only the warning is shown, and the
        // list keeps its first entry alone.
        dialogs.queueOpenFilesAnswer(c.answer);
        AddFilesByDialog(dialogs, list);
        EXPECT_EQ(list.entries(), QStringList{u"/Data/Book1.xlsx"_s} + c.expected) << c.name;
        EXPECT_EQ(dialogs.messageTexts(), c.messages) << c.name;
        ASSERT_EQ(dialogs.fileDialogs().size(), 1u);
        EXPECT_EQ(dialogs.fileDialogs()[0].title, u"Add File(s) - Hold Ctrl to select multiple files"_s);
        // The filter that takes every kind the program reads comes first, so
        // the dialog opens with it chosen.
        EXPECT_EQ(dialogs.fileDialogs()[0].filter,
                  u"Excel and OpenDocument Files (*.xl* *.ods *.ots);;Excel Files (*.xl*);;"
                  u"OpenDocument Spreadsheets (*.ods *.ots)"_s);
    }
}

// Each test gets a Samples folder of four files, one hidden and one whose name holds the record's
// separator '|', plus a subfolder. The settings file is deleted first, so no record from an
// earlier test is read.
class SampleFilesTest : public testing::TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        QFile::remove(SettingsFilePath());
        makeFolder("Samples");
        for (const char* name : {"Orders.xlsx", "Inventory.xlsx", ".hidden.xlsx", "pipe|name.xlsx"})
            makeFile(QByteArray("Samples/") + name);
        makeFolder("Samples/sub");
    }

    QString sample(const QString& name) const { return at(u"Samples/"_s + name); }
    // Deciphers the stored Snapshot setting, giving the plain '|'-joined list the tests compare
    // against.
    QString record() const { return ShiftDecipher(ReadSetting(u"Snapshot"_s), u"quibbler"_s); }

    void loadWithExample() {
        // The example is written into positionOption, charactersEdit and positionEdit. matchOption
        // is outside that set, so the tests can see the choice move away from it.
        LoadSamplesWithExample(dialogs, list, root(), {&positionOption, &charactersEdit, &positionEdit});
    }

    ScriptedDialogs dialogs;
    FileListView list;
    QRadioButton matchOption{u"match"_s};
    QRadioButton positionOption{u"position"_s};
    QLineEdit charactersEdit;
    QLineEdit positionEdit;
};

TEST_F(SampleFilesTest, TheRecordHoldsTheSamplesFolderFilesEnciphered) {
    RecordSampleFiles(root());
    // The record is the full paths in name order, joined by '|'. The hidden file is kept, while
    // the subfolder and the file whose name contains '|' are left out.
    EXPECT_EQ(record(),
              QStringList({sample(u".hidden.xlsx"_s), sample(u"Inventory.xlsx"_s), sample(u"Orders.xlsx"_s)})
                  .join(u'|'));
    // The raw setting differs from its deciphered form, so the paths are not stored as plain text.
    EXPECT_NE(ReadSetting(u"Snapshot"_s), record());

    // No samples folder, or an empty one: an empty record.
    RecordSampleFiles(at(u"elsewhere"_s));
    // Reading with a default shows that the setting exists but is empty, rather than absent.
    EXPECT_EQ(ReadSetting(u"Snapshot"_s, u"missing"_s), QString());
    RecordSampleFiles(at(u"Samples/sub"_s).chopped(8));
    EXPECT_EQ(ReadSetting(u"Snapshot"_s, u"missing"_s), QString());
}

TEST_F(SampleFilesTest, LoadingAddsEachRecordedSampleOnceAndAlwaysAsks) {
    RecordSampleFiles(root());
    // After recording, Later.xlsx is added and the hidden file deleted. A load uses only the
    // record, and it skips recorded files that no longer exist.
    makeFile("Samples/Later.xlsx");
    QFile::remove(sample(u".hidden.xlsx"_s));
    list.append(sample(u"Orders.xlsx"_s));
    // INVENTORY.xlsx differs from the recorded name only in case, yet Inventory.xlsx is still
    // added, so the duplicate check compares paths case-sensitively.
    list.append(sample(u"INVENTORY.xlsx"_s));

    dialogs.queueMessageAnswer(MessageAnswer::Yes);
    LoadSampleFiles(list, dialogs, root());
    dialogs.queueMessageAnswer(MessageAnswer::No);
    // The second load, answered No, adds nothing because every remaining recorded file is already
    // listed, and it opens no folder.
    LoadSampleFiles(list, dialogs, root());

    EXPECT_THAT(list.entries(), ElementsAre(sample(u"Orders.xlsx"_s), sample(u"INVENTORY.xlsx"_s),
                                            sample(u"Inventory.xlsx"_s)));
    const QString question = u"Would you like this software to open the folder where these sample files are "
                             "stored (so that you can view them before working with them)?"_s;
    EXPECT_EQ(dialogs.messageTexts(), (QStringList{question, question}));
    EXPECT_EQ(dialogs.messages()[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(dialogs.messages()[0].defaultAnswer, MessageAnswer::Yes);
    // Only the Yes answer opens the folder, once.
    EXPECT_EQ(dialogs.openedFolders(), QStringList{at(u"Samples/"_s)});

    // With the record gone a load adds nothing, and still asks.
    QFile::remove(SettingsFilePath());
    list.clear();
    LoadSampleFiles(list, dialogs, root());
    EXPECT_EQ(list.count(), 0);
    // The third question comes from the load made after the record was removed.
    EXPECT_EQ(dialogs.messageTexts().size(), 3);
}

TEST_F(SampleFilesTest, TheExampleConditionIsSetWhateverTheAnswerOrAFailure) {
    RecordSampleFiles(root());
    int clicks = 0;
    // Counting clicked signals shows that the position option is clicked, not merely checked, once
    // per case.
    QObject::connect(&positionOption, &QRadioButton::clicked, [&] { ++clicks; });
    struct Case {
        const char* name;
        QString snapshot;
        QStringList expected;
        int reports;
    };
    const Case cases[] = {
        {"the user answers No",
         ReadSetting(u"Snapshot"_s),
         {sample(u".hidden.xlsx"_s), sample(u"Inventory.xlsx"_s), sample(u"Orders.xlsx"_s)},
         0},
        // No enciphered text holds a character above U+00FF: the load fails.
        {"a damaged record", u"\u2603"_s, {}, 1},
    };
    for (const Case& c : cases) {
        WriteSetting(u"Snapshot"_s, c.snapshot);
        list.clear();
        // Resetting the choice and fields before each case means the position choice, C1 and 3
        // seen afterwards can only come from the load, whether it succeeds or fails.
        matchOption.setChecked(true);
        charactersEdit.clear();
        positionEdit.clear();
        dialogs.queueMessageAnswer(MessageAnswer::No);
        loadWithExample();
        EXPECT_EQ(list.entries(), c.expected) << c.name;
        EXPECT_TRUE(positionOption.isChecked()) << c.name;
        EXPECT_EQ(charactersEdit.text(), u"C1"_s) << c.name;
        EXPECT_EQ(positionEdit.text(), u"3"_s) << c.name;
    }
    EXPECT_EQ(clicks, 2);
    EXPECT_THAT(dialogs.openedFolders(), IsEmpty());
    // Two messages in all: the No case asks its question, while the damaged record shows an error
    // report and no question.
    const QStringList texts = dialogs.messageTexts();
    ASSERT_EQ(texts.size(), 2);
    // The report has an empty description and names Form1's PushButton2_Click handler at step 100.
    EXPECT_TRUE(texts[1].endsWith(ErrorReportText(QString(), {u"Form1"_s, u"PushButton2_Click"_s}, 100)))
        << texts[1].toStdString();
}

} // namespace
} // namespace tallowin
