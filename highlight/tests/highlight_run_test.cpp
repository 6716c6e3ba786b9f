/*
 * Drives the Start button of a real Form1 in a temporary folder: each test writes source
 * workbooks, lists them, sets the condition fields and clicks Start, then waits for runEnded.
 * Messages go to scripted dialogs that also record the Start caption and pointer state at the
 * moment each one shows, and can act for the user then. Results are checked through the message
 * texts, the files in the output folder and the yellow areas an external Python script reads from
 * each output. One test closes the window mid-save in a forked child process.
 */
#include "app/form1.h"
#include "app/shell/scripted_dialogs.h"
#include "engine/tests/zip_builder.h"
#include "engine/xlsx/workbook.h"
#include "highlight/highlight_run.h"
#include "highlight/running_instance.h"
#include "highlight/tests/fixtures.h"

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
    // Each of these is left null or empty when nothing is to be recorded or done.
    QPushButton* startButton = nullptr;
    QStringList captions;
    WindowPointer* pointer = nullptr;
    std::vector<PointerState> pointerStates;
    std::function<void()> whileShown; // acts for the user while a message shows

protected:
    // Records before handing the request to ScriptedDialogs, so the caption and pointer are those
    // seen while the message is up, and whileShown acts before the scripted answer returns.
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

