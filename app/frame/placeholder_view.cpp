/*
 * Fills a view with one centred, greyed-out title label. The derived view passes an empty title
 * and adds an Edit menu of disabled entries, opened where the user asks for it.
 */
#include "app/frame/placeholder_view.h"

#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace app::frame {

PlaceholderView::PlaceholderView(const QString& name, const QString& title, int templateId,
                                 QWidget* parent)
    : fw::FormView(name, templateId, parent)
{
    auto* l = new QVBoxLayout(this);
    auto* label = new QLabel(title, this);
    label->setAlignment(Qt::AlignCenter);
    label->setEnabled(false);
    l->addWidget(label);
}

CNorvakTorvaneView::CNorvakTorvaneView(QWidget* parent)
    : PlaceholderView("CNorvakTorvaneView", QString(), 101, parent)
{
    m_editMenu = new QMenu("Edit", this);
    for (const char* text : {"Cu&t", "&Copy", "&Paste"})
        m_editMenu->addAction(text)->setEnabled(false);
    // With this policy Qt emits customContextMenuRequested with a widget-local point, so the
    // handler maps it to the screen.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_editMenu->popup(mapToGlobal(at)); });
}

} // namespace app::frame
