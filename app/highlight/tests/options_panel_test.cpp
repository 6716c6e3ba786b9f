#include "app/form1.h"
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
    Form1 form{dialogs, programFolder.path()};
};

TEST_F(OptionsPanelTest, SelectingAConditionPutsTheCursorIntoItsField) {
    struct Case {
        QRadioButton* button;
        QLineEdit* field;
    };
    const Case cases[] = {
        {form.optContains, form.txtContains},
        {form.optNumber, form.txtNumber},
        {form.optPosition, form.txtString}, // the characters, not the position
        {form.optMatch, form.txtMatch},
    };
    for (const Case& c : cases) {
        form.Text1->setFocus();
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_TRUE(c.button->isChecked()) << c.button->objectName().toStdString();
        EXPECT_EQ(form.focusWidget(), c.field) << "click on " << c.button->objectName().toStdString();

        // A second click on the selected button, and a selection from code, as
        // the sample loader makes it, move the focus the same way.
        form.Text1->setFocus();
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(form.focusWidget(), c.field) << "second click on " << c.button->objectName().toStdString();
        (c.button == form.optMatch ? form.optContains : form.optMatch)->setChecked(true);
        form.Text1->setFocus();
        c.button->setChecked(true);
        EXPECT_EQ(form.focusWidget(), c.field)
            << "selection from code of " << c.button->objectName().toStdString();
    }
}

TEST_F(OptionsPanelTest, AFieldThatGetsTheFocusSelectsItsCondition) {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    struct Case {
        QLineEdit* field;
        QRadioButton* button;
    };
    const Case cases[] = {
        {form.txtContains, form.optContains}, {form.txtNumber, form.optNumber},
        {form.txtPosition, form.optPosition}, // the focus stays in the position field
        {form.txtMatch, form.optMatch},       {form.txtString, form.optPosition},
    };
    for (const Case& c : cases) {
        form.Text1->setFocus();
        QTest::mouseClick(c.field, Qt::LeftButton);
        EXPECT_TRUE(c.button->isChecked()) << c.field->objectName().toStdString();
        EXPECT_EQ(form.focusWidget(), c.field) << c.field->objectName().toStdString();
    }
    // By Tab as well: from the contains field on to the number field (past
    // its option button, when the toolkit makes that a stop).
    form.txtContains->setFocus();
    for (int tabs = 0; tabs < 2 && form.focusWidget() != form.txtNumber; ++tabs)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(form.focusWidget(), form.txtNumber);
    EXPECT_TRUE(form.optNumber->isChecked());
}

TEST_F(OptionsPanelTest, SwitchingConditionsKeepsEveryFieldsText) {
    form.txtMatch->setText(u"abc"_qs);
    form.txtNumber->setText(u"3"_qs);
    form.optNumber->click();
    form.optPosition->click();
    EXPECT_EQ(form.txtMatch->text(), u"abc"_qs);
    EXPECT_EQ(form.txtNumber->text(), u"3"_qs);
    EXPECT_TRUE(form.txtMatch->isEnabled());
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
    QApplication::clipboard()->setText(u"77"_qs);
    for (QLineEdit* field : {form.txtNumber, form.txtPosition}) {
        for (const Key& k : keys) {
            field->setText(u"12"_qs);
            if (k.key == Qt::Key_Delete)
                field->home(false);
            QTest::keyClick(field, k.key, k.modifiers);
            EXPECT_EQ(field->text().toStdString(), k.textAfter)
                << k.what << " in " << field->objectName().toStdString();
        }
        // Pasting is not typing: the run's numeric check covers pasted text.
        field->setText(u"1"_qs);
        field->paste();
        EXPECT_EQ(field->text(), u"177"_qs);
    }
    // The other fields take every character.
    form.txtString->clear();
    QTest::keyClicks(form.txtString, u" a-."_qs);
    EXPECT_EQ(form.txtString->text(), u" a-."_qs);
}

} // namespace
} // namespace tallowin
