/*
 * Tests for FileListView, IsInList, DroppedLocalPaths and ClearFileList, run against a list that
 * is attached to a real WindowPointer and ScriptedDialogs and laid out in a shown window. The
 * fixture's helpers fill the list, send synthetic mouse events to the viewport at an entry's
 * centre and read back the selection. The tests cover exact text matching, bulk appends that count
 * before they reach the view, removals blocked while the window is busy, reordering by text swaps,
 * scrolling near the edges, which drags are accepted, the order of a folder walk, and names that
 * are not UTF-8.
 */
#include "app/filelist/file_list_view.h"
#include "app/filelist/list_buttons.h"
#include "core/file_names.h"
#include "core/tests/tree_fixture.h"
#include "shell/testing/scripted_dialogs.h"

#include <QApplication>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTest>
#include <QUrl>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

using namespace Qt::StringLiterals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class FileListViewTest : public testing::TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        // The program folder comes from TALLOWIN_BIN_DIR. The dragging test expects a bitmap
        // cursor, so that folder must hold a loadable drag.ico.
        list.attachToWindow(pointer, dialogs, qEnvironmentVariable("TALLOWIN_BIN_DIR"));
        // Entries have places to be hit at only once the list is laid out on screen.
        window.resize(400, 300);
        list.setGeometry(0, 0, 300, 120);
        window.show();
        // An ASSERT in SetUp ends the test before its body runs if the window is never exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // No BulkAppend is alive here, so each text becomes a top-level item at once and topLevelItem
    // can reach it straight away.
    void fill(const QStringList& texts) {
        for (const QString& text : texts)
            list.append(text);
    }

    QPoint centreOf(int position) { return list.visualItemRect(list.topLevelItem(position - 1)).center(); }

    // A move carries no button of its own, while a press, release or double-click carries the left
    // one. `buttons` is the held state after the event, so releases pass NoButton.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons = Qt::LeftButton) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, list.viewport()->mapToGlobal(at), button, buttons, Qt::NoModifier);
        // The event is sent straight to the viewport and handled synchronously, so the list's
        // state can be checked on the very next line.
        QApplication::sendEvent(list.viewport(), &event);
    }

    QString selectedText() {
        const QList<QTreeWidgetItem*> selected = list.selectedItems();
        return selected.isEmpty() ? QString() : selected.front()->text(0);
    }

    // The members are destroyed in reverse order, so the list leaves its parent window before that
    // window is destroyed. With the order swapped, the window would delete the list and then its
    // member destructor would delete it a second time.
    ScriptedDialogs dialogs;
    QWidget window;
    WindowPointer pointer{&window};
    FileListView list{&window};
};

// Letter case, a trailing space and a shorter extension all count as different texts.
TEST_F(FileListViewTest, IsInListComparesWholeTextsExactly) {
    EXPECT_FALSE(IsInList(list, u"/Data/A.xlsx"_s));
    fill({u"/Data/B.xlsx"_s, u"/Data/A.xlsx"_s});
    EXPECT_TRUE(IsInList(list, u"/Data/A.xlsx"_s));
    for (const QString& other : {u"/data/a.xlsx"_s, u"/Data/A.xlsx "_s, u"/Data/A.xls"_s, QString()})
        EXPECT_FALSE(IsInList(list, other)) << other.toStdString();
}

// The nested BulkAppend ends while the outer one still lives. This only lowers the count from 2 to
// 1, so nothing is shown yet.
TEST_F(FileListViewTest, BulkAppendsCountAtOnceAndReachTheViewTogether) {
    {
        const FileListView::BulkAppend bulk(list);
        list.append(u"A"_s);
        {
            const FileListView::BulkAppend nested(list);
            list.append(u"B"_s);
        }
        EXPECT_EQ(list.topLevelItemCount(), 0);
        // count() adds the pending paths, and entryText(2) reads pending_[2 - 0 - 1], which is
        // "B".
        EXPECT_EQ(list.count(), 2);
        EXPECT_EQ(list.entryText(2), u"B"_s);
        EXPECT_TRUE(IsInList(list, u"B"_s));
        // This spins the event loop until the 100 ms single-shot timer shows the pending entries,
        // even though `bulk` is still alive.
        EXPECT_TRUE(QTest::qWaitFor([&] { return list.topLevelItemCount() == 2; }));
        // "C" waits again and is shown only when the outer BulkAppend ends, which brings the total
        // to 3.
        list.append(u"C"_s);
    }
    EXPECT_EQ(list.topLevelItemCount(), 3);
    {
        const FileListView::BulkAppend bulk(list);
        list.append(u"D"_s);
        list.setCurrentItem(list.topLevelItem(0));
        // Delete reaches remove(1), which first shows the pending "D" and then deletes "A".
        QTest::keyClick(&list, Qt::Key_Delete);
        EXPECT_EQ(list.entries(), (QStringList{u"B"_s, u"C"_s, u"D"_s}));
        list.append(u"E"_s);
        // Clearing drops the pending "E" as well, so the BulkAppend that ends next has nothing
        // left to show.
        ClearFileList(dialogs, list);
    }
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.topLevelItemCount(), 0);
}

