// The grid's mouse, keyboard and in-place editing.
#include "controls/grid_ctrl.h"

#include "controls/in_place_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace {

// All four edges count as inside, so a press exactly on the right or bottom border of the text can
// still open the editor.
bool PointInInclusive(const CRect& r, QPoint p)
{
    return p.x() >= r.left && p.x() <= r.right && p.y() >= r.top && p.y() <= r.bottom;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Qt events

bool CGridCtrl::viewportEvent(QEvent* event)
{
    // Once the pointer has left, no further move arrives that could hide the tip.
    if (event->type() == QEvent::Leave)
        m_TitleTip.Hide();
    return QAbstractScrollArea::viewportEvent(event);
}

void CGridCtrl::mousePressEvent(QMouseEvent* event)
{
    // Only the left button acts on its press; the right one acts in mouseReleaseEvent.
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(event->position().toPoint(), event->modifiers());
    else
        m_TitleTip.Hide();
    event->accept();
}

void CGridCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        OnRButtonUp(event->position().toPoint());
    event->accept();
}

void CGridCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonDblClk(event->position().toPoint());
    event->accept();
}

void CGridCtrl::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(event->position().toPoint(), event->buttons() & Qt::LeftButton);
    event->accept();
}

// One key press can act twice: first as a key code in OnKeyDown, then as characters in OnChar. An
// arrow key only moves the focus, while a letter does nothing as a plain key code and opens the
// editor as a character.
void CGridCtrl::keyPressEvent(QKeyEvent* event)
{
    m_TitleTip.Hide();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const unsigned vk = VirtualKeyOf(event->key(), mods);
    // Ctrl+Tab belongs to the dialog around the grid.
    if (vk == VK_TAB && (mods & Qt::ControlModifier)) {
        // An ignored event is passed on to the parent widget.
        event->ignore();
        return;
    }
    if (vk)
        OnKeyDown(vk, mods);
    // The characters a key types follow its key code, as the keyboard gives them.
    for (const QChar ch : event->text()) {
        const unsigned code = ch.unicode();
        // Drops DEL and the control characters other than Backspace, Tab, Return and Escape.
        // Without this, a Delete key that yields 0x7F would empty the cells in OnKeyDown and then
        // open an editor. With Ctrl held the codes pass, but OnChar turns them away.
        if (code == 0x7F
            || (code < 0x20 && code != VK_BACK && code != VK_TAB && code != VK_RETURN
                && code != VK_ESCAPE && !(mods & Qt::ControlModifier)))
            continue;
        OnChar(code, mods);
    }
    event->accept();
}

void CGridCtrl::inputMethodEvent(QInputMethodEvent* event)
{
    // Committed text of an input method starts an edit like a typed character.
    for (const QChar ch : event->commitString()) {
        if (m_MouseMode == MOUSE_NOTHING)
            OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, QPoint(),
                       ch.unicode() | GRID_TYPED_CHAR);
    }
    event->accept();
}

bool CGridCtrl::focusNextPrevChild(bool next)
{
    // Tab moves between cells, not out of the grid.
    (void)next;
    // With false returned, Qt hands the Tab key to keyPressEvent instead of moving the focus to
    // another widget.
    return false;
}

void CGridCtrl::focusOutEvent(QFocusEvent* event)
{
    // The check that follows leaves out popups: a menu opened during a press does not end it.
    QAbstractScrollArea::focusOutEvent(event);
    // A prompt or another window took the focus during a press: the release never comes.
    if (m_bLMouseButtonDown && event->reason() != Qt::PopupFocusReason)
        OnCaptureChanged();
}

void CGridCtrl::hideEvent(QHideEvent* event)
{
    QAbstractScrollArea::hideEvent(event);
    m_TitleTip.Hide();
    // Hiding also ends modes without a pressed button, such as hovering over a divider, which a
    // focus loss leaves alone.
    if (m_bLMouseButtonDown || m_MouseMode != MOUSE_NOTHING)
        OnCaptureChanged();
}

// ---------------------------------------------------------------------------------------------
// Resize zones

int CGridCtrl::MouseOverResizeArea(QPoint point, Qt::Orientation o)
{
    // Column borders are found in the header rows, row borders in the header columns.
    const bool cols = o == Qt::Horizontal;
    // Positions outside the headers give 0, so borders between scrolling cells cannot be grabbed.
    if (cols ? point.y() >= GetFixedRowHeight() : point.x() >= GetFixedColumnWidth())
        return 0;
    const CCellID cell = GetCellFromPoint(point);
    QPoint start;
    if (!GetCellOrigin(cell.row, cell.col, &start))
        return 0;
    const int index = cols ? cell.col : cell.row;
    const int p = cols ? point.x() : point.y();
    const int s = cols ? start.x() : start.y();
    const int size = cols ? GetColumnWidth(cell.col) : GetRowHeight(cell.row);
    if ((p - s < m_nResizeCaptureRange && index != 0) || s + size - p < m_nResizeCaptureRange)
        return 1;
    return 0;
}

