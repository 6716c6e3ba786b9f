/*
 * Tests the main window's condition panel. Each condition's radio button and its text field keep
 * each other in step: choosing a button moves the focus into its field, and focusing a field
 * checks its button. Switching conditions leaves every field's text as it was. The two number
 * fields filter typed keys but not pasted text. Each test builds a fresh window over scripted
 * dialogs and a temporary program folder.
 */
#include "app/main_window.h"
#include "shell/testing/scripted_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

class OptionsPanelTest : public ::testing::Test {
protected:
    ScriptedDialogs dialogs;
    QTemporaryDir programFolder;
    // Members initialize in declaration order, so dialogs and programFolder already exist when
    // form is built from them; declaring form first would hand it an unconstructed object.
    MainWindow form{dialogs, programFolder.path()};
};

TEST_F(OptionsPanelTest, SelectingAConditionPutsTheCursorIntoItsField) {
    struct Case {
        QRadioButton* button;
        QLineEdit* field;
    };
    // The position button is paired with the characters field, so selecting the position condition
    // puts the cursor into the characters field.
    const Case cases[] = {
        {form.containsOption, form.containsEdit},
        {form.lengthOption, form.lengthEdit},
        {form.positionOption, form.charactersEdit}, // the characters, not the position
        {form.matchOption, form.matchEdit},
    };
    for (const Case& c : cases) {
        form.outputFolderEdit->setFocus();
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_TRUE(c.button->isChecked()) << c.button->objectName().toStdString();
        EXPECT_EQ(form.focusWidget(), c.field) << "click on " << c.button->objectName().toStdString();

        // A second click on the selected button, and a selection from code, as
        // the sample loader makes it, move the focus the same way.
        form.outputFolderEdit->setFocus();
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(form.focusWidget(), c.field) << "second click on " << c.button->objectName().toStdString();
        (c.button == form.matchOption ? form.containsOption : form.matchOption)->setChecked(true);
        form.outputFolderEdit->setFocus();
        c.button->setChecked(true);
        EXPECT_EQ(form.focusWidget(), c.field)
            << "selection from code of " << c.button->objectName().toStdString();
    }
}

TEST_F(OptionsPanelTest, AFieldThatGetsTheFocusSelectsItsCondition) {
    // Focus from mouse clicks and Tab is only dependable in an active window, so the window is
    // shown and the test waits until it is active.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    struct Case {
        QLineEdit* field;
        QRadioButton* button;
    };
    const Case cases[] = {
        {form.containsEdit, form.containsOption}, {form.lengthEdit, form.lengthOption},
        {form.positionEdit, form.positionOption}, // the focus stays in the position field
        {form.matchEdit, form.matchOption},       {form.charactersEdit, form.positionOption},
    };
    for (const Case& c : cases) {
        form.outputFolderEdit->setFocus();
        QTest::mouseClick(c.field, Qt::LeftButton);
        EXPECT_TRUE(c.button->isChecked()) << c.field->objectName().toStdString();
        EXPECT_EQ(form.focusWidget(), c.field) << c.field->objectName().toStdString();
    }
    // By Tab as well: from the contains field on to the number field (past
    // its option button, when the toolkit makes that a stop).
    form.containsEdit->setFocus();
    // The loop takes one Tab when the option button is not a tab stop and two when it is, stopping
    // as soon as the number field has the focus.
    for (int tabs = 0; tabs < 2 && form.focusWidget() != form.lengthEdit; ++tabs)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(form.focusWidget(), form.lengthEdit);
    EXPECT_TRUE(form.lengthOption->isChecked());
}

TEST_F(OptionsPanelTest, SwitchingConditionsKeepsEveryFieldsText) {
    form.matchEdit->setText(u"abc"_qs);
    form.lengthEdit->setText(u"3"_qs);
    form.lengthOption->click();
    form.positionOption->click();
    EXPECT_EQ(form.matchEdit->text(), u"abc"_qs);
    EXPECT_EQ(form.lengthEdit->text(), u"3"_qs);
    // The match field stays enabled even when its condition is not the selected one.
    EXPECT_TRUE(form.matchEdit->isEnabled());
}

TEST_F(OptionsPanelTest, NumberFieldsTakeOnlyTypedDigitsAndBackspace) {
    struct Key {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* textAfter; // typed into a field holding "12"
    };
    const Key keys[] = {
        {"a letter", Qt::Key_A, Qt::NoModifier, "12"},
        {"a minus", Qt::Key_Minus, Qt::NoModifier, "12"},
        {"a point", Qt::Key_Period, Qt::NoModifier, "12"},
        {"a space", Qt::Key_Space, Qt::NoModifier, "12"},
        {"Ctrl+V", Qt::Key_V, Qt::ControlModifier, "12"},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, "12"},
        {"a zero", Qt::Key_0, Qt::NoModifier, "120"},
        {"a nine on the keypad", Qt::Key_9, Qt::KeypadModifier, "129"},
        {"backspace", Qt::Key_Backspace, Qt::NoModifier, "1"},
        {"Delete after Home", Qt::Key_Delete, Qt::NoModifier, "2"}, // no character: it passes
    };
    // With "77" on the clipboard, a Ctrl+V that got through would change the text, so an unchanged
    // "12" shows the shortcut is blocked.
    QApplication::clipboard()->setText(u"77"_qs);
    for (QLineEdit* field : {form.lengthEdit, form.positionEdit}) {
        for (const Key& k : keys) {
            field->setText(u"12"_qs);
            // Home moves the cursor before the "1", so Delete removes it and leaves "2".
            if (k.key == Qt::Key_Delete)
                field->home(false);
            QTest::keyClick(field, k.key, k.modifiers);
            EXPECT_EQ(field->text().toStdString(), k.textAfter)
                << k.what << " in " << field->objectName().toStdString();
        }
        // Pasting is not typing: the run's numeric check covers pasted text.
        field->setText(u"1"_qs);
        field->paste();
        // setText leaves the cursor at the end, so pasting "77" after "1" gives "177".
        EXPECT_EQ(field->text(), u"177"_qs);
    }
    // The other fields take every character.
    form.charactersEdit->clear();
    // keyClicks sends each character as its own key event, the same path the number fields filter,
    // so a space, letter, minus and point all get through here.
    QTest::keyClicks(form.charactersEdit, u" a-."_qs);
    EXPECT_EQ(form.charactersEdit->text(), u" a-."_qs);
}

} // namespace
} // namespace tallowin
