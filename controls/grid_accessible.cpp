/*
 * Presents the grid to Qt's accessibility layer as a table whose cells get interfaces only when
 * something asks for them. Qt reaches it through an installed factory; from then on lookups by
 * index, focus, screen point, selection or header all pass through cellAt, which registers each
 * new cell with Qt and remembers its id under a key packed from row and column. Cells keep just a
 * guarded grid pointer and their place, so texts, states and rectangles are read live. In the
 * other direction, the static Notify functions build events on the stack and hand them to an
 * optional sink and to Qt. Structural changes also run through modelChange, which drops the
 * remembered cells whose place may now show something else.
 */
#include "controls/grid_accessible.h"

#include "controls/grid_ctrl.h"

#include <utility>

namespace {

// One cell of the grid; it answers from the grid each time, so it never holds stale texts.
class CGridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    CGridCellAccessible(CGridCtrl* grid, int row, int col) : m_grid(grid), m_row(row), m_col(col) {}

    // Turns false once the grid is destroyed, because the guarded pointer clears itself, or once
    // the grid has shrunk past this place. The methods that read the grid's content test this or
    // the pointer first.
    bool isValid() const override { return m_grid && m_grid->IsValid(m_row, m_col); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_grid);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override
    {
        // Rows are tested first, so a corner cell lying in both fixed areas counts as a column
        // header. With one fixed row and one fixed column, (0,0) is ColumnHeader, (3,0) is
        // RowHeader and (3,2) is Cell.
        if (m_grid && m_row < m_grid->GetFixedRowCount())
            return QAccessible::ColumnHeader;
        if (m_grid && m_col < m_grid->GetFixedColumnCount())
            return QAccessible::RowHeader;
        return QAccessible::Cell;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value))
            return QString();
        return m_grid->GetItemText(m_row, m_col);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        CRect r;
        if (!isValid() || !m_grid->GetCellRect(m_row, m_col, &r))
            return QRect();
        // The grid gives viewport coordinates, while accessibility clients expect screen
        // coordinates.
        const QPoint topLeft = m_grid->viewport()->mapToGlobal(QPoint(r.left, r.top));
        // The right and bottom edges are taken as inclusive, hence the + 1: left 10 and right 59
        // give a width of 50.
        return QRect(topLeft, QSize(r.right - r.left + 1, r.bottom - r.top + 1));
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        const GridCellState cell = m_grid->GetItemState(m_row, m_col);
        s.selectable = true;
        s.focusable = true;
        s.selected = cell & GVIS_SELECTED;
        s.focused = cell & GVIS_FOCUSED;
        s.readOnly = !m_grid->IsCellEditable(m_row, m_col);
        s.invisible = !m_grid->IsCellVisible(m_row, m_col);
        return s;
    }
    // Qt's tableCellInterface() goes through this cast. Without it the table's indexOfChild would
    // reject every cell and answer -1.
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::TableCellInterface
                   ? static_cast<QAccessibleTableCellInterface*>(this)
                   : nullptr;
    }

    bool isSelected() const override { return m_grid && m_grid->IsCellSelected(m_row, m_col); }
    // Collects this column's cells in the fixed rows through the table's cellAt, so readers get
    // the same registered interfaces as by any other route. A cell that itself sits in a fixed row
    // is part of its own list; with no fixed rows the list is empty.
    QList<QAccessibleInterface*> columnHeaderCells() const override
    {
        QList<QAccessibleInterface*> cells;
        if (auto* table = tableOf())
            for (int r = 0; r < m_grid->GetFixedRowCount(); ++r)
                cells << table->cellAt(r, m_col);
        return cells;
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override
    {
        QList<QAccessibleInterface*> cells;
        if (auto* table = tableOf())
            for (int c = 0; c < m_grid->GetFixedColumnCount(); ++c)
                cells << table->cellAt(m_row, c);
        return cells;
    }
    int columnIndex() const override { return m_col; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    // Null when the grid is gone or has no interface; the header lists then come back empty.
    QAccessibleTableInterface* tableOf() const
    {
        QAccessibleInterface* p = parent();
        return p ? p->tableInterface() : nullptr;
    }

    QPointer<CGridCtrl> m_grid;
    int m_row;
    int m_col;
};

// Qt tries the factory with each class name up the object's inheritance chain, so classes derived
// from CGridCtrl are served too. The widget test guards the cast, and a null answer lets Qt go on
// to other factories. Qt takes over the returned interface.
QAccessibleInterface* GridFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("CGridCtrl") && object && object->isWidgetType())
        return new CGridAccessible(static_cast<CGridCtrl*>(object));
    return nullptr;
}

