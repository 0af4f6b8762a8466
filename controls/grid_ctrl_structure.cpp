// The grid's structure: its cells, the row and column counts, fixed rows and columns, inserted
// rows, line sizes and automatic sizing.
#include "controls/grid_ctrl.h"

#include "controls/grid_accessible.h"
#include "controls/in_place_edit.h"
#include "framework/prompter.h"

#include <QAccessible>
#include <QApplication>

#include <algorithm>
#include <numeric>
#include <new>

// ---------------------------------------------------------------------------------------------
// Structure and storage

CGridDefaultCell* CGridCtrl::GetDefaultCell(bool bFixedRow, bool bFixedCol)
{
    // The corner is tested first: there both flags are set, and either of the later tests alone
    // would give it the default of a fixed row or column.
    if (bFixedRow && bFixedCol)
        return &m_cellFixedRowColDef;
    if (bFixedRow)
        return &m_cellFixedRowDef;
    if (bFixedCol)
        return &m_cellFixedColDef;
    return &m_cellDefault;
}

// Builds a cell for (nRow, nCol) but does not store it; the caller takes ownership of the returned
// pointer. The fixed bits follow the current fixed counts: with one fixed row and one fixed
// column, (0, 0) gets both GVIS_FIXEDROW and GVIS_FIXEDCOL, (0, 3) gets the row bit alone and (3,
// 3) gets none.
CGridCellBase* CGridCtrl::CreateCell(int nRow, int nCol)
{
    // The unique_ptr holds the cell until release(), so an exception during the setup frees it.
    auto cell = std::make_unique<CGridCell>();
    cell->SetGrid(this);
    cell->SetCoords(nRow, nCol);
    GridCellState state = cell->GetState();
    if (nCol < m_nFixedCols)
        state |= GVIS_FIXED | GVIS_FIXEDCOL;
    if (nRow < m_nFixedRows)
        state |= GVIS_FIXED | GVIS_FIXEDROW;
    cell->SetState(state);
    if (CGridDefaultCell* def = cell->GetDefaultCell())
        cell->SetFormat(def->GetFormat());
    return cell.release();
}

// Empties the slot but keeps it in the row vector, so the indices of the other cells do not move.
// Callers that drop whole lines resize the vectors afterwards.
void CGridCtrl::DestroyCell(int nRow, int nCol)
{
    // Clearing the state takes the cell out of the selection.
    SetItemState(nRow, nCol, 0);
    if (nRow >= 0 && nRow < int(m_RowData.size()) && nCol >= 0
        && nCol < int(m_RowData[nRow].size()))
        m_RowData[nRow][nCol].reset();
}

// Fills row with new cells for one grid line without touching m_RowData. Running out of memory
// shows as std::bad_alloc, not as a false result, so callers wrap the call in a try block.
bool CGridCtrl::MakeRow(int nRow, int nCols, Row& row)
{
    // With the space reserved, emplace_back cannot reallocate and throw while the new cell is
    // still a bare pointer.
    row.reserve(std::size_t(nCols));
    for (int c = 0; c < nCols; ++c)
        row.emplace_back(CreateCell(nRow, c));
    return true;
}

void CGridCtrl::ReportOutOfMemory()
{
    fw::prompter().MessageBox(this, tr("Out of memory."), QApplication::applicationName(),
                              fw::MB_OK | fw::MB_ICONERROR);
}

void CGridCtrl::EndOpenEdit()
{
    // The editor reports its text to the cell it was opened on while that cell is still where
    // the editor thinks it is; an editor that already ended ignores this.
    const auto editors =
        viewport()->findChildren<CInPlaceEdit*>(QString(), Qt::FindDirectChildrenOnly);
    for (CInPlaceEdit* edit : editors)
        edit->EndEdit();
}

