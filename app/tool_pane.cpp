/*
 * Builds a pane with a tree, a text line and four buttons, and keeps track of the selected view. A
 * click passes its view index to SwitchView, which stores it, recolours the buttons and then calls
 * the installed handler.
 */
#include "app/tool_pane.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

CToolPane::CToolPane(QWidget* parent) : QWidget(parent)
{
    setObjectName("CToolPane");
    auto* l = new QVBoxLayout(this);
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    m_tree->addTopLevelItem(new QTreeWidgetItem(QStringList{"Device "}));
    l->addWidget(m_tree, 1);
    m_selection = new QLabel("Control Device", this);
    l->addWidget(m_selection);
    // Buttons from top to bottom; each names its view index.
    const std::pair<int, const char*> buttons[] = {
        {1, "Drive Setup"}, {0, "Motion"}, {2, "I/O"}, {3, "Motion List"}};
    QFont font = this->font();
    font.setPointSize(10);
    for (const auto& [index, text] : buttons) {
        auto* b = new QPushButton(text, this);
        b->setMinimumHeight(40);
        b->setFont(font);
        connect(b, &QPushButton::clicked, this, [this, index = index] { SwitchView(index); });
        // Slots follow the view index, not the screen order: "Motion" is second from the top but
        // sits in slot 0.
        m_buttons[static_cast<std::size_t>(index)] = b;
        l->addWidget(b);
    }
    // Needs all four slots filled, as each pointer is dereferenced.
    UpdateViewButtons();
}

void CToolPane::UpdateViewButtons()
{
    for (int i = 0; i < 4; ++i) {
        QPushButton* b = m_buttons[static_cast<std::size_t>(i)];
        b->setStyleSheet(i == m_viewIndex ? "color: rgb(201, 0, 0);" : "color: black;");
    }
}

void CToolPane::SwitchView(int index)
{
    m_viewIndex = index;
    UpdateViewButtons();
    // Without a handler only the pane changes.
    if (m_switchView)
        m_switchView(index);
}
