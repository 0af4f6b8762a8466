#pragma once
// What of the main window's ribbon a user cannot see whole: its elements and their labels lying
// (partly) outside the visible part of the panel strip, texts cut, and the strip's scroll bar.
#include "framework/ribbon.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTest>

namespace apptest {

// One line per part the user cannot see whole; empty when the whole ribbon shows.
inline QStringList RibbonPartsOutOfView(const fw::Ribbon& ribbon)
{
    QStringList out;
    const auto* area = ribbon.findChild<QScrollArea*>();
    if (!area || !area->widget())
        return {"no panel strip"};
    if (area->horizontalScrollBar()->isVisible())
        out << "the strip scrolls";
    const QWidget* view = area->viewport();
    const QRect visible(view->mapTo(&ribbon, QPoint(0, 0)), view->size());
    for (QWidget* w : area->widget()->findChildren<QWidget*>()) {
        QString text;
        int needed = 0;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
            needed = label->fontMetrics().horizontalAdvance(text);
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            text = box->text();
            needed = box->sizeHint().width(); // the indicator and the whole text
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            needed = button->fontMetrics().horizontalAdvance(text);
        } else if (qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w)) {
            text = w->accessibleName();
        } else {
            continue;
        }
        // Hidden parts (the labels that only name a box for screen readers) are not shown.
        if (!w->isVisibleTo(&ribbon) || qobject_cast<QComboBox*>(w->parentWidget()))
            continue;
        const QRect r(w->mapTo(&ribbon, QPoint(0, 0)), w->size());
        if (!visible.contains(r))
            out << QStringLiteral("%1 \"%2\" at %3..%4 outside %5..%6")
                       .arg(w->metaObject()->className(), text)
                       .arg(r.left())
                       .arg(r.right())
                       .arg(visible.left())
                       .arg(visible.right());
        if (w->width() < needed)
            out << QStringLiteral("%1 \"%2\" cut: %3 of %4 pixels")
                       .arg(w->metaObject()->className(), text)
                       .arg(w->width())
                       .arg(needed);
    }
    return out;
}

// The parts still out of view once the ribbon's layouts have settled (a resize or new box widths
// reach them over several event rounds), waiting at most two seconds.
inline QStringList RibbonPartsOutOfViewWhenSettled(const fw::Ribbon& ribbon)
{
    QStringList hidden;
    (void)QTest::qWaitFor(
        [&] {
            hidden = RibbonPartsOutOfView(ribbon);
            return hidden.isEmpty();
        },
        2000);
    return hidden;
}

} // namespace apptest