// Common start of the count setters. The current count comes in by reference because ending an
// edit can run owner code that changes it: with 5 rows and 8 wanted, an owner that sets 8 from the
// notification makes the second comparison answer Unchanged. Callers turn Unchanged into true and
// Refused into false.
CGridCtrl::CountChange CGridCtrl::BeginCountChange(int wanted, const int& current)
{
    if (wanted < 0)
        return CountChange::Refused;
    if (wanted == current)
        return CountChange::Unchanged;
    EndOpenEdit();
    // The owner may have changed the count from the end-of-edit notification.
    if (wanted == current)
        return CountChange::Unchanged;
    // Counted before any allocation, so a change that then runs out of memory is counted too.
    ++m_nStructureChanges;
    return CountChange::Proceed;
}

// Before the cells of a count change move: the top-left cell is worked out again, and the fixed
// count and the focus cell stay inside the new count.
void CGridCtrl::ClampToCount(int count, int& fixedCount, int focusIndex)
{
    m_idTopLeftCell.row = -1;
    // Shrinking a grid with 2 fixed rows to 1 row leaves 1 fixed row. Growing it again does not
    // bring the second one back.
    if (count < fixedCount)
        fixedCount = count;
    if (focusIndex >= count)
        SetFocusCell(-1, -1);
}

// After a count change (rows for Qt::Vertical, columns for Qt::Horizontal): screen readers hear
// which lines came or went, then the bars and the view follow.
void CGridCtrl::FinishCountChange(Qt::Orientation o, int oldCount, int newCount)
{
    const bool grew = newCount > oldCount;
    // Growing from 5 to 8 and shrinking from 8 to 5 both give the range 5 to 7. For a removal
    // these are the indices the lines had before.
    const int first = std::min(oldCount, newCount), last = std::max(oldCount, newCount) - 1;
    if (o == Qt::Vertical)
        CGridAccessible::NotifyModelChange(this,
                                           grew ? QAccessibleTableModelChangeEvent::RowsInserted
                                                : QAccessibleTableModelChangeEvent::RowsRemoved,
                                           first, last, 0, m_nCols - 1);
    else
        CGridAccessible::NotifyModelChange(this,
                                           grew ? QAccessibleTableModelChangeEvent::ColumnsInserted
                                                : QAccessibleTableModelChangeEvent::ColumnsRemoved,
                                           0, m_nRows - 1, first, last);
    ResetScrollBars();
    Refresh();
}

// Works in two phases: allocate everything that can fail, then change the grid. Rows are added or
// removed at the end, and new ones take the height of m_cellDefault. Setting the count it already
// has succeeds without a repaint or a notification.
bool CGridCtrl::SetRowCount(int nRows)
{
    if (const CountChange start = BeginCountChange(nRows, m_nRows); start != CountChange::Proceed)
        return start == CountChange::Unchanged;

    // Everything new is made first, so a failure leaves the grid as it was.
    std::vector<Row> added;
    try {
        if (nRows > m_nRows) {
            // Reserving changes capacity, not size. It also means the push_back calls in the
            // second phase need no memory, so the heights and the rows cannot end up with
            // different lengths.
            m_arRowHeights.reserve(std::size_t(nRows));
            m_RowData.reserve(std::size_t(nRows));
            added.reserve(std::size_t(nRows - m_nRows));
            for (int r = m_nRows; r < nRows; ++r) {
                Row row;
                MakeRow(r, m_nCols, row);
                added.push_back(std::move(row));
            }
        }
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        return false;
    }

    // Runs while the old cells still exist, so the focus leaves a row before that row is
    // destroyed.
    ClampToCount(nRows, m_nFixedRows, m_idCurrentCell.row);
    if (nRows < m_nRows) {
        // The cells go one by one through DestroyCell, not just with the resize, so that each one
        // leaves the selection. m_nRows still has the old value here, which keeps their
        // coordinates inside the grid.
        for (int r = nRows; r < m_nRows; ++r) {
            for (int c = 0; c < m_nCols; ++c)
                DestroyCell(r, c);
        }
        m_RowData.resize(std::size_t(nRows));
        m_arRowHeights.resize(std::size_t(nRows));
    } else {
        for (Row& row : added) {
            m_arRowHeights.push_back(m_cellDefault.GetHeight());
            m_RowData.push_back(std::move(row));
        }
    }
    const int oldRows = m_nRows;
    // Set once the vectors have their new length, and before FinishCountChange, which works out
    // bars and view from the new count.
    m_nRows = nRows;
    FinishCountChange(Qt::Vertical, oldRows, nRows);
    return true;
}

