#pragma once

#include <QRadioButton>

namespace tallowin {

// An option button whose caption wraps onto further lines when it is wider
// than the button, as the window's long condition captions need. The whole
// button area takes clicks.
class OptionButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }
};

} // namespace tallowin
