/*
 * Drives the main window's pointer from one state field. set records the state and shows the
 * matching cursor. setCustomCursor and the hover handlers all go through set, and the hover
 * handlers leave a Busy pointer alone. LoadCursorFile decodes a cursor or icon picture and reads
 * the hot spot straight from the file's header.
 */
#include "shell/pointer.h"

#include "core/app_error.h"

#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>

namespace tallowin {

void WindowPointer::set(PointerState state) {
    // The state is recorded before the window check, so isBusy still answers after the window is
    // destroyed.
    state_ = state;
    if (window_.isNull())
        return;
    switch (state) {
    case PointerState::Default:
        window_->setCursor(Qt::ArrowCursor);
        break;
    case PointerState::Busy:
        window_->setCursor(Qt::WaitCursor);
        break;
    case PointerState::Custom:
        window_->setCursor(custom_.value_or(QCursor(Qt::ArrowCursor)));
        break;
    }
}

void WindowPointer::setCustomCursor(const QCursor& cursor) {
    custom_ = cursor;
    // Reapplies only while Custom is showing; otherwise the new picture waits for the next
    // set(Custom).
    if (state_ == PointerState::Custom)
        set(PointerState::Custom);
}

void WindowPointer::overButton() {
    // While busy, the wait cursor stays, so hovering cannot hide long work.
    if (!isBusy())
        set(PointerState::Custom);
}

void WindowPointer::overBackground() {
    if (!isBusy())
        set(PointerState::Default);
}

namespace {
// The header of a .cur/.ico file: reserved 0, type (1 icon, 2 cursor), count,
// then one 16-byte entry per picture whose bytes 4 to 7 are, in a cursor, the
// hot spot's x and y.
constexpr qsizetype kHeaderBytes = 6 + 16;
constexpr quint16 kCursorType = 2;

std::optional<QPoint> cursorHotSpot(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray header = file.read(kHeaderBytes);
    // A file shorter than the header, or a type other than 2 such as an icon, gives no hot spot,
    // and the caller falls back to the centre.
    if (header.size() < kHeaderBytes || qFromLittleEndian<quint16>(header.constData() + 2) != kCursorType)
        return std::nullopt;
    // Offsets 10 and 12 are bytes 4 and 6 of the first entry, which starts after the 6-byte
    // header.
    return QPoint(qFromLittleEndian<quint16>(header.constData() + 10),
                  qFromLittleEndian<quint16>(header.constData() + 12));
}
} // namespace

QCursor LoadCursorFile(const QString& path) {
    QImageReader reader(path);
    // The content decides the format, so a file with a misleading extension still loads.
    reader.setDecideFormatFromContent(true);
    const QImage picture = reader.read();
    if (picture.isNull())
        throw AppError(ErrorNumber::InvalidPicture, QStringLiteral("Invalid picture"));
    // For example, a 32 by 32 icon gets the hot spot (15, 15), the centre of the rectangle 0 to
    // 31.
    const QPoint hotSpot = cursorHotSpot(path).value_or(picture.rect().center());
    return QCursor(QPixmap::fromImage(picture), hotSpot.x(), hotSpot.y());
}

} // namespace tallowin
