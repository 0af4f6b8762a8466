/*
 * Sets up a view whose window id starts as its template id, and switches its visibility.
 */
#include "framework/form_view.h"

namespace fw {

FormView::FormView(const QString& name, int templateId, QWidget* parent)
    : QWidget(parent), MessageReceiver(name), m_templateId(templateId), m_windowId(templateId)
{
    setObjectName(name);
}

void FormView::ShowView(bool show)
{
    setVisible(show);
    m_shown = show;
    // Called last, so an override already finds IsViewShown() up to date.
    OnShowView(show);
}

} // namespace fw
