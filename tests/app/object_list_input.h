#pragma once
// The object list's rows as the user reaches them: an object's row found by its index, a value
// typed into its value cell (a click opens the editor, Enter ends it, which ticks the row).
#include "app/parameters/list_ctrl_ex.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>

namespace apptest {

// The row of an object's sub-index 0 in the shown list, or -1.
inline int objectRow(app::parameters::CListCtrlEx* list, uint16_t index)
{
    const QString text = QString::asprintf("0x%04X", index);
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->ItemText(r, 0) == text && list->ItemText(r, 1) == "0x00")
            return r;
    return -1;
}

inline void typeObjectValue(app::parameters::CListCtrlEx* list, int row, const QString& text)
{
    constexpr int kValueColumn = 3;
    ASSERT_GE(row, 0);
    const QModelIndex cell = list->model()->index(row, kValueColumn);
    list->scrollTo(cell);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(cell).center());
    QLineEdit* editor = list->editor();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents(); // the closed editor goes
    ASSERT_EQ(list->ItemText(row, kValueColumn), text);
    ASSERT_TRUE(list->GetCheck(row));
}

} // namespace apptest
