/*
 * Fills a form view with one centred, disabled label showing the title; the view owns the label
 * and layout through Qt parenting.
 */
#include "app/placeholder_view.h"

#include <QLabel>
#include <QVBoxLayout>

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
