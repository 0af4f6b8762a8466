#pragma once
// The controls the parameter dialogs build alike: their command buttons by control id and their
// list of rows.
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QBoxLayout;
class QPushButton;
class QWidget;

namespace fw {
class MessageReceiver;
}

namespace app::parameters {

class CListCtrlEx;

// A dialog's command buttons by control id, in the order added: each a plain button (Enter in the
// list never presses it) whose click runs its command.
class ButtonRow {
public:
    explicit ButtonRow(QWidget* window) : m_window(window) {}

    QPushButton* Add(int id, const QString& text, std::function<void()> command);
    // The button of a control id; null for an id never added.
    QPushButton* Find(int id) const;
    // Places the buttons side by side in the order added.
    void AddTo(QBoxLayout& layout) const;

private:
    QWidget* m_window;
    std::vector<std::pair<int, QPushButton*>> m_buttons;
};

// A dialog's list: named for screen readers, one column edited in place, and a click on a column
// header handed to onHeaderClick. The dialog detaches itself as the list's owner when it goes.
CListCtrlEx* MakeDialogList(int controlId, fw::MessageReceiver* owner, QWidget* window,
                            const QString& name, int editableColumn,
                            std::function<void(int column)> onHeaderClick);

} // namespace app::parameters
