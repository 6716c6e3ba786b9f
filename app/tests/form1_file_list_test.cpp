/*
 * Drives Form1 through its start-up and its file-list buttons, using scripted dialogs and a
 * temporary program folder that holds an empty Samples subfolder. Each test starts with the
 * settings file removed, so every stored value comes from what the form writes during the test.
 * The answer for each dialog is queued before the click that asks for it, in the order the
 * handlers ask.
 */
#include "app/form1.h"
#include "shell/cipher.h"
#include "shell/settings.h"
#include "shell/testing/scripted_dialogs.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

using namespace Qt::StringLiterals;

class Form1FileListTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFile::remove(SettingsFilePath());
        ASSERT_TRUE(programFolder.isValid());
        ASSERT_TRUE(QDir(programFolder.path()).mkdir(u"Samples"_s));
    }

    QString sample(const QString& name) const { return programFolder.filePath(u"Samples/"_s + name); }
    void makeSample(const QString& name) const {
        QFile file(sample(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The Snapshot setting is stored ciphered; deciphering it with this key lets the tests compare
    // it with a plain path.
    static QString record() { return ShiftDecipher(ReadSetting(u"Snapshot"_s), u"quibbler"_s); }

    ScriptedDialogs dialogs;
    QTemporaryDir programFolder;
};

TEST_F(Form1FileListTest, StartUpRecordsTheSampleFilesOnlyWhileTheRecordIsEmpty) {
    {
        Form1 form(dialogs, programFolder.path());
        form.Form_Load();
        // Passing a default shows the difference between a setting written empty and one never
        // written: here it was written, but empty.
        EXPECT_EQ(ReadSetting(u"Snapshot"_s, u"missing"_s),
                  QString()); // an empty folder: tried again next time
    }
    makeSample(u"Orders.xlsx"_s);
    {
        Form1 form(dialogs, programFolder.path());
        form.Form_Load();
        EXPECT_EQ(record(), sample(u"Orders.xlsx"_s));
    }
    makeSample(u"Later.xlsx"_s);
    {
        Form1 form(dialogs, programFolder.path());
        form.Form_Load();
        // Later.xlsx does not join the record, because the record is written only while it is
        // still empty.
        EXPECT_EQ(record(), sample(u"Orders.xlsx"_s));
    }
    EXPECT_TRUE(dialogs.messageTexts().isEmpty());
}

// A first-time user's way through the list's buttons, each reaching its handler.
TEST_F(Form1FileListTest, TheListAndFolderButtonsReachTheirHandlers) {
    makeSample(u"Orders.xlsx"_s);
    Form1 form(dialogs, programFolder.path());
    form.Form_Load();

    // The load-samples click asks one question, and this queued No is its answer.
    dialogs.queueMessageAnswer(MessageAnswer::No);
    form.PushButton2->click();
    EXPECT_EQ(form.ListView1->entries(), QStringList{sample(u"Orders.xlsx"_s)});
    // Loading the samples also selects the position condition, with C1 at position 3.
    EXPECT_TRUE(form.optPosition->isChecked());
    EXPECT_EQ(form.txtString->text(), u"C1"_s);
    EXPECT_EQ(form.txtPosition->text(), u"3"_s);

    form.PushButton5->click();
    EXPECT_EQ(form.ListView1->count(), 0);

    // PushButton1 takes the queued file choice. PushButton6 then takes a pattern and a folder, and
    // finds Orders.xlsx inside the Samples subfolder, adding it after the chosen file.
    dialogs.queueOpenFilesAnswer({{u"/Data/Book1.xlsx"_s}});
    form.PushButton1->click();
    dialogs.queueInputAnswer(u"xl*"_s);
    dialogs.queueFolderAnswer(programFolder.path());
    form.PushButton6->click();
    EXPECT_EQ(form.ListView1->entries(), (QStringList{u"/Data/Book1.xlsx"_s, sample(u"Orders.xlsx"_s)}));
    // After the folder search the pointer is back in its default state.
    EXPECT_EQ(form.pointer().state(), PointerState::Default);

    dialogs.queueFolderAnswer(u"/srv/results"_s);
    form.PushButton4->click();
    // The chosen folder gains a trailing separator and is stored under Text1 straight away.
    EXPECT_EQ(form.Text1->text(), u"/srv/results/"_s);
    EXPECT_EQ(ReadSetting(u"Text1"_s), u"/srv/results/"_s);
    // The samples question is the only message, so no step reported an error.
    EXPECT_EQ(dialogs.messageTexts().size(), 1); // the samples question
}

} // namespace
} // namespace tallowin
