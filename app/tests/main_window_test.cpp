/*
 * Tests MainWindow's layout, captions, focus order, stored output folder, error reports, pointer
 * shapes, skin file and shutdown. Each test builds a fresh window over a temporary program folder,
 * with the settings file removed and scripted dialogs that record every message. Tests that depend
 * on focus, hovering or painting show the window and wait until it is exposed or active before
 * they send keys or mouse moves.
 */
#include "app/main_window.h"
#include "core/tests/tree_fixture.h"
#include "shell/error_report.h"
#include "shell/program_end.h"
#include "shell/settings.h"
#include "shell/testing/scripted_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

using namespace Qt::StringLiterals;

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFile::remove(SettingsFilePath());
        ASSERT_TRUE(programFolder.isValid());
    }

    // Creates any subfolders the name contains first, so a name such as x/o.cjs can be written.
    void writeProgramFile(const QString& name, const QByteArray& contents) {
        const QString path = programFolder.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    // Finds a control by its object name. A missing control fails the test but still returns null,
    // so callers that dereference the result check it first.
    QWidget* control(const MainWindow& window, const QString& name) {
        QWidget* found = window.findChild<QWidget*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    ScriptedDialogs dialogs;
    QTemporaryDir programFolder;
};

TEST_F(MainWindowTest, ControlsSitWhereTheLayoutPutsThem) {
    struct Place {
        const char* name;
        const char* parent;
        int left, top, width, height; // twips
    };
    const Place layout[] = {
        {"ListView1", "Form1", 120, 120, 7800, 1575},     {"PushButton1", "Form1", 120, 1770, 3840, 405},
        {"PushButton6", "Form1", 4080, 1770, 3840, 405},  {"PushButton5", "Form1", 120, 2280, 3840, 405},
        {"PushButton2", "Form1", 4080, 2280, 3840, 405},  {"Frame1", "Form1", 120, 2760, 7800, 1360},
        {"Option1", "Frame1", 240, 300, 1380, 225},       {"Option2", "Frame1", 240, 650, 1650, 225},
        {"Option3", "Frame1", 240, 1000, 1050, 225},      {"Frame2", "Form1", 120, 4230, 7800, 2715},
        {"optMatch", "Frame2", 240, 300, 4770, 225},      {"txtMatch", "Frame2", 5040, 240, 2535, 345},
        {"optContains", "Frame2", 240, 780, 4770, 225},   {"txtContains", "Frame2", 5040, 720, 2535, 345},
        {"optNumber", "Frame2", 240, 1260, 4770, 225},    {"txtNumber", "Frame2", 5040, 1200, 2535, 345},
        {"optPosition", "Frame2", 240, 1920, 4170, 465},  {"txtString", "Frame2", 5040, 1680, 2535, 345},
        {"txtPosition", "Frame2", 5040, 2160, 2535, 345}, {"Frame3", "Form1", 120, 7050, 7800, 810},
        {"Text1", "Frame3", 240, 300, 6630, 345},         {"PushButton4", "Frame3", 6960, 300, 600, 345},
        {"PushButton7", "Form1", 120, 7980, 7800, 405},
    };
    // The window opens at its design size, and that size is also its minimum.
    MainWindow window(dialogs, programFolder.path());
    EXPECT_EQ(window.size(), QSize(536, 601));
    EXPECT_EQ(window.minimumSize(), window.size());
    auto expectDesign = [&](const char* when) {
        for (const Place& place : layout) {
            const QWidget* widget = control(window, QLatin1String(place.name));
            ASSERT_NE(widget, nullptr);
            // Checks the parent as well as the place, since positions are relative to the parent
            // frame.
            EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(place.parent)) << place.name;
            // 15 twips a pixel, rounded to the nearest pixel.
            const QRect expected(qRound(place.left / 15.0), qRound(place.top / 15.0),
                                 qRound(place.width / 15.0), qRound(place.height / 15.0));
            // For example, ListView1's 120, 120, 7800, 1575 twips become 8, 8, 520, 105 pixels,
            // and each 405-twip button is 27 pixels high.
            EXPECT_EQ(widget->geometry(), expected) << place.name << " " << when;
        }
    };
    expectDesign("at first");

    // Grown by 200 pixels each way: the list takes the height, everything
    // below it moves down; the full-width controls and the fields take the
    // width, the button pairs share it.
    window.show();
    // Resizing takes effect only once the window is shown and its layout is active.
    window.resize(736, 801);
    // For example, PushButton1 and PushButton6 grow from 256 to 356 wide and keep their 8-pixel
    // gap. txtMatch keeps its left edge of 336 and widens from 169 to 369, while optMatch keeps
    // its 318. PushButton4 stays 40 wide and moves from 464 to 664.
    const std::pair<const char*, QRect> grown[] = {
        {"ListView1", {8, 8, 720, 305}},      {"PushButton1", {8, 318, 356, 27}},
        {"PushButton6", {372, 318, 356, 27}}, {"Frame2", {8, 482, 720, 181}},
        {"optMatch", {16, 20, 318, 15}},      {"txtMatch", {336, 16, 369, 23}},
        {"Text1", {16, 20, 642, 23}},         {"PushButton4", {664, 20, 40, 23}},
        {"PushButton7", {8, 732, 720, 27}},
    };
    for (const auto& [name, expected] : grown)
        EXPECT_EQ(control(window, QLatin1String(name))->geometry(), expected) << name;
    // Shrinking back must restore every design geometry, so nothing from the larger size may
    // persist in the layout.
    window.resize(536, 601);
    expectDesign("back at the least size");
}