void CGridCtrl::InvertTrackingLine(QPoint point)
{
    // Repaints the old and the new place of the line; the paint pass draws it.
    const CRect client = ClientRect();
    // The old strip is repainted only while the line is shown. OnLButtonDown clears that flag
    // before the first call, so a position left from an earlier resize is ignored.
    if (m_MouseMode == MOUSE_SIZING_COL) {
        if (m_bTrackingLineShown)
            viewport()->update(QRect(m_nTrackingLineX, 0, 2, client.Height()));
        m_nTrackingLineX = point.x();
        viewport()->update(QRect(m_nTrackingLineX, 0, 2, client.Height()));
    } else {
        if (m_bTrackingLineShown)
            viewport()->update(QRect(0, m_nTrackingLineY, client.Width(), 2));
        m_nTrackingLineY = point.y();
        viewport()->update(QRect(0, m_nTrackingLineY, client.Width(), 2));
    }
    m_bTrackingLineShown = true;
}

// ---------------------------------------------------------------------------------------------
// Mouse

void CGridCtrl::OnLButtonDown(QPoint point, Qt::KeyboardModifiers mods)
{
    // A press mainly chooses m_MouseMode, and OnMouseMove and OnLButtonUp later act on that mode.
    // The order of the tests matters: opening the editor comes first, then a drag of the
    // selection, then the dividers, and selecting cells comes last.
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    m_TitleTip.Hide();
    setFocus(Qt::MouseFocusReason);
    // Set before any owner message goes out, because the flag is how a press lost during such a
    // message is noticed.
    m_bLMouseButtonDown = true;
    m_LeftClickDownPoint = point;
    m_LeftClickDownCell = GetCellFromPoint(point);
    if (!IsValid(m_LeftClickDownCell))
        return;

    // The anchor of a Shift selection. With Shift held the old anchor stays, and without a valid
    // one the focus cell serves.
    if (!shift)
        m_SelectionStartCell = m_LeftClickDownCell;
    else if (!IsValid(m_SelectionStartCell))
        m_SelectionStartCell = m_idCurrentCell;
    // Must come before the focus cell changes, because EndEditing looks only at the focus cell.
    EndEditing();
    if (CGridCellBase* cell = GetCell(m_LeftClickDownCell.row, m_LeftClickDownCell.col))
        cell->OnClickDown(GetPointInCell(m_LeftClickDownCell.row, m_LeftClickDownCell.col, point));

    // A press on the focus cell's text opens the editor at the release.
    if (m_LeftClickDownCell == m_idCurrentCell && !ctrl && IsCellEditable(m_idCurrentCell)) {
        CRect rect;
        CGridCellBase* cell = GetCell(m_idCurrentCell.row, m_idCurrentCell.col);
        if (GetCellRect(m_idCurrentCell, &rect) && cell && cell->GetTextRect(rect)
            && PointInInclusive(rect, point)) {
            // The editor waits for the release, since a move before it turns the press into a drag
            // attempt in OnMouseMove. Returning here also leaves the selection as it is and sends
            // no message.
            m_MouseMode = MOUSE_PREPARE_EDIT;
            return;
        }
    }

    if (IsCellSelected(m_LeftClickDownCell)) {
        // A header cell never becomes the focus cell here; the nearest scrolling cell does. With
        // one fixed row and no fixed columns, a press on (0,3) gives the focus to (1,3).
        SetFocusCell(std::max(m_LeftClickDownCell.row, m_nFixedRows),
                     std::max(m_LeftClickDownCell.col, m_nFixedCols));
        // Ctrl on a selected cell takes just that cell out of the selection.
        if (ctrl) {
            SetItemState(m_LeftClickDownCell.row, m_LeftClickDownCell.col,
                         GetItemState(m_LeftClickDownCell.row, m_LeftClickDownCell.col)
                             & ~GVIS_SELECTED);
            RedrawCell(m_LeftClickDownCell);
            return;
        }
        // The selection must survive the press so that all of it can be dragged. If no drag comes,
        // OnLButtonUp resets it.
        if (m_bAllowDragAndDrop)
            m_MouseMode = MOUSE_PREPARE_DRAG;
    } else if (m_MouseMode != MOUSE_OVER_COL_DIVIDE && m_MouseMode != MOUSE_OVER_ROW_DIVIDE) {
        // A press on an unselected header cell leaves no focus cell, and the moving keys then do
        // nothing until there is one again.
        if (m_LeftClickDownCell.row >= m_nFixedRows && m_LeftClickDownCell.col >= m_nFixedCols)
            SetFocusCell(m_LeftClickDownCell);
        else
            SetFocusCell(-1, -1);
    }

    // OnMouseMove normally finds the divider while hovering. This covers a press that comes
    // without a move before it.
    if (m_MouseMode == MOUSE_NOTHING) {
        if (m_bAllowColumnResize && MouseOverColumnResizeArea(point)) {
            SetGridCursor(Qt::SizeHorCursor);
            m_MouseMode = MOUSE_OVER_COL_DIVIDE;
        } else if (m_bAllowRowResize && MouseOverRowResizeArea(point)) {
            SetGridCursor(Qt::SizeVerCursor);
            m_MouseMode = MOUSE_OVER_ROW_DIVIDE;
        }
    }

    if (m_MouseMode == MOUSE_OVER_COL_DIVIDE || m_MouseMode == MOUSE_OVER_ROW_DIVIDE) {
        // Read before the mode is overwritten on the next line, since it depends on the hover
        // mode.
        const bool cols = m_MouseMode == MOUSE_OVER_COL_DIVIDE;
        m_MouseMode = cols ? MOUSE_SIZING_COL : MOUSE_SIZING_ROW;
        GrabDivider(cols ? Qt::Horizontal : Qt::Vertical, point);
        // No line has been drawn for this resize yet, so there is no old strip to repaint.
        m_bTrackingLineShown = false;
        InvertTrackingLine(point);
    } else if (m_MouseMode != MOUSE_PREPARE_DRAG) {
        SendMessageToParent(m_LeftClickDownCell.row, m_LeftClickDownCell.col, GVN_SELCHANGING);
        // The owner may have shown a prompt that took the press away.
        if (!m_bLMouseButtonDown)
            return;
        // If the message above cost the grid its press, OnCaptureChanged has already cleared the
        // button flag and the method has returned. Going on would start a selection and a timer
        // that no release ends. With Ctrl the present selection is kept aside as the base that the
        // new one adds to.
        m_PrevSelectedCellMap.clear();
        if (ctrl)
            m_PrevSelectedCellMap = m_SelectedCellMap;
        if (m_LeftClickDownCell.row < m_nFixedRows) {
            OnFixedRowClick(m_LeftClickDownCell);
        } else if (m_LeftClickDownCell.col < m_nFixedCols) {
            OnFixedColumnClick(m_LeftClickDownCell);
        } else {
            m_MouseMode = MOUSE_SELECT_CELLS;
            OnSelecting(m_LeftClickDownCell);
            // Auto-scrolling belongs to cell selection only. The release, a lost press and the
            // start of a drag each stop the timer.
            SetTimer(IDT_GRID_AUTOSCROLL, m_nAutoScrollInterval);
        }
    }
    m_LastMousePoint = point;
}

