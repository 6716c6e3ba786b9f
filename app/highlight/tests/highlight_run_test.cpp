/*
 * Drives a real MainWindow through its Start button and checks a highlight run from end to end. It
 * covers the input checks and their messages, the questions asked before starting, the files
 * written to the output folder and where openpyxl finds their yellow, and the text, buttons,
 * captions and pointer state of every box shown. RunDialogs records each message together with the
 * Start caption and pointer at that moment, and can act for the user while it shows. start() waits
 * for runEnded, so the assertions that follow see a finished run. Several tests build workbooks
 * large enough that files are still being worked on when another file fails or the user acts.
 */
#include "app/highlight/highlight_run.h"
#include "app/highlight/running_instance.h"
#include "app/main_window.h"
#include "core/file_names.h"
#include "core/jobs.h"
#include "core/testing/fixtures.h"
#include "engine/testing/zip_builder.h"
#include "engine/xlsx/xlsx_book.h"
#include "shell/testing/scripted_dialogs.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tallowin {
namespace {

using highlight::testing::SheetCells;

// Scripted dialogs that also note the Start button's caption and the window's
// pointer whenever a message shows, to see the run's progress at that moment.
class RunDialogs : public ScriptedDialogs {
public:
    QPushButton* startButton = nullptr;
    QStringList captions;
    WindowPointer* pointer = nullptr;
    std::vector<PointerState> pointerStates;
    std::function<void()> whileShown; // acts for the user while a message shows

protected:
    // Records before acting, so the caption and pointer are those at the moment the box appeared,
    // not after whileShown changed anything.
    MessageAnswer showMessage(const MessageRequest& request) override {
        if (startButton)
            captions.append(startButton->text());
        if (pointer)
            pointerStates.push_back(pointer->state());
        if (whileShown)
            whileShown();
        return ScriptedDialogs::showMessage(request);
    }
};

// A file that cannot be opened gives an empty array, so a missing file compares unequal to any
// workbook's bytes.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class HighlightRunTest : public ::testing::Test {
protected:
    // The tree's single column holds one full path per item; the output folder exists from the
    // start, so the folder checks pass unless a case changes them.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir().mkpath(outputFolder()));
        window.fileList->setColumnCount(1);
        window.outputFolderEdit->setText(outputFolder());
        dialogs.startButton = window.startButton;
        dialogs.pointer = &window.pointer();
    }

    QString outputFolder() const { return folder.filePath(u"out"_qs); }
    QString outputPath(const QString& name) const { return outputFolder() + u'/' + name; }

    // A workbook under the sources folder; `name` may hold a subfolder.
    QString source(const QString& name, const std::vector<SheetCells>& sheets) {
        // Sources sit under "sources" and outputs under "out", so the output folder holds a listed
        // source only where a test puts one there.
        const QString path = folder.filePath(u"sources/"_qs + name);
        QDir().mkpath(QFileInfo(path).path());
        highlight::testing::writeWorkbook(path, sheets);
        return path;
    }

    void list(const QStringList& paths) {
        // Items go straight into the tree, without the window's own handling of dropped paths.
        for (const QString& path : paths)
            new QTreeWidgetItem(window.fileList, {path});
    }

    // Clicks Start and, when a run began, waits for its end.
    void start(int clicks = 1) {
        // With clicks above 1, the later clicks land during the run and ask whether to stop. When
        // no run is going after the clicks, because a check failed or a question was declined,
        // nothing is waited for.
        QSignalSpy ended(&window.highlightRun(), &highlight::HighlightRun::runEnded);
        for (int i = 0; i < clicks; ++i)
            window.startButton->click();
        if (window.highlightRun().isRunning()) {
            ASSERT_TRUE(ended.wait(60000));
        }
    }

    QStringList outputs() const {
        // Hidden entries count too, so a leftover temporary or lock file fails the tests that
        // expect an empty folder or exact names.
        return QDir(outputFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Where openpyxl sees the yellow in a workbook: "Sheet1!5:5", "Sheet1!B:B", "Sheet1!B5".
    static QStringList yellowAreas(const QString& path) {
        QProcess reader;
        // A reader that fails or runs over a minute yields one line naming the file and its
        // stderr, which then shows in the failed comparison.
        reader.start(u"/usr/bin/python3"_qs, {QStringLiteral(TALLOWIN_YELLOW_AREAS_SCRIPT), path});
        if (!reader.waitForFinished(60000) || reader.exitCode() != 0)
            return {u"cannot read "_qs + path + u": "_qs + QString::fromUtf8(reader.readAllStandardError())};
        return QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    RunDialogs dialogs;
    QTemporaryDir folder;
    MainWindow window{dialogs, folder.path()};
};

// Each case starts from one listed file, a valid folder and the match condition, then breaks one
// thing. Only the first failed check shows its box, and the focus lands on the field to fix, or
// stays on the folder edit for list and folder errors.
TEST_F(HighlightRunTest, RefusesToStartWithTheFirstFailedChecksMessageAndFocus) {
    struct Case {
        const char* name;
        std::function<void(MainWindow&, const QString& file)> arrange;
        const char* message;
        // Null means the focus stays on the output folder edit, where each case puts it before
        // clicking.
        QLineEdit* MainWindow::*focus;
    };
    const Case cases[] = {
        {"no files, even with a wrong folder",
         [](MainWindow& f, const QString&) {
             // The list is checked before the folder, so the wrong folder shows no message of its
             // own here.
             f.fileList->clear();
             f.outputFolderEdit->setText(u"/no/such/folder"_qs);
         },
         "No files added.", nullptr},
        {"the folder is a file",
         [](MainWindow& f, const QString& file) { f.outputFolderEdit->setText(file); },
         "Folder does not exist. Please select another folder.", nullptr},
        {"exact match of blanks", [](MainWindow& f, const QString&) { f.matchEdit->setText(u"   "_qs); },
         "Please input characters.", &MainWindow::matchEdit},
        {"contains nothing",
         [](MainWindow& f, const QString&) {
             f.containsOption->setChecked(true);
             // Text in the match field does not count for contains, so the contains field is
             // reported empty.
             f.matchEdit->setText(u"abc"_qs);
         },
         "Please input characters.", &MainWindow::containsEdit},
        {"no number of characters", [](MainWindow& f, const QString&) { f.lengthOption->setChecked(true); },
         "Please input number of characters.", &MainWindow::lengthEdit},
        {"a pasted number that is none",
         [](MainWindow& f, const QString&) {
             f.lengthOption->setChecked(true);
             // Set from code, since the number filter would drop a typed "x"; the run's own check
             // still refuses the text.
             f.lengthEdit->setText(u"1x"_qs);
         },
         "Please input number of characters.", &MainWindow::lengthEdit},
        {"position characters of blanks, checked before the position",
         [](MainWindow& f, const QString&) {
             f.positionOption->setChecked(true);
             // Blanks alone are refused as position characters, and this is found before the empty
             // position field is looked at.
             f.charactersEdit->setText(u"  "_qs);
         },
         "Please input characters.", &MainWindow::charactersEdit},
        {"no position",
         [](MainWindow& f, const QString&) {
             f.positionOption->setChecked(true);
             f.charactersEdit->setText(u"c"_qs);
         },
         "Please input position number.", &MainWindow::positionEdit},
    };
    const QString file = source(u"a.xlsx"_qs, {{{"A1", "abc"}}});
    for (const Case& c : cases) {
        window.fileList->clear();
        list({file});
        window.outputFolderEdit->setText(outputFolder());
        for (QLineEdit* field : {window.matchEdit, window.containsEdit, window.lengthEdit,
                                 window.charactersEdit, window.positionEdit})
            field->clear();
        window.matchOption->setChecked(true);
        c.arrange(window, file);
        window.outputFolderEdit->setFocus();
        // Each case must add exactly one box, so no question or summary may follow the refusal.
        const auto shownBefore = dialogs.messages().size();

        start();
        ASSERT_EQ(dialogs.messages().size(), shownBefore + 1) << c.name;
        const MessageRequest& shown = dialogs.messages().back();
        EXPECT_EQ(shown.text, QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(shown.buttons, MessageButtons::Ok) << c.name;
        EXPECT_EQ(shown.icon, MessageIcon::None) << c.name;
        EXPECT_EQ(window.focusWidget(), c.focus ? window.*c.focus : window.outputFolderEdit) << c.name;
        // The pointer is back to the default after a refusal, and no output was written.
        EXPECT_EQ(window.pointer().state(), PointerState::Default) << c.name;
        EXPECT_TRUE(outputs().isEmpty()) << c.name;
    }
}

TEST_F(HighlightRunTest, SearchesTrimmedMatchTextButPositionCharactersAsTyped) {
    // With the blank kept, " c" stands at position 2 of "a c" only; trimmed,
    // "c" would stand there in "ac" instead.
    // E1 holds 0.1 shown as "10%".
    const QString file = source(u"a.xlsx"_qs, {{{"A1", "abc"},
                                                {"B1", " abc"},
                                                {"C1", "a c"},
                                                {"D1", "ac"},
                                                {"E1", highlight::testing::percent(0.1)}}});
    list({file});
    // The cells scope yellows only the matching cell, so each expectation names a single cell.
    window.cellsOption->setChecked(true);

    // The match text is trimmed, so "  abc " matches A1's "abc" but not B1's " abc".
    window.matchEdit->setText(u"  abc "_qs);
    start();
    // Each run rewrites a.xlsx in the output folder, so each check sees only that run's yellow.
    EXPECT_EQ(yellowAreas(outputPath(u"a.xlsx"_qs)), QStringList{u"Sheet1!A1"_qs});

    window.positionOption->setChecked(true);
    window.charactersEdit->setText(u" c"_qs);
    window.positionEdit->setText(u"2"_qs);
    start();
    EXPECT_EQ(yellowAreas(outputPath(u"a.xlsx"_qs)), QStringList{u"Sheet1!C1"_qs});

    window.matchOption->setChecked(true);
    // Cells are matched by the text they show, so the stored 0.1 is found through "10%".
    window.matchEdit->setText(u"10%"_qs);
    start();
    EXPECT_EQ(yellowAreas(outputPath(u"a.xlsx"_qs)), QStringList{u"Sheet1!E1"_qs});
}

TEST_F(HighlightRunTest, AsksBeforeWorkingOnFilesASpreadsheetApplicationHoldsOpen) {
    struct Case {
        const char* lockFile;
        MessageAnswer answer;
        QStringList outputs;
    };
    const Case cases[] = {
        {".~lock.a.xlsx#", MessageAnswer::No, {}},
        {"~$a.xlsx", MessageAnswer::Yes, {u"a.xlsx"_qs}},
    };
    const QString file = source(u"a.xlsx"_qs, {{{"A1", "abc"}}});
    list({file});
    window.matchEdit->setText(u"abc"_qs);
    for (const Case& c : cases) {
        const QString lock = QFileInfo(file).path() + u'/' + QLatin1String(c.lockFile);
        // An empty file is enough, since only its name beside the workbook is looked for.
        QFile(lock).open(QIODevice::WriteOnly);
        dialogs.queueMessageAnswer(c.answer);
        const auto shownBefore = dialogs.messages().size();
        start();
        ASSERT_GT(dialogs.messages().size(), shownBefore) << c.lockFile;
        const MessageRequest& question = dialogs.messages()[shownBefore];
        EXPECT_EQ(question.text, u"Excel may be open. It is recommended that you close Excel first.\r"
                                 "Use Ctrl+Alt+Del > Task Manager > EXCEL.EXE if necessary.\r\n\r\n"
                                 "Would you like to proceed anyway?"_qs);
        EXPECT_EQ(question.buttons, MessageButtons::YesNo);
        EXPECT_EQ(question.defaultAnswer, MessageAnswer::Yes);
        EXPECT_EQ(question.icon, MessageIcon::None);
        EXPECT_EQ(outputs(), c.outputs) << c.lockFile;
        EXPECT_EQ(window.pointer().state(), PointerState::Default);
        // The lock is removed so the next case sees only its own lock, and the final check sees
        // none.
        QFile::remove(lock);
    }
    EXPECT_FALSE(highlight::AnyWorkbookOpenElsewhere({file}));
}

TEST_F(HighlightRunTest, HighlightsEveryListedFileIntoTheOutputFolderAndSaysDone) {
    const QString first =
        source(u"one/a.xlsx"_qs, {{{"A1", "head"}, {"B2", "x"}, {"C5", "box"}}, {{"A1", "none"}}});
    const QString broken = folder.filePath(u"sources/broken.xlsx"_qs);
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a workbook");
    }
    const QString third = source(u"two/b.xlsx"_qs, {{{"D3", "X"}}});
    const QByteArray firstBytes = fileBytes(first);
    list({first, broken, third});
    window.containsOption->setChecked(true);
    window.containsEdit->setText(u"x"_qs);

    // While the report of the broken file shows, the user picks another output
    // folder: the files that follow go there.
    const QString laterFolder = folder.filePath(u"later"_qs);
    QDir().mkpath(laterFolder);
    // Files started after the box save into the folder the edit holds at that time, so the output
    // folder is taken for each file, not once for the run.
    dialogs.whileShown = [&] { window.outputFolderEdit->setText(laterFolder); };

    start();

    const QStringList texts = dialogs.messageTexts();
    ASSERT_EQ(texts.size(), 2) << texts.join(u"\n---\n"_qs).toStdString();
    // The failure box names the file and where it failed, and asks whether to stop. With no answer
    // queued its default, No, is given, so the run goes on to the third file.
    EXPECT_TRUE(texts[0].startsWith(u"Cannot open \""_qs + broken + u"\": "_qs)) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains(u"\r\nin Tallowin2021/08/31.Form1.PushButton7_Click at line 162"_qs))
        << texts[0].toStdString();
    EXPECT_TRUE(texts[0].endsWith(u"Stop the run?"_qs)) << texts[0].toStdString();
    EXPECT_EQ(dialogs.messages()[0].title, u"Application Error"_qs);
    EXPECT_EQ(dialogs.messages()[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(dialogs.messages()[0].defaultAnswer, MessageAnswer::No);
    // Closing the window still ends the program while the box shows.
    EXPECT_TRUE(dialogs.messages()[0].ownerStaysUsable);
    // Three cells contain "x", two in the first file and one in the third.
    EXPECT_TRUE(texts[1].startsWith(u"Done.\r\n2 of 3 workbooks highlighted, 3 cells matched; 1 could not be "
                                    "highlighted:\r\nCannot open \""_qs +
                                    broken + u"\": "_qs))
        << texts[1].toStdString();
    // One caption is recorded per box. The broken file is second of three, so its box shows
    // "Highlighting 2 of 3…", and by "Done." the caption is back to Start Highlighting.
    EXPECT_EQ(dialogs.captions, QStringList({u"Highlighting 2 of 3\u2026"_qs, u"Start Highlighting"_qs}));
    // The hourglass shows while the files are worked on and still while "Done."
    // shows; the default pointer returns once "Done." is closed.
    EXPECT_EQ(dialogs.pointerStates, std::vector<PointerState>({PointerState::Busy, PointerState::Busy}));
    EXPECT_EQ(window.pointer().state(), PointerState::Default);

    EXPECT_EQ(outputs(), QStringList{u"a.xlsx"_qs});
    // On the rows scope, each matching cell yields its row and itself: B2 and C5 give rows 2 and
    // 5, while "head" and Sheet2's "none" hold no x.
    EXPECT_EQ(yellowAreas(outputPath(u"a.xlsx"_qs)),
              QStringList({u"Sheet1!2:2"_qs, u"Sheet1!5:5"_qs, u"Sheet1!B2"_qs, u"Sheet1!C5"_qs}));
    // Contains ignores case here: D3's "X" is found by "x", giving row 3 and D3 in the later
    // folder.
    EXPECT_EQ(yellowAreas(laterFolder + u"/b.xlsx"_qs), QStringList({u"Sheet1!3:3"_qs, u"Sheet1!D3"_qs}));
    EXPECT_EQ(fileBytes(first), firstBytes) << "the source stays as it was";
}

// Formulas without stored results and no LibreOffice to compute them: every
// file is highlighted from what it stores, and the one summary at the end of
// the run names the files whose formula text is not known.
TEST_F(HighlightRunTest, FormulaTextsNotKnownAreNamedOnceAtTheEnd) {
    const QByteArray path = qgetenv("PATH");
    // PATH names a folder that does not exist, so no office program is found and the stored
    // results are scanned.
    qputenv("PATH", folder.filePath(u"no-office"_qs).toUtf8());
    QStringList books;
    for (const QString& name : {u"a.xlsx"_qs, u"b.xlsx"_qs}) {
        engine::testing::BookContent content;
        // A1 holds the inline string "box", and B1 and C1 hold formulas with no stored value. Each
        // file then has one match and two formula cells for its warning.
        content.sheetData = {
            R"(<row r="1"><c r="A1" t="inlineStr"><is><t>box</t></is></c><c r="B1"><f>A1&amp;"x"</f></c>)"
            R"(<c r="C1"><f>1+1</f></c></row>)"};
        books.append(folder.filePath(name));
        QFile file(books.back());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const std::string bytes = engine::testing::zipBytes(engine::testing::bookEntries(content));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    list(books);
    window.containsOption->setChecked(true);
    window.containsEdit->setText(u"box"_qs);
    start();
    // PATH is restored before any assertion, since a failed ASSERT returns early and would leave
    // it changed for later tests.
    qputenv("PATH", path);

    const QStringList texts = dialogs.messageTexts();
    ASSERT_EQ(texts.size(), 1) << texts.join(u"\n---\n"_qs).toStdString();
    const QString why = u": 2 formula cells show the result stored in the file, which may not be what a "
                        u"spreadsheet application shows: LibreOffice is not installed (install "
                        u"libreoffice-calc-nogui and python3-uno)"_qs;
    EXPECT_TRUE(texts[0].startsWith(u"Done.\r\n2 of 2 workbooks highlighted, 2 cells matched."_qs))
        << texts[0].toStdString();
    // Each file's warning is its own line in list order, joined by CRLF.
    EXPECT_TRUE(texts[0].contains(books[0] + why + u"\r\n"_qs + books[1] + why)) << texts[0].toStdString();
    EXPECT_EQ(outputs(), QStringList({u"a.xlsx"_qs, u"b.xlsx"_qs}));
}

TEST_F(HighlightRunTest, SavesEachOutputDirectlyInTheFolderUnderItsOwnName) {
    const QString first = source(u"one/a.xlsx"_qs, {{{"B2", "x"}}});
    const QString second = source(u"two/a.xlsx"_qs, {{{"D4", "x"}}});
    const QString unsaveable = source(u"c.xlsx"_qs, {{{"A1", "x"}}});
    // A folder under the output's name makes saving c.xlsx fail while both a.xlsx files save.
    QDir().mkpath(outputPath(u"c.xlsx"_qs)); // a folder of the output's name
    list({first, second, unsaveable});
    // The trailing separator checks that the output path is built with no doubled slash.
    window.outputFolderEdit->setText(outputFolder() + u'/');
    // On the columns scope, the match in D4 yields column D and the cell itself.
    window.columnsOption->setChecked(true);
    window.matchEdit->setText(u"x"_qs);

    start();

    // The second file of the same name replaces the first one's output, after
    // one warning that the user confirmed.
    EXPECT_EQ(yellowAreas(outputPath(u"a.xlsx"_qs)), QStringList({u"Sheet1!D4"_qs, u"Sheet1!D:D"_qs}));
    const QStringList texts = dialogs.messageTexts();
    ASSERT_EQ(texts.size(), 3) << texts.join(u"\n---\n"_qs).toStdString();
    EXPECT_TRUE(texts[0].startsWith(u"Several listed files share a name (a.xlsx)."_qs))
        << texts[0].toStdString();
    EXPECT_EQ(dialogs.messages()[0].buttons, MessageButtons::OkCancel);
    EXPECT_EQ(dialogs.messages()[0].defaultAnswer, MessageAnswer::Ok);
    // One separator between the folder and the name, though the folder's text ends with one.
    EXPECT_TRUE(texts[1].contains(u"\""_qs + outputPath(u"c.xlsx"_qs) + u"\""_qs)) << texts[1].toStdString();
    EXPECT_TRUE(texts[1].contains(u"at line 178"_qs)) << texts[1].toStdString();
    EXPECT_TRUE(texts[2].startsWith(u"Done.\r\n2 of 3 workbooks highlighted"_qs)) << texts[2].toStdString();

    // Cancelling the warning starts nothing.
    QDir(outputFolder()).removeRecursively();
    QDir().mkpath(outputFolder());
    // Cancel on the shared-name warning ends the click before any file starts. Four boxes means
    // the three earlier ones plus this warning.
    dialogs.queueMessageAnswer(MessageAnswer::Cancel);
    start();
    EXPECT_EQ(dialogs.messageTexts().size(), 4);
    EXPECT_TRUE(outputs().isEmpty());
}

// A name in a legacy code page (bytes 0xFF 0xFE) is highlighted whether it
// was listed by name or through its folder, and saved under the same bytes.
TEST_F(HighlightRunTest, HighlightsANameThatIsNotUtf8ListedByNameOrThroughItsFolder) {
    // The paths are built as bytes with std::filesystem, so the name lands on disk exactly as
    // given rather than through a UTF-8 conversion.
    const std::filesystem::path sources = QFile::encodeName(folder.filePath(u"sources"_qs)).toStdString();
    std::filesystem::create_directory(sources);
    const std::string name = "\xff\xfe.xlsx";
    std::ofstream(sources / name, std::ios::binary) << highlight::testing::workbookBytes({{{"B2", "x"}}});
    const std::filesystem::path output = QFile::encodeName(outputFolder()).toStdString() + "/" + name;
    window.containsOption->setChecked(true);
    window.containsEdit->setText(u"x"_qs);
    for (const bool throughFolder : {false, true}) {
        // Each pass starts from an empty list and no output, so the file found in it comes from
        // that pass alone.
        window.fileList->clearUnlessBusy();
        std::filesystem::remove(output);
        if (throughFolder)
            window.fileList->addDroppedPaths({FileNameFromBytes(sources.string())});
        else
            list({FileNameFromBytes((sources / name).string())});
        const qsizetype shownBefore = dialogs.messageTexts().size();
        start();
        const QStringList shown = dialogs.messageTexts().mid(shownBefore);
        ASSERT_EQ(shown.size(), 1) << throughFolder;
        EXPECT_TRUE(shown[0].startsWith(u"Done.\r\n1 of 1 workbooks highlighted, 1 cell matched."_qs))
            << shown[0].toStdString();
        ASSERT_TRUE(std::filesystem::is_regular_file(output)) << throughFolder;
        // The output is opened through its byte path and its styles are searched for the fill
        // colour, in place of yellowAreas.
        EXPECT_NE(engine::XlsxBook::open(output.string())->package().read("xl/styles.xml").find("FFFFFF00"),
                  std::string::npos)
            << throughFolder;
    }
    // A spreadsheet application's lock file beside it is found as well.
    EXPECT_FALSE(highlight::AnyWorkbookOpenElsewhere({FileNameFromBytes((sources / name).string())}));
    // The lock file is made from the same bytes, so finding it shows the lock name is built from
    // the raw name.
    std::ofstream(sources / (".~lock." + name + "#")) << "lock";
    EXPECT_TRUE(highlight::AnyWorkbookOpenElsewhere({FileNameFromBytes((sources / name).string())}));
    std::filesystem::remove_all(sources);
    std::filesystem::remove(output);
}

// A sheet whose stored data fails its checksum fails the scan and the save
// alike: one report says so, and no output is written.
TEST_F(HighlightRunTest, ADamagedPartIsReportedOnce) {
    std::string bytes = highlight::testing::workbookBytes({{{"B2", "x"}}});
    const std::string sheet = "xl/worksheets/sheet1.xml";
    // The four bytes overwritten are found from the last occurrence of the sheet's name in the
    // archive.
    bytes.replace(bytes.rfind(sheet) - 30, 4, "CRC!"); // the checksum in the central directory
    const QString damaged = folder.filePath(u"damaged.xlsx"_qs);
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    list({damaged});
    window.containsOption->setChecked(true);
    window.containsEdit->setText(u"x"_qs);
    start();
    const QStringList texts = dialogs.messageTexts();
    ASSERT_EQ(texts.size(), 2) << texts.join(u"\n---\n"_qs).toStdString();
    // The scan and the save both meet the damage, yet the report must state it exactly once.
    EXPECT_EQ(texts[0].count(u"the part xl/worksheets/sheet1.xml is damaged (its CRC does not match)"_qs), 1)
        << texts[0].toStdString();
    EXPECT_TRUE(texts[1].startsWith(u"Done.\r\n0 of 1 workbooks highlighted"_qs)) << texts[1].toStdString();
    EXPECT_EQ(outputs(), QStringList());
}

TEST_F(HighlightRunTest, ClosingTheWindowDuringASaveEndsAtOnceAndLeavesNoPartialFile) {
    // The child process must see this test's folders: fork it as it is.
    GTEST_FLAG_SET(death_test_style, "fast");
    SheetCells many;
    // 150000 rows make the save last long enough for the watcher to catch the output while it is
    // being written.
    for (int row = 1; row <= 150000; ++row)
        many.emplace_back("A" + std::to_string(row), "x");
    const QString big = source(u"big.xlsx"_qs, {many});
    // Two such files are worked on at once where there are two cores.
    const QString twin = folder.filePath(u"sources/twin.xlsx"_qs);
    ASSERT_TRUE(QFile::copy(big, twin));
    list({big, twin});
    window.cellsOption->setChecked(true);
    window.matchEdit->setText(u"x"_qs);
    const QString seen = folder.filePath(u"seen-when-closed"_qs);

    EXPECT_EXIT(
        {
            // Closes the window the moment the process has a file open in the
            // output folder (the output being written, which has no name of
            // its own yet) or anything appears there.
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, [&] {
                // Each timer tick lists the output folder and every descriptor of this process
                // that points into it.
                QStringList entries = outputs();
                for (const QString& fd :
                     QDir(u"/proc/self/fd"_qs).entryList(QDir::AllEntries | QDir::System)) {
                    char target[4096];
                    const ssize_t length =
                        ::readlink(("/proc/self/fd/" + fd.toStdString()).c_str(), target, sizeof target);
                    // readlink does not end the target with a null, so only length bytes are
                    // taken; a failed call gives an empty string.
                    const QString file = QString::fromUtf8(target, length > 0 ? length : 0);
                    if (file.startsWith(outputFolder() + u'/'))
                        entries.append(u"open: "_qs + file);
                }
                if (entries.isEmpty())
                    return;
                QFile note(seen);
                note.open(QIODevice::WriteOnly);
                note.write(entries.join(u'\n').toUtf8());
                note.close();
                // Closing the window must end the process with code 0 even in mid-save; falling
                // through to exit(3) after a minute fails the test.
                window.close();
            });
            watch.start(0);
            window.startButton->click();
            QTest::qWait(60000);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");

    const QString seenEntries = QString::fromUtf8(fileBytes(seen));
    EXPECT_FALSE(seenEntries.isEmpty());
    // An "open:" first entry shows the window was closed while an output was still being written,
    // not after one was complete.
    EXPECT_TRUE(seenEntries.startsWith(u"open: "_qs))
        << "closed while the output was being written: " << seenEntries.toStdString();
    const QStringList left = outputs();
    for (const QString& name : left)
        EXPECT_TRUE(name == u"big.xlsx"_qs || name == u"twin.xlsx"_qs) << left.join(u' ').toStdString();
}

TEST_F(HighlightRunTest, AsksOnceBeforeAnOutputReplacesAListedSource) {
    const QString inOutput = outputPath(u"a.xlsx"_qs);
    highlight::testing::writeWorkbook(inOutput, {{{"A1", "x"}}});
    const QString elsewhere = source(u"b.xlsx"_qs, {{{"B2", "x"}}});
    // The same file through a link: its output would replace it all the same.
    const QString linkFolder = folder.filePath(u"link"_qs);
    // The source is listed through a link to the output folder, so the check must resolve links to
    // see that a.xlsx would replace itself.
    ASSERT_TRUE(QFile::link(outputFolder(), linkFolder));
    const QByteArray before = fileBytes(inOutput);
    list({elsewhere, linkFolder + u"/a.xlsx"_qs});
    window.matchEdit->setText(u"x"_qs);

    start(); // no answer queued: the question's default, Cancel
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const MessageRequest& question = dialogs.messages()[0];
    EXPECT_EQ(question.text, u"The output folder holds one of the listed files (a.xlsx). Their highlighted "
                             "copies would replace them, and the originals would be lost.\r\n\r\n"
                             "Replace the originals?"_qs);
    EXPECT_EQ(question.buttons, MessageButtons::OkCancel);
    EXPECT_EQ(question.defaultAnswer, MessageAnswer::Cancel);
    // Cancel leaves the source bytes as they were and writes nothing.
    EXPECT_EQ(fileBytes(inOutput), before);
    EXPECT_EQ(outputs(), QStringList{u"a.xlsx"_qs});
    EXPECT_EQ(window.pointer().state(), PointerState::Default);

    dialogs.queueMessageAnswer(MessageAnswer::Ok);
    start();
    // Three boxes: the cancelled question, the same question answered Ok, and "Done.".
    ASSERT_EQ(dialogs.messages().size(), 3u);
    EXPECT_TRUE(dialogs.messageTexts()[2].startsWith(u"Done.\r\n2 of 2 workbooks highlighted"_qs));
    // On the rows scope, A1's match yields row 1 and A1 in the replaced file.
    EXPECT_EQ(yellowAreas(inOutput), QStringList({u"Sheet1!1:1"_qs, u"Sheet1!A1"_qs}));
}

TEST_F(HighlightRunTest, AFolderWhereNoFileCanBeMadeStopsTheRunBeforeItStarts) {
    // Not even root can make a file in /proc.
    const QString file = source(u"a.xlsx"_qs, {{{"A1", "x"}}});
    // The same file listed twice would also raise the shared-name warning. The single box shows
    // that the folder is found unusable before that question is reached.
    list({file, file});
    window.outputFolderEdit->setText(u"/proc"_qs);
    window.matchEdit->setText(u"x"_qs);
    start();
    const QStringList texts = dialogs.messageTexts();
    ASSERT_EQ(texts.size(), 1) << texts.join(u"\n---\n"_qs).toStdString();
    EXPECT_TRUE(texts[0].startsWith(u"Files cannot be saved in this folder ("_qs)) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].endsWith(u"). Please select another folder."_qs)) << texts[0].toStdString();
    // The run never begins: it is not running, the pointer is the default, and the caption is
    // unchanged.
    EXPECT_FALSE(window.highlightRun().isRunning());
    EXPECT_EQ(window.pointer().state(), PointerState::Default);
    EXPECT_EQ(window.startButton->text(), u"Start Highlighting"_qs);
}

TEST_F(HighlightRunTest, ManyFailedFilesGiveOneBoxAndOneSummaryNamingThemAll) {
    QStringList broken;
    ASSERT_TRUE(QDir().mkpath(folder.filePath(u"sources"_qs)));
    for (int i = 1; i <= 30; ++i) {
        const QString path = folder.filePath(u"sources/broken%1.xlsx"_qs.arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a workbook");
        broken.append(path);
    }
    const QString good = source(u"good.xlsx"_qs, {{{"A1", "x"}, {"A2", "x"}}});
    // The good file sits between the failures, so failures both before and after it are counted.
    list(broken.mid(0, 15) + QStringList{good} + broken.mid(15));
    window.matchEdit->setText(u"x"_qs);

    start();

    const QStringList texts = dialogs.messageTexts();
    ASSERT_EQ(texts.size(), 2) << texts.join(u"\n---\n"_qs).toStdString();
    // Only the first failure gets a box; the other 29 fail at the same step and are listed only in
    // the summary.
    EXPECT_TRUE(texts[0].contains(broken[0])) << texts[0].toStdString();
    const MessageRequest& summary = dialogs.messages()[1];
    EXPECT_TRUE(summary.text.startsWith(
        u"Done.\r\n1 of 31 workbooks highlighted, 2 cells matched; 30 could not be highlighted:\r\n"_qs))
        << summary.text.toStdString();
    // The details name every failed file, though the text names only the first few.
    for (const QString& path : broken)
        EXPECT_TRUE(summary.details.contains(u"Cannot open \""_qs + path + u"\": "_qs)) << path.toStdString();
    EXPECT_EQ(summary.details.count(u"Cannot open"_qs), 30);
    EXPECT_TRUE(summary.text.contains(u"\u2026 and 25 more lines (Show Details...)"_qs))
        << summary.text.toStdString();
    EXPECT_EQ(outputs(), QStringList{u"good.xlsx"_qs});
}

// Files are worked on as many at once as the machine has cores: stopping lets
// those already started finish, and starts no other.
TEST_F(HighlightRunTest, TheRunStopsAfterTheFilesBeingWorkedOnWhenTheUserAsks) {
    // With one core, only a.xlsx is in flight when stopping is asked; with more cores, up to all
    // three files are.
    const int inFlight = std::min(highlight::DefaultJobs(), 3);
    const QStringList names{u"a.xlsx"_qs, u"b.xlsx"_qs, u"c.xlsx"_qs};
    // The suffix counts the files never started. For example, with two in flight it reads ";
    // stopped before the last 1", and with all three started there is none.
    const QString stopped = inFlight < 3 ? u"; stopped before the last %1"_qs.arg(3 - inFlight) : QString();
    struct Case {
        const char* name;
        bool broken; // the first file fails, and its box is answered
        int clicks;  // a second click on Start asks whether to stop
        QStringList outputs;
        QString summary;
    };
    const Case cases[] = {
        {"Start clicked during the run", false, 2, names.mid(0, inFlight),
         u"Done.\r\n%1 of 3 workbooks highlighted, %1 %2 matched%3."_qs.arg(inFlight).arg(
             inFlight == 1 ? u"cell"_qs : u"cells"_qs, stopped)},
        // The broken file fails at once, before the others it started with are
        // done, and its box comes before any other file starts.
        {"the failure's box", true, 1, names.mid(1, inFlight - 1),
         u"Done.\r\n%1 of 3 workbooks highlighted, %1 %2 matched%3; 1 could not be highlighted:"_qs
             .arg(inFlight - 1)
             .arg(inFlight == 2 ? u"cell"_qs : u"cells"_qs, stopped)},
    };
    // Large enough to be worked on well after a file that is no workbook failed.
    SheetCells cells;
    // Only B1 holds x, so each finished file adds one matched cell.
    for (int row = 1; row <= 20000; ++row)
        cells.emplace_back("B" + std::to_string(row), row == 1 ? "x" : "y");
    ASSERT_TRUE(QDir().mkpath(folder.filePath(u"sources"_qs)));
    for (const Case& c : cases) {
        window.fileList->clear();
        QDir(outputFolder()).removeRecursively();
        QDir().mkpath(outputFolder());
        const QString first = folder.filePath(u"sources/a.xlsx"_qs);
        if (c.broken) {
            QFile file(first);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("not a workbook");
        } else {
            highlight::testing::writeWorkbook(first, {cells});
        }
        list({first, source(u"b.xlsx"_qs, {cells}), source(u"c.xlsx"_qs, {cells})});
        window.matchEdit->setText(u"x"_qs);
        const auto shownBefore = dialogs.messages().size();
        // The one queued Yes answers whichever box asks about stopping: the question of the second
        // click, or the broken file's failure box.
        dialogs.queueMessageAnswer(MessageAnswer::Yes);
        start(c.clicks);
        ASSERT_EQ(dialogs.messages().size(), shownBefore + 2) << c.name;
        const MessageRequest& asked = dialogs.messages()[shownBefore];
        EXPECT_EQ(asked.buttons, MessageButtons::YesNo) << c.name;
        EXPECT_EQ(asked.defaultAnswer, MessageAnswer::No) << c.name;
        EXPECT_TRUE(asked.ownerStaysUsable) << c.name;
        if (!c.broken) {
            EXPECT_EQ(asked.text, u"Stop the run after the current file?"_qs);
        }
        EXPECT_TRUE(dialogs.messages()[shownBefore + 1].text.startsWith(c.summary))
            << c.name << ": " << dialogs.messages()[shownBefore + 1].text.toStdString();
        // Only the files already in flight are saved; no file starts after the Yes.
        EXPECT_EQ(outputs(), c.outputs) << c.name;
        EXPECT_FALSE(window.highlightRun().isRunning());
    }
}

// Files are worked on side by side, but what the user sees comes in list
// order: a slow failing file's box and line come before those of a quick
// failing file listed after it, each when its turn comes.
TEST_F(HighlightRunTest, ReportsFailuresInListOrderWhateverOrderTheyHappenIn) {
    SheetCells many;
    for (int row = 1; row <= 60000; ++row)
        many.emplace_back("A" + std::to_string(row), "y");
    // Sheet2 holds a cell beyond the last column, found only after the scan of the large Sheet1.
    const QString slow = source(u"slow.xlsx"_qs, {many, {{"A1", "x"}, {"XFE1", "x"}}});
    const QString quick = folder.filePath(u"sources/quick.xlsx"_qs);
    {
        QFile file(quick);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a workbook");
    }
    const QString first = source(u"first.xlsx"_qs, {{{"A1", "x"}}});
    const QString fourth = source(u"fourth.xlsx"_qs, {{{"A1", "x"}}});
    const QString fifth = source(u"fifth.xlsx"_qs, {{{"A1", "x"}}});
    // quick, listed after slow, fails at its open while slow is still scanning its large Sheet1,
    // yet its box must come second.
    list({first, slow, quick, fourth, fifth});
    window.matchEdit->setText(u"x"_qs);

    start();

    const QStringList texts = dialogs.messageTexts();
    ASSERT_EQ(texts.size(), 3) << texts.join(u"\n---\n"_qs).toStdString();
    EXPECT_TRUE(texts[0].startsWith(u"\""_qs + slow + u"\": the worksheet \"Sheet2\" cannot be read: "_qs))
        << texts[0].toStdString();
    EXPECT_TRUE(texts[1].startsWith(u"Cannot open \""_qs + quick + u"\": "_qs)) << texts[1].toStdString();
    // The captions give each failing file's list position: slow is 2 of 5 and quick is 3 of 5.
    EXPECT_EQ(dialogs.captions.mid(0, 2),
              QStringList({u"Highlighting 2 of 5\u2026"_qs, u"Highlighting 3 of 5\u2026"_qs}));
    EXPECT_TRUE(texts[2].startsWith(u"Done.\r\n3 of 5 workbooks highlighted, 3 cells matched; 2 could not be "
                                    "highlighted:\r\n\""_qs +
                                    slow + u"\": the worksheet \"Sheet2\""_qs))
        << texts[2].toStdString();
    const qsizetype slowLine = texts[2].indexOf(slow);
    const qsizetype quickLine = texts[2].indexOf(u"Cannot open \""_qs + quick);
    EXPECT_TRUE(slowLine >= 0 && quickLine > slowLine) << texts[2].toStdString();
    // Entries are sorted by name, not list order; slow and quick have no output.
    EXPECT_EQ(outputs(), QStringList({u"fifth.xlsx"_qs, u"first.xlsx"_qs, u"fourth.xlsx"_qs}));
}

// Files saving under one name are never in flight together: the one listed
// last is the one kept, whatever the number of files worked on at once.
TEST_F(HighlightRunTest, OfFilesSharingANameTheLastListedIsKept) {
    SheetCells many;
    // The earlier file is large, so if both were in flight together the small later one would save
    // first and then be overwritten.
    for (int row = 1; row <= 20000; ++row)
        many.emplace_back("C" + std::to_string(row), "x");
    const QString earlier = source(u"one/same.xlsx"_qs, {many});
    const QString later = source(u"two/same.xlsx"_qs, {{{"B2", "x"}}});
    list({earlier, later});
    window.matchEdit->setText(u"x"_qs);
    // The same name in two folders raises the shared-name warning, which Ok lets go on.
    dialogs.queueMessageAnswer(MessageAnswer::Ok); // the warning about the shared name
    start();
    EXPECT_TRUE(dialogs.messageTexts().last().startsWith(u"Done.\r\n2 of 2 workbooks highlighted"_qs))
        << dialogs.messageTexts().join(u"\n---\n"_qs).toStdString();
    EXPECT_EQ(outputs(), QStringList{u"same.xlsx"_qs});
    // Only B2's row and cell are yellow, so the later file's output is the one kept.
    EXPECT_EQ(yellowAreas(outputPath(u"same.xlsx"_qs)), QStringList({u"Sheet1!2:2"_qs, u"Sheet1!B2"_qs}));
}

TEST_F(HighlightRunTest, AFileWithAWorksheetThatCannotBeReadGetsNoOutput) {
    // Sheet2 holds a cell beyond the last column.
    const QString damaged = source(u"damaged.xlsx"_qs, {{{"A1", "x"}}, {{"A1", "x"}, {"XFE1", "x"}}});
    const QString good = source(u"good.xlsx"_qs, {{{"A1", "x"}}});
    list({damaged, good});
    window.matchEdit->setText(u"x"_qs);
    start();
    // Sheet1 alone would match, but the unreadable Sheet2 keeps the whole file from being saved.
    EXPECT_EQ(outputs(), QStringList{u"good.xlsx"_qs});
    const QStringList texts = dialogs.messageTexts();
    ASSERT_EQ(texts.size(), 2) << texts.join(u"\n---\n"_qs).toStdString();
    EXPECT_TRUE(texts[0].startsWith(u"\""_qs + damaged + u"\": the worksheet \"Sheet2\" cannot be read: "_qs))
        << texts[0].toStdString();
    EXPECT_TRUE(texts[1].startsWith(u"Done.\r\n1 of 2 workbooks highlighted, 1 cell matched; 1 could not be "
                                    "highlighted:\r\n\""_qs +
                                    damaged + u"\": the worksheet \"Sheet2\""_qs))
        << texts[1].toStdString();
}

// A cell whose value could not be read costs only itself: the file is
// highlighted and counted done, and the summary names the cell.
TEST_F(HighlightRunTest, TheSummaryNamesACellThatCouldNotBeReadInAFileHighlightedAllTheSame) {
    const QString book =
        source(u"book.xlsx"_qs, {{{"A1", "x"}, {"B1", highlight::testing::storedDate("soon")}, {"C1", "x"}}});
    list({book});
    window.matchEdit->setText(u"x"_qs);
    start();
    EXPECT_EQ(outputs(), QStringList{u"book.xlsx"_qs});
    const QStringList texts = dialogs.messageTexts();
    ASSERT_EQ(texts.size(), 1) << texts.join(u"\n---\n"_qs).toStdString();
    // One box only: a cell that cannot be read gives a warning with no failure box, and the file
    // counts as highlighted.
    EXPECT_EQ(texts[0], u"Done.\r\n1 of 1 workbooks highlighted, 2 cells matched.\r\nHighlighted with a "
                        "warning:\r\n\""_qs +
                            book +
                            u"\": the worksheet \"Sheet1\" has cells that could not be read: B1 holds a date "
                            "that is not ISO 8601, \"soon\": shown as that text"_qs);
}

} // namespace
} // namespace tallowin
