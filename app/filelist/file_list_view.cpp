#include "app/filelist/file_list_view.h"

#include "app/folders/folder_buttons.h"
#include "app/names/main_window_names.h"
#include "core/file_names.h"
#include "core/folder_walk.h"
#include "core/paths.h"
#include "shell/error_report.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QUrl>

namespace tallowin {

using namespace Qt::StringLiterals;

namespace {

// An entry's text is its path as the file system gives it; bytes of it that
// are not UTF-8 show as replacement characters.
class ShownNameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override {
        return ShownFileName(QStyledItemDelegate::displayText(value, locale));
    }
};

} // namespace

FileListView::FileListView(QWidget* parent) : QTreeWidget(parent) {
    setItemDelegate(new ShownNameDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Pressing and moving on an entry reorders the list; it never drags the entry out.
    setDragEnabled(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setMouseTracking(true);
    pendingTimer_.setSingleShot(true);
    pendingTimer_.setInterval(100);
    connect(&pendingTimer_, &QTimer::timeout, this, &FileListView::showPendingEntries);
}

FileListView::BulkAppend::BulkAppend(FileListView& list) : list_(&list) {
    ++list.bulkAppends_;
}

FileListView::BulkAppend::~BulkAppend() {
    if (list_.isNull() || --list_->bulkAppends_ > 0)
        return;
    list_->showPendingEntries();
}

void FileListView::showPendingEntries() {
    pendingTimer_.stop();
    QList<QTreeWidgetItem*> items;
    items.reserve(pending_.size());
    for (const QString& path : std::as_const(pending_))
        items.append(new QTreeWidgetItem(QStringList{path}));
    pending_.clear();
    insertTopLevelItems(topLevelItemCount(), items);
}

void FileListView::attachToWindow(WindowPointer& pointer, Dialogs& dialogs, const QString& programFolder) {
    pointer_ = &pointer;
    dialogs_ = &dialogs;
    // The header and the scroll bars are the list too: a move over them resets
    // the window's pointer as over the entries. They keep moves to themselves,
    // so the hand of a button would otherwise stay over them.
    for (QWidget* part : {header()->viewport(), static_cast<QWidget*>(horizontalScrollBar()),
                          static_cast<QWidget*>(verticalScrollBar())}) {
        part->setMouseTracking(true);
        part->installEventFilter(this);
    }
    // Without a loadable drag.ico, an entry moves under the pointer the list has.
    try {
        dragCursor_ = LoadCursorFile(programFolder + u"/drag.ico"_s);
    } catch (const AppError&) {
        dragCursor_.reset();
    }
}

bool FileListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (const QTreeWidgetItem* entry = itemAt(help->pos())) {
            QToolTip::showText(help->globalPos(), ShownFileName(entry->text(0)), viewport(),
                               visualItemRect(entry));
            return true;
        }
    }
    return QTreeWidget::viewportEvent(event);
}

void FileListView::append(const QString& path) {
    if (bulkAppends_ == 0) {
        addTopLevelItem(new QTreeWidgetItem(QStringList{path}));
        return;
    }
    pending_.append(path);
    if (!pendingTimer_.isActive())
        pendingTimer_.start();
}

QString FileListView::entryText(int position) const {
    if (position < 1 || position > count())
        throw AppError(ErrorNumber::InvalidArgument, u"No entry at position %1"_s.arg(position));
    const int shown = topLevelItemCount();
    return position <= shown ? topLevelItem(position - 1)->text(0) : pending_[position - shown - 1];
}

void FileListView::remove(int position) {
    showPendingEntries();
    delete takeTopLevelItem(position - 1);
}

QStringList FileListView::entries() const {
    QStringList texts;
    texts.reserve(count());
    for (int i = 0; i < topLevelItemCount(); ++i)
        texts.append(topLevelItem(i)->text(0));
    return texts + pending_;
}

void FileListView::removeSelectedEntry() {
    if (windowIsBusy() || count() == 0)
        return;
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty())
        return;
    remove(indexOfTopLevelItem(selected.front()) + 1);
}

void FileListView::clearUnlessBusy() {
    if (windowIsBusy())
        return;
    pending_.clear();
    clear();
}

void FileListView::addDroppedPaths(const QStringList& paths) {
    const ErrorLocation where = main_window_names::handlerLocation(main_window_names::list_drop::kProcedure);
    const auto report = [this, &where](const AppError& error, int line) {
        if (dialogs_ != nullptr)
            ShowErrorReport(*dialogs_, error.description(), where, line);
    };
    const WalkHooks hooks = dialogs_ != nullptr ? WindowWalkHooks(*dialogs_) : WalkHooks{};
    const BulkAppend bulk(*this);
    for (const QString& path : paths) {
        if (IsFolder(path) == true)
            CollectFolderFiles(path, u"*.*"_s, hooks, report, [this](const QString& file) { append(file); });
        else
            append(path);
    }
}