// Puts in m_LeftClickDownCell the column (Qt::Horizontal) or row that a press on a divider
// resizes: the last one when it is too thin to grab and the press lies at the end of the visible
// range; the one before the pressed cell when the press lies on the cell's near border (hidden or
// not); else the pressed cell's own.
void CGridCtrl::GrabDivider(Qt::Orientation o, QPoint point)
{
    QPoint start;
    if (!GetCellOrigin(m_LeftClickDownCell.row, m_LeftClickDownCell.col, &start))
        return;
    CRect vis;
    GetVisibleScrollingRange(&vis);
    const bool cols = o == Qt::Horizontal;
    // A reference into m_LeftClickDownCell, so the choice made here is the line that OnLButtonUp
    // sizes.
    int& line = cols ? m_LeftClickDownCell.col : m_LeftClickDownCell.row;
    const int last = (cols ? m_nCols : m_nRows) - 1;
    const int at = cols ? point.x() : point.y();
    const int lastExtent = cols ? GetColumnWidth(last) : GetRowHeight(last);
    // With a range of 3 and column 4 starting at x = 200, a press at 201 sizes column 3, while a
    // press at 210 stays with column 4. The first test is for a last line too thin to be hit
    // itself, as after it was hidden.
    if (lastExtent < m_nResizeCaptureRange
        && std::abs(at - (cols ? vis.right : vis.bottom)) < m_nResizeCaptureRange)
        line = last;
    else if (at - (cols ? start.x() : start.y()) < m_nResizeCaptureRange && line > 0)
        --line;
}

void CGridCtrl::OnFixedRowClick(CCellID& cell)
{
    if (!m_bFixedRowSelection)
        return;
    // The corner, where fixed rows and fixed columns meet, selects the whole grid. The mode has to
    // be set first because OnSelecting chooses by it.
    m_MouseMode = cell.col < m_nFixedCols ? MOUSE_SELECT_ALL : MOUSE_SELECT_COL;
    OnSelecting(cell);
}

void CGridCtrl::OnFixedColumnClick(CCellID& cell)
{
    if (!m_bFixedColumnSelection)
        return;
    // Mirrors OnFixedRowClick: the corner selects everything, any other header cell its row.
    m_MouseMode = cell.row < m_nFixedRows ? MOUSE_SELECT_ALL : MOUSE_SELECT_ROW;
    OnSelecting(cell);
}

void CGridCtrl::OnSelecting(const CCellID& cell)
{
    // The mode set by the press decides how far a selection reaches. In the other modes the call
    // does nothing, so callers need not check the mode first.
    switch (m_MouseMode) {
    case MOUSE_SELECT_ALL: SelectAllCells(); break;
    case MOUSE_SELECT_COL: SelectColumns(cell, false); break;
    case MOUSE_SELECT_ROW: SelectRows(cell, false); break;
    case MOUSE_SELECT_CELLS: SelectCells(cell, false); break;
    default: break;
    }
}

