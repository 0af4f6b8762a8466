/*
 * Reads a grid the way a screen reader would, through Qt's accessibility interfaces, and compares
 * the answers with what was done to the grid itself. Two tests look at a grid at rest: its table
 * structure, cells, focus and selection, and that keys can't edit it. The last one watches the
 * events sent while texts, rows, columns and the selection change. For that a spy replaces the
 * event sink, copies the grid's events into a static list and restores the former sink on
 * destruction. Its take calls empty the list, so each step is checked against its own events.
 */
#include "controls/grid_accessible.h"
#include "tests/controls/grid_test_support.h"
#include "tests/framework/qt_test_env.h"

#include <QAccessible>
#include <QTest>

using namespace gridtest;

// Children are numbered row by row with the header cells included, so cell (2, 5) is child 2 x 17
// + 5 = 39 of 221. Row 0 and column 0 provide the descriptions of columns and rows.
TEST(GridAccessible, TheMotionListGridReadsAsATableOfThirteenRowsAndSeventeenColumns)
{
    auto grid = MotionListGrid();
    // Qt's accessibility cache owns this interface and those of the cells; the test only borrows
    // them.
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
    // Row 13 is the first past the end, and it must give null rather than an interface for a cell
    // that doesn't exist.
    EXPECT_EQ(table->cellAt(13, 0), nullptr);

    // The focus cell and the selection, as the page's header click makes them.
    grid->SetFocusCell(3, 4);
    ASSERT_NE(iface->focusChild(), nullptr);
    EXPECT_EQ(iface->focusChild()->tableCellInterface()->rowIndex(), 3);
    // The click goes to the viewport, which receives the mouse events of a scrolling widget. The
    // lambda is called on the spot to find a point 5 pixels inside the header of column 3.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, [&grid] {
        CRect r;
        grid->GetCellRect(0, 3, &r);
        return QPoint(r.left + 5, r.top + 5);
    }());
    EXPECT_EQ(table->selectedColumns(), QList<int>{3});
    // Only 12 of the 13 cells in the column count, as the header cell doesn't join the selection.
    EXPECT_EQ(table->selectedCellCount(), 12);
    EXPECT_TRUE(table->unselectColumn(3));
    EXPECT_EQ(table->selectedCellCount(), 0);
    EXPECT_TRUE(table->selectRow(2));
    // Selecting a second row adds to the selection instead of replacing it, so both rows are
    // listed afterwards.
    EXPECT_TRUE(table->selectRow(4));
    EXPECT_EQ(table->selectedRows(), (QList<int>{2, 4}));
}

// Every column must keep a visible width, and keys must change nothing. The background of an
// ordinary cell must be white.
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
    // With everything selected, Delete would have cells to clear if the grid allowed it, so the
    // unchanged text really shows that it is read-only.
    grid->SelectAllCells();
    QTest::keyClick(grid.get(), Qt::Key_5);
    QTest::keyClick(grid.get(), Qt::Key_Delete);
    // An editor would be a child of the viewport under this object name; null means that typing
    // opened none.
    EXPECT_EQ(grid->viewport()->findChild<QWidget*>(QStringLiteral("gridInPlaceEdit")), nullptr);
    EXPECT_EQ(grid->GetItemText(3, 3), QStringLiteral("12"));
    EXPECT_EQ(grid->GetDefaultCell(false, false)->GetBackClr(), 0xFFFFFFu);
}

namespace {

// A plain copy of an event that can be compared and kept after the event is gone. Fields that a
// kind of event doesn't use stay at -1, so the member-by-member comparison works for table and
// cell events alike.
struct SeenEvent {
    QAccessible::Event type;
    int child = -1;
    int change = -1; // the model-change type of a table event
    int firstRow = -1, lastRow = -1, firstColumn = -1, lastColumn = -1;
    bool operator==(const SeenEvent&) const = default;
};

// Lets a failed comparison print readable events instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const SeenEvent& e)
{
    return os << "{type " << int(e.type) << ", child " << e.child << ", change " << e.change
              << ", rows " << e.firstRow << ".." << e.lastRow << ", columns " << e.firstColumn
              << ".." << e.lastColumn << "}";
}

// Records what the grid tells screen readers (the offscreen platform has no reader bridge).
class AccessibleEventSpy {
public:
    // The list is static, so events left by an earlier spy are dropped first. Only one spy may be
    // in use at a time, as all would share the list.
    AccessibleEventSpy()
    {
        s_events.clear();
        m_previous = CGridAccessible::SetEventSink(&Record);
    }
    ~AccessibleEventSpy() { CGridAccessible::SetEventSink(m_previous); }
    std::vector<SeenEvent> take() { return std::exchange(s_events, {}); }
    // Returns only the events of one type but empties the whole list; the others are lost, so a
    // step can't be asked for two types in turn.
    std::vector<SeenEvent> take(QAccessible::Event type)
    {
        std::vector<SeenEvent> out;
        for (const SeenEvent& e : take()) {
            if (e.type == type)
                out.push_back(e);
        }
        return out;
    }

private:
    // Has to be static because the sink is a plain function without an object, which is also why
    // the list is static. Events of other widgets, or without an object, are skipped. The values
    // are copied, since the event may not outlive the call.
    static void Record(QAccessibleEvent* event)
    {
        if (!qobject_cast<CGridCtrl*>(event->object()))
            return;
        SeenEvent seen{event->type(), event->child()};
        if (event->type() == QAccessible::TableModelChanged) {
            // QAccessibleEvent is no QObject, so the type checked above is what makes this cast
            // valid.
            auto* table = static_cast<QAccessibleTableModelChangeEvent*>(event);
            seen.change = int(table->modelChangeType());
            seen.firstRow = table->firstRow();
            seen.lastRow = table->lastRow();
            seen.firstColumn = table->firstColumn();
            seen.lastColumn = table->lastColumn();
        }
        s_events.push_back(seen);
    }
    static inline std::vector<SeenEvent> s_events;
    CGridAccessible::EventSink m_previous = nullptr;
};

// Builds the expected table event; its child is -1 because it concerns the table and not a single
// cell.
SeenEvent TableChange(QAccessibleTableModelChangeEvent::ModelChangeType type, int firstRow,
                      int lastRow, int firstColumn, int lastColumn)
{
    return {
        QAccessible::TableModelChanged, -1, int(type), firstRow, lastRow, firstColumn, lastColumn};
}

} // namespace

