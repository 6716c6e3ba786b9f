#include "app/highlight/options_panel.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>

namespace tallowin::highlight {

OptionsPanel::OptionsPanel(const OptionsPanelControls& controls, QObject* parent)
    : QObject(parent), controls_(controls) {
    const std::pair<QRadioButton*, QLineEdit*> focusMoves[] = {
        {controls_.optMatch, controls_.txtMatch},
        {controls_.optContains, controls_.txtContains},
        {controls_.optNumber, controls_.txtNumber},
        {controls_.optPosition, controls_.txtString},
    };
    for (const auto& [button, field] : focusMoves) {
        // A click on the selected button moves the focus again; a selection made
        // from code (the sample loader) or by arrow keys arrives as toggled.
        auto moveFocus = [target = field] { target->setFocus(Qt::OtherFocusReason); };
        connect(button, &QRadioButton::clicked, this, moveFocus);
        connect(button, &QRadioButton::toggled, this, [this, moveFocus](bool selected) {
            if (selected && !selectingFromField_)
                moveFocus();
        });
    }
    for (QLineEdit* field : {controls_.txtMatch, controls_.txtContains, controls_.txtNumber,
                             controls_.txtString, controls_.txtPosition})
        field->installEventFilter(this);
    for (QRadioButton* button :
         {controls_.optMatch, controls_.optContains, controls_.optNumber, controls_.optPosition,
          controls_.Option1, controls_.Option2, controls_.Option3})
        connect(button, &QRadioButton::toggled, this, [this] { mirrorSelection(); });
    mirrorSelection();
}

Condition OptionsPanel::selectedCondition() const {
    if (controls_.optMatch->isChecked())
        return Condition::Match;
    if (controls_.optContains->isChecked())
        return Condition::Contains;
    if (controls_.optNumber->isChecked())
        return Condition::Number;
    if (controls_.optPosition->isChecked())
        return Condition::Position;
    return Condition::None;
}

Scope OptionsPanel::selectedScope() const {
    if (controls_.Option1->isChecked())
        return Scope::Rows;
    if (controls_.Option2->isChecked())
        return Scope::Columns;
    if (controls_.Option3->isChecked())
        return Scope::Cells;
    return Scope::None;
}

ConditionFields OptionsPanel::fields() const {
    return {selectedCondition(),         controls_.txtMatch->text(),  controls_.txtContains->text(),
            controls_.txtNumber->text(), controls_.txtString->text(), controls_.txtPosition->text()};
}

QLineEdit* OptionsPanel::field(Field field) const {
    switch (field) {
    case Field::Match:
        return controls_.txtMatch;
    case Field::Contains:
        return controls_.txtContains;
    case Field::Number:
        return controls_.txtNumber;
    case Field::Characters:
        return controls_.txtString;
    case Field::Position:
        return controls_.txtPosition;
    }
    return nullptr;
}

void OptionsPanel::mirrorSelection() {
    live_->setCondition(selectedCondition());
    live_->setScope(selectedScope());
}

QRadioButton* OptionsPanel::buttonOf(const QObject* field) const {
    if (field == controls_.txtMatch)
        return controls_.optMatch;
    if (field == controls_.txtContains)
        return controls_.optContains;
    if (field == controls_.txtNumber)
        return controls_.optNumber;
    if (field == controls_.txtString || field == controls_.txtPosition)
        return controls_.optPosition;
    return nullptr;
}

bool OptionsPanel::eventFilter(QObject* watched, QEvent* event) {
    // What the user types into a condition's field is meant for that
    // condition, so the field's focus selects it, without the button's own
    // move of the focus to its first field.
    if (event->type() == QEvent::FocusIn) {
        if (QRadioButton* button = buttonOf(watched); button != nullptr && !button->isChecked()) {
            selectingFromField_ = true;
            button->setChecked(true);
            selectingFromField_ = false;
        }
    }
    const bool numberField = watched == controls_.txtNumber || watched == controls_.txtPosition;
    if (numberField && event->type() == QEvent::KeyPress) {
        const std::optional<int> code = TypedCharacterCode(*static_cast<QKeyEvent*>(event));
        if (code && !NumberFieldAccepts(*code))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

std::optional<int> TypedCharacterCode(const QKeyEvent& event) {
    const int key = event.key();
    switch (key) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return std::nullopt;
    default:
        break;
    }
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::AltModifier) && key >= Qt::Key_A &&
        key <= Qt::Key_Z)
        return key - Qt::Key_A + 1;
    const QString text = event.text();
    if (text.isEmpty())
        return std::nullopt;
    return text.at(0).unicode();
}

bool NumberFieldAccepts(int characterCode) {
    constexpr int backspace = 8;
    return characterCode == backspace || (characterCode >= '0' && characterCode <= '9');
}

} // namespace tallowin::highlight