void CGridCtrl::OnMouseMove(QPoint point, bool buttonDown)
{
    (void)buttonDown;
    const CRect client = ClientRect();
    if (!client.PtInRect(point) && m_MouseMode != MOUSE_DRAGGING) {
        // Outside the cells only the auto-scroll timer works, from the last position.
        if (m_bLMouseButtonDown)
            m_LastMousePoint = point;
        return;
    }

    // The hover part: it keeps the cursor, the divider mode and the tip up to date while no press
    // is at work.
    if (!m_bLMouseButtonDown || m_MouseMode == MOUSE_NOTHING) {
        if (m_TitleTip.IsShown() && !m_TitleTip.HoverRect().PtInRect(point))
            m_TitleTip.Hide();
        // Columns are tested before rows, so where both borders are in reach the column wins. The
        // mode stored here is the one the next press starts from.
        if (m_bAllowColumnResize && MouseOverColumnResizeArea(point)) {
            if (m_MouseMode != MOUSE_OVER_COL_DIVIDE) {
                SetGridCursor(Qt::SizeHorCursor);
                m_MouseMode = MOUSE_OVER_COL_DIVIDE;
            }
        } else if (m_bAllowRowResize && MouseOverRowResizeArea(point)) {
            if (m_MouseMode != MOUSE_OVER_ROW_DIVIDE) {
                SetGridCursor(Qt::SizeVerCursor);
                m_MouseMode = MOUSE_OVER_ROW_DIVIDE;
            }
        } else if (m_MouseMode != MOUSE_NOTHING) {
            // Reached when the pointer leaves a divider; any other mode left over without a press
            // ends here too.
            SetGridCursor(Qt::ArrowCursor);
            m_MouseMode = MOUSE_NOTHING;
        }
        if (m_MouseMode == MOUSE_NOTHING) {
            const CCellID cell = GetCellFromPoint(point);
            if (CGridCellBase* c = GetCell(cell.row, cell.col)) {
                c->OnMouseOver();
                c->OnSetCursor();
                ShowTitleTipFor(cell);
            }
        }
        m_LastMousePoint = point;
        return;
    }

    // The press began outside the cells, so there is no cell to select from or to size.
    if (!IsValid(m_LeftClickDownCell)) {
        m_LastMousePoint = point;
        return;
    }

    switch (m_MouseMode) {
    case MOUSE_SELECT_COL:
    case MOUSE_SELECT_ROW:
    case MOUSE_SELECT_CELLS: {
        const CCellID cell = GetCellFromPoint(point);
        if (!IsValid(cell))
            break;
        // Moves inside the focus cell change nothing. Otherwise the selection is extended to the
        // cell under the pointer, and the focus follows, except that selecting cells does not take
        // it into the headers.
        if (cell != m_idCurrentCell) {
            OnSelecting(cell);
            if ((cell.row >= m_nFixedRows && cell.col >= m_nFixedCols)
                || m_MouseMode == MOUSE_SELECT_COL || m_MouseMode == MOUSE_SELECT_ROW)
                SetFocusCell(cell);
        }
        break;
    }
    case MOUSE_SIZING_COL:
    case MOUSE_SIZING_ROW: InvertTrackingLine(point); break;
    case MOUSE_PREPARE_EDIT:
    case MOUSE_PREPARE_DRAG:
        // Any move after a press on text or on a selected cell tries to drag. If OnBeginDrag
        // declines, the mode stays MOUSE_PREPARE_DRAG and the release counts as a click, so the
        // editor does not open.
        m_MouseMode = MOUSE_PREPARE_DRAG;
        OnBeginDrag();
        break;
    default: break;
    }
    m_LastMousePoint = point;
}

void CGridCtrl::OnTimer(int id)
{
    if (id != IDT_GRID_AUTOSCROLL)
        return;
    const QPoint pt = m_LastMousePoint;
    const CRect client = ClientRect();
    const int fixedH = GetFixedRowHeight();
    const int fixedW = GetFixedColumnWidth();
    // The inner maximum keeps the upper bound from falling below 0, which std::clamp does not
    // allow. A window of no size gives 0.
    auto clampX = [&](int x) { return std::clamp(x, 0, std::max(0, client.right - 1)); };
    auto clampY = [&](int y) { return std::clamp(y, 0, std::max(0, client.bottom - 1)); };

    // Scrolling is done by acting as if an arrow key was pressed, then extending the selection to
    // the cell at the nearest edge. FocusByKey does not select by itself here, since the mouse
    // mode is still active. With a client bottom of 300 and the pointer at (-5, 320), the cell at
    // (0, 299) is taken.
    if (pt.y() >= client.bottom) {
        OnKeyDown(VK_DOWN, {});
        OnSelecting(GetCellFromPoint(QPoint(clampX(pt.x()), client.bottom - 1)));
    } else if (pt.y() < fixedH) {
        // Aims just below the header, so the selection reaches the first scrolling row in view and
        // not a fixed one.
        OnKeyDown(VK_UP, {});
        OnSelecting(GetCellFromPoint(QPoint(clampX(pt.x()), fixedH + 1)));
    }
    // Tested apart from the vertical direction, so a pointer beyond a corner scrolls both ways in
    // one tick.
    if (pt.x() >= client.right) {
        OnKeyDown(VK_RIGHT, {});
        OnSelecting(GetCellFromPoint(QPoint(client.right - 1, clampY(pt.y()))));
    } else if (pt.x() < fixedW) {
        OnKeyDown(VK_LEFT, {});
        OnSelecting(GetCellFromPoint(QPoint(fixedW + 1, clampY(pt.y()))));
    }
}

void CGridCtrl::OnCaptureChanged()
{
    // The release will never come: stop auto-scrolling and leave every mode.
    KillTimer(IDT_GRID_AUTOSCROLL);
    m_bLMouseButtonDown = false;
    // A resize broken off this way leaves the size unchanged; only the line has to be painted
    // away.
    if (m_bTrackingLineShown) {
        m_bTrackingLineShown = false;
        viewport()->update();
    }
    m_MouseMode = MOUSE_NOTHING;
    SetGridCursor(Qt::ArrowCursor);
}

