/*
 * Runs the start-up and file-list scenarios against MainWindow, reaching its controls through
 * their named members. The fixture gives every test a removed settings file, scripted dialogs and
 * a temporary program folder with an empty Samples subfolder. Dialog answers are queued before the
 * click that consumes them.
 */
#include "app/main_window.h"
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

class MainWindowFileListTest : public ::testing::Test {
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
    // Snapshot is kept ciphered; deciphering it here lets the checks compare it with a plain
    // sample path.
    static QString record() { return ShiftDecipher(ReadSetting(u"Snapshot"_s), u"quibbler"_s); }

    ScriptedDialogs dialogs;
    QTemporaryDir programFolder;
};

TEST_F(MainWindowFileListTest, StartUpRecordsTheSampleFilesOnlyWhileTheRecordIsEmpty) {
    {
        MainWindow window(dialogs, programFolder.path());
        window.startUp();
        // The "missing" default tells the two cases apart: start-up wrote the setting, but with no
        // samples it wrote it empty.
        EXPECT_EQ(ReadSetting(u"Snapshot"_s, u"missing"_s),
                  QString()); // an empty folder: tried again next time
    }
    makeSample(u"Orders.xlsx"_s);
    {
        MainWindow window(dialogs, programFolder.path());
        window.startUp();
        EXPECT_EQ(record(), sample(u"Orders.xlsx"_s));
    }
    makeSample(u"Later.xlsx"_s);
    {
        MainWindow window(dialogs, programFolder.path());
        window.startUp();
        // The second sample is ignored, because start-up records the folder only while the record
        // is empty.
        EXPECT_EQ(record(), sample(u"Orders.xlsx"_s));
    }
    EXPECT_TRUE(dialogs.messageTexts().isEmpty());
}

// A first-time user's way through the list's buttons, each reaching its handler.
TEST_F(MainWindowFileListTest, TheListAndFolderButtonsReachTheirHandlers) {
    makeSample(u"Orders.xlsx"_s);
    MainWindow window(dialogs, programFolder.path());
    window.startUp();

    // The answer to the one question the samples button asks.
    dialogs.queueMessageAnswer(MessageAnswer::No);
    window.loadSamplesButton->click();
    EXPECT_EQ(window.fileList->entries(), QStringList{sample(u"Orders.xlsx"_s)});
    // Loading the samples also picks the position condition and fills in C1 at position 3.
    EXPECT_TRUE(window.positionOption->isChecked());
    EXPECT_EQ(window.charactersEdit->text(), u"C1"_s);
    EXPECT_EQ(window.positionEdit->text(), u"3"_s);

    window.clearListButton->click();
    EXPECT_EQ(window.fileList->count(), 0);

    dialogs.queueOpenFilesAnswer({{u"/Data/Book1.xlsx"_s}});
    // The file picker's queued answer comes first. The folder button then takes the pattern answer
    // and the folder answer, in that order, and reaches Orders.xlsx inside Samples.
    window.addFilesButton->click();
    dialogs.queueInputAnswer(u"xl*"_s);
    dialogs.queueFolderAnswer(programFolder.path());
    window.addFolderButton->click();
    EXPECT_EQ(window.fileList->entries(), (QStringList{u"/Data/Book1.xlsx"_s, sample(u"Orders.xlsx"_s)}));
    // The pointer has returned to its default state once the folder search ends.
    EXPECT_EQ(window.pointer().state(), PointerState::Default);

    dialogs.queueFolderAnswer(u"/srv/results"_s);
    window.browseOutputButton->click();
    // A trailing separator is added to the chosen folder, and the result is stored under Text1 at
    // once.
    EXPECT_EQ(window.outputFolderEdit->text(), u"/srv/results/"_s);
    EXPECT_EQ(ReadSetting(u"Text1"_s), u"/srv/results/"_s);
    // Only the samples question was shown, so none of the steps reported an error.
    EXPECT_EQ(dialogs.messageTexts().size(), 1); // the samples question
}

} // namespace
} // namespace tallowin
