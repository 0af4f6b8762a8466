/*
 * Builds a status bar whose text panes are found again by position. Both pane-adding methods get a
 * label from makePane, place it with Qt and append it to their area's vector; the bar, as parent,
 * owns the labels.
 */
#include "framework/status_bar.h"

#include <QFrame>
#include <QLabel>

namespace fw {

RibbonStatusBar::RibbonStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setObjectName("statusBar");
    setAccessibleName("Status Bar");
    setSizeGripEnabled(true);
}

QLabel* RibbonStatusBar::makePane(int id, const QString& text)
{
    auto* pane = new QLabel(text, this);
    pane->setProperty("paneId", id);
    pane->setMinimumWidth(60);
    pane->setContentsMargins(4, 0, 4, 0);
    return pane;
}

QLabel* RibbonStatusBar::addElement(int id, const QString& text)
{
    QLabel* pane = makePane(id, text);
    addWidget(pane);
    m_main.push_back(pane);
    return pane;
}

// Separators stay out of m_main and take no index: after pane, separator, pane, element(1) is the
// second pane.
void RibbonStatusBar::addSeparator()
{
    auto* sep = new QFrame(this);
    sep->setFrameShape(QFrame::VLine);
    sep->setFrameShadow(QFrame::Sunken);
    addWidget(sep);
}

QLabel* RibbonStatusBar::addExtendedElement(int id, const QString& text)
{
    QLabel* pane = makePane(id, text);
    addPermanentWidget(pane);
    m_extended.push_back(pane);
    return pane;
}

QLabel* RibbonStatusBar::element(int index) const
{
    // The range test comes before the cast, which would turn -1 into a huge index.
    return index >= 0 && index < elementCount() ? m_main[static_cast<std::size_t>(index)] : nullptr;
}

QLabel* RibbonStatusBar::extendedElement(int index) const
{
    return index >= 0 && index < extendedElementCount()
               ? m_extended[static_cast<std::size_t>(index)]
               : nullptr;
}

} // namespace fw