void CGridCtrl::OnLButtonUp(QPoint point)
{
    m_bLMouseButtonDown = false;
    KillTimer(IDT_GRID_AUTOSCROLL);

    switch (m_MouseMode) {
    case MOUSE_PREPARE_EDIT:
        // Reset before the editor opens, so that the owner's answer to the edit message runs with
        // no press pending.
        m_MouseMode = MOUSE_NOTHING;
        OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, point, VK_LBUTTON);
        break;
    // The press landed on a selected cell and no drag followed. The click and the selection change
    // that OnLButtonDown held back happen now.
    case MOUSE_PREPARE_DRAG: {
        if (CGridCellBase* cell = GetCell(m_idCurrentCell.row, m_idCurrentCell.col))
            cell->OnClick(GetPointInCell(m_idCurrentCell.row, m_idCurrentCell.col, point));
        SendMessageToParent(m_LeftClickDownCell.row, m_LeftClickDownCell.col, NM_CLICK);
        SendMessageToParent(m_LeftClickDownCell.row, m_LeftClickDownCell.col, GVN_SELCHANGING);
        ResetSelectedRange();
        SendMessageToParent(m_idCurrentCell.row, m_idCurrentCell.col, GVN_SELCHANGED);
        break;
    }
    case MOUSE_SIZING_COL: {
        m_bTrackingLineShown = false;
        viewport()->update();
        QPoint start;
        // A release at the point of the press does not resize, so a plain click on a divider, or
        // the first half of a double click, keeps the width.
        if (point != m_LeftClickDownPoint && point != QPoint(0, 0)
            && GetCellOrigin(m_LeftClickDownCell.row, m_LeftClickDownCell.col, &start)) {
            // No cursor confinement here: the dragged size is held within the window instead.
            const int maxWidth = std::max(1, ClientRect().Width() - GetFixedColumnWidth() + 1);
            // The width runs from the column's left edge to the pointer. In a client 400 wide with
            // 50 of fixed columns the limit is 351, so a column starting at 100 and released at
            // 500 becomes 351. Only m_bAllowColHide lets the width reach 0, which hides the
            // column.
            const int width = std::clamp(point.x() - start.x(), m_bAllowColHide ? 0 : 1, maxWidth);
            SetColumnWidth(m_LeftClickDownCell.col, width);
            // The total width has changed, and with it how far the grid can scroll.
            ResetScrollBars();
            viewport()->update();
        }
        break;
    }
    case MOUSE_SIZING_ROW: {
        m_bTrackingLineShown = false;
        viewport()->update();
        QPoint start;
        if (point != m_LeftClickDownPoint && point != QPoint(0, 0)
            && GetCellOrigin(m_LeftClickDownCell.row, m_LeftClickDownCell.col, &start)) {
            const int maxHeight = std::max(1, ClientRect().Height() - GetFixedRowHeight() + 1);
            // Unlike columns, rows can be dragged to 0 and so hidden without a setting that allows
            // it.
            const int height = std::clamp(point.y() - start.y(), 0, maxHeight);
            SetRowHeight(m_LeftClickDownCell.row, height);
            ResetScrollBars();
            viewport()->update();
        }
        break;
    }
    default: {
        // Ends the selecting modes and also a press that set no mode, such as a Ctrl click that
        // deselected its cell.
        SendMessageToParent(m_idCurrentCell.row, m_idCurrentCell.col, GVN_SELCHANGED);
        if (CGridCellBase* cell = GetCell(m_idCurrentCell.row, m_idCurrentCell.col))
            cell->OnClick(GetPointInCell(m_idCurrentCell.row, m_idCurrentCell.col, point));
        SendMessageToParent(m_LeftClickDownCell.row, m_LeftClickDownCell.col, NM_CLICK);
        break;
    }
    }
    m_MouseMode = MOUSE_NOTHING;
    SetGridCursor(Qt::ArrowCursor);
    // A press that began outside the cells gives no command.
    if (IsValid(m_LeftClickDownCell))
        PostClickCommand();
}

// A double click on a divider sizes the line before it to its content: the line whose end lies
// under the pointer (the previous one when the pointer is within reach of the cell's start),
// skipping hidden lines.
void CGridCtrl::AutoSizeLineAtDivider(Qt::Orientation o, CCellID cell, QPoint point)
{
    const bool column = o == Qt::Horizontal;
    QPoint start;
    if (!GetCellOrigin(cell.row, cell.col, &start))
        return;
    int index = column ? cell.col : cell.row;
    // With a range of 3 and column 4 starting at 200, a double click at 201 sizes column 3. If
    // column 3 is hidden, the loop below goes on to column 2.
    if ((column ? point.x() - start.x() : point.y() - start.y()) < m_nResizeCaptureRange)
        --index;
    while (index >= 0 && (column ? GetColumnWidth(index) : GetRowHeight(index)) == 0)
        --index;
    // No visible line before the divider leaves the index at -1, and nothing is sized.
    if (index >= 0) {
        AutoSizeLine(o, index);
        viewport()->update();
    }
}

