#pragma once

#include <QCursor>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace tallowin {

// The main window's pointer, one of three states. While it is Busy the window
// counts as busy: handlers that must not run during long work test isBusy().
enum class PointerState { Default = 0, Busy = 11, Custom = 99 };

class WindowPointer {
public:
    explicit WindowPointer(QWidget* window) : window_(window) { set(PointerState::Default); }

    PointerState state() const { return state_; }
    bool isBusy() const { return state_ == PointerState::Busy; }
    void set(PointerState state);

    // The picture of the Custom state; without one, Custom shows the arrow.
    void setCustomCursor(const QCursor& cursor);
    bool hasCustomCursor() const { return custom_.has_value(); }

    // The pointer moved over a push button: the hand, unless busy.
    void overButton();
    // The pointer moved over the window's background or a frame: the arrow, unless busy.
    void overBackground();

private:
    QPointer<QWidget> window_;
    PointerState state_ = PointerState::Default;
    std::optional<QCursor> custom_;
};

// Loads a Windows cursor (.cur) or icon (.ico) file as a pointer, with the
// hot spot the file names (a cursor) or the picture's centre (an icon).
// Throws AppError (invalid picture) when the file holds no loadable picture.
QCursor LoadCursorFile(const QString& path);

} // namespace tallowin