// The column counterpart of SetRowCount, with the same two phases. Since cells are stored by row,
// each row vector is extended or cut separately, and new columns take the width of
// m_cellFixedColDef.
bool CGridCtrl::SetColumnCount(int nCols)
{
    if (const CountChange start = BeginCountChange(nCols, m_nCols); start != CountChange::Proceed)
        return start == CountChange::Unchanged;

    std::vector<Row> added;
    try {
        if (nCols > m_nCols) {
            m_arColWidths.reserve(std::size_t(nCols));
            // Each existing row gets its capacity now, so appending the new cells later cannot
            // fail halfway down the grid.
            for (Row& row : m_RowData)
                row.reserve(std::size_t(nCols));
            added.reserve(std::size_t(m_nRows));
            // added[r] holds just the new cells of row r. Going from 3 to 5 columns, it holds the
            // cells for columns 3 and 4.
            for (int r = 0; r < m_nRows; ++r) {
                Row cells;
                cells.reserve(std::size_t(nCols - m_nCols));
                for (int c = m_nCols; c < nCols; ++c)
                    cells.emplace_back(CreateCell(r, c));
                added.push_back(std::move(cells));
            }
        }
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        return false;
    }

    ClampToCount(nCols, m_nFixedCols, m_idCurrentCell.col);
    if (nCols < m_nCols) {
        for (int r = 0; r < m_nRows; ++r) {
            for (int c = nCols; c < m_nCols; ++c)
                DestroyCell(r, c);
            m_RowData[std::size_t(r)].resize(std::size_t(nCols));
        }
        m_arColWidths.resize(std::size_t(nCols));
    } else {
        for (int c = m_nCols; c < nCols; ++c)
            m_arColWidths.push_back(m_cellFixedColDef.GetWidth());
        for (int r = 0; r < m_nRows; ++r) {
            for (auto& cell : added[std::size_t(r)])
                m_RowData[std::size_t(r)].push_back(std::move(cell));
        }
    }
    const int oldCols = m_nCols;
    m_nCols = nCols;
    FinishCountChange(Qt::Horizontal, oldCols, nCols);
    return true;
}

void CGridCtrl::SetFixedBits(int nRow, int nCol, unsigned add, unsigned remove, bool resetColours)
{
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return;
    // The add bits go in first and the remove bits come out last, so a bit named in both ends up
    // cleared.
    cell->SetState((cell->GetState() | add) & ~remove);
    if (resetColours) {
        cell->SetBackClr(CLR_DEFAULT);
        cell->SetTextClr(CLR_DEFAULT);
    }
}

bool CGridCtrl::SetFixedRowCount(int nFixedRows) { return SetFixedCount(Qt::Vertical, nFixedRows); }

bool CGridCtrl::SetFixedColumnCount(int nFixedCols)
{
    return SetFixedCount(Qt::Horizontal, nFixedCols);
}