void CGridCtrl::OnLButtonDblClk(QPoint point)
{
    const CCellID cell = GetCellFromPoint(point);
    if (!IsValid(cell))
        return;
    // The pointer may rest on a border without having moved since the first click's release.
    if (m_MouseMode == MOUSE_NOTHING) {
        if (m_bAllowColumnResize && MouseOverColumnResizeArea(point))
            m_MouseMode = MOUSE_OVER_COL_DIVIDE;
        else if (m_bAllowRowResize && MouseOverRowResizeArea(point))
            m_MouseMode = MOUSE_OVER_ROW_DIVIDE;
    }
    // The mode is not reset here. Qt sends one more release after a double click, and OnLButtonUp
    // clears it then.
    if (m_MouseMode == MOUSE_OVER_COL_DIVIDE) {
        AutoSizeLineAtDivider(Qt::Horizontal, cell, point);
    } else if (m_MouseMode == MOUSE_OVER_ROW_DIVIDE) {
        AutoSizeLineAtDivider(Qt::Vertical, cell, point);
    } else {
        CGridCellBase* c = GetCell(cell.row, cell.col);
        CRect rect;
        // Header cells are not edited by a double click, and the pointer has to be on the text
        // itself, as with a single press.
        if (cell.row >= m_nFixedRows && cell.col >= m_nFixedCols && IsValid(m_LeftClickDownCell)
            && c && GetCellRect(cell, &rect) && c->GetTextRect(rect)
            && PointInInclusive(rect, point))
            OnEditCell(cell.row, cell.col, point, VK_LBUTTON);
        if (c)
            c->OnDblClick(GetPointInCell(cell.row, cell.col, point));
        SendMessageToParent(cell.row, cell.col, NM_DBLCLK);
    }
}

void CGridCtrl::OnRButtonUp(QPoint point)
{
    m_TitleTip.Hide();
    // Comes before the focus cell changes below, for the same reason as in OnLButtonDown.
    EndEditing();
    const CCellID cell = GetCellFromPoint(point);
    if (!IsValid(cell)) {
        // The owner still hears of a right click beside the cells, with -1 for both row and
        // column.
        SendMessageToParent(-1, -1, NM_RCLICK);
        return;
    }
    SetFocusCell(-1, -1);
    // A right click on a header gives the focus to the nearest scrolling cell, while the message
    // below names the cell really clicked.
    SetFocusCell(std::max(cell.row, m_nFixedRows), std::max(cell.col, m_nFixedCols));
    if (CGridCellBase* c = GetCell(cell.row, cell.col))
        c->OnRClick(GetPointInCell(cell.row, cell.col, point));
    SendMessageToParent(cell.row, cell.col, NM_RCLICK);
}

void CGridCtrl::ShowTitleTipFor(const CCellID& id)
{
    CGridCellBase* cell = GetCell(id.row, id.col);
    // A cell with an open editor shows no tip, which would otherwise cover the text being typed.
    if (!cell || cell->IsEditing())
        return;
    const QString tip = cell->GetTipText();
    if (tip.isEmpty())
        return;
    CRect cellRect;
    if (!GetCellRect(id, &cellRect))
        return;
    CRect textRect = cellRect;
    // The cell may adjust the rectangle it is given, or return false for no tip. It works on a
    // copy because the whole cell's rectangle is needed as well.
    if (!cell->GetTipTextRect(textRect))
        return;
    m_TitleTip.Show(textRect, tip, 0, &cellRect, cell->GetFontObject(), CLR_DEFAULT, CLR_DEFAULT);
}

// ---------------------------------------------------------------------------------------------
// Keyboard

std::optional<int> CGridCtrl::ScrollingLines::NextVisible(int from, int step) const
{
    for (int i = from + step; step > 0 ? i < end : i >= first; i += step) {
        if (sizes[std::size_t(i)] != 0)
            return i;
    }
    return std::nullopt;
}

int CGridCtrl::ScrollingLines::FirstVisible() const
{
    // Starts one before the first line so that the first itself is tried. If all lines are hidden,
    // the result is still an index, but of a hidden line.
    return NextVisible(first - 1, 1).value_or(std::max(first, end - 1));
}

int CGridCtrl::ScrollingLines::LastVisible() const
{
    return NextVisible(end, -1).value_or(std::min(first, end - 1));
}

void CGridCtrl::OnKeyDown(unsigned nChar, Qt::KeyboardModifiers mods)
{
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    // Command keys run first. Without a focus cell there is nothing to move from, so the method
    // ends here.
    if (!OnCommandKey(nChar, ctrl, shift))
        return;

    // Starts at the focus cell. The helpers change the target and note which scroll bars they
    // moved; the focus itself changes only in FocusByKey.
    KeyMove move{m_idCurrentCell};
    switch (nChar) {
    case VK_DELETE:
        if (IsEditable())
            CutSelectedText();
        break;
    case VK_F2: OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, QPoint(), VK_LBUTTON); break;
    case VK_TAB:
    case VK_LEFT:
    case VK_RIGHT: MoveAlongRow(move, nChar, shift); break;
    case VK_DOWN:
    case VK_UP:
        // At the last or first visible row there is no result, and the target stays where it is.
        if (const auto r = Rows().NextVisible(move.next.row, nChar == VK_DOWN ? 1 : -1))
            move.next.row = *r;
        break;
    case VK_NEXT:
    case VK_PRIOR: MoveByPage(move, nChar == VK_NEXT); break;
    case VK_HOME:
    case VK_END: MoveToEdge(move, nChar == VK_END, ctrl); break;
    // Keys without a meaning here, letters among them, must not scroll the focus cell back into
    // view.
    default: return;
    }

    if (move.next != m_idCurrentCell && IsValid(move.next))
        FocusByKey(move, nChar, shift);
    // Also done when the target did not change, so that a key such as F2, or an arrow at the
    // grid's edge, brings back a focus cell that was scrolled away.
    EnsureVisible(move.next);
    // Each scroll bar that was moved gets a single closing message, however many steps it took.
    if (move.sentH)
        OnHScroll(SB_ENDSCROLL);
    if (move.sentV)
        OnVScroll(SB_ENDSCROLL);
}

