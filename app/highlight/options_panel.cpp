/*
 * Wires the condition and scope radio buttons to their text fields: choosing a condition moves the
 * cursor into its field, focusing a field chooses its condition, and the two number fields drop
 * any typed character other than a digit or backspace. Every toggle of any of the seven buttons
 * calls mirrorSelection, which copies the chosen condition and scope into the shared LiveOptions
 * that a run reads. The selectingFromField_ flag is raised only around the event filter's own
 * setChecked call. It keeps the button's toggled handler from pulling the focus away from the
 * field the user just entered.
 */
#include "app/highlight/options_panel.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>

namespace tallowin::highlight {

OptionsPanel::OptionsPanel(const OptionsPanelControls& controls, QObject* parent)
    : QObject(parent), controls_(controls) {
    // The position condition has two fields, but its button sends the focus only to
    // charactersEdit, the first of them; positionEdit is reached by Tab or by a click.
    const std::pair<QRadioButton*, QLineEdit*> focusMoves[] = {
        {controls_.matchOption, controls_.matchEdit},
        {controls_.containsOption, controls_.containsEdit},
        {controls_.lengthOption, controls_.lengthEdit},
        {controls_.positionOption, controls_.charactersEdit},
    };
    for (const auto& [button, field] : focusMoves) {
        // A click on the selected button moves the focus again; a selection made
        // from code (the sample loader) or by arrow keys arrives as toggled.
        auto moveFocus = [target = field] { target->setFocus(Qt::OtherFocusReason); };
        connect(button, &QRadioButton::clicked, this, moveFocus);
        // Without the flag check, entering positionEdit would select the position button, and its
        // toggled handler would then move the cursor to charactersEdit, away from the field the
        // user clicked.
        connect(button, &QRadioButton::toggled, this, [this, moveFocus](bool selected) {
            if (selected && !selectingFromField_)
                moveFocus();
        });
    }
    // Focus-in on any of these five fields selects its condition; key presses are filtered only in
    // the two number fields, further down in eventFilter.
    for (QLineEdit* field : {controls_.matchEdit, controls_.containsEdit, controls_.lengthEdit,
                             controls_.charactersEdit, controls_.positionEdit})
        field->installEventFilter(this);
    // Scope buttons are mirrored too, so a change of Rows, Columns or Cells during a run reaches
    // the scan as well.
    for (QRadioButton* button :
         {controls_.matchOption, controls_.containsOption, controls_.lengthOption, controls_.positionOption,
          controls_.rowsOption, controls_.columnsOption, controls_.cellsOption})
        connect(button, &QRadioButton::toggled, this, [this] { mirrorSelection(); });
    // Mirrors once at construction, because whatever the buttons held before these connections
    // were made produced no toggled signal here.
    mirrorSelection();
}

Condition OptionsPanel::selectedCondition() const {
    if (controls_.matchOption->isChecked())
        return Condition::Match;
    if (controls_.containsOption->isChecked())
        return Condition::Contains;
    // The length button stands for Condition::Number.
    if (controls_.lengthOption->isChecked())
        return Condition::Number;
    if (controls_.positionOption->isChecked())
        return Condition::Position;
    return Condition::None;
}

Scope OptionsPanel::selectedScope() const {
    if (controls_.rowsOption->isChecked())
        return Scope::Rows;
    if (controls_.columnsOption->isChecked())
        return Scope::Columns;
    if (controls_.cellsOption->isChecked())
        return Scope::Cells;
    return Scope::None;
}

// The aggregate's order is the condition, then the match, contains, length, characters and
// position texts, each read at the time of the call.
ConditionFields OptionsPanel::fields() const {
    return {selectedCondition(),          controls_.matchEdit->text(),      controls_.containsEdit->text(),
            controls_.lengthEdit->text(), controls_.charactersEdit->text(), controls_.positionEdit->text()};
}

QLineEdit* OptionsPanel::field(Field field) const {
    switch (field) {
    case Field::Match:
        return controls_.matchEdit;
    case Field::Contains:
        return controls_.containsEdit;
    case Field::Number:
        return controls_.lengthEdit;
    case Field::Characters:
        return controls_.charactersEdit;
    case Field::Position:
        return controls_.positionEdit;
    }
    // Reached only for a value outside the five enumerators.
    return nullptr;
}

// The two values are stored one after the other; a scan picks up each of them at its next read.
void OptionsPanel::mirrorSelection() {
    live_->setCondition(selectedCondition());
    live_->setScope(selectedScope());
}

QRadioButton* OptionsPanel::buttonOf(const QObject* field) const {
    if (field == controls_.matchEdit)
        return controls_.matchOption;
    if (field == controls_.containsEdit)
        return controls_.containsOption;
    if (field == controls_.lengthEdit)
        return controls_.lengthOption;
    // Both position fields belong to the one position button.
    if (field == controls_.charactersEdit || field == controls_.positionEdit)
        return controls_.positionOption;
    return nullptr;
}

bool OptionsPanel::eventFilter(QObject* watched, QEvent* event) {
    // What the user types into a condition's field is meant for that
    // condition, so the field's focus selects it, without the button's own
    // move of the focus to its first field.
    if (event->type() == QEvent::FocusIn) {
        // Only an unchecked button is set, so focusing a field of the condition already chosen
        // emits no toggle.
        if (QRadioButton* button = buttonOf(watched); button != nullptr && !button->isChecked()) {
            // toggled is delivered synchronously inside setChecked, so the flag is up exactly
            // while the constructor's handler runs and tells it to skip its focus move.
            selectingFromField_ = true;
            button->setChecked(true);
            selectingFromField_ = false;
        }
    }
    const bool numberField = watched == controls_.lengthEdit || watched == controls_.positionEdit;
    if (numberField && event->type() == QEvent::KeyPress) {
        // A key that types no character, such as an arrow, Tab or Delete, gets no code and passes,
        // so the cursor still moves. Ctrl+V gives 22, Enter 13 and Escape 27, and returning true
        // swallows them before they reach the field.
        const std::optional<int> code = TypedCharacterCode(*static_cast<QKeyEvent*>(event));
        if (code && !NumberFieldAccepts(*code))
            return true;
    }
    // Every other event, including focus-in, goes on to the field unchanged.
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
    // Tab, Backtab and Delete are given no code, so the number filter lets them through.
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return std::nullopt;
    default:
        break;
    }
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // Ctrl with a letter and without Alt maps A to 1 through Z to 26. For example, Ctrl+C gives
    // Key_C - Key_A + 1 = 3.
    if (modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::AltModifier) && key >= Qt::Key_A &&
        key <= Qt::Key_Z)
        return key - Qt::Key_A + 1;
    const QString text = event.text();
    // Keys with no text, such as Home or the arrows, give no code.
    if (text.isEmpty())
        return std::nullopt;
    // Only the first UTF-16 unit is taken, so a key that types several characters is judged by its
    // first.
    return text.at(0).unicode();
}

bool NumberFieldAccepts(int characterCode) {
    constexpr int backspace = 8;
    // The comparison is against ASCII '0' to '9', so digits of other scripts are refused.
    return characterCode == backspace || (characterCode >= '0' && characterCode <= '9');
}

} // namespace tallowin::highlight