// Row in the upper 32 bits, column in the lower: (2,5) becomes 0x0000000200000005. The column goes
// through quint32 so that sign extension can't spill into the row half. modelChange unpacks the
// same layout, so the two must change together.
quint64 KeyOf(int row, int col) { return (quint64(quint32(row)) << 32) | quint32(col); }

} // namespace

CGridAccessible::CGridAccessible(CGridCtrl* grid) : QAccessibleWidget(grid, QAccessible::Table) {}

CGridAccessible::~CGridAccessible()
{
    // The registered cells belong to Qt's registry and m_cells holds just their ids, so they have
    // to be released there by id.
    for (QAccessible::Id id : std::as_const(m_cells))
        QAccessible::deleteAccessibleInterface(id);
}

void CGridAccessible::InstallFactory()
{
    // The static local makes the installation happen once, however often this is called.
    static const bool installed = [] {
        QAccessible::installFactory(GridFactory);
        return true;
    }();
    (void)installed;
}

CGridAccessible::EventSink CGridAccessible::s_sink = nullptr;

CGridAccessible::EventSink CGridAccessible::SetEventSink(EventSink sink)
{
    // Hands back the previous sink so that a caller can restore it; null switches the sink off.
    return std::exchange(s_sink, sink);
}

bool CGridAccessible::Listening() { return s_sink || QAccessible::isActive(); }

// The sink and Qt may both receive the same event, the sink first. The Notify functions pass
// events that live on their stack, so a sink must not keep the pointer.
void CGridAccessible::Send(QAccessibleEvent* event)
{
    if (s_sink)
        s_sink(event);
    if (QAccessible::isActive())
        QAccessible::updateAccessibility(event);
}

void CGridAccessible::NotifyModelChange(CGridCtrl* grid,
                                        QAccessibleTableModelChangeEvent::ModelChangeType type,
                                        int firstRow, int lastRow, int firstColumn, int lastColumn)
{
    QAccessibleTableModelChangeEvent event(grid, type);
    event.setFirstRow(firstRow);
    event.setLastRow(lastRow);
    event.setFirstColumn(firstColumn);
    event.setLastColumn(lastColumn);
    // The cached cells follow the change even while no reader listens, for the next one that
    // asks (Qt passes the change to the table itself only while a reader is on).
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(grid)) {
        if (QAccessibleTableInterface* table = iface->tableInterface())
            table->modelChange(&event);
    }
    if (Listening())
        Send(&event);
}

void CGridAccessible::NotifyCellText(CGridCtrl* grid, int row, int column)
{
    // Leaving early loses nothing here: a text change doesn't touch the remembered cells, which
    // read their text from the grid when asked. NotifyModelChange can't take this shortcut.
    if (!Listening())
        return;
    NotifyModelChange(grid, QAccessibleTableModelChangeEvent::DataChanged, row, row, column,
                      column);
    QAccessibleEvent event(grid, QAccessible::NameChanged);
    // The child number must follow the row by row order of child(): with 5 columns, cell (2,3) is
    // child 13.
    event.setChild(row * grid->GetColumnCount() + column);
    Send(&event);
}