// The fixed rows (Qt::Vertical) or columns (Qt::Horizontal): the cells of the lines that join
// them become fixed; those of the lines that leave them stay fixed only where they lie in a fixed
// line of the other direction, and keep their colours then.
bool CGridCtrl::SetFixedCount(Qt::Orientation o, int wanted)
{
    const bool rows = o == Qt::Vertical;
    // A reference to the member, so the one body serves both directions and the assignment near
    // the end stores the new count.
    int& fixed = rows ? m_nFixedRows : m_nFixedCols;
    if (const CountChange start = BeginCountChange(wanted, fixed); start != CountChange::Proceed)
        return start == CountChange::Unchanged;
    // More fixed lines than lines makes the grid grow first: 3 fixed rows wanted in a grid of 2
    // rows adds a row. Those new cells are made under the old fixed count and get their fixed bits
    // in the loop below. If growing fails, the fixed count stays as it was.
    if (rows ? m_nRows < wanted && !SetRowCount(wanted)
             : m_nCols < wanted && !SetColumnCount(wanted))
        return false;
    ClearSelection();
    m_idTopLeftCell.row = -1;
    const unsigned lineBit = rows ? GVIS_FIXEDROW : GVIS_FIXEDCOL;
    const int across = rows ? m_nCols : m_nRows;
    const int fixedAcross = rows ? m_nFixedCols : m_nFixedRows;
    const bool grow = wanted > fixed;
    // Visits just the lines whose role changes. Going from 1 to 3 fixed rows marks rows 1 and 2.
    // Going back from 3 to 1 with one fixed column, the cell in column 0 of those rows loses
    // GVIS_FIXEDROW but keeps GVIS_FIXED, and the other cells lose both.
    for (int line = std::min(fixed, wanted); line < std::max(fixed, wanted); ++line) {
        for (int k = 0; k < across; ++k) {
            const int r = rows ? line : k, c = rows ? k : line;
            if (grow)
                SetFixedBits(r, c, GVIS_FIXED | lineBit, 0, true);
            else if (k < fixedAcross)
                SetFixedBits(r, c, 0, lineBit, false);
            else
                SetFixedBits(r, c, 0, GVIS_FIXED | lineBit, true);
        }
    }
    fixed = wanted;
    // Header cells and plain cells read differently: the whole table changed.
    CGridAccessible::NotifyModelChange(this, QAccessibleTableModelChangeEvent::ModelReset, 0,
                                       m_nRows - 1, 0, m_nCols - 1);
    ResetScrollBars();
    Refresh();
    return true;
}

// Inserts a row before nRow, or appends one for -1, and returns its index, or -1 on failure. With
// 5 rows of which 1 is fixed, -1 and 1 to 4 are accepted; 0 lies among the fixed rows, and 5 is
// refused because appending is asked for with -1.
int CGridCtrl::InsertRow(const QString& heading, int nRow)
{
    auto refused = [this, nRow] {
        return nRow < -1 || (nRow >= 0 && nRow < m_nFixedRows) || nRow >= m_nRows;
    };
    if (refused())
        return -1;
    EndOpenEdit();
    // Asked again because the end of an edit can let the owner change the row counts. The lambda
    // reads the members afresh on each call.
    if (refused())
        return -1;
    ++m_nStructureChanges;
    const int oldCols = m_nCols;
    // The heading goes into column 0, so a grid without columns gets one first.
    if (m_nCols < 1 && !SetColumnCount(1))
        return -1;
    const int row = nRow < 0 ? m_nRows : nRow;
    Row newRow;
    try {
        m_arRowHeights.reserve(std::size_t(m_nRows) + 1);
        m_RowData.reserve(std::size_t(m_nRows) + 1);
        MakeRow(row, m_nCols, newRow);
    } catch (const std::bad_alloc&) {
        // Takes back the column added above, so that a failed insert leaves the column count as it
        // was found.
        if (oldCols != m_nCols)
            SetColumnCount(oldCols);
        ReportOutOfMemory();
        return -1;
    }
    m_idTopLeftCell.row = -1;
    ClearSelection();
    // The height starts at 0, which counts as hidden, until the text is in place and can be
    // measured. Heights and rows are inserted at the same index to keep the two vectors in step.
    m_arRowHeights.insert(m_arRowHeights.begin() + row, 0);
    m_RowData.insert(m_RowData.begin() + row, std::move(newRow));
    ++m_nRows;
    CGridAccessible::NotifyModelChange(this, QAccessibleTableModelChangeEvent::RowsInserted, row,
                                       row, 0, m_nCols - 1);

    SetItemText(row, 0, heading);
    if (!heading.isEmpty()) {
        // A heading sets the height from its own text extent; without one the row takes the
        // default height of a fixed row.
        const QSize size = GetTextExtent(row, 0, heading);
        m_arRowHeights[std::size_t(row)] = size.height();
    } else {
        m_arRowHeights[std::size_t(row)] = m_cellFixedRowDef.GetHeight();
    }
    ResetScrollBars();
    Refresh();
    return row;
}

