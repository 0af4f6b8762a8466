/*
 * Builds command buttons and an editable list for a dialog window, which is the Qt parent of both
 * and so deletes them with itself.
 */
#include "app/parameters/dialog_controls.h"

#include "app/parameters/list_ctrl_ex.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QPushButton>

namespace app::parameters {

QPushButton* ButtonRow::Add(int id, const QString& text, std::function<void()> command)
{
    QPushButton* b = MakePlainButton(text, m_window);
    // With the window as context object, Qt drops the connection when the window is destroyed, so
    // the command cannot run after that.
    QObject::connect(b, &QPushButton::clicked, m_window, std::move(command));
    m_buttons.emplace_back(id, b);
    return b;
}

QPushButton* ButtonRow::Find(int id) const
{
    // If an id was added twice, the button added first is found.
    for (const auto& [buttonId, b] : m_buttons) {
        if (buttonId == id)
            return b;
    }
    return nullptr;
}

void ButtonRow::AddTo(QBoxLayout& layout) const
{
    for (const auto& entry : m_buttons)
        layout.addWidget(entry.second);
}

CListCtrlEx* MakeDialogList(int controlId, fw::MessageReceiver* owner, QWidget* window,
                            const QString& name, int editableColumn,
                            std::function<void(int column)> onHeaderClick)
{
    auto* list = new CListCtrlEx(controlId, owner, window);
    list->setAccessibleName(name);
    list->SetColumnEditable(editableColumn, true);
    // The handler receives the index of the clicked column.
    QObject::connect(list->horizontalHeader(), &QHeaderView::sectionClicked, window,
                     std::move(onHeaderClick));
    return list;
}

} // namespace app::parameters
