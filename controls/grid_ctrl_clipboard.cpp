// The grid's clipboard, drag source and drop target.
#include "controls/grid_ctrl.h"

#include "controls/in_place_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMimeData>
#include <QRegularExpression>

#include <algorithm>

namespace {

// With no Ctrl held the answer is a move, so a plain drag empties its source cells once it is
// dropped.
unsigned EffectOfKeys(unsigned keyState)
{
    return (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

// Blocks until the drop or the cancel, so OnBeginDrag can act on the returned effect at once.
// Everything but a finished copy or move comes back as DROPEFFECT_NONE.
unsigned RunQtDrag(QWidget* source, std::unique_ptr<QMimeData> data, unsigned allowed)
{
    auto* drag = new QDrag(source);
    // The drag takes ownership of the data, hence the release. The QDrag itself is not deleted
    // here because Qt disposes of it after the drag.
    drag->setMimeData(data.release());
    Qt::DropActions actions;
    if (allowed & DROPEFFECT_COPY)
        actions |= Qt::CopyAction;
    if (allowed & DROPEFFECT_MOVE)
        actions |= Qt::MoveAction;
    switch (drag->exec(actions, Qt::MoveAction)) {
    case Qt::CopyAction: return DROPEFFECT_COPY;
    case Qt::MoveAction: return DROPEFFECT_MOVE;
    default: return DROPEFFECT_NONE;
    }
}

} // namespace

// Walks the bounding range of the selection and joins its cells with tabs and line breaks. Null
// means there is no valid selected range, and the callers then leave the clipboard alone or start
// no drag.
std::unique_ptr<QMimeData> CGridCtrl::CopyTextFromGrid()
{
    const CCellRange range = GetSelectedCellRange();
    if (!IsValid(range))
        return nullptr;
    QString text;
    for (int r = range.GetMinRow(); r <= range.GetMaxRow(); ++r) {
        // Hidden rows and columns have size 0 and are left out of the text. PasteTextToGrid steps
        // over hidden lines in the same way.
        if (GetRowHeight(r) == 0)
            continue;
        for (int c = range.GetMinCol(); c <= range.GetMaxCol(); ++c) {
            if (GetColumnWidth(c) == 0)
                continue;
            // An unselected cell inside the range still gives an empty field, so the others keep
            // their places. With only (1,1) "A" and (2,2) "B" selected, the text is "A\t\r\n\tB".
            if (const CGridCellBase* cell = GetCell(r, c);
                cell && (cell->GetState() & GVIS_SELECTED))
                text += cell->GetText();
            if (c != range.GetMaxCol())
                text += QLatin1Char('\t');
        }
        if (r != range.GetMaxRow())
            text += QStringLiteral("\r\n");
    }
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data;
}

void CGridCtrl::OnEditCopy()
{
    std::unique_ptr<QMimeData> data = CopyTextFromGrid();
    // The clipboard becomes the owner of the data. With nothing selected its former content stays.
    if (data)
        QApplication::clipboard()->setMimeData(data.release());
}

void CGridCtrl::OnEditCut()
{
    if (!IsEditable())
        return;
    std::unique_ptr<QMimeData> data = CopyTextFromGrid();
    if (!data)
        return;
    // The text goes to the clipboard before the cells are emptied, since it is built from their
    // contents.
    QApplication::clipboard()->setMimeData(data.release());
    CutSelectedText();
}

void CGridCtrl::CutSelectedText()
{
    if (!IsEditable())
        return;
    // Each cell goes through the edit path: read-only cells stay and the owner may refuse.
    std::vector<CCellID> cells;
    // The ids are copied out first, so that the edits below do not run while m_SelectedCellMap is
    // being iterated.
    for (const auto& [key, id] : m_SelectedCellMap)
        cells.push_back(id);
    for (const CCellID& id : cells)
        EditItemText(id.row, id.col, QString());
}

void CGridCtrl::OnEditPaste()
{
    if (!IsEditable())
        return;
    // The target is the selection's top left cell, then the focus cell, then the first scrolling
    // cell in view; the first valid one wins.
    CCellID start = GetSelectedCellRange().GetTopLeft();
    if (!IsValid(start))
        start = m_idCurrentCell;
    if (!IsValid(start))
        start = GetTopLeftScrollingCell();
    if (!IsValid(start))
        return;
    CGridCellBase* cell = GetCell(start.row, start.col);
    // An open editor on the target cell takes the paste itself, so the text goes into that editor
    // and does not spread over the grid.
    if (cell && cell->IsEditing() && cell->GetEditWnd()) {
        cell->GetEditWnd()->paste();
        return;
    }
    PasteTextToGrid(start, QApplication::clipboard()->mimeData(), true);
}

void CGridCtrl::OnEditSelectAll()
{
    SendMessageToParent(m_LeftClickDownCell.row, m_LeftClickDownCell.col, GVN_SELCHANGING);
    SelectAllCells();
    SendMessageToParent(m_idCurrentCell.row, m_idCurrentCell.col, GVN_SELCHANGED);
}

bool CGridCtrl::CanEditCopy() const { return GetSelectedCount() > 0; }

bool CGridCtrl::CanEditCut() const { return IsEditable() && GetSelectedCount() > 0; }

bool CGridCtrl::CanEditPaste() const
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return IsValid(m_idCurrentCell) && IsEditable() && data && data->hasText();
}

// Spreads the text to the right and down from the given cell. False means that nothing was
// touched; true does not promise that each cell accepted its text.
bool CGridCtrl::PasteTextToGrid(CCellID cell, const QMimeData* data, bool bSelectInsertedCells)
{
    if (!IsValid(cell) || !IsCellEditable(cell) || !data || !data->hasText())
        return false;
    // Splitting at the line feed leaves a carriage return on lines that end in CRLF; trimming each
    // field below removes it.
    QStringList lines = data->text().split(QLatin1Char('\n'));
    // Text that ends its last line has no further line to paste.
    if (lines.size() > 1 && lines.last().trimmed().isEmpty())
        lines.removeLast();

    // The far corner starts at -1 and grows with each cell reached, including cells whose edit was
    // refused.
    CCellRange pasted(cell.row, cell.col, -1, -1);
    int skippedRows = 0;
    for (int line = 0; line < lines.size(); ++line) {
        int row = cell.row + line + skippedRows;
        while (row < m_nRows && GetRowHeight(row) == 0) {
            ++skippedRows;
            ++row;
        }
        const QStringList fields = lines[line].split(QRegularExpression(QStringLiteral("[\t,]")));
        // Starts again on each line, so that every line begins at the same column.
        int skippedCols = 0;
        for (int field = 0; field < fields.size(); ++field) {
            int col = cell.col + field + skippedCols;
            while (col < m_nCols && GetColumnWidth(col) == 0) {
                ++skippedCols;
                ++col;
            }
            // Fields past the last row or column are dropped; the grid does not grow to hold them.
            if (!IsValid(row, col))
                continue;
            // Through the edit path, so read-only cells and the owner's refusals hold.
            EditItemText(row, col, fields[field].trimmed());
            SetItemState(row, col, GetItemState(row, col) & ~GVIS_SELECTED);
            pasted.SetMaxRow(std::max(pasted.GetMaxRow(), row));
            pasted.SetMaxCol(std::max(pasted.GetMaxCol(), col));
        }
    }
    if (bSelectInsertedCells) {
        SetSelectedRange(pasted, true, true);
    } else {
        ClearSelection();
        Refresh();
    }
    return true;
}

void CGridCtrl::OnBeginDrag()
{
    if (!m_bAllowDragAndDrop)
        return;
    std::unique_ptr<QMimeData> data = CopyTextFromGrid();
    if (!data)
        return;
    const CCellRange range = GetSelectedCellRange();
    SendMessageToParent(range.GetMinRow(), range.GetMinCol(), GVN_BEGINDRAG);
    m_MouseMode = MOUSE_DRAGGING;
    // The drag swallows the button release. With the flag cleared, focusOutEvent does not take a
    // focus change during the drag for a lost press.
    m_bLMouseButtonDown = false;
    KillTimer(IDT_GRID_AUTOSCROLL);
    const unsigned allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    // A runner set in m_dragRunner replaces the Qt drag. It has to return the final effect,
    // because the cut follows directly.
    const unsigned effect = m_dragRunner ? m_dragRunner(viewport(), std::move(data), allowed)
                                         : RunQtDrag(viewport(), std::move(data), allowed);
    if (effect & DROPEFFECT_MOVE)
        CutSelectedText();
    // The release ended inside the drag.
    m_MouseMode = MOUSE_NOTHING;
}

namespace {

// Only scrolling cells take drops; over the headers there is no cell.
CCellID ScrollingCellAt(CGridCtrl& grid, QPoint point)
{
    // Callers test the result with IsValid, since a default CCellID stands for no cell.
    CCellID cell = grid.GetCellFromPoint(point);
    if (cell.row < grid.GetFixedRowCount() || cell.col < grid.GetFixedColumnCount()
        || !grid.IsValid(cell))
        return CCellID();
    return cell;
}

} // namespace

unsigned CGridCtrl::OnDragEnter(const QMimeData* data, unsigned keyState, QPoint point)
{
    m_LastDragOverCell = ScrollingCellAt(*this, point);
    if (!m_bAllowDragAndDrop || !data || !data->hasText() || !IsValid(m_LastDragOverCell)
        || !IsCellEditable(m_LastDragOverCell))
        return DROPEFFECT_NONE;
    SetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col,
                 GetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col) | GVIS_DROPHILITED);
    RedrawCell(m_LastDragOverCell);
    return EffectOfKeys(keyState);
}

