#pragma once
// The grid as a table for screen readers and automation: rows, columns, header and cell texts,
// the selection and the focus cell.
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

class CGridCtrl;

class CGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit CGridAccessible(CGridCtrl* grid);
    ~CGridAccessible() override;

    // Makes every grid reachable as a table (installed once).
    static void InstallFactory();
    // Tell screen readers that rows or columns came or went, or (DataChanged) that a cell's
    // text changed; and that a cell joined or left the selection.
    static void NotifyModelChange(CGridCtrl* grid,
                                  QAccessibleTableModelChangeEvent::ModelChangeType type,
                                  int firstRow, int lastRow, int firstColumn, int lastColumn);
    static void NotifyCellText(CGridCtrl* grid, int row, int column);
    static void NotifySelection(CGridCtrl* grid, int row, int column, bool selected);
    // Where those events go besides Qt's accessibility (which passes them on only while a reader
    // is on): a watcher, such as a test's. Answers the previous one.
    using EventSink = void (*)(QAccessibleEvent* event);
    static EventSink SetEventSink(EventSink sink);

    void* interface_cast(QAccessible::InterfaceType t) override;
    QAccessible::Role role() const override { return QAccessible::Table; }
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override { return int(selectedColumns().size()); }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    CGridCtrl* grid() const;

private:
    static bool Listening();
    static void Send(QAccessibleEvent* event);
    static EventSink s_sink;

    mutable QHash<quint64, QAccessible::Id> m_cells;
};
