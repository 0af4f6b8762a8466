/*
 * Builds a pane holding a single tab, placed at the bottom, with a flat two-column list of codes
 * and descriptions that callers reach through list().
 */
#include "app/output_wnd.h"

#include <QApplication>
#include <QHeaderView>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

COutputWnd::COutputWnd(QWidget* parent) : QWidget(parent)
{
    setObjectName("COutputWnd");
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->setDocumentMode(true);
    m_list = new QTreeWidget(m_tabs);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({"Code", "Description"});
    m_list->header()->resizeSection(0, 120);
    m_list->header()->resizeSection(1, 659);
    m_tabs->addTab(m_list, "Output");
    l->addWidget(m_tabs);
    // Comes last because it needs m_list to exist.
    UpdateFonts();
}

void COutputWnd::UpdateFonts() { m_list->setFont(QApplication::font()); }

// Removes the lines but keeps the column headers.
void COutputWnd::ClearLines() { m_list->clear(); }
