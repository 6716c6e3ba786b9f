/*
 * Builds the program icon from one drawing at 16, 32 and 48 pixels: a white square ruled into a
 * four-by-four grid, with its second row filled yellow.
 */
#include "app/program_icon.h"

#include <QPainter>
#include <QPixmap>

namespace tallowin {

namespace {
QPixmap sheet(int size) {
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    const int cells = 4;
    // Using size - 1 keeps the last grid line inside the picture: at 16 pixels each cell is 3.75
    // pixels wide and the fifth line falls on pixel 15.
    const double cell = (size - 1) / static_cast<double>(cells);
    painter.fillRect(QRectF(0, 0, size - 1, size - 1), Qt::white);
    painter.fillRect(QRectF(0, cell, size - 1, cell), QColor(255, 255, 0));
    painter.setPen(QColor(96, 96, 96));
    for (int line = 0; line <= cells; ++line) {
        painter.drawLine(QPointF(line * cell, 0), QPointF(line * cell, size - 1));
        painter.drawLine(QPointF(0, line * cell), QPointF(size - 1, line * cell));
    }
    return picture;
}
} // namespace

QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48})
        icon.addPixmap(sheet(size));
    return icon;
}

} // namespace tallowin