TEST_F(FileListViewTest, RemovalAndClearDoNothingWhileTheWindowIsBusy) {
    enum class Action { DeleteKey, Backspace, DoubleClick, Clear };
    struct Case {
        const char* name;
        Action action;
        bool busy;
        int selected; // position, 0 for none
        QStringList expected;
    };
    const QStringList abc{u"A"_s, u"B"_s, u"C"_s};
    const Case cases[] = {
        {"Delete removes the selected entry", Action::DeleteKey, false, 2, {u"A"_s, u"C"_s}},
        {"double-click removes the selected entry", Action::DoubleClick, false, 1, {u"B"_s, u"C"_s}},
        {"Clear empties the list", Action::Clear, false, 2, {}},
        {"other keys remove nothing", Action::Backspace, false, 2, abc},
        {"no selection, nothing to remove", Action::DeleteKey, false, 0, abc},
        {"Delete while busy", Action::DeleteKey, true, 2, abc},
        {"double-click while busy", Action::DoubleClick, true, 2, abc},
        {"Clear while busy", Action::Clear, true, 2, abc},
    };
    for (const Case& c : cases) {
        // This is QTreeWidget::clear. Nothing is pending here, because fill appends directly.
        list.clear();
        fill(abc);
        if (c.selected > 0)
            list.setCurrentItem(list.topLevelItem(c.selected - 1));
        // windowIsBusy reads this pointer's busy state.
        pointer.set(c.busy ? PointerState::Busy : PointerState::Default);
        switch (c.action) {
        case Action::DeleteKey:
            QTest::keyClick(&list, Qt::Key_Delete);
            break;
        case Action::Backspace:
            QTest::keyClick(&list, Qt::Key_Backspace);
            break;
        case Action::DoubleClick:
            mouse(QEvent::MouseButtonDblClick, centreOf(c.selected));
            mouse(QEvent::MouseButtonRelease, centreOf(c.selected), Qt::NoButton);
            break;
        case Action::Clear:
            ClearFileList(dialogs, list);
            break;
        }
        EXPECT_EQ(list.entries(), c.expected) << c.name;
    }
    // No case reports an error.
    EXPECT_THAT(dialogs.messageTexts(), IsEmpty());
    list.clear();
    pointer.set(PointerState::Default);
    // On an empty list, removeSelectedEntry returns at count() == 0.
    QTest::keyClick(&list, Qt::Key_Delete);
    EXPECT_EQ(list.count(), 0);
}

TEST_F(FileListViewTest, DraggingAnEntrySwapsItUpThePassedEntries) {
    fill({u"A"_s, u"B"_s, u"C"_s});
    // The pointer is set to Custom so that the reset to Default done by a move can be seen.
    pointer.set(PointerState::Custom);
    // The press selects "C" and starts a move with it as the moving entry.
    mouse(QEvent::MouseButtonPress, centreOf(3));
    EXPECT_EQ(list.viewport()->cursor().shape(), Qt::BitmapCursor); // drag.ico
    // Texts are swapped: A B C becomes A C B, and the moving entry becomes the second item.
    mouse(QEvent::MouseMove, centreOf(2));
    EXPECT_EQ(pointer.state(), PointerState::Default);
    mouse(QEvent::MouseMove, centreOf(1));
    // The release re-selects the moving entry, which is now the first item, and restores the arrow
    // cursor.
    mouse(QEvent::MouseButtonRelease, centreOf(1), Qt::NoButton);
    EXPECT_EQ(list.entries(), (QStringList{u"C"_s, u"A"_s, u"B"_s}));
    EXPECT_EQ(selectedText(), u"C"_s);
    EXPECT_EQ(list.currentItem(), list.topLevelItem(0));
    EXPECT_EQ(list.viewport()->cursor().shape(), Qt::ArrowCursor);

    // Moves with no button down reorder nothing.
    mouse(QEvent::MouseMove, centreOf(3), Qt::NoButton);
    EXPECT_EQ(list.entries(), (QStringList{u"C"_s, u"A"_s, u"B"_s}));
}

