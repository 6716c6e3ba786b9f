#pragma once

#include "app/highlight/live_options.h"
#include "core/conditions.h"

#include <QObject>
#include <memory>
#include <optional>

class QKeyEvent;
class QLineEdit;
class QRadioButton;

namespace tallowin::highlight {

// The window's option buttons and fields.
struct OptionsPanelControls {
    QRadioButton* matchOption;
    QRadioButton* containsOption;
    QRadioButton* lengthOption;
    QRadioButton* positionOption;
    QLineEdit* matchEdit;
    QLineEdit* containsEdit;
    QLineEdit* lengthEdit;     // the number of characters
    QLineEdit* charactersEdit; // the characters at the position
    QLineEdit* positionEdit;
    QRadioButton* rowsOption;    // Entire Rows
    QRadioButton* columnsOption; // Entire Columns
    QRadioButton* cellsOption;   // Cells
};

// The behaviour of the "Condition Options" and "Highlight Options" groups:
// selecting a condition, by a click or from code, puts the cursor into its
// field, and a field that gets the focus selects its condition; the number
// fields (length and position) take only typed digits and backspace; the
// selected condition and scope are mirrored into LiveOptions for the scan.
class OptionsPanel : public QObject {
public:
    OptionsPanel(const OptionsPanelControls& controls, QObject* parent);

    const OptionsPanelControls& controls() const { return controls_; }
    // Shared with a run's worker, which may outlive the panel by a moment.
    std::shared_ptr<const LiveOptions> live() const { return live_; }
    // The first selected condition in the order match, contains, number,
    // position; None when no condition button is selected.
    Condition selectedCondition() const;
    // The first selected scope in the order rows, columns, cells.
    Scope selectedScope() const;
    // The fields a run checks, as they are now.
    ConditionFields fields() const;
    QLineEdit* field(Field field) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void mirrorSelection();
    // The condition button a text field belongs to; null for anything else.
    QRadioButton* buttonOf(const QObject* field) const;

    OptionsPanelControls controls_;
    std::shared_ptr<LiveOptions> live_ = std::make_shared<LiveOptions>();
    bool selectingFromField_ = false;
};

// The character code a key press types, as the fields' typing filter sees it:
// Ctrl with a letter gives its control code (Ctrl+V is 22), Backspace 8, Enter
// 13, Escape 27; keys that type no character (arrows, Delete, Home) give none.
std::optional<int> TypedCharacterCode(const QKeyEvent& event);

// The typing filter of the number fields: backspace and the digits 0 to 9 pass.
bool NumberFieldAccepts(int characterCode);

} // namespace tallowin::highlight
