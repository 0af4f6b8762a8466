/*
 * Describes the common Qt buttons to accessibility clients and carries out the actions those
 * clients ask for. InstallAccessibleButtons registers buttonFactory with QAccessible; the factory
 * answers with an AccessibleButton, or with null so that Qt goes on to another factory. The
 * interface keeps no state of its own: role, text, state and actions are read from the live button
 * on each query. Whether the button has a menu is decided first, then whether it is checkable, and
 * role, actionNames and doAction must agree on that order.
 */
#include "framework/accessible_buttons.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace fw {
namespace {

// The position of the mnemonic's '&' in a button text ("&&" is a plain '&'), or -1.
qsizetype mnemonicIndex(const QString& text)
{
    // A trailing '&' marks no letter and is not reported, so a caller may read the character at
    // the returned index plus one.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) != QLatin1Char('&'))
            return i;
        // Steps over the second '&' of a pair; otherwise "&&&File" would give 1 instead of 2.
        ++i;
    }
    return -1;
}

QString withoutMnemonic(QString text)
{
    // Single '&' signs go first and pairs are folded last, since a folded pair would look like a
    // mnemonic: "&Save && E&xit" becomes "Save && Exit", then "Save & Exit".
    for (qsizetype i = mnemonicIndex(text); i >= 0; i = mnemonicIndex(text))
        text.remove(i, 1);
    return text.replace(QLatin1String("&&"), QLatin1String("&"));
}

// A button as Qt describes it to readers (role, name, states, actions), except that Toggle
// clicks it: the button's own signals then say what the user did.
class AccessibleButton : public QAccessibleWidget {
public:
    explicit AccessibleButton(QAbstractButton* button) : QAccessibleWidget(button)
    {
        // Qt reports the objects connected to this signal as controlled by the button. The choice
        // is made once, at construction.
        addControllingSignal(button->isCheckable() ? QStringLiteral("toggled(bool)")
                                                   : QStringLiteral("clicked()"));
    }

    QAbstractButton* button() const { return static_cast<QAbstractButton*>(object()); }
    // QAbstractButton has no menu of its own, so both classes that have one are asked; check boxes
    // and radio buttons give null.
    QMenu* menu() const
    {
        if (auto* push = qobject_cast<QPushButton*>(button()))
            return push->menu();
        if (auto* tool = qobject_cast<QToolButton*>(button()))
            return tool->menu();
        return nullptr;
    }

    QAccessible::Role role() const override
    {
        if (menu())
            return QAccessible::ButtonMenu;
        // Exclusivity decides, not the class: a checkable push button with autoExclusive set is
        // reported as a radio button too.
        if (button()->isCheckable())
            return button()->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
        return QAccessible::Button;
    }

    // An accessible name set on the widget wins over the label. As accelerator, Enter on a default
    // push button wins over the mnemonic, where "&Save" gives Alt+S. Whatever stays empty is left
    // to the base class.
    QString text(QAccessible::Text t) const override
    {
        QString s;
        if (t == QAccessible::Name) {
            s = widget()->accessibleName();
            if (s.isEmpty())
                s = withoutMnemonic(button()->text());
        } else if (t == QAccessible::Accelerator) {
            auto* push = qobject_cast<QPushButton*>(button());
            if (push && push->isDefault())
                s = QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText);
            const QString label = button()->text();
            if (const qsizetype i = mnemonicIndex(label); s.isEmpty() && i >= 0)
                s = QKeySequence(Qt::ALT).toString(QKeySequence::NativeText) + label.at(i + 1);
        }
        return s.isEmpty() ? QAccessibleWidget::text(t) : s;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        QAbstractButton* b = button();
        s.checkable = b->isCheckable();
        if (b->isChecked())
            s.checked = true;
        else if (auto* box = qobject_cast<QCheckBox*>(b))
            s.checkStateMixed = box->checkState() == Qt::PartiallyChecked;
        s.pressed = b->isDown();
        if (auto* push = qobject_cast<QPushButton*>(b))
            s.defaultButton = push->isDefault();
        s.hasPopup = menu() != nullptr;
        return s;
    }

    // Offers one action of its own, chosen in the same order as in role(), and none while the
    // button is disabled; the base class's actions follow.
    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled()) {
            if (menu())
                names << showMenuAction();
            else if (button()->isCheckable())
                names << toggleAction();
            else
                names << pressAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (!widget()->isEnabled())
            return;
        // Press and ShowMenu are treated alike, so a button with a menu opens it on either.
        // Without a menu, animateClick shows the button down and clicks it from a timer, after
        // doAction has returned; the toggle branch clicks before returning.
        if (action == pressAction() || action == showMenuAction()) {
            if (menu())
                showMenu();
            else
                button()->animateClick();
        } else if (action == toggleAction()) {
            // A click, not a bare change of the check: the button's command runs, as for the
            // mouse and the keyboard.
            button()->click();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }

    QStringList keyBindingsForAction(const QString& action) const override
    {
        if (action == pressAction() && !button()->shortcut().isEmpty())
            return {button()->shortcut().toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    void showMenu() const
    {
        if (auto* push = qobject_cast<QPushButton*>(button()))
            push->showMenu();
        else if (auto* tool = qobject_cast<QToolButton*>(button()))
            tool->showMenu();
    }
};

// The classes whose buttons Qt describes with its plain button face. Tool buttons with a menu,
// or with a menu arrow of their own, keep Qt's tool button face.
QAccessibleInterface* buttonFactory(const QString& className, QObject* object)
{
    // Qt asks with the object's class name and then with those of its base classes, so a subclass
    // of QPushButton also arrives under that name. Qt's accessibility cache takes ownership of the
    // interface returned.
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("QPushButton") || className == QLatin1String("QCheckBox")
        || className == QLatin1String("QRadioButton"))
        return new AccessibleButton(static_cast<QAbstractButton*>(object));
    if (className == QLatin1String("QToolButton")) {
        // These conditions are tested only when the interface is created; a menu set later is
        // still noticed by menu().
        auto* tool = static_cast<QToolButton*>(object);
        if (!tool->menu() && tool->popupMode() == QToolButton::DelayedPopup
            && tool->arrowType() == Qt::NoArrow)
            return new AccessibleButton(tool);
    }
    return nullptr;
}

} // namespace

void InstallAccessibleButtons()
{
    // The factory installed last is asked first.
    QAccessible::removeFactory(buttonFactory);
    // installFactory ignores a factory already in its list, so without the removal a repeated call
    // would not move this one to the front.
    QAccessible::installFactory(buttonFactory);
}

} // namespace fw