// Pressing on the third "A" and passing the second "A" swaps nothing, so the moving entry stays
// the third item. Reaching "B" then swaps the two.
TEST_F(FileListViewTest, AnEntryWithTheSameTextIsPassedOver) {
    fill({u"B"_s, u"A"_s, u"A"_s});
    mouse(QEvent::MouseButtonPress, centreOf(3));
    mouse(QEvent::MouseMove, centreOf(2));
    EXPECT_EQ(list.entries(), (QStringList{u"B"_s, u"A"_s, u"A"_s}));
    mouse(QEvent::MouseMove, centreOf(1));
    EXPECT_EQ(list.entries(), (QStringList{u"A"_s, u"A"_s, u"B"_s}));
    EXPECT_EQ(list.currentItem(), list.topLevelItem(0));
}

TEST_F(FileListViewTest, AMovingEntryThatWasRemovedMovesNothing) {
    fill({u"A"_s, u"B"_s, u"C"_s});
    mouse(QEvent::MouseButtonPress, centreOf(3));
    // The press had selected "C", so Delete removes it. movingEntry_ becomes invalid and the move
    // that follows finds no moving entry.
    QTest::keyClick(&list, Qt::Key_Delete);
    mouse(QEvent::MouseMove, centreOf(1));
    EXPECT_EQ(list.entries(), (QStringList{u"A"_s, u"B"_s}));
}

TEST_F(FileListViewTest, MovingNearTheListsEdgesRevealsTheNextEntry) {
    for (int i = 1; i <= 40; ++i)
        list.append(u"Book%1.xlsx"_s.arg(i, 2, 10, QLatin1Char('0')));
    struct Case {
        const char* name;
        int from, to; // rows counted from the first row in view
        int scrolled; // -1 up, 0 not, 1 down
    };
    // The number of whole rows the viewport holds, measured with the first row's height.
    const int rowsInView = list.viewport()->height() / list.visualItemRect(list.topLevelItem(0)).height();
    ASSERT_GE(rowsInView, 4);
    const Case cases[] = {
        {"onto the top row", 2, 1, -1},
        {"within the middle", 1, 2, 0},
        {"onto the bottom row", rowsInView - 1, rowsInView, 1},
    };
    for (const Case& c : cases) {
        // Each case starts with Book20 at the top, so there are rows both above and below the
        // view.
        list.scrollToItem(list.topLevelItem(19), QAbstractItemView::PositionAtTop);
        const int top = 20;
        const int before = list.verticalScrollBar()->value();
        // Positions are counted from 1, so the first row in view is at position top + row - 1.
        mouse(QEvent::MouseButtonPress, centreOf(top + c.from - 1));
        mouse(QEvent::MouseMove, centreOf(top + c.to - 1));
        mouse(QEvent::MouseButtonRelease, centreOf(top + c.to - 1), Qt::NoButton);
        const int after = list.verticalScrollBar()->value();
        // This turns the change in scroll value into -1, 0 or 1.
        EXPECT_EQ((after > before) - (after < before), c.scrolled) << c.name;
    }
}

TEST_F(FileListViewTest, AMoveFromTheSelectedEntryPastTheBottomKeepsTheMovedEntrySelected) {
    QStringList books;
    for (int i = 1; i <= 40; ++i)
        books.append(u"Book%1.xlsx"_s.arg(i, 2, 10, QLatin1Char('0')));
    fill(books);
    const int rowsInView = list.viewport()->height() / list.visualItemRect(list.topLevelItem(0)).height();
    ASSERT_GE(rowsInView, 3);
    // The entry above the bottom row is selected before the press on it.
    const int moving = rowsInView - 1;
    // Because the entry is selected before the press, the selection is decided by the release.
    // After the scroll, the release would land on a neighbour unless the moving entry is
    // re-selected.
    list.setCurrentItem(list.topLevelItem(moving - 1));
    const int before = list.verticalScrollBar()->value();

    mouse(QEvent::MouseButtonPress, centreOf(moving));
    const QPoint bottomRow = centreOf(moving + 1);
    mouse(QEvent::MouseMove, bottomRow);
    ASSERT_GT(list.verticalScrollBar()->value(), before) << "the move scrolls the list";
    mouse(QEvent::MouseButtonRelease, bottomRow, Qt::NoButton);

    const QString moved = books[moving - 1];
    // The swap put the moved book one place lower and the book that was there one place higher.
    // Deleting the moved book therefore leaves the original order without it.
    EXPECT_EQ(list.entryText(moving + 1), moved);
    EXPECT_EQ(selectedText(), moved);
    QTest::keyClick(&list, Qt::Key_Delete);
    books.removeAt(moving - 1);
    EXPECT_EQ(list.entries(), books);
}

