/*
 * Paints an option button in two passes: the style draws the indicator with no caption, then the
 * caption is drawn word-wrapped into the style's contents rectangle for that button.
 */
#include "app/option_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace tallowin {

void OptionButton::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    // Cleared so drawControl paints no single-line caption beneath the wrapped one.
    option.text.clear();
    painter.drawControl(QStyle::CE_RadioButton, option);
    const QRect captionArea = style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this);
    painter.drawItemText(captionArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, option.palette,
                         isEnabled(), caption, QPalette::WindowText);
}

} // namespace tallowin