TEST_F(MainWindowTest, NeverOpensLargerThanTheScreenAndKeepsEveryControlInView) {
    MainWindow window(dialogs, programFolder.path());
    window.showCentred();
    const QRect available = window.screen()->availableGeometry();
    // frameGeometry includes the window frame, so the title bar must also fit inside the available
    // area.
    EXPECT_TRUE(available.contains(window.frameGeometry())) << available.width() << "x" << available.height();
    // The offscreen screen is larger than the window: it opens at its design size.
    EXPECT_EQ(window.size(), QSize(536, 601));
}

TEST_F(MainWindowTest, TheListShowsHowManyFilesItHoldsAndPathsKeepTheirFileName) {
    MainWindow window(dialogs, programFolder.path());
    window.startUp();
    EXPECT_EQ(window.fileList->headerItem()->text(0), u"Excel File(s)"_s);
    // Twelve hundred entries show that the count in the header gets a thousands separator.
    for (int i = 0; i < 1200; ++i)
        window.fileList->append(u"/a/very/long/folder/name/that/goes/on/and/on/%1/Book%1.xlsx"_s.arg(i));
    EXPECT_EQ(window.fileList->headerItem()->text(0), u"Excel File(s): 1,200"_s);
    window.fileList->remove(1);
    EXPECT_EQ(window.fileList->headerItem()->text(0), u"Excel File(s): 1,199"_s);
    // An empty list drops both the count and its colon.
    window.fileList->clear();
    EXPECT_EQ(window.fileList->headerItem()->text(0), u"Excel File(s)"_s);
    // Shortened paths lose their middle, so the file name stays in view; the
    // whole path is the entry's tool tip.
    EXPECT_EQ(window.fileList->textElideMode(), Qt::ElideMiddle);
    EXPECT_TRUE(window.fileList->header()->stretchLastSection());
    const QString path = u"/a/very/long/folder/name/that/goes/on/and/on/and/on/and/on/and/on/Book.xlsx"_s;
    window.fileList->append(path);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget* entries = window.fileList->viewport();
    const QPoint onEntry = window.fileList->visualItemRect(window.fileList->topLevelItem(0)).center();
    // A tool-tip event made up at the entry's centre and sent to the viewport, where the view
    // handles item tool tips.
    QHelpEvent hover(QEvent::ToolTip, onEntry, entries->mapToGlobal(onEntry));
    QApplication::sendEvent(entries, &hover);
    EXPECT_EQ(QToolTip::text(), path);
}

TEST_F(MainWindowTest, EnterPressesTheFocusedButton) {
    MainWindow window(dialogs, programFolder.path());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    int clicks = 0;
    QObject::connect(window.clearListButton, &QPushButton::clicked, [&] { ++clicks; });
    window.clearListButton->setFocus();
    // Return and keypad Enter each count as one click on the focused button.
    QTest::keyClick(window.clearListButton, Qt::Key_Return);
    QTest::keyClick(window.clearListButton, Qt::Key_Enter);
    EXPECT_EQ(clicks, 2);
}

