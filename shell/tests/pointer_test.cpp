/*
 * Checks WindowPointer and LoadCursorFile. WindowPointer keeps a PointerState for one widget and
 * sets that widget's cursor to match. overButton turns Default into Custom, and overBackground
 * turns Custom back into Default. Neither of them leaves Busy, which shows the wait cursor. The
 * LoadCursorFile test writes a real .cur file by patching an .ico file that Qt writes.
 */
#include "core/app_error.h"
#include "shell/pointer.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

using namespace Qt::StringLiterals;

TEST(WindowPointer, ButtonsShowTheHandAndTheBackgroundTheArrowUnlessBusy) {
    QWidget window;
    WindowPointer pointer(&window);
    struct Case {
        PointerState before;
        void (WindowPointer::*move)();
        PointerState after;
        Qt::CursorShape shape;
    };
    const Case cases[] = {
        {PointerState::Default, &WindowPointer::overButton, PointerState::Custom, Qt::ArrowCursor},
        {PointerState::Custom, &WindowPointer::overBackground, PointerState::Default, Qt::ArrowCursor},
        {PointerState::Busy, &WindowPointer::overButton, PointerState::Busy, Qt::WaitCursor},
        {PointerState::Busy, &WindowPointer::overBackground, PointerState::Busy, Qt::WaitCursor},
    };
    for (const Case& c : cases) {
        // set puts the pointer into the starting state before the move under test runs.
        pointer.set(c.before);
        (pointer.*c.move)();
        EXPECT_EQ(pointer.state(), c.after);
        EXPECT_EQ(pointer.isBusy(), c.after == PointerState::Busy);
        // Without a picture of its own, the custom pointer is the arrow.
        EXPECT_EQ(window.cursor().shape(), c.shape);
    }

    pointer.set(PointerState::Custom);
    // The pointer is already Custom, so the new picture shows at once, as a bitmap cursor.
    pointer.setCustomCursor(QCursor(QPixmap(8, 8), 1, 2)); // takes effect at once
    EXPECT_EQ(window.cursor().shape(), Qt::BitmapCursor);
}

TEST(LoadCursorFile, ReadsTheHotSpotOfACursorAndRefusesWhatIsNoPicture) {
    QTemporaryDir folder;
    // A .cur file is an .ico file with type 2 and the hot spot in place of the
    // colour planes and bit count of its picture entry.
    QBuffer icon;
    icon.open(QIODevice::WriteOnly);
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::black);
    ASSERT_TRUE(QImageWriter(&icon, "ico").write(picture));
    QByteArray cursor = icon.data();
    // Byte 2 is the header's type field: 1 for an icon, 2 for a cursor.
    cursor[2] = 2;
    // The first directory entry starts after the six-byte header. Its planes field, at byte 10,
    // becomes hot spot x = 3, and its bit count, at byte 12, becomes hot spot y = 5.
    cursor[10] = 3;
    cursor[12] = 5;
    const QString cursorPath = folder.filePath(u"hand.cur"_s);
    QFile cursorFile(cursorPath);
    ASSERT_TRUE(cursorFile.open(QIODevice::WriteOnly));
    cursorFile.write(cursor);
    cursorFile.close();

    const QCursor loaded = LoadCursorFile(cursorPath);
    EXPECT_EQ(loaded.hotSpot(), QPoint(3, 5));
    // This is the size of the picture written above, so the picture itself was read, not only the
    // header.
    EXPECT_EQ(loaded.pixmap().size(), QSize(16, 16));

    const QString notAPicture = folder.filePath(u"broken.cur"_s);
    QFile broken(notAPicture);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    // Text that is no picture must raise InvalidPicture; FAIL marks the case where nothing is
    // thrown.
    try {
        LoadCursorFile(notAPicture);
        FAIL() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(error.number(), ErrorNumber::InvalidPicture);
    }
}

} // namespace
} // namespace tallowin