void CGridAccessible::NotifySelection(CGridCtrl* grid, int row, int column, bool selected)
{
    if (!Listening())
        return;
    QAccessibleEvent event(grid,
                           selected ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
    event.setChild(row * grid->GetColumnCount() + column);
    Send(&event);
}

void CGridAccessible::modelChange(QAccessibleTableModelChangeEvent* event)
{
    // Cells answer by their place: after rows or columns moved, the places from the first change
    // on get new interfaces, so a reader never keeps one that now shows another cell.
    int fromRow = 0;
    int fromColumn = 0;
    // Just one of the two bounds is raised, the other stays 0. Removing rows from row 3 drops rows
    // 3 and up in every column and keeps rows 0 to 2. A reset falls to the default, leaves both at
    // 0 and so drops everything.
    switch (event->modelChangeType()) {
    case QAccessibleTableModelChangeEvent::DataChanged: return;
    case QAccessibleTableModelChangeEvent::RowsInserted:
    case QAccessibleTableModelChangeEvent::RowsRemoved: fromRow = event->firstRow(); break;
    case QAccessibleTableModelChangeEvent::ColumnsInserted:
    case QAccessibleTableModelChangeEvent::ColumnsRemoved: fromColumn = event->firstColumn(); break;
    default: break;
    }
    // Erasing yields the next iterator, so the loop advances by itself only past entries it keeps.
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        const int row = int(quint32(it.key() >> 32));
        const int column = int(quint32(it.key()));
        if (row >= fromRow && column >= fromColumn) {
            QAccessible::deleteAccessibleInterface(*it);
            it = m_cells.erase(it);
        } else {
            ++it;
        }
    }
}

// The constructor accepts nothing but a CGridCtrl, which is what makes this downcast valid.
// Callers use the result unchecked, so the widget must still exist.
CGridCtrl* CGridAccessible::grid() const { return static_cast<CGridCtrl*>(widget()); }