TEST_F(MainWindowTest, ControlsCarryTheirCaptionsAndTooltips) {
    const std::pair<const char*, QString> captions[] = {
        {"Frame1", u"Highlight Options"_s},
        {"Option1", u"Entire Rows"_s},
        {"Option2", u"Entire Columns"_s},
        {"Option3", u"Cells"_s},
        {"Frame3", u"Save Results To This Folder"_s},
        {"PushButton4", u"..."_s},
        {"Frame2", u"Condition Options"_s},
        {"optPosition", u"Cell Has These Character(s) At This Number Position:"_s},
        {"optNumber", u"Cell Has This Number Of Characters:"_s},
        {"optMatch", u"Cell Matches These Character(s) Exactly:"_s},
        {"optContains", u"Cells Contains These Character(s):"_s},
        {"PushButton6", u"Add All Excel File(s) In Folder"_s},
        {"PushButton1", u"Add Excel File(s)"_s},
        {"PushButton7", u"Start Highlighting"_s},
        {"PushButton5", u"Clear List"_s},
        {"PushButton2", u"Load Sample/Example Files"_s},
    };
    const std::pair<const char*, QString> toolTips[] = {
        {"txtPosition", u"Input position here."_s},
        {"txtString", u"Input characters here."_s},
        {"txtNumber", u"Input number of characters here."_s},
        {"txtContains", u"Input characters here."_s},
        {"txtMatch", u"Input characters here."_s},
        {"ListView1",
         u"Drag and drop files here. Double-click item to remove it. Move | line to right and out of "
         "window to reveal full names."_s},
    };
    MainWindow window(dialogs, programFolder.path());
    for (const auto& [name, caption] : captions) {
        const QWidget* widget = control(window, QLatin1String(name));
        // A frame carries its caption as a group-box title; every other captioned control carries
        // it as button text.
        if (const auto* frame = qobject_cast<const QGroupBox*>(widget))
            EXPECT_EQ(frame->title(), caption) << name;
        else
            EXPECT_EQ(qobject_cast<const QAbstractButton*>(widget)->text(), caption) << name;
    }
    for (const auto& [name, toolTip] : toolTips)
        EXPECT_EQ(control(window, QLatin1String(name))->toolTip(), toolTip) << name;
    // All the text fields, the output folder among them, start empty before start-up runs.
    for (const char* name : {"txtMatch", "txtContains", "txtNumber", "txtString", "txtPosition", "Text1"})
        EXPECT_EQ(qobject_cast<QLineEdit*>(control(window, QLatin1String(name)))->text(), QString()) << name;
    EXPECT_TRUE(window.matchOption->isChecked());
    EXPECT_TRUE(window.rowsOption->isChecked());
}

TEST_F(MainWindowTest, LooksAsDesignedAndTabbingStartsAtTheMatchField) {
    MainWindow window(dialogs, programFolder.path());
    EXPECT_EQ(window.font().family(), u"Arial"_s);
    EXPECT_EQ(window.font().pointSize(), 9);
    EXPECT_EQ(window.font().weight(), QFont::Bold);
    // The field uses the window's bold Arial rather than a font of its own.
    EXPECT_EQ(window.matchEdit->font(), window.font());
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_TRUE(window.autoFillBackground());

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The first focus goes to the match field, even though the list comes first in the window.
    EXPECT_EQ(QApplication::focusWidget(), window.matchEdit);
    // Then Tab goes through the window from top to bottom, left to right
    // within a row, once round from the list back to the list. Which option
    // button of a group is a stop is the toolkit's (the one last focused).
    window.fileList->setFocus();
    QList<const QWidget*> visited;
    auto placeOf = [&](const QWidget* widget) {
        return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    };
    // Walks the Tab chain until focus returns to the list. The cap of 40 ends the walk if focus
    // never gets back.
    do {
        const QWidget* current = QApplication::focusWidget();
        ASSERT_NE(current, nullptr);
        // A widget seen twice means the chain loops without ever reaching the list.
        ASSERT_FALSE(visited.contains(current)) << current->objectName().toStdString();
        if (!visited.isEmpty()) {
            // Further down, or beside it in the same row further right.
            const QRect before = placeOf(visited.back());
            const QRect now = placeOf(current);
            // Two rectangles share a row when their vertical spans overlap.
            const bool sameRow = now.top() <= before.bottom() && before.top() <= now.bottom();
            EXPECT_TRUE(sameRow ? now.left() > before.left() : now.top() > before.top())
                << visited.back()->objectName().toStdString() << " before "
                << current->objectName().toStdString();
        }
        visited.append(current);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    } while (QApplication::focusWidget() != window.fileList && visited.size() < 40);
    // No condition option is listed among the required stops, only the fields beside them.
    const QWidget* const stops[] = {
        window.addFilesButton, window.addFolderButton, window.clearListButton,  window.loadSamplesButton,
        window.rowsOption,     window.matchEdit,       window.containsEdit,     window.lengthEdit,
        window.charactersEdit, window.positionEdit,    window.outputFolderEdit, window.browseOutputButton,
        window.startButton};
    for (const QWidget* stop : stops)
        EXPECT_TRUE(visited.contains(stop)) << stop->objectName().toStdString();
}

