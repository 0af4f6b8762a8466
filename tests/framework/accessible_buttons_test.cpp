// The buttons as a screen reader works them through Qt's accessibility (what the Linux
// accessibility bus calls): each kind of checkable button runs its command on the reader's
// Toggle as on a click, shows the same face as before (role, name, states, actions), and a
// change of the check made by the program runs nothing.
#include "tests/framework/qt_test_env.h"

#include <QAccessible>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

QAccessibleActionInterface* actionsOf(QWidget* w)
{
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(w);
    return reader ? reader->actionInterface() : nullptr;
}

TEST(AccessibleButtons, AReadersToggleClicksEveryKindOfCheckableButton)
{
    QWidget window;
    const struct {
        const char* what;
        std::function<QAbstractButton*()> make;
        QAccessible::Role role;
    } kinds[] = {
        {"push-like check box",
         [&] {
             auto* b = new QPushButton("&Start", &window);
             b->setCheckable(true);
             return b;
         },
         QAccessible::CheckBox},
        {"check box", [&] { return new QCheckBox("Tick", &window); }, QAccessible::CheckBox},
        {"radio button", [&] { return new QRadioButton("One", &window); },
         QAccessible::RadioButton},
        {"checkable tool button",
         [&] {
             auto* b = new QToolButton(&window);
             b->setText("Track");
             b->setCheckable(true);
             return b;
         },
         QAccessible::CheckBox},
    };
    window.show();
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        QAbstractButton* button = kind.make();
        button->setAccessibleName(kind.what);
        button->show();
        int clicks = 0;
        QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(reader, nullptr);
        ASSERT_NE(actionsOf(button), nullptr);
        EXPECT_EQ(reader->role(), kind.role);
        EXPECT_EQ(reader->text(QAccessible::Name), kind.what);
        EXPECT_TRUE(
            actionsOf(button)->actionNames().contains(QAccessibleActionInterface::toggleAction()));

        actionsOf(button)->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(clicks, 1) << "the toggle is a click";
        EXPECT_TRUE(button->isChecked());
        EXPECT_TRUE(reader->state().checked);

        // The program's own change of the check: no click.
        button->setChecked(false);
        button->toggle();
        EXPECT_EQ(clicks, 1);

        // Disabled, the reader's toggle does nothing.
        button->setChecked(false);
        button->setEnabled(false);
        actionsOf(button)->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(clicks, 1);
        EXPECT_FALSE(button->isChecked());
    }
}

// The face Qt gives the other buttons stays: a plain button's name without its mnemonic, its
// key, its Press action (an animated click) and the default button's state.
TEST(AccessibleButtons, APlainButtonKeepsItsFaceAndItsPress)
{
    QWidget window;
    auto* button = new QPushButton("Apply && &Write", &window);
    button->setDefault(true);
    window.show();
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->role(), QAccessible::Button);
    EXPECT_EQ(reader->text(QAccessible::Name), "Apply & Write");
    EXPECT_FALSE(reader->state().checkable);
    EXPECT_TRUE(reader->state().defaultButton);
    ASSERT_NE(actionsOf(button), nullptr);
    EXPECT_EQ(actionsOf(button)->actionNames().value(0), QAccessibleActionInterface::pressAction());
    actionsOf(button)->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 2000));
    EXPECT_FALSE(button->isChecked());
}

} // namespace