bool FileListView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove && pointer_ != nullptr)
        pointer_->overBackground();
    return QTreeWidget::eventFilter(watched, event);
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete)
        removeSelectedEntry();
    else
        QTreeWidget::keyPressEvent(event);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* /*event*/) {
    removeSelectedEntry();
}

// The press selects the entry under the pointer; a press on an entry is the
// item click that starts a move.
void FileListView::mousePressEvent(QMouseEvent* event) {
    QTreeWidget::mousePressEvent(event);
    buttonHeld_ = true;
    pressedOnEntry_ = itemAt(event->position().toPoint()) != nullptr;
    if (pressedOnEntry_)
        startMove();
}

void FileListView::mouseMoveEvent(QMouseEvent* event) {
    if (pointer_ != nullptr)
        pointer_->overBackground();
    // With a button down the move belongs to reordering, not to the view's own
    // drag selection.
    if (!buttonHeld_) {
        QTreeWidget::mouseMoveEvent(event);
        return;
    }
    moveStep(event->position().toPoint());
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    // A press on the entry that is already selected leaves the selection to the
    // release, which selects the entry under the pointer. After the list has
    // scrolled during a move that is a neighbour of the moved entry, which must
    // stay selected.
    if (buttonHeld_ && pressedOnEntry_ && movingEntry_.isValid())
        setCurrentIndex(movingEntry_);
    pressedOnEntry_ = false;
    buttonHeld_ = false;
    viewport()->setCursor(Qt::ArrowCursor);
}

void FileListView::startMove() {
    if (dragCursor_)
        viewport()->setCursor(*dragCursor_);
    const QList<QTreeWidgetItem*> selected = selectedItems();
    movingEntry_ =
        selected.isEmpty() ? QPersistentModelIndex() : QPersistentModelIndex(indexFromItem(selected.front()));
}

// Entries carry nothing but their text, so the moving entry travels by swapping
// texts with each entry the pointer passes over.
void FileListView::moveStep(const QPoint& position) {
    QTreeWidgetItem* under = itemAt(position);
    QTreeWidgetItem* moving = movingEntry_.isValid() ? itemFromIndex(movingEntry_) : nullptr;
    if (under == nullptr || moving == nullptr || under->text(0) == moving->text(0))
        return;
    const QString travelling = moving->text(0);
    moving->setText(0, under->text(0));
    under->setText(0, travelling);
    setCurrentItem(under);
    movingEntry_ = indexFromItem(under);
    revealNeighbourNearEdge(indexOfTopLevelItem(under) + 1, position.y());
}

// Near the list's top or bottom edge (within one entry's height) the entry beyond
// that edge comes into view, so that a move can go on past what the list shows.
void FileListView::revealNeighbourNearEdge(int position, int pointerY) {
    const int edge = visualItemRect(topLevelItem(position - 1)).height();
    if (pointerY < edge && position > 1)
        scrollToItem(topLevelItem(position - 2));
    else if (pointerY > viewport()->height() - edge && count() >= position + 1)
        scrollToItem(topLevelItem(position));
}

void FileListView::dragEnterEvent(QDragEnterEvent* event) {
    if (DroppedLocalPaths(*event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void FileListView::dragMoveEvent(QDragMoveEvent* event) {
    if (DroppedLocalPaths(*event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

// The drop is acknowledged at once and its paths are added right after: walking a
// dropped folder tree can take a while, and the program the files came from
// waits for the acknowledgement.
void FileListView::dropEvent(QDropEvent* event) {
    const QStringList paths = DroppedLocalPaths(*event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    QMetaObject::invokeMethod(
        this, [this, paths] { addDroppedPaths(paths); }, Qt::QueuedConnection);
}

bool IsInList(const FileListView& list, const QString& text) {
    for (int position = 1; position <= list.count(); ++position) {
        if (list.entryText(position) == text)
            return true;
    }
    return false;
}

QStringList DroppedLocalPaths(const QMimeData& data) {
    QStringList paths;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile())
            return {};
        // Decoded to bytes, not to text, so that a name that is not UTF-8 stays whole.
        paths.append(url.host().isEmpty() ? FileNameFromBytes(QByteArray::fromPercentEncoding(
                                                url.path(QUrl::FullyEncoded).toLatin1()))
                                          : url.toLocalFile());
    }
    return paths;
}

} // namespace tallowin
