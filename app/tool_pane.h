#pragma once
// The device tree pane: the tree of the open connection, the selection text and the four buttons
// that switch the main window's views.
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

class CToolPane : public QWidget {
    Q_OBJECT
public:
    explicit CToolPane(QWidget* parent = nullptr);

    int viewIndex() const { return m_viewIndex; }
    void setViewIndex(int index) { m_viewIndex = index; }
    // The selected view's button gets a red text, the others black.
    void UpdateViewButtons();
    // Called with the view index chosen by a button.
    void setSwitchViewHandler(std::function<void(int)> handler) { m_switchView = std::move(handler); }
    QPushButton* viewButton(int index) const { return m_buttons[static_cast<std::size_t>(index)]; }

private:
    void SwitchView(int index);

    QTreeWidget* m_tree;
    QLabel* m_selection;
    std::array<QPushButton*, 4> m_buttons{}; // by view index
    int m_viewIndex = 0;
    std::function<void(int)> m_switchView;
};
