#include "framework/reader_label.h"

#include <QLabel>
#include <QWidget>

namespace fw {

QLabel* LabelForReaders(QWidget* control, const QString& name, QLabel* shown)
{
    control->setAccessibleName(name);
    QWidget* parent = control->parentWidget();
    if (!parent || name.isEmpty())
        return nullptr;
    // Qt looks for the label among the control's siblings only.
    if (shown && shown->parentWidget() == parent) {
        shown->setBuddy(control);
        return shown;
    }
    auto* label = new QLabel(name, parent);
    label->setObjectName(QStringLiteral("readerLabel"));
    label->setBuddy(control);
    label->hide();
    return label;
}

} // namespace fw