// Gives -1 for an index outside the grid, which keeps it apart from 0, the height of a hidden row.
int CGridCtrl::GetRowHeight(int nRow) const
{
    if (nRow < 0 || nRow >= m_nRows)
        return -1;
    return m_arRowHeights[std::size_t(nRow)];
}

int CGridCtrl::GetColumnWidth(int nCol) const
{
    if (nCol < 0 || nCol >= m_nCols)
        return -1;
    return m_arColWidths[std::size_t(nCol)];
}

// A height of 0 is valid and hides the row; a negative one is refused.
bool CGridCtrl::SetRowHeight(int nRow, int height)
{
    if (nRow < 0 || nRow >= m_nRows || height < 0)
        return false;
    m_arRowHeights[std::size_t(nRow)] = height;
    ResetScrollBars();
    return true;
}

bool CGridCtrl::SetColumnWidth(int nCol, int width)
{
    if (nCol < 0 || nCol >= m_nCols || width < 0)
        return false;
    m_arColWidths[std::size_t(nCol)] = width;
    ResetScrollBars();
    return true;
}

// Relies on m_nFixedRows not exceeding the number of heights, which ClampToCount and SetFixedCount
// maintain; otherwise the end iterator would lie past the vector. Hidden rows add 0.
int CGridCtrl::GetFixedRowHeight() const
{
    return std::accumulate(m_arRowHeights.begin(), m_arRowHeights.begin() + m_nFixedRows, 0);
}

int CGridCtrl::GetFixedColumnWidth() const
{
    return std::accumulate(m_arColWidths.begin(), m_arColWidths.begin() + m_nFixedCols, 0);
}

int CGridCtrl::GetTotalHeight() const
{
    return std::accumulate(m_arRowHeights.begin(), m_arRowHeights.end(), 0);
}

int CGridCtrl::GetTotalWidth() const
{
    return std::accumulate(m_arColWidths.begin(), m_arColWidths.end(), 0);
}

// ---------------------------------------------------------------------------------------------
// Automatic sizing

bool CGridCtrl::AutoSizeLine(Qt::Orientation o, int index, bool bResetScroll)
{
    // A column takes the widest of its cells, a row the highest; hidden ones stay hidden.
    const bool column = o == Qt::Horizontal;
    // A reference, so the result is written straight into the widths or the heights.
    std::vector<int>& sizes = column ? m_arColWidths : m_arRowHeights;
    if (index < 0 || index >= int(sizes.size()) || sizes[std::size_t(index)] <= 0)
        return false;
    const auto dc = GetDC();
    int size = 0;
    const int across = column ? m_nRows : m_nCols;
    for (int i = 0; i < across; ++i) {
        if (CGridCellBase* cell = column ? GetCell(i, index) : GetCell(index, i)) {
            const QSize extent = cell->GetCellExtent(dc.get());
            size = std::max(size, column ? extent.width() : extent.height());
        }
    }
    sizes[std::size_t(index)] = size;
    (column ? m_colHint : m_rowHint) = {};
    // Sizes have changed, so the remembered top-left cell must be worked out again.
    m_idTopLeftCell.row = -1;
    if (bResetScroll)
        ResetScrollBars();
    return true;
}