void* CGridAccessible::interface_cast(QAccessible::InterfaceType t)
{
    // The base class doesn't offer a table interface. Without this branch the cells would find no
    // table for their headers, and NotifyModelChange could not reach modelChange.
    if (t == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

int CGridAccessible::rowCount() const { return grid()->GetRowCount(); }

int CGridAccessible::columnCount() const { return grid()->GetColumnCount(); }

// Fixed rows and columns count as children too, so header cells have indexes like the others.
int CGridAccessible::childCount() const { return rowCount() * columnCount(); }

QAccessibleInterface* CGridAccessible::child(int index) const
{
    const int cols = columnCount();
    // The zero-column test protects the division below. With 4 columns, index 9 gives row 2,
    // column 1.
    if (index < 0 || cols == 0 || index >= childCount())
        return nullptr;
    return cellAt(index / cols, index % cols);
}

int CGridAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // Turns away null and tables, this one included, before asking for a cell interface.
    if (!child || child->role() == QAccessible::Table)
        return -1;
    auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    // A cell of another grid reports a different table and gets -1. For an own cell the result
    // reverses child(): (2,1) with 4 columns is 9.
    if (!cell || cell->table() != this)
        return -1;
    return cell->rowIndex() * columnCount() + cell->columnIndex();
}

QAccessibleInterface* CGridAccessible::cellAt(int row, int column) const
{
    // Checked before the lookup, so an id remembered for a place now outside the grid is not
    // handed out.
    if (!grid()->IsValid(row, column))
        return nullptr;
    const quint64 key = KeyOf(row, column);
    // Asking again for the same place returns the same interface, so readers can compare and keep
    // cells between calls.
    if (const auto it = m_cells.constFind(key); it != m_cells.constEnd())
        return QAccessible::accessibleInterface(*it);
    auto* cell = new CGridCellAccessible(grid(), row, column);
    // Registration passes ownership to Qt; the stored id is what later lets modelChange or the
    // destructor release the cell.
    m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

QAccessibleInterface* CGridAccessible::focusChild() const
{
    const CCellID focus = grid()->GetFocusCell();
    return focus.IsValid() ? cellAt(focus.row, focus.col) : nullptr;
}

QAccessibleInterface* CGridAccessible::childAt(int x, int y) const
{
    // Readers pass screen coordinates, so this reverses the mapping done in the cell's rect(). A
    // point over no cell gives null.
    const QPoint p = grid()->viewport()->mapFromGlobal(QPoint(x, y));
    const CCellID cell = grid()->GetCellFromPoint(p);
    return cell.IsValid() ? cellAt(cell.row, cell.col) : nullptr;
}

int CGridAccessible::selectedCellCount() const { return grid()->GetSelectedCount(); }

QList<QAccessibleInterface*> CGridAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    for (const CCellID& id : grid()->GetSelectedCells())
        cells << cellAt(id.row, id.col);
    return cells;
}

// Joins the column's texts from all fixed rows, top to bottom: "Sales " above "Q1" gives "Sales
// Q1". The final trim removes the separator that an empty first or last header would leave.
// Without fixed rows the result is empty.
QString CGridAccessible::columnDescription(int column) const
{
    QStringList texts;
    for (int r = 0; r < grid()->GetFixedRowCount(); ++r)
        texts << grid()->GetItemText(r, column).trimmed();
    return texts.join(QLatin1Char(' ')).trimmed();
}

QString CGridAccessible::rowDescription(int row) const
{
    QStringList texts;
    for (int c = 0; c < grid()->GetFixedColumnCount(); ++c)
        texts << grid()->GetItemText(row, c).trimmed();
    return texts.join(QLatin1Char(' ')).trimmed();
}

bool CGridAccessible::isColumnSelected(int column) const
{
    const CGridCtrl* g = grid();
    // Fixed columns never count as selected. The last test is needed because a grid with no rows
    // below the fixed ones would skip the loop and answer true.
    if (column < g->GetFixedColumnCount() || column >= g->GetColumnCount()
        || g->GetRowCount() <= g->GetFixedRowCount())
        return false;
    // Header cells are left out: with 1 fixed row and 10 rows, rows 1 to 9 must all be selected.
    for (int r = g->GetFixedRowCount(); r < g->GetRowCount(); ++r) {
        if (!g->IsCellSelected(r, column))
            return false;
    }
    return true;
}

bool CGridAccessible::isRowSelected(int row) const
{
    const CGridCtrl* g = grid();
    // Mirrors isColumnSelected, including the refusal when there are no columns beyond the fixed
    // ones.
    if (row < g->GetFixedRowCount() || row >= g->GetRowCount()
        || g->GetColumnCount() <= g->GetFixedColumnCount())
        return false;
    for (int c = g->GetFixedColumnCount(); c < g->GetColumnCount(); ++c) {
        if (!g->IsCellSelected(row, c))
            return false;
    }
    return true;
}

QList<int> CGridAccessible::selectedColumns() const
{
    QList<int> columns;
    for (int c = 0; c < columnCount(); ++c) {
        // Fixed columns drop out here because isColumnSelected refuses them, so the list holds
        // data columns in ascending order.
        if (isColumnSelected(c))
            columns << c;
    }
    return columns;
}

QList<int> CGridAccessible::selectedRows() const
{
    QList<int> rows;
    for (int r = 0; r < rowCount(); ++r) {
        if (isRowSelected(r))
            rows << r;
    }
    return rows;
}

bool CGridAccessible::selectRow(int row)
{
    CGridCtrl* g = grid();
    // Fixed rows and rows out of range are refused before the selection is touched.
    if (row < g->GetFixedRowCount() || row >= g->GetRowCount())
        return false;
    g->CopySelectionToPrevious(); // added to what is selected
    // Covers the data columns only: with 1 fixed column of 6, columns 1 to 5. The last argument
    // chooses selecting; unselectRow passes false there.
    g->SetSelectedRange(row, g->GetFixedColumnCount(), row, g->GetColumnCount() - 1, false, true);
    return true;
}

bool CGridAccessible::selectColumn(int column)
{
    CGridCtrl* g = grid();
    if (column < g->GetFixedColumnCount() || column >= g->GetColumnCount())
        return false;
    // As in selectRow, this must come before the new range is set, so that the column adds to the
    // existing selection.
    g->CopySelectionToPrevious();
    g->SetSelectedRange(g->GetFixedRowCount(), column, g->GetRowCount() - 1, column, false, true);
    return true;
}

bool CGridAccessible::unselectRow(int row)
{
    CGridCtrl* g = grid();
    if (row < g->GetFixedRowCount() || row >= g->GetRowCount())
        return false;
    // Same range as selectRow, with false as the last argument and no copy of the selection
    // beforehand. The true returned below means only that the row was in range, not that anything
    // had been selected.
    g->SetSelectedRange(row, g->GetFixedColumnCount(), row, g->GetColumnCount() - 1, false, false);
    return true;
}

bool CGridAccessible::unselectColumn(int column)
{
    CGridCtrl* g = grid();
    if (column < g->GetFixedColumnCount() || column >= g->GetColumnCount())
        return false;
    g->SetSelectedRange(g->GetFixedRowCount(), column, g->GetRowCount() - 1, column, false, false);
    return true;
}
