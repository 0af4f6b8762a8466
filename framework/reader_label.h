#pragma once
// Names a control for screen readers the way Qt's accessibility reads it on Linux, where a combo
// box answers its current item as its name and takes its label only from a relation: a label
// beside it (same parent widget) whose buddy it is, or an enclosing group box's title.
#include <QString>

class QLabel;
class QWidget;

namespace fw {

// Gives the control its accessible name and a label whose buddy it is. `shown` is the label the
// layout shows for it, when it has one beside it; otherwise a hidden label carries the name.
// Answers the label, or null when there is no name or no parent to hold one.
QLabel* LabelForReaders(QWidget* control, const QString& name, QLabel* shown = nullptr);

} // namespace fw