unsigned CGridCtrl::OnDragOver(const QMimeData* data, unsigned keyState, QPoint point)
{
    const CCellID cell = ScrollingCellAt(*this, point);
    if (!m_bDragRowMode && (!m_bAllowDragAndDrop || !IsEditable() || !data || !data->hasText()))
        return DROPEFFECT_NONE;
    auto unhighlight = [this] {
        if (IsValid(m_LastDragOverCell)) {
            SetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col,
                         GetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col)
                             & ~GVIS_DROPHILITED);
            RedrawCell(m_LastDragOverCell);
        }
    };
    if (!IsValid(cell)) {
        unhighlight();
        m_LastDragOverCell = CCellID();
        return DROPEFFECT_NONE;
    }
    if (!m_bDragRowMode && !IsCellEditable(cell))
        return DROPEFFECT_NONE;
    // The flag is tested besides the id because OnDragEnter records the cell even when it refuses
    // the drag and highlights nothing.
    if (cell != m_LastDragOverCell || !(GetItemState(cell.row, cell.col) & GVIS_DROPHILITED)) {
        unhighlight();
        SetItemState(cell.row, cell.col, GetItemState(cell.row, cell.col) | GVIS_DROPHILITED);
        RedrawCell(cell);
        m_LastDragOverCell = cell;
    }
    return EffectOfKeys(keyState);
}

void CGridCtrl::OnDragLeave()
{
    if (IsValid(m_LastDragOverCell)) {
        SetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col,
                     GetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col)
                         & ~GVIS_DROPHILITED);
        RedrawCell(m_LastDragOverCell);
    }
    m_LastDragOverCell = CCellID();
}

// The effect is not needed here: emptying the source after a move is left to the side that started
// the drag, as OnBeginDrag does.
bool CGridCtrl::OnDrop(const QMimeData* data, unsigned dropEffect, QPoint point)
{
    (void)dropEffect;
    m_MouseMode = MOUSE_NOTHING;
    const CCellID cell = ScrollingCellAt(*this, point);
    // Takes the highlight off and forgets the hovered cell before any text is pasted.
    OnDragLeave();
    if (!m_bAllowDragAndDrop || (!IsCellEditable(cell) && !m_bDragRowMode))
        return false;
    // Row drops would reorder rows, which this grid does not do: nothing changes.
    if (m_bDragRowMode)
        return false;
    return PasteTextToGrid(cell, data, false);
}
