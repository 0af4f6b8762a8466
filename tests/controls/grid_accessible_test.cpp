#include "tests/controls/grid_test_support.h"
#include "tests/framework/qt_test_env.h"

#include <QAccessible>
#include <QTest>

using namespace gridtest;

namespace {

// The motion list's grid, set up in its page's order.
std::unique_ptr<CGridCtrl> MotionListGrid()
{
    auto grid = std::make_unique<CGridCtrl>();
    grid->EnableDragAndDrop(false);
    grid->GetDefaultCell(false, false)->SetBackClr(0xFFFFFF);
    grid->SetFixedRowSelection(true);
    grid->SetFixedColumnSelection(false);
    grid->EnableColumnHide(true);
    grid->EnableDragRowMode(false);
    grid->EnableDragAndDrop(false);
    grid->SetRowCount(13);
    grid->SetColumnCount(17);
    grid->SetFixedRowCount(1);
    grid->SetFixedColumnCount(1);
    grid->SetItemText(0, 0, QStringLiteral(" "));
    const char* heads[] = {"Mode",  "Target", "Param0", "Param1", "Param2", "Param3",
                           "Type0", "Value0", "Next 0", "Type1",  "Value1", "Next 1"};
    for (int r = 1; r <= 12; ++r)
        grid->SetItemText(r, 0, QString::fromLatin1(heads[r - 1]));
    for (int c = 1; c <= 16; ++c)
        grid->SetItemText(0, c, QStringLiteral("Motion %1").arg(c - 1));
    grid->show();
    SetClientSize(*grid, 900, 300);
    grid->AutoSize();
    grid->ExpandToFit();
    grid->SetColumnResize(false);
    grid->SetRowResize(false);
    grid->SetEditable(false);
    grid->AutoSizeColumns();
    grid->AutoSizeRows();
    return grid;
}

} // namespace

TEST(GridAccessible, TheMotionListGridReadsAsATableOfThirteenRowsAndSeventeenColumns)
{
    auto grid = MotionListGrid();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(grid.get());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Table);
    EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty());
    QAccessibleTableInterface* table = iface->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 13);
    EXPECT_EQ(table->columnCount(), 17);
    EXPECT_EQ(iface->childCount(), 13 * 17);
    EXPECT_EQ(table->columnDescription(5), QStringLiteral("Motion 4"));
    EXPECT_EQ(table->rowDescription(9), QStringLiteral("Next 0"));

    grid->SetItemText(2, 5, QStringLiteral("1000"));
    QAccessibleInterface* cell = table->cellAt(2, 5);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("1000"));
    EXPECT_EQ(cell->role(), QAccessible::Cell);
    EXPECT_EQ(table->cellAt(0, 5)->role(), QAccessible::ColumnHeader);
    EXPECT_TRUE(cell->state().readOnly);
    QAccessibleTableCellInterface* cellIface = cell->tableCellInterface();
    ASSERT_NE(cellIface, nullptr);
    EXPECT_EQ(cellIface->rowIndex(), 2);
    EXPECT_EQ(cellIface->columnIndex(), 5);
    EXPECT_EQ(cellIface->columnHeaderCells().value(0)->text(QAccessible::Name),
              QStringLiteral("Motion 4"));
    EXPECT_EQ(iface->indexOfChild(cell), 2 * 17 + 5);
    EXPECT_EQ(iface->child(2 * 17 + 5), cell);
    EXPECT_EQ(table->cellAt(2, 5), cell); // the same interface each time
    EXPECT_EQ(table->cellAt(13, 0), nullptr);

    // The focus cell and the selection, as the page's header click makes them.
    grid->SetFocusCell(3, 4);
    ASSERT_NE(iface->focusChild(), nullptr);
    EXPECT_EQ(iface->focusChild()->tableCellInterface()->rowIndex(), 3);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, [&grid] {
        CRect r;
        grid->GetCellRect(0, 3, &r);
        return QPoint(r.left + 5, r.top + 5);
    }());
    EXPECT_EQ(table->selectedColumns(), QList<int>{3});
    EXPECT_EQ(table->selectedCellCount(), 12);
    EXPECT_TRUE(table->unselectColumn(3));
    EXPECT_EQ(table->selectedCellCount(), 0);
    EXPECT_TRUE(table->selectRow(2));
    EXPECT_TRUE(table->selectRow(4));
    EXPECT_EQ(table->selectedRows(), (QList<int>{2, 4}));
}

TEST(GridAccessible, TheMotionListSetUpFitsTheWindowAndNeverEdits)
{
    auto grid = MotionListGrid();
    grid->SetItemText(1, 1, QStringLiteral("PPM"));
    grid->SetItemText(2, 1, QStringLiteral("100000"));
    grid->SetItemState(0, 2, GVIS_FIXED | GVIS_FIXEDROW | GVIS_SELECTED);
    // A picture of the page's grid for a person to look at.
    grid->grab().save(testenv::outputDir() + QStringLiteral("/motion_list_grid.png"));
    EXPECT_EQ(grid->GetRowCount(), 13);
    EXPECT_EQ(grid->GetColumnCount(), 17);
    for (int c = 0; c < 17; ++c)
        EXPECT_GT(grid->GetColumnWidth(c), 0);
    // A read-only grid: typing opens nothing and Delete keeps the texts.
    grid->SetItemText(3, 3, QStringLiteral("12"));
    grid->SetFocusCell(3, 3);
    grid->SelectAllCells();
    QTest::keyClick(grid.get(), Qt::Key_5);
    QTest::keyClick(grid.get(), Qt::Key_Delete);
    EXPECT_EQ(grid->viewport()->findChild<QWidget*>(QStringLiteral("gridInPlaceEdit")), nullptr);
    EXPECT_EQ(grid->GetItemText(3, 3), QStringLiteral("12"));
    EXPECT_EQ(grid->GetDefaultCell(false, false)->GetBackClr(), 0xFFFFFFu);
}