TEST_F(FileListViewTest, OnlyLocalFilesCanBeDropped) {
    QMimeData text;
    text.setText(u"/Data/Book1.xlsx"_s);
    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile(u"/Data/Book1.xlsx"_s), QUrl(u"https://example.com/Book2.xlsx"_s)});
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(u"/Data/Book1.xlsx"_s), QUrl::fromLocalFile(u"/Data/Notes.txt"_s)});

    // Plain text carries no URLs, and a single web URL empties the whole result.
    EXPECT_THAT(DroppedLocalPaths(text), IsEmpty());
    EXPECT_THAT(DroppedLocalPaths(mixed), IsEmpty());
    EXPECT_THAT(DroppedLocalPaths(files), ElementsAre(u"/Data/Book1.xlsx"_s, u"/Data/Notes.txt"_s));

    for (const QMimeData* data : {&text, &mixed}) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &enter);
        EXPECT_FALSE(enter.isAccepted());
        // The drop is sent anyway. dropEvent ignores it and queues no additions.
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &drop);
    }
    // Only the enter event is sent for the local files, so nothing is dropped and nothing can be
    // added.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QCoreApplication::processEvents();
    EXPECT_EQ(list.count(), 0);
}

TEST_F(FileListViewTest, ADropAddsFilesAsDroppedAndEachFolderTreeOnce) {
    for (const char* folder : {"One", "One/sub", "One/.hidden", "Two"})
        makeFolder(folder);
    for (const char* file : {"notes.txt", "One/b.xlsx", "One/a.txt", "One/~$b.xlsx", "One/.~lock.b.xlsx#",
                             "One/sub/c.xlsx", "One/.hidden/d.xlsx", "Two/e.xlsx"})
        makeFile(file);
    // This file is hidden but read-only, so the walk keeps it. The writable ".~lock" file and the
    // "~$" file are left out.
    makeFile("One/.read-only.xlsx", 0444);
    const testing::PermissionsEnforced enforced;

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(at(u"notes.txt"_s)), QUrl::fromLocalFile(at(u"One"_s)),
                  QUrl::fromLocalFile(at(u"Two"_s)), QUrl::fromLocalFile(at(u"notes.txt"_s))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The drop is acknowledged first; its files follow once the window's events run.
    EXPECT_EQ(list.count(), 0);
    // This runs the queued call, which walks "One" and "Two" within it.
    QCoreApplication::processEvents();

    QStringList added;
    for (const QString& path : list.entries())
        added.append(path.mid(root().size() + 1));
    // The expected order puts each folder's own files before its subfolders, including the hidden
    // one.
    EXPECT_THAT(added,
                ElementsAre(u"notes.txt"_s, u"One/.read-only.xlsx"_s, u"One/a.txt"_s, u"One/b.xlsx"_s,
                            u"One/.hidden/d.xlsx"_s, u"One/sub/c.xlsx"_s, u"Two/e.xlsx"_s, u"notes.txt"_s));
    EXPECT_THAT(dialogs.messageTexts(), IsEmpty());
}

// A name that is not UTF-8 (bytes 0xFF 0xFE here) reaches the list whole, by
// a drop of the file or of its folder, and shows with replacement characters.
TEST_F(FileListViewTest, NamesThatAreNotUtf8AreKeptWholeAndShownWithReplacements) {
    makeFolder("Old");
    makeFile("Old/\xff\xfe.xlsx");
    const QByteArray file = QFile::encodeName(root()) + "/Old/\xff\xfe.xlsx";
    // Each byte that is not valid UTF-8 shows as one U+FFFD.
    const QString shown = root() + u"/Old/\uFFFD\uFFFD.xlsx"_s;
    for (const char* dropped : {"the file", "its folder"}) {
        list.clearUnlessBusy();
        QMimeData data;
        // The URL is built from the bytes percent-encoded with '/' kept and an empty host, so
        // DroppedLocalPaths decodes it to bytes through FileNameFromBytes.
        data.setUrls(
            {QUrl(u"file://"_s +
                  QString::fromLatin1(QByteArray(dropped) == "the file"
                                          ? file.toPercentEncoding("/")
                                          : QFile::encodeName(at(u"Old"_s)).toPercentEncoding("/")))});
        // This calls addDroppedPaths directly, so the additions happen synchronously without the
        // drop's queued call.
        list.addDroppedPaths(DroppedLocalPaths(data));
        ASSERT_EQ(list.count(), 1) << dropped;
        // Turning the entry back into bytes must give exactly the bytes on disk.
        EXPECT_EQ(FileNameBytes(list.entryText(1)), file) << dropped;
        const auto* delegate = qobject_cast<QStyledItemDelegate*>(list.itemDelegate());
        ASSERT_NE(delegate, nullptr);
        EXPECT_EQ(delegate->displayText(list.topLevelItem(0)->text(0), QLocale()), shown) << dropped;
    }
    EXPECT_THAT(dialogs.messageTexts(), IsEmpty());
}

} // namespace
} // namespace tallowin