TEST_F(MainWindowTest, EachFramesTopLineRunsAboveTheControlsInsideIt) {
    MainWindow window(dialogs, programFolder.path());
    for (QGroupBox* frame : {window.scopeFrame, window.conditionFrame, window.outputFrame}) {
        // Starting at the frame's height means any child lowers the value, and a frame without
        // children compares against its full height.
        int firstControlTop = frame->height();
        for (const QWidget* control : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            firstControlTop = std::min(firstControlTop, control->y());
        // The line, looked for a few pixels left of the right edge, where neither
        // the caption nor a control is drawn.
        const QImage picture = frame->grab().toImage();
        const int x = picture.width() - 5;
        const QRgb above = picture.pixel(x, 0);
        int line = 0;
        // Scans down from the top while the colour matches the top pixel; the first pixel that
        // differs is taken as the frame's line.
        while (line < picture.height() && picture.pixel(x, line) == above)
            ++line;
        EXPECT_LT(line, firstControlTop) << frame->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, FirstStartFillsTheOutputFolderWithTheDesktopAndStoresIt) {
    MainWindow window(dialogs, programFolder.path());
    window.startUp();

    // The first start shows no message at all; the join puts any unexpected ones into the failure
    // output.
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messageTexts().join(u'\n').toStdString();
    EXPECT_EQ(window.outputFolderEdit->text(), DesktopFolder());
    EXPECT_TRUE(window.outputFolderEdit->text().endsWith(u'/'));
    // The tests' home has no desktop folder, as many accounts have none: the
    // output folder must still be one the first run can save into.
    EXPECT_EQ(IsFolder(window.outputFolderEdit->text()), true)
        << window.outputFolderEdit->text().toStdString();
    EXPECT_EQ(ReadSetting(u"Text1"_s, u"missing"_s), DesktopFolder());
    EXPECT_EQ(window.windowTitle(), u"Tallowin"_s);
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_EQ(window.fileList->columnCount(), 1);
    EXPECT_EQ(window.fileList->headerItem()->text(0), u"Excel File(s)"_s);
    // The list's single column opens 467 pixels wide.
    EXPECT_EQ(window.fileList->columnWidth(0), 467);

    // Editing the field stores its text at once, without any separate save step.
    window.outputFolderEdit->setText(u"/home/ann/results/"_s);
    EXPECT_EQ(ReadSetting(u"Text1"_s), u"/home/ann/results/"_s);
}

TEST_F(MainWindowTest, AStoredOutputFolderWinsOverTheDesktopEvenWhenEmpty) {
    // An empty stored value still counts as stored, so start-up keeps it rather than putting the
    // desktop in its place.
    for (const QString& stored : {u"/srv/out/"_s, QString()}) {
        WriteSetting(u"Text1"_s, stored);
        MainWindow window(dialogs, programFolder.path());
        window.startUp();
        EXPECT_EQ(window.outputFolderEdit->text(), stored);
        EXPECT_EQ(ReadSetting(u"Text1"_s, u"missing"_s), stored);
    }
}

TEST_F(MainWindowTest, AnUnwritableStoreIsReportedByTheCallingStepAndOnlyOnceWhileTyping) {
    WriteSetting(u"Snapshot"_s, u"recorded"_s); // so that start-up stores only the output folder
    const auto setStoreWritable = [](bool writable) {
        // Read-only for everyone; making it writable gives write access back to the owner only.
        QFile::Permissions permissions = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        if (writable)
            permissions |= QFile::WriteOwner;
        ASSERT_TRUE(QFile::setPermissions(SettingsFilePath(), permissions));
    };
    const auto report = [](const char* procedure, int line) {
        return ErrorReportText(u"Permission denied"_s, {u"Form1"_s, QLatin1String(procedure)}, line);
    };
    setStoreWritable(false);
    const testing::PermissionsEnforced enforced;

    MainWindow window(dialogs, programFolder.path());
    window.startUp();
    // Start-up reports its one failed store under Form1's Form_Load, and it still fills in the
    // field.
    EXPECT_EQ(dialogs.messageTexts(), QStringList{report("Form_Load", 132)});
    EXPECT_EQ(window.outputFolderEdit->text(), DesktopFolder());

    // Each of these three keystrokes tries to store the text, yet no report is added while the
    // earlier failure stands.
    QTest::keyClicks(window.outputFolderEdit, u"out"_s);
    EXPECT_EQ(dialogs.messageTexts().size(), 1);

    // The browse button's steps report their own failures to store.
    dialogs.queueFolderAnswer(u"/srv/results"_s);
    window.browseOutputButton->click();
    // The browse click adds two reports of its own, under PushButton4_Click and each at its own
    // position, not under the field's change handler.
    EXPECT_EQ(dialogs.messageTexts(), QStringList({report("Form_Load", 132), report("PushButton4_Click", 104),
                                                   report("PushButton4_Click", 106)}));
    EXPECT_EQ(window.outputFolderEdit->text(), u"/srv/results/"_s);

    setStoreWritable(true);
    // With the store writable again, a single keystroke stores the whole text and adds no report.
    QTest::keyClick(window.outputFolderEdit, Qt::Key_A);
    EXPECT_EQ(ReadSetting(u"Text1"_s), u"/srv/results/a"_s);
    EXPECT_EQ(dialogs.messageTexts().size(), 3);

    // A new failure after a store that worked is reported again, once.
    setStoreWritable(false);
    QTest::keyClicks(window.outputFolderEdit, u"bc"_s);
    // Two failing keystrokes add only one report, and it names Text1_Change.
    EXPECT_EQ(dialogs.messageTexts().size(), 4);
    EXPECT_EQ(dialogs.messageTexts().back(), report("Text1_Change", 0));
    EXPECT_EQ(window.outputFolderEdit->text(), u"/srv/results/abc"_s);
    // Gives write access back, so the settings file is left writable after the test.
    setStoreWritable(true);
}

TEST_F(MainWindowTest, TheDrawnHandPointerIsLoadedFromTheProgramFolder) {
    // TALLOWIN_BIN_DIR names the build folder that holds HAND-M.CUR, and the window is given that
    // folder as its program folder.
    const QString binFolder = qEnvironmentVariable("TALLOWIN_BIN_DIR");
    ASSERT_TRUE(QFile::exists(binFolder + u"/HAND-M.CUR"_s)) << "run under ctest, after the build";
    MainWindow window(dialogs, binFolder);
    window.startUp();
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messageTexts().join(u'\n').toStdString();
    ASSERT_TRUE(window.pointer().hasCustomCursor());
    window.pointer().set(PointerState::Custom);
    EXPECT_EQ(window.cursor().shape(), Qt::BitmapCursor);
    // The cursor is a 32 by 32 bitmap whose hot spot is at (8, 1).
    EXPECT_EQ(window.cursor().hotSpot(), QPoint(8, 1));
    EXPECT_EQ(window.cursor().pixmap().size(), QSize(32, 32));
}

TEST_F(MainWindowTest, ABrokenPointerFileIsReportedAtLine106AndStartUpGoesOn) {
    // A pointer file that holds no picture is reported under Form_Load. Start-up then goes on,
    // leaving no custom pointer and still filling in the output folder.
    writeProgramFile(u"HAND-M.CUR"_s, "no picture");
    MainWindow window(dialogs, programFolder.path());
    window.startUp();
    EXPECT_EQ(dialogs.messageTexts(),
              QStringList{ErrorReportText(u"Invalid picture"_s, {u"Form1"_s, u"Form_Load"_s}, 106)});
    EXPECT_FALSE(window.pointer().hasCustomCursor());
    EXPECT_EQ(window.outputFolderEdit->text(), DesktopFolder());
}

TEST_F(MainWindowTest, TheSkinFileRecoloursTheWindowAndAppliesItsStyleSheet) {
    const QByteArray styleSheet = "QPushButton { color: rgb(1, 2, 3); }";
    writeProgramFile(u"x/o.cjs"_s, styleSheet);
    MainWindow window(dialogs, programFolder.path());
    // Colours captured before start-up, so they can be compared after the skin file is applied.
    const QColor buttonFace = window.palette().color(QPalette::Button);
    const QColor textBoxBase = window.matchEdit->palette().color(QPalette::Base);
    window.startUp();

    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messageTexts().join(u'\n').toStdString();
    EXPECT_EQ(window.styleSheet(), QString::fromUtf8(styleSheet));
    // The window, a frame and two option buttons all take the button-face colour as their
    // background, while the field's base colour stays as it was.
    for (const QWidget* widget :
         {static_cast<QWidget*>(&window), static_cast<QWidget*>(window.conditionFrame),
          static_cast<QWidget*>(window.matchOption), static_cast<QWidget*>(window.cellsOption)})
        EXPECT_EQ(widget->palette().color(QPalette::Window), buttonFace)
            << widget->objectName().toStdString();
    EXPECT_EQ(window.matchEdit->palette().color(QPalette::Base), textBoxBase);
}

TEST_F(MainWindowTest, ThePointerIsTheHandOverButtonsAndTheArrowElsewhereUnlessBusy) {
    MainWindow window(dialogs, programFolder.path());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct Move {
        QWidget* over;
        PointerState fromDefault;
    };
    const Move moves[] = {
        {window.startButton, PointerState::Custom},        {window.conditionFrame, PointerState::Default},
        {window.browseOutputButton, PointerState::Custom}, {&window, PointerState::Default},
        {window.addFilesButton, PointerState::Custom},     {window.scopeFrame, PointerState::Default},
    };
    // Every move is made once from the default state and once from the busy state; the busy state
    // must outlast any move.
    for (const PointerState start : {PointerState::Default, PointerState::Busy}) {
        for (const Move& move : moves) {
            window.pointer().set(start);
            // Frames and the window are hit away from their children.
            QTest::mouseMove(move.over, QPoint(3, move.over->height() - 3));
            const PointerState expected = start == PointerState::Busy ? PointerState::Busy : move.fromDefault;
            EXPECT_EQ(window.pointer().state(), expected) << move.over->objectName().toStdString();
        }
    }
}

TEST_F(MainWindowTest, ThePointerIsTheArrowOverEveryPartOfTheList) {
    MainWindow window(dialogs, programFolder.path());
    window.startUp();
    for (int i = 1; i <= 20; ++i)
        window.fileList->append(u"/Data/Book%1.xlsx"_s.arg(i));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QHeaderView* header = window.fileList->header();
    QScrollBar* scrollBar = window.fileList->verticalScrollBar();
    // Twenty entries overflow the list, so its scroll bar is shown and can be hovered.
    ASSERT_TRUE(scrollBar->isVisible());
    const int column = window.fileList->columnWidth(0);
    struct Move {
        const char* name;
        QWidget* over;
        QPoint at;
    };
    const Move moves[] = {
        {"the header over its column", header->viewport(), {column / 2, header->height() / 2}},
        {"the header right of its column", header->viewport(), {column + 10, header->height() / 2}},
        {"the scroll bar", scrollBar, {scrollBar->width() / 2, scrollBar->height() / 2}},
        {"an entry", window.fileList->viewport(), {10, 5}},
    };
    for (const Move& move : moves) {
        // Each move starts from the hand, so the arrow can only come from the move itself.
        window.pointer().set(PointerState::Custom);
        QTest::mouseMove(move.over, move.at);
        EXPECT_EQ(window.pointer().state(), PointerState::Default) << move.name;
    }
}

TEST_F(MainWindowTest, ClosingTheWindowEndsTheProgramAtOnce) {
    MainWindow window(dialogs, programFolder.path());
    window.show();
    const QString leftover = programFolder.filePath(u"output.tmp"_s);
    // EXPECT_EXIT runs the block in a child process. Closing must end that child with status 0
    // before abort is reached, and it must run the registered cleanup as it does so.
    EXPECT_EXIT(
        {
            QFile(leftover).open(QIODevice::WriteOnly);
            EndOfProgramCleanup removeLeftover([&] { QFile::remove(leftover); });
            window.close();
            std::abort(); // never reached when closing ends the program
        },
        ::testing::ExitedWithCode(0), "");
    // The file was created in the child, so its absence here shows that the cleanup ran when the
    // program ended.
    EXPECT_FALSE(QFile::exists(leftover));
}

} // namespace
} // namespace tallowin
