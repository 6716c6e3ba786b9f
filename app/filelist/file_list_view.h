#pragma once

#include "shell/dialogs.h"
#include "shell/pointer.h"

#include <QCursor>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>
#include <optional>

namespace tallowin {

// The file list of the main window: one entry per workbook, shown by its full
// path, appended at the end and never sorted. The user removes the selected entry
// with Delete or a double-click (not while the window is busy), moves an entry by
// dragging it over the others, and drops files and folders on the list.
class FileListView : public QTreeWidget {
    Q_OBJECT

public:
    explicit FileListView(QWidget* parent = nullptr);

    // What the list takes from its window: the pointer, whose busy state stops
    // removals and which every move over the list resets; the dialogs for error
    // reports of a dropped folder's walk; and the program folder, whose drag.ico
    // is the list's pointer while an entry moves.
    void attachToWindow(WindowPointer& pointer, Dialogs& dialogs, const QString& programFolder);

    // Appends made while one of these lives reach the view together, 100 ms after
    // the first of them and when the last BulkAppend ends. Meanwhile they count as
    // entries already. A view that lays itself out anew after each single append
    // would take minutes over a folder tree of 100,000 files.
    class BulkAppend {
    public:
        explicit BulkAppend(FileListView& list);
        ~BulkAppend();
        BulkAppend(const BulkAppend&) = delete;
        BulkAppend& operator=(const BulkAppend&) = delete;

    private:
        QPointer<FileListView> list_;
    };

    void append(const QString& path);
    int count() const { return topLevelItemCount() + int(pending_.size()); }
    // Positions count from 1.
    QString entryText(int position) const;
    void remove(int position);
    QStringList entries() const;

    // Removes the selected entry, unless the window is busy.
    void removeSelectedEntry();
    // Removes every entry, unless the window is busy.
    void clearUnlessBusy();

    // Adds what a drop brought, in order: a file as it was dropped, a folder as
    // every reachable file of its tree (except names beginning with '~' and
    // writable hidden files), in walk order. Each folder is walked on its own.
    void addDroppedPaths(const QStringList& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // An entry's tool tip is its whole path, which the list may show shortened.
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool windowIsBusy() const { return pointer_ != nullptr && pointer_->isBusy(); }
    void showPendingEntries();
    void startMove();
    void moveStep(const QPoint& position);
    void revealNeighbourNearEdge(int position, int pointerY);

    WindowPointer* pointer_ = nullptr;
    Dialogs* dialogs_ = nullptr;
    std::optional<QCursor> dragCursor_;
    int bulkAppends_ = 0;
    QStringList pending_;
    QTimer pendingTimer_;
    // A mouse button is held down over the list.
    bool buttonHeld_ = false;
    // That button went down on an entry, which started a move.
    bool pressedOnEntry_ = false;
    // The entry whose text travels with the pointer; invalid once that entry is removed.
    QPersistentModelIndex movingEntry_;
};

// True when some entry's text equals text exactly (letter case counts).
bool IsInList(const FileListView& list, const QString& text);

// The local paths a drag carries, in the drag's order; empty when it carries
// anything but local files.
QStringList DroppedLocalPaths(const QMimeData& data);

} // namespace tallowin
