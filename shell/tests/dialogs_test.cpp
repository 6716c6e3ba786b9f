/*
 * Tests the dialog layer in two ways. ScriptedDialogs answers from queues and records every
 * request, so the first test checks the defaults without any window. The QtDialogs tests build
 * real Qt dialogs. BuildMessageBox and BuildOpenFilesDialog return them unshown, so their
 * properties can be checked directly. The message and folder-picker tests post a zero-delay timer
 * before a blocking call, so its lambda runs inside the dialog's own event loop, finds the visible
 * widget, and clicks or types as a user would.
 */
#include "shell/app_title.h"
#include "shell/qt_dialogs.h"
#include "shell/testing/scripted_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

using namespace Qt::StringLiterals;

TEST(Dialogs, MessagesAndInputsWithoutATitleShowTheApplicationTitle) {
    ScriptedDialogs dialogs;
    // Answers go to the message boxes in the order they appear.
    dialogs.queueMessageAnswer(MessageAnswer::Ok);
    // Queued message answers are taken first in, first out by any message call: Ok goes to inform,
    // and No goes to the first askYesNo.
    dialogs.queueMessageAnswer(MessageAnswer::No);
    // Input answers have a queue of their own, read only by input.
    dialogs.queueInputAnswer(u"txt"_s);

    dialogs.inform(u"Done."_s);
    EXPECT_FALSE(dialogs.askYesNo(u"Proceed?"_s));
    EXPECT_TRUE(dialogs.askYesNo(u"Proceed?"_s)); // no answer queued: the default button, Yes
    InputRequest extension;
    extension.prompt = u"Enter file extension to load:"_s;
    extension.defaultText = u"xl*"_s;
    EXPECT_EQ(dialogs.input(extension), u"txt"_s);
    EXPECT_EQ(dialogs.input(extension), QString()); // no answer queued: cancelled

    // There are three message requests, from inform and both askYesNo calls; the two inputs are
    // recorded apart, in inputs().
    ASSERT_EQ(dialogs.messages().size(), 3U);
    for (const MessageRequest& shown : dialogs.messages()) {
        EXPECT_EQ(shown.title, ApplicationTitle());
        EXPECT_EQ(shown.icon, MessageIcon::None);
    }
    EXPECT_EQ(dialogs.messages()[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(dialogs.messages()[1].buttons, MessageButtons::YesNo);
    EXPECT_EQ(dialogs.messages()[1].defaultAnswer, MessageAnswer::Yes);
    EXPECT_EQ(dialogs.inputs()[0].title, ApplicationTitle());
    // shown holds all five requests, messages and inputs together, in call order.
    EXPECT_EQ(dialogs.shown().size(), 5U);
}

TEST(QtDialogs, BuildTheMessageBoxTheRequestAsksFor) {
    MessageRequest request;
    // Both CRLF and a lone CR become LF.
    request.text = u"a\r\nb\rc"_s;
    request.title = u"Application Error"_s;
    request.icon = MessageIcon::Exclamation;
    const auto report = BuildMessageBox(request, nullptr);
    EXPECT_EQ(report->text(), u"a\nb\nc"_s);
    EXPECT_EQ(report->windowTitle(), u"Application Error"_s);
    // MessageIcon::Exclamation maps to QMessageBox::Warning.
    EXPECT_EQ(report->icon(), QMessageBox::Warning);
    EXPECT_EQ(report->standardButtons(), QMessageBox::Ok);

    // A fresh request has no icon; only the buttons and the default answer are set here.
    request = MessageRequest();
    request.buttons = MessageButtons::YesNo;
    request.defaultAnswer = MessageAnswer::Yes;
    const auto question = BuildMessageBox(request, nullptr);
    EXPECT_EQ(question->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(question->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(question->defaultButton(), question->button(QMessageBox::Yes));
}

TEST(QtDialogs, ABoxThatLeavesItsOwnerUsableIsNotModal) {
    QWidget owner;
    owner.show();
    QtDialogs dialogs(&owner);
    // Runs once as a modal box and once as a box that leaves the owner usable.
    for (const bool ownerStaysUsable : {false, true}) {
        MessageRequest request;
        request.text = u"Stop the run?"_s;
        request.buttons = MessageButtons::YesNo;
        request.defaultAnswer = MessageAnswer::No;
        request.ownerStaysUsable = ownerStaysUsable;
        bool modal = false;
        bool answered = false;
        // Fires only after message() has shown the box and started its event loop; clicking Yes
        // ends that loop, and message() then returns.
        QTimer::singleShot(0, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(window);
                // Skips other top-level windows, such as the owner, and any hidden box.
                if (box == nullptr || !box->isVisible())
                    continue;
                // The box is the active modal widget only when it blocks its owner.
                modal = QApplication::activeModalWidget() == box;
                answered = true;
                box->button(QMessageBox::Yes)->click();
            }
        });
        EXPECT_EQ(dialogs.message(request), MessageAnswer::Yes) << ownerStaysUsable;
        EXPECT_TRUE(answered);
        EXPECT_EQ(modal, !ownerStaysUsable);
    }
}

TEST(QtDialogs, TheOpenFilesDialogShowsTheFilterAsGivenAndMatchesEitherCase) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The names mix case on purpose. The Excel filter should pick the three .xl* files whatever
    // their case. It should leave out notes.txt and xl.csv, where xl appears only in the base
    // name. It should also leave out Calc.ODS, which only the second filter matches.
    for (const QString& name :
         {u"Book.xlsx"_s, u"BOOK2.XLSM"_s, u"b.Xls"_s, u"notes.txt"_s, u"xl.csv"_s, u"Calc.ODS"_s})
        ASSERT_TRUE(QFile(folder.filePath(name)).open(QIODevice::WriteOnly));

    const auto dialog = BuildOpenFilesDialog({u"Add File(s) - Hold Ctrl to select multiple files"_s,
                                              u"Excel Files (*.xl*);;OpenDocument Spreadsheets (*.ods)"_s},
                                             nullptr);
    EXPECT_EQ(dialog->windowTitle(), u"Add File(s) - Hold Ctrl to select multiple files"_s);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    // The filter text is split at ";;" and each part is kept as given; the first one is selected.
    EXPECT_EQ(dialog->nameFilters(),
              (QStringList{u"Excel Files (*.xl*)"_s, u"OpenDocument Spreadsheets (*.ods)"_s}));
    EXPECT_EQ(dialog->selectedNameFilter(), u"Excel Files (*.xl*)"_s);
    // The file list is read from the dialog's own model, which the assertion requires to exist.
    const auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    // Created before setDirectory, so a load signal sent before the wait starts is not missed.
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    dialog->setDirectory(folder.path());
    // directoryLoaded carries the loaded folder's path; the wait lasts until that exact path has
    // been seen, for at most ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.contains(QVariantList{folder.path()}); }, 10000));

    QStringList shown;
    const QModelIndex root = model->index(folder.path());
    // The test expects these rows to be exactly the matching files, so files that fail the filter
    // must be hidden, not merely shown disabled.
    for (int row = 0; row < model->rowCount(root); ++row)
        shown.append(model->index(row, 0, root).data().toString());
    // Sorted so the model's order does not matter. The sort is case-sensitive, so "BOOK2.XLSM"
    // comes before "Book.xlsx" ('O' is 0x4F, 'o' is 0x6F), and both come before "b.Xls".
    shown.sort();
    EXPECT_EQ(shown, QStringList({u"BOOK2.XLSM"_s, u"Book.xlsx"_s, u"b.Xls"_s}));
}

TEST(QtDialogs, SelectionMustFitTheFileNameBuffer) {
    // One file: the path and a NUL. Several: the folder, each name, each with a NUL, and one more NUL.
    const QStringList one{u"/d/abc.xlsx"_s};                // 11 + 1
    const QStringList two{u"/d/a.xlsx"_s, u"/d/bb.xlsx"_s}; // 2+1 + 6+1 + 7+1 + 1
    // 12 holds "/d/abc.xlsx" and its NUL exactly; 11 is one short.
    EXPECT_TRUE(SelectionFitsBuffer(one, 12));
    EXPECT_FALSE(SelectionFitsBuffer(one, 11));
    EXPECT_TRUE(SelectionFitsBuffer(two, 19));
    // 18 is one short of the 19 worked out above.
    EXPECT_FALSE(SelectionFitsBuffer(two, 18));
    // An empty selection needs no room at all.
    EXPECT_TRUE(SelectionFitsBuffer({}, 0));
}

TEST(QtDialogs, ChosenFolderHasNoTrailingSeparatorExceptTheRoot) {
    EXPECT_EQ(ChosenFolderPath(u"/home/ann/out/"_s), u"/home/ann/out"_s);
    // The root keeps its only separator, and an empty path stays empty.
    EXPECT_EQ(ChosenFolderPath(u"/"_s), u"/"_s);
    EXPECT_EQ(ChosenFolderPath(QString()), QString());
}

// Opens Qt's folder dialog at start, as the user waits for its list to fill,
// then types typed into its name box (nothing when empty) and presses Enter.
// With listStillSelectsStart the list keeps the start folder selected while
// the user types, as it does when the typing beats the folder's loading.
QString PickFolderTyping(const QString& start, const QString& typed, bool listStillSelectsStart = false) {
    // Runs once pickFolder's modal loop is running, when the folder dialog is the active modal
    // widget. A failed ASSERT here returns only from this lambda, and the reject timer then closes
    // the dialog.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // Never left open, whatever goes wrong below.
        QTimer::singleShot(20000, dialog, &QDialog::reject);
        const auto* list = dialog->findChild<QListView*>(u"listView"_s);
        auto* name = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
        ASSERT_NE(list, nullptr);
        ASSERT_NE(name, nullptr);
        // Waits until the list shows at least two entries; the start folder's parent holds chosen
        // and started.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) >= 2; }, 10000));
        if (!typed.isEmpty()) {
            name->setFocus();
            // Selects any name already in the box, so the typing replaces it.
            name->selectAll();
            QTest::keyClicks(name, typed);
        }
        if (listStillSelectsStart) {
            // Finds the row named like the start folder, "started" here; value(0) gives an invalid
            // index when nothing matches.
            const QModelIndex startRow = list->model()
                                             ->match(list->model()->index(0, 0, list->rootIndex()),
                                                     Qt::DisplayRole, QFileInfo(start).fileName())
                                             .value(0);
            ASSERT_TRUE(startRow.isValid());
            list->selectionModel()->select(startRow,
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        // Enter accepts whatever the name box and the list hold at this moment.
        QTest::keyClick(name, Qt::Key_Return);
    });
    QtDialogs dialogs;
    // The dialog opens in the start folder's parent, with the start folder selected.
    return dialogs.pickFolder({u"Please select folder:"_s, start});
}

TEST(QtDialogs, TheFolderPickerReturnsTheFolderTheUserTyped) {
    QTemporaryDir temp;
    const QString shown = temp.path() + u"/shown"_s;
    for (const char* folder : {"/shown/chosen", "/shown/started", "/shown/started/deeper", "/elsewhere/sub"})
        ASSERT_TRUE(QDir().mkpath(temp.path() + QString::fromUtf8(folder)));
    // The dialog opens in shown with started selected.
    const QString start = shown + u"/started"_s;
    // Each pair is the text typed and the folder expected back. A trailing separator is dropped,
    // and a bare name resolves against the shown folder. An absolute path to an ancestor, or to a
    // folder elsewhere, comes back as typed.
    const std::pair<QString, QString> cases[] = {
        {shown + u"/chosen"_s, shown + u"/chosen"_s},
        {shown + u"/chosen/"_s, shown + u"/chosen"_s},
        {temp.path(), temp.path()},
        {u"chosen"_s, shown + u"/chosen"_s},
        {start + u"/deeper"_s, start + u"/deeper"_s},
        {temp.path() + u"/elsewhere/sub"_s, temp.path() + u"/elsewhere/sub"_s},
        {temp.path() + u"/elsewhere"_s, temp.path() + u"/elsewhere"_s},
        {QString(), start}, // nothing typed: the selected folder
    };
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ(PickFolderTyping(start, typed), expected) << typed.toStdString();
    // The typed path wins over a selection the list still holds.
    EXPECT_EQ(PickFolderTyping(start, shown + u"/chosen"_s, true), shown + u"/chosen"_s);
    EXPECT_EQ(PickFolderTyping(start, temp.path() + u"/elsewhere/sub"_s, true),
              temp.path() + u"/elsewhere/sub"_s);
}

} // namespace
} // namespace tallowin