// The clipboard and command keys; false when no focus cell is left for the moving keys.
bool CGridCtrl::OnCommandKey(unsigned nChar, bool ctrl, bool shift)
{
    // The keys that change no cell work without a focus cell too (a header click leaves none).
    if (ctrl) {
        switch (nChar) {
        case 'A': OnEditSelectAll(); break;
        case 'C':
        case VK_INSERT: OnEditCopy(); break;
        case VK_ADD:
            AutoSizeColumns();
            viewport()->update();
            break;
        default: break;
        }
    }
    // Cut and paste come after this check and so need a focus cell, unlike select all and copy
    // above.
    if (!IsValid(m_idCurrentCell))
        return false;
    if (ctrl && nChar == 'V')
        OnEditPaste();
    else if (ctrl && nChar == 'X')
        OnEditCut();
    else if (!ctrl && shift && nChar == VK_INSERT)
        OnEditPaste();
    // Tested again because cut and paste go through edits in which the owner takes part, and the
    // focus cell may be gone afterwards.
    return IsValid(m_idCurrentCell);
}

// Left and right move within the row; Tab at the row's end goes on to the next row's first
// cell (Shift+Tab to the previous row's last).
void CGridCtrl::MoveAlongRow(KeyMove& move, unsigned nChar, bool shift)
{
    const bool back = nChar == VK_LEFT || (nChar == VK_TAB && shift);
    const int step = back ? -1 : 1;
    if (const auto c = Cols().NextVisible(move.next.col, step)) {
        move.next.col = *c;
        return;
    }
    // The arrow keys stop at the end of the row; only Tab goes on.
    if (nChar != VK_TAB)
        return;
    if (const auto r = Rows().NextVisible(move.next.row, step)) {
        // With visible columns 1 to 3, Tab at (2,3) goes to (3,1) and Shift+Tab at (3,1) goes back
        // to (2,3). The wrapped flag makes ScrollLineByKey jump to the other end of the row.
        move.next = CCellID(*r, back ? Cols().LastVisible() : Cols().FirstVisible());
        move.wrapped = true;
    }
}

// Page Down and Up scroll a page and move the focus as far as the view moved; a view that
// cannot scroll sends the focus to the last (first) row.
void CGridCtrl::MoveByPage(KeyMove& move, bool down)
{
    // Read before scrolling, since the distance moved is the difference between the two top rows.
    const CCellID oldTop = GetTopLeftScrollingCell();
    OnVScroll(down ? SB_PAGEDOWN : SB_PAGEUP);
    move.sentV = true;
    const int moved = GetTopLeftScrollingCell().row - oldTop.row;
    const int row = move.next.row + moved;
    // If the top row goes from 10 to 25, the focus moves from row 12 to 27. In a grid of 40 rows a
    // focus on row 30 would reach 45 and stops at 39.
    if (down)
        move.next.row = (moved == 0 || row >= m_nRows) ? m_nRows - 1 : row;
    else
        move.next.row = (moved == 0 || row < m_nFixedRows) ? m_nFixedRows : row;
}

// Home and End go to the row's first (last) visible cell, with Ctrl to the grid's.
void CGridCtrl::MoveToEdge(KeyMove& move, bool end, bool ctrl)
{
    OnHScroll(end ? SB_RIGHT : SB_LEFT);
    move.sentH = true;
    // Hidden columns at the edge are passed over, so the focus lands on a column that can be seen.
    move.next.col = end ? Cols().LastVisible() : Cols().FirstVisible();
    if (ctrl) {
        OnVScroll(end ? SB_BOTTOM : SB_TOP);
        move.sentV = true;
        move.next.row = end ? Rows().LastVisible() : Rows().FirstVisible();
    }
}

// Moves the focus to the key's target, selecting it (from the anchor with Shift) unless the
// mouse is selecting, and brings it into view.
void CGridCtrl::FocusByKey(KeyMove& move, unsigned nChar, bool shift)
{
    const CCellID next = move.next;
    // While the mouse is selecting, as when OnTimer calls, the selection is left to that caller
    // and only the focus moves.
    if (m_MouseMode == MOUSE_NOTHING) {
        m_PrevSelectedCellMap.clear();
        // Borrowed for a moment because OnSelecting chooses by the mode; it is put back once the
        // owner has been told.
        m_MouseMode = MOUSE_SELECT_CELLS;
        // With Tab, Shift means backwards and does not extend the selection, so the anchor moves
        // along.
        if (!shift || nChar == VK_TAB)
            m_SelectionStartCell = next;
        SendMessageToParent(next.row, next.col, GVN_SELCHANGING);
        OnSelecting(next);
        SendMessageToParent(next.row, next.col, GVN_SELCHANGED);
        m_MouseMode = MOUSE_NOTHING;
    }
    SetFocusCell(next);

    CRect rect;
    const CRect client = ClientRect();
    // A cell whose right or bottom edge touches the client edge counts as cut off and is scrolled.
    const bool fullyShown =
        GetCellRect(next, &rect) && rect.right < client.right && rect.bottom < client.bottom;
    if (fullyShown)
        return;
    // Tries one line first, which keeps the view calm. EnsureVisible then makes up whatever is
    // still needed, for example for a tall row.
    ScrollLineByKey(move, nChar, shift);
    EnsureVisible(next);
    viewport()->update();
}