// Empty when the file cannot be opened, so a missing output compares unequal to real bytes.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class HighlightRunTest : public ::testing::Test {
protected:
    // The output folder exists before every test, and the list has one column, which holds each
    // path.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir().mkpath(outputFolder()));
        form.ListView1->setColumnCount(1);
        form.Text1->setText(outputFolder());
        dialogs.startButton = form.PushButton7;
        dialogs.pointer = &form.pointer();
    }

    QString outputFolder() const { return folder.filePath(u"out"_qs); }
    QString outputPath(const QString& name) const { return outputFolder() + u'/' + name; }

    // A workbook under the sources folder; `name` may hold a subfolder.
    QString source(const QString& name, const std::vector<SheetCells>& sheets) {
        const QString path = folder.filePath(u"sources/"_qs + name);
        QDir().mkpath(QFileInfo(path).path());
        highlight::testing::writeWorkbook(path, sheets);
        return path;
    }

    // Constructing an item with the list as parent appends it as a top-level entry, in the given
    // order.
    void list(const QStringList& paths) {
        for (const QString& path : paths)
            new QTreeWidgetItem(form.ListView1, {path});
    }

    // Clicks Start and, when a run began, waits for its end.
    void start(int clicks = 1) {
        // The spy is made before the clicks so a run that ends quickly is still seen; a click that
        // is refused never sets isRunning, so nothing is waited for then.
        QSignalSpy ended(&form.highlightRun(), &highlight::HighlightRun::runEnded);
        for (int i = 0; i < clicks; ++i)
            form.PushButton7->click();
        if (form.highlightRun().isRunning()) {
            ASSERT_TRUE(ended.wait(60000));
        }
    }

    QStringList outputs() const {
        // Hidden entries count too, so a leftover temporary or lock file named with a leading dot
        // would show up.
        return QDir(outputFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Where openpyxl sees the yellow in a workbook: "Sheet1!5:5", "Sheet1!B:B", "Sheet1!B5".
    static QStringList yellowAreas(const QString& path) {
        QProcess reader;
        reader.start(u"/usr/bin/python3"_qs, {QStringLiteral(TALLOWIN_YELLOW_AREAS_SCRIPT), path});
        // On failure the result is a one-element list naming the error, which fails any comparison
        // and shows why.
        if (!reader.waitForFinished(60000) || reader.exitCode() != 0)
            return {u"cannot read "_qs + path + u": "_qs + QString::fromUtf8(reader.readAllStandardError())};
        return QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The order matters: dialogs and folder are built before the form that takes them and outlive
    // it.
    RunDialogs dialogs;
    QTemporaryDir folder;
    Form1 form{dialogs, folder.path()};
};

// Each case starts from a valid setup (one listed file, existing folder, empty fields, match
// chosen), breaks one thing, and expects exactly one OK message, focus on the named field or still
// on Text1 when focus is null, the default pointer and no output.
TEST_F(HighlightRunTest, RefusesToStartWithTheFirstFailedChecksMessageAndFocus) {
    struct Case {
        const char* name;
        std::function<void(Form1&, const QString& file)> arrange;
        const char* message;
        QLineEdit* Form1::*focus;
    };
    const Case cases[] = {
        {"no files, even with a wrong folder",
         [](Form1& f, const QString&) {
             // The empty list is checked first, so the bad folder in this case never gets its own
             // message.
             f.ListView1->clear();
             f.Text1->setText(u"/no/such/folder"_qs);
         },
         "No files added.", nullptr},
        {"the folder is a file", [](Form1& f, const QString& file) { f.Text1->setText(file); },
         "Folder does not exist. Please select another folder.", nullptr},
        {"exact match of blanks", [](Form1& f, const QString&) { f.txtMatch->setText(u"   "_qs); },
         "Please input characters.", &Form1::txtMatch},
        {"contains nothing",
         [](Form1& f, const QString&) {
             // The text goes to the match field, so the contains field chosen here stays empty.
             f.optContains->setChecked(true);
             f.txtMatch->setText(u"abc"_qs);
         },
         "Please input characters.", &Form1::txtContains},
        {"no number of characters", [](Form1& f, const QString&) { f.optNumber->setChecked(true); },
         "Please input number of characters.", &Form1::txtNumber},
        {"a pasted number that is none",
         [](Form1& f, const QString&) {
             f.optNumber->setChecked(true);
             f.txtNumber->setText(u"1x"_qs);
         },
         "Please input number of characters.", &Form1::txtNumber},
        {"position characters of blanks, checked before the position",
         [](Form1& f, const QString&) {
             f.optPosition->setChecked(true);
             f.txtString->setText(u"  "_qs);
         },
         "Please input characters.", &Form1::txtString},
        {"no position",
         [](Form1& f, const QString&) {
             f.optPosition->setChecked(true);
             f.txtString->setText(u"c"_qs);
         },
         "Please input position number.", &Form1::txtPosition},
    };
    const QString file = source(u"a.xlsx"_qs, {{{"A1", "abc"}}});
    for (const Case& c : cases) {
        form.ListView1->clear();
        list({file});
        form.Text1->setText(outputFolder());
        for (QLineEdit* field :
             {form.txtMatch, form.txtContains, form.txtNumber, form.txtString, form.txtPosition})
            field->clear();
        form.optMatch->setChecked(true);
        c.arrange(form, file);
        form.Text1->setFocus();
        // Counting beforehand shows that exactly one message came from this click.
        const auto shownBefore = dialogs.messages().size();

        start();
        ASSERT_EQ(dialogs.messages().size(), shownBefore + 1) << c.name;
        const MessageRequest& shown = dialogs.messages().back();
        EXPECT_EQ(shown.text, QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(shown.buttons, MessageButtons::Ok) << c.name;
        EXPECT_EQ(shown.icon, MessageIcon::None) << c.name;
        EXPECT_EQ(form.focusWidget(), c.focus ? form.*c.focus : form.Text1) << c.name;
        EXPECT_EQ(form.pointer().state(), PointerState::Default) << c.name;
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
    form.Option3->setChecked(true);

    // Trimmed to "abc", this matches A1 but not B1's " abc".
    form.txtMatch->setText(u"  abc "_qs);
    // The three runs write the same output file, so each check sees only the latest run.
    start();
    EXPECT_EQ(yellowAreas(outputPath(u"a.xlsx"_qs)), QStringList{u"Sheet1!A1"_qs});

    form.optPosition->setChecked(true);
    form.txtString->setText(u" c"_qs);
    form.txtPosition->setText(u"2"_qs);
    start();
    EXPECT_EQ(yellowAreas(outputPath(u"a.xlsx"_qs)), QStringList{u"Sheet1!C1"_qs});

    form.optMatch->setChecked(true);
    form.txtMatch->setText(u"10%"_qs);
    start();
    EXPECT_EQ(yellowAreas(outputPath(u"a.xlsx"_qs)), QStringList{u"Sheet1!E1"_qs});
}

// The first case answers No and must leave no output; the second answers Yes and writes a.xlsx, so
// the order of the cases keeps the output checks apart.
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
    form.txtMatch->setText(u"abc"_qs);
    for (const Case& c : cases) {
        const QString lock = QFileInfo(file).path() + u'/' + QLatin1String(c.lockFile);
        // An empty lock file next to the source is all that is needed to trigger the question.
        QFile(lock).open(QIODevice::WriteOnly);
        dialogs.queueMessageAnswer(c.answer);
        const auto shownBefore = dialogs.messages().size();
        start();
        ASSERT_GT(dialogs.messages().size(), shownBefore) << c.lockFile;
        // The question is the first message of the click, shown before any file is worked on.
        const MessageRequest& question = dialogs.messages()[shownBefore];
        EXPECT_EQ(question.text, u"Excel may be open. It is recommended that you close Excel first.\r"
                                 "Use Ctrl+Alt+Del > Task Manager > EXCEL.EXE if necessary.\r\n\r\n"
                                 "Would you like to proceed anyway?"_qs);
        EXPECT_EQ(question.buttons, MessageButtons::YesNo);
        EXPECT_EQ(question.defaultAnswer, MessageAnswer::Yes);
        EXPECT_EQ(question.icon, MessageIcon::None);
        EXPECT_EQ(outputs(), c.outputs) << c.lockFile;
        EXPECT_EQ(form.pointer().state(), PointerState::Default);
        QFile::remove(lock);
    }
    // With both lock files removed, the source no longer counts as held open.
    EXPECT_FALSE(highlight::ExcelRunning({file}));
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
    form.optContains->setChecked(true);
    form.txtContains->setText(u"x"_qs);

    // While the report of the broken file shows, the user picks another output
    // folder: the files that follow go there.
    const QString laterFolder = folder.filePath(u"later"_qs);
    QDir().mkpath(laterFolder);
    // This runs for every message, including "Done.", where setting the same folder again changes
    // nothing.
    dialogs.whileShown = [&] { form.Text1->setText(laterFolder); };

    start(2); // the second click comes during the run and starts nothing

    const QStringList texts = dialogs.messageTexts();
    ASSERT_EQ(texts.size(), 2) << texts.join(u"\n---\n"_qs).toStdString();
    EXPECT_TRUE(texts[0].startsWith(u"Cannot open \""_qs + broken + u"\": "_qs)) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].endsWith(ErrorReportText(QString(), {u"Form1"_qs, u"PushButton7_Click"_qs}, 162)))
        << texts[0].toStdString();
    EXPECT_EQ(dialogs.messages()[0].title, u"Application Error"_qs);
    EXPECT_EQ(texts[1], u"Done."_qs);
    // The report of the second file shows while the caption still reads 2 of 3; the idle caption
    // is back before "Done." shows.
    EXPECT_EQ(dialogs.captions, QStringList({u"Highlighting 2 of 3\u2026"_qs, u"Start Highlighting"_qs}));
    // The hourglass shows while the files are worked on and still while "Done."
    // shows; the default pointer returns once "Done." is closed.
    EXPECT_EQ(dialogs.pointerStates, std::vector<PointerState>({PointerState::Busy, PointerState::Busy}));
    EXPECT_EQ(form.pointer().state(), PointerState::Default);

    EXPECT_EQ(outputs(), QStringList{u"a.xlsx"_qs});
    // Rows and cells with an "x" are marked, B2 and C5 ("box"), while A1 ("head") and the second
    // sheet are not.
    EXPECT_EQ(yellowAreas(outputPath(u"a.xlsx"_qs)),
              QStringList({u"Sheet1!2:2"_qs, u"Sheet1!5:5"_qs, u"Sheet1!B2"_qs, u"Sheet1!C5"_qs}));
    // The expectation shows that D3's "X" counts as containing "x".
    EXPECT_EQ(yellowAreas(laterFolder + u"/b.xlsx"_qs), QStringList({u"Sheet1!3:3"_qs, u"Sheet1!D3"_qs}));
    EXPECT_EQ(fileBytes(first), firstBytes) << "the source stays as it was";
}

// Formulas without stored results and no LibreOffice to compute them: every
// file is highlighted from what it stores, and one message at the end of the
// run names the files whose formula text is not known, before "Done.".
TEST_F(HighlightRunTest, FormulaTextsNotKnownAreNamedOnceAtTheEnd) {
    const QByteArray path = qgetenv("PATH");
    // A PATH holding only a folder that does not exist keeps LibreOffice from being found during
    // this run; it is restored afterwards.
    qputenv("PATH", folder.filePath(u"no-office"_qs).toUtf8());
    QStringList books;
    for (const QString& name : {u"a.xlsx"_qs, u"b.xlsx"_qs}) {
        engine::testing::BookContent content;
        // B1 and C1 hold formulas with no stored value, which gives the count of 2 in the expected
        // text.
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
    form.optContains->setChecked(true);
    form.txtContains->setText(u"box"_qs);
    start();
    qputenv("PATH", path);

    const QStringList texts = dialogs.messageTexts();
    ASSERT_EQ(texts.size(), 2) << texts.join(u"\n---\n"_qs).toStdString();
    const QString why = u": 2 formula cells show the result stored in the file, which may not be what a "
                        u"spreadsheet application shows: LibreOffice is not installed (install "
                        u"libreoffice-calc-nogui and python3-uno)"_qs;
    // One line per file, in list order, inside a single message.
    EXPECT_TRUE(texts[0].contains(books[0] + why + u"\n"_qs + books[1] + why)) << texts[0].toStdString();
    EXPECT_EQ(texts[1], u"Done."_qs);
    EXPECT_EQ(outputs(), QStringList({u"a.xlsx"_qs, u"b.xlsx"_qs}));
}

TEST_F(HighlightRunTest, SavesEachOutputDirectlyInTheFolderUnderItsOwnName) {
    const QString first = source(u"one/a.xlsx"_qs, {{{"B2", "x"}}});
    const QString second = source(u"two/a.xlsx"_qs, {{{"D4", "x"}}});
    const QString unsaveable = source(u"c.xlsx"_qs, {{{"A1", "x"}}});
    // A folder occupies the output's path, so only this file's save fails, with the report at step
    // 178.
    QDir().mkpath(outputPath(u"c.xlsx"_qs)); // a folder of the output's name
    list({first, second, unsaveable});
    form.Text1->setText(outputFolder() + u'/');
    form.Option2->setChecked(true);
    form.txtMatch->setText(u"x"_qs);

    start();

    // The second file of the same name replaces the first one's output.
    EXPECT_EQ(yellowAreas(outputPath(u"a.xlsx"_qs)), QStringList({u"Sheet1!D4"_qs, u"Sheet1!D:D"_qs}));
    const QStringList texts = dialogs.messageTexts();
    ASSERT_EQ(texts.size(), 2) << texts.join(u"\n---\n"_qs).toStdString();
    // One separator between the folder and the name, though the folder's text ends with one.
    EXPECT_TRUE(texts[0].contains(u"\""_qs + outputPath(u"c.xlsx"_qs) + u"\""_qs)) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].endsWith(ErrorReportText(QString(), {u"Form1"_qs, u"PushButton7_Click"_qs}, 178)))
        << texts[0].toStdString();
    EXPECT_EQ(texts[1], u"Done."_qs);
}

