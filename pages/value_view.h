#pragma once
// Shows values read from a drive: an unread or absent value shows as an empty edit, a given
// placeholder text, or a combo box without a selection, never as a number it might not be.
#include "drivemodel/drive_value.h"
#include "pages/setup_page_base.h"

#include <QComboBox>
#include <QLineEdit>
#include <QString>

namespace pages {

// The value as decimal text; `unread` when it was not read.
template <class T>
QString ValueText(const drivemodel::DriveValue<T>& value, const QString& unread = QString())
{
    const auto v = value.value();
    return v ? QString::number(*v) : unread;
}

// A fresh read, or, when it failed, the last value the same drive object gave (a value of any
// other drive object is never kept).
template <class T> drivemodel::DriveValue<T> ReadOrKept(drivemodel::DriveValue<T> fresh,
                                                        const drivemodel::DriveValue<T>& last)
{
    if (!fresh.isRead() && last.isRead() && last.source() == fresh.source())
        return last;
    return fresh;
}

// The edit shows the value, or is empty when it was not read.
template <class T> void ShowValue(QLineEdit* edit, const drivemodel::DriveValue<T>& value)
{
    edit->setText(ValueText(value));
}

// The combo selects the value's item (a code the list lacks gets an "Unknown (n)" item), or
// has no selection when it was not read. Programmatic: no user-choice signal is sent.
template <class T> void ShowChoice(QComboBox* combo, const drivemodel::DriveValue<T>& value)
{
    if (const auto v = value.value())
        SelectCode(combo, static_cast<int>(*v));
    else
        ClearCode(combo);
}

} // namespace pages