bool CGridCtrl::AutoSizeColumn(int nCol, bool bResetScroll)
{
    return AutoSizeLine(Qt::Horizontal, nCol, bResetScroll);
}

bool CGridCtrl::AutoSizeRow(int nRow, bool bResetScroll)
{
    return AutoSizeLine(Qt::Vertical, nRow, bResetScroll);
}

void CGridCtrl::AutoSizeColumns()
{
    // Passing false puts off the scroll bar update, which then runs once after the loop and not
    // once per column.
    for (int c = 0; c < m_nCols; ++c)
        AutoSizeColumn(c, false); // hidden columns refuse
    ResetScrollBars();
}

void CGridCtrl::AutoSizeRows()
{
    for (int r = 0; r < m_nRows; ++r)
        AutoSizeRow(r, false);
    ResetScrollBars();
}

// Sizes rows and columns in a single pass, asking each visible cell for its extent once. Cells in
// hidden rows do not count towards a column's width here, whereas AutoSizeLine includes them.
void CGridCtrl::AutoSize()
{
    const auto dc = GetDC();
    for (int& h : m_arRowHeights) {
        // Visible rows restart at 1, not 0, because the loop below takes a height of 0 as hidden
        // and would skip them.
        if (h > 0)
            h = 1;
    }
    for (int c = 0; c < m_nCols; ++c) {
        int& width = m_arColWidths[std::size_t(c)];
        if (width <= 0)
            continue;
        // The width can restart at 0, since whether the column is visible has already been
        // decided.
        width = 0;
        for (int r = 0; r < m_nRows; ++r) {
            int& height = m_arRowHeights[std::size_t(r)];
            if (height <= 0)
                continue;
            if (CGridCellBase* cell = GetCell(r, c)) {
                const QSize size = cell->GetCellExtent(dc.get());
                width = std::max(width, size.width());
                height = std::max(height, size.height());
            }
        }
    }
    ResetScrollBars();
    Refresh();
}

namespace {

// Spreads d pixels over the visible (non-zero) sizes: d / n each, the remainder one pixel at a
// time from the first visible one on. No visible size drops below one pixel.
void Stretch(std::vector<int>& sizes, int d)
{
    std::vector<int*> visible;
    for (int& s : sizes) {
        if (s != 0)
            visible.push_back(&s);
    }
    const int n = int(visible.size());
    if (n == 0)
        return;
    // Integer division rounds towards zero, so the shares and the remainder have the same sign.
    // Sizes 50, 0 and 30 with d = -5 give each = -2 and rest = 1, which makes 47, 0 and 28: five
    // pixels less in total.
    const int each = d / n;
    const int rest = (d >= 0 ? d : -d) % n;
    for (int i = 0; i < n; ++i) {
        int& s = *visible[std::size_t(i)];
        s += each;
        if (i < rest)
            s += d > 0 ? 1 : -1;
        // This limit can leave the total larger than asked for: sizes 3 and 100 with d = -20
        // become 1 and 90, so 12 pixels are taken and not 20.
        s = std::max(s, 1);
    }
}

} // namespace

void CGridCtrl::ExpandToFit()
{
    auto stretchColumns = [this] {
        if (m_nCols == 0)
            return;
        ShowScrollBars(SB_HORZ, false);
        // Measured after the bar is hidden. The difference is negative when the columns are wider
        // than the client area, and they then shrink.
        Stretch(m_arColWidths, ClientRect().Width() - GetTotalWidth());
        ResetScrollBars();
    };
    auto stretchRows = [this] {
        if (m_nRows == 0)
            return;
        ShowScrollBars(SB_VERT, false);
        Stretch(m_arRowHeights, ClientRect().Height() - GetTotalHeight());
        ResetScrollBars();
    };
    stretchColumns();
    stretchRows();
    stretchColumns(); // a vertical bar that went away freed width
    Refresh();
}