TEST_F(HighlightRunTest, ClosingTheWindowDuringASaveEndsAtOnceAndLeavesNoPartialFile) {
    // The child process must see this test's folders: fork it as it is.
    GTEST_FLAG_SET(death_test_style, "fast");
    SheetCells many;
    // 150000 rows make the save take long enough to be caught while it writes.
    for (int row = 1; row <= 150000; ++row)
        many.emplace_back("A" + std::to_string(row), "x");
    const QString big = source(u"big.xlsx"_qs, {many});
    list({big});
    form.Option3->setChecked(true);
    form.txtMatch->setText(u"x"_qs);
    const QString seen = folder.filePath(u"seen-when-closed"_qs);

    EXPECT_EXIT(
        {
            // Closes the window the moment the process has a file open in the
            // output folder (the output being written, which has no name of
            // its own yet) or anything appears there.
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, [&] {
                // The folder listing comes first, so the note starts with "open: " only when
                // nothing had a name in the folder yet and a file was open there.
                QStringList entries = outputs();
                for (const QString& fd :
                     QDir(u"/proc/self/fd"_qs).entryList(QDir::AllEntries | QDir::System)) {
                    char target[4096];
                    // readlink does not end the text with a NUL, so only length bytes are used,
                    // and a failed call (-1) gives an empty path.
                    const ssize_t length =
                        ::readlink(("/proc/self/fd/" + fd.toStdString()).c_str(), target, sizeof target);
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
                // Closing the form must end the child with code 0; if it is still running after 60
                // s it exits with 3 and the test fails.
                form.close();
            });
            watch.start(0);
            form.PushButton7->click();
            QTest::qWait(60000);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");

    const QString seenEntries = QString::fromUtf8(fileBytes(seen));
    EXPECT_FALSE(seenEntries.isEmpty());
    EXPECT_TRUE(seenEntries.startsWith(u"open: "_qs))
        << "closed while the output was being written: " << seenEntries.toStdString();
    const QStringList left = outputs();
    // After the exit the folder holds nothing or the finished output, never a partial file under
    // another name.
    EXPECT_TRUE(left.isEmpty() || left == QStringList{u"big.xlsx"_qs}) << left.join(u' ').toStdString();
}

} // namespace
} // namespace tallowin