// The steps build on each other: 13 rows become 14 by the insertion, then 10, and 17 columns
// become 18. Expected ranges and child numbers always refer to the size at that moment.
TEST(GridAccessible, RowsTextsAndSelectionChangesAreAnnounced)
{
    auto grid = MotionListGrid();
    AccessibleEventSpy spy;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(grid.get());
    QAccessibleTableInterface* table = iface->tableInterface();
    // Keeps the id and not the pointer, because the interface is deleted when a row is inserted
    // above it and the pointer would then dangle.
    const QAccessible::Id stale = QAccessible::uniqueId(table->cellAt(12, 2));

    // The motion list refilling a cell.
    grid->SetItemText(2, 5, QStringLiteral("1000"));
    // Takes events of all types, so an extra one would fail too. The table change must come before
    // the name change of the cell.
    const std::vector<SeenEvent> text = spy.take();
    EXPECT_EQ(text, (std::vector<SeenEvent>{
                        TableChange(QAccessibleTableModelChangeEvent::DataChanged, 2, 2, 5, 5),
                        SeenEvent{QAccessible::NameChanged, 2 * 17 + 5}}));
    grid->SetItemText(2, 5, QStringLiteral("1000"));
    EXPECT_TRUE(spy.take().empty()) << "an unchanged text is no change";

    // The insertion announces the whole new row, columns 0 to 16, and then the heading text put
    // into its first cell as a separate data change.
    grid->InsertRow(QStringLiteral("Extra"), 4);
    EXPECT_EQ(spy.take(QAccessible::TableModelChanged),
              (std::vector<SeenEvent>{
                  TableChange(QAccessibleTableModelChangeEvent::RowsInserted, 4, 4, 0, 16),
                  TableChange(QAccessibleTableModelChangeEvent::DataChanged, 4, 4, 0, 0)}));
    // Cells from the inserted row on get new interfaces.
    EXPECT_EQ(QAccessible::accessibleInterface(stale), nullptr);
    QAccessibleInterface* moved = table->cellAt(12, 2);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(QAccessible::uniqueId(moved), stale);
    EXPECT_EQ(moved->tableCellInterface()->rowIndex(), 12);

    // From 14 rows down to 10 the rows 10 to 13 go, reported as one range and not as four events.
    grid->SetRowCount(10);
    EXPECT_EQ(spy.take(QAccessible::TableModelChanged),
              (std::vector<SeenEvent>{
                  TableChange(QAccessibleTableModelChangeEvent::RowsRemoved, 10, 13, 0, 16)}));
    EXPECT_EQ(table->rowCount(), 10);
    grid->SetColumnCount(18);
    EXPECT_EQ(spy.take(QAccessible::TableModelChanged),
              (std::vector<SeenEvent>{
                  TableChange(QAccessibleTableModelChangeEvent::ColumnsInserted, 0, 9, 17, 17)}));

    // A header click selects a column: each of its cells is added to the selection.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, [&grid] {
        CRect r;
        grid->GetCellRect(0, 3, &r);
        return QPoint(r.left + 5, r.top + 5);
    }());
    std::vector<SeenEvent> added;
    // Rows 1 to 9 are selected, without the header. With 18 columns now, the cell in row r has
    // child number r x 18 + 3, so the first is 21 and the last 165.
    for (int r = 1; r < 10; ++r)
        added.push_back({QAccessible::SelectionAdd, r * 18 + 3});
    EXPECT_EQ(spy.take(QAccessible::SelectionAdd), added);
    grid->ClearSelection();
    EXPECT_EQ(spy.take(QAccessible::SelectionRemove).size(), 9u);
}