// Scrolls one line the way the key moved; a Tab that wrapped scrolls to the new row's end.
void CGridCtrl::ScrollLineByKey(KeyMove& move, unsigned nChar, bool shift)
{
    switch (nChar) {
    case VK_RIGHT:
        OnHScroll(SB_LINERIGHT);
        move.sentH = true;
        break;
    case VK_LEFT:
        OnHScroll(SB_LINELEFT);
        move.sentH = true;
        break;
    case VK_DOWN:
        OnVScroll(SB_LINEDOWN);
        move.sentV = true;
        break;
    case VK_UP:
        OnVScroll(SB_LINEUP);
        move.sentV = true;
        break;
    case VK_TAB:
        if (!move.wrapped) {
            OnHScroll(shift ? SB_LINELEFT : SB_LINERIGHT);
            move.sentH = true;
        } else {
            OnVScroll(shift ? SB_LINEUP : SB_LINEDOWN);
            // After a wrap the new cell lies at the other end of its row: at the start for Tab, at
            // the far end for Shift+Tab.
            SetScrollPosition(SB_HORZ, shift ? m_nHScrollMax : 0);
            move.sentV = move.sentH = true;
        }
        break;
    default: break;
    }
}

void CGridCtrl::OnChar(unsigned nChar, Qt::KeyboardModifiers mods)
{
    // Escape and Tab pass the filter in keyPressEvent but must not open an editor. Neither may a
    // character typed while a mouse mode is active.
    if ((mods & Qt::ControlModifier) || m_MouseMode != MOUSE_NOTHING || nChar == VK_ESCAPE
        || nChar == VK_TAB)
        return;
    // The flag sets a character apart from a key code in the same argument: 0x25 is the character
    // '%' and also the code of VK_LEFT.
    OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, QPoint(), nChar | GRID_TYPED_CHAR);
}

// ---------------------------------------------------------------------------------------------
// In-place editing

void CGridCtrl::OnEditCell(int nRow, int nCol, QPoint point, unsigned nChar)
{
    m_TitleTip.Hide();
    if (!IsValid(nRow, nCol) || !IsCellEditable(nRow, nCol))
        return;
    // The cell has to be in view before its rectangle is taken, because the editor is placed by
    // that rectangle.
    EnsureVisible(nRow, nCol);
    if (!IsCellVisible(nRow, nCol))
        return;
    CRect rect;
    if (!GetCellRect(nRow, nCol, &rect))
        return;
    // A negative answer from the owner forbids the edit.
    if (SendMessageToParent(nRow, nCol, GVN_BEGINLABELEDIT) < 0)
        return;
    // Fetched only after the owner has answered, because a cell looked up earlier may no longer be
    // the one at this place.
    if (CGridCellBase* cell = GetCell(nRow, nCol))
        cell->Edit(nRow, nCol, rect, point, IDC_INPLACE_EDIT, nChar);
}

bool CGridCtrl::ValidateEdit(int nRow, int nCol, const QString& text)
{
    CGridCellBase* cell = GetCell(nRow, nCol);
    // Where there is no cell object there is nothing to object, so the text passes.
    return cell ? cell->ValidateEdit(text) : true;
}

void CGridCtrl::OnEndEditCell(int nRow, int nCol, const QString& text)
{
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return;
    // The cell stops editing before the owner hears of it: an owner that reshapes the grid from
    // its notification must not leave a moved cell flagged as editing.
    cell->OnEndEdit();
    const QString old = cell->GetText();
    // Unchanged text ends the edit quietly: no validation and no message to the owner.
    if (text == old)
        return;
    // Stored before it is checked, so that an owner who reads the cell during the message sees the
    // new text. A refusal puts the old text back below.
    SetItemText(nRow, nCol, text);
    // Taken just before the owner is asked. If the count differs afterwards, the row and column
    // may name another cell, and restoring the old text would overwrite it.
    const unsigned structure = m_nStructureChanges;
    // Text that fails the cell's own validation is refused without asking the owner.
    const bool accepted =
        ValidateEdit(nRow, nCol, text) && SendMessageToParent(nRow, nCol, GVN_ENDLABELEDIT) >= 0;
    // When the owner changed the rows or columns meanwhile, the cell is its business now.
    if (structure != m_nStructureChanges)
        return;
    if (!accepted)
        SetItemText(nRow, nCol, old);
    RedrawCell(nRow, nCol);
}

void CGridCtrl::EndEditing()
{
    // Reaches only an editor on the focus cell, so callers run it before they move the focus.
    if (CGridCellBase* cell = GetCell(m_idCurrentCell.row, m_idCurrentCell.col))
        cell->EndEdit();
}

void CGridCtrl::OnEndInPlaceEdit(int nRow, int nCol, const QString& text, unsigned endKey,
                                 Qt::KeyboardModifiers mods)
{
    // The text is stored and checked first, since the key handled next moves the focus away. The
    // codes from VK_PRIOR to VK_DOWN take in Page Up, Page Down, End, Home and the four arrows;
    // other keys, Return among them, leave the focus where it is.
    OnEndEditCell(nRow, nCol, text);
    // Tab and the moving keys go on to the next cell and edit it with its whole text selected.
    if (endKey == VK_TAB || (endKey >= VK_PRIOR && endKey <= VK_DOWN)) {
        OnKeyDown(endKey, mods);
        // Uses the focus cell as OnKeyDown left it. If the key could not move, for example Down in
        // the last row, the same cell is edited again.
        OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, QPoint(), endKey);
    }
}
