/*
 * Maps between cell indexes and viewport pixels, scrolls the table, and keeps its selection and
 * focus. Header rows and columns stay in place at the top and left; the others are laid out from
 * the top-left scrolling cell, which is derived from the scroll bar positions and kept until a
 * scroll or a reset sets its row to -1. State changes run through SetItemState, which keeps the
 * cell bits and the selection map in step and reports to accessibility. Changes only ask the
 * viewport for a repaint, and the owner is told of edits by message and can refuse them.
 */
#include "controls/grid_ctrl.h"

#include "controls/grid_accessible.h"
#include "controls/in_place_edit.h"
#include "framework/prompter.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <numeric>
#include <new>

CGridCtrl::CGridCtrl(int nRows, int nCols, int nFixedRows, int nFixedCols, QWidget* parent)
    : QAbstractScrollArea(parent)
{
    CGridAccessible::InstallFactory();
    setObjectName(QStringLiteral("gridCtrl"));
    setAccessibleName(tr("Grid"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    // Qt is kept from showing bars by itself: ResetScrollBars works out which ones are needed and
    // ShowScrollBars switches them.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // This signal comes from what the user does on the bar. A value set by code does not raise it,
    // so SetScrollPosition does not end up in OnBarAction.
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { OnBarAction(Qt::Horizontal, action); });
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { OnBarAction(Qt::Vertical, action); });

    m_crWindowText = SysColor(COLOR_WINDOWTEXT);
    m_crWindowColour = SysColor(COLOR_WINDOW);
    m_cr3DFace = SysColor(COLOR_BTNFACE);
    m_crShadow = SysColor(COLOR_BTNSHADOW);
    m_crGridBkColour = m_crShadow;

    LogFont lf;
    lf.font = font();
    // The default cells get their grid, font and colours before the counts below are set, so they
    // are ready when rows and columns are made.
    for (CGridDefaultCell* def :
         {&m_cellDefault, &m_cellFixedRowDef, &m_cellFixedColDef, &m_cellFixedRowColDef}) {
        def->SetGrid(this);
        def->SetFont(&lf);
        def->SetTextClr(m_crWindowText);
        def->SetBackClr(def == &m_cellDefault ? m_crWindowColour : m_cr3DFace);
    }
    m_nRowsPerWheelNotch = QApplication::wheelScrollLines();

    m_TitleTip.Create(viewport());
    m_DropTarget.Register(this);

    SetRowCount(nRows);
    SetColumnCount(nCols);
    SetFixedRowCount(nFixedRows);
    SetFixedColumnCount(nFixedCols);
}

CGridCtrl::~CGridCtrl()
{
    // An open editor must not report to a grid that is going away.
    for (CInPlaceEdit* edit : viewport()->findChildren<CInPlaceEdit*>()) {
        // Left alone, the editors would be deleted together with the viewport by the base class
        // destructor, when this class's members are already gone. The loop walks a list made
        // beforehand, so deleting inside it is fine.
        edit->Detach();
        delete edit;
    }
    m_DropTarget.Revoke();
    m_TitleTip.Hide();
    m_SelectedCellMap.clear();
    m_PrevSelectedCellMap.clear();
    m_RowData.clear();
}

// ---------------------------------------------------------------------------------------------
// Scroll bars and the visible cells

CRect CGridCtrl::ClientRect() const
{
    return CRect(0, 0, viewport()->width(), viewport()->height());
}

// Measured from the frame and not from the viewport, so the answer is the same whichever bars are
// showing. ResetScrollBars needs that to decide about the bars from scratch.
QSize CGridCtrl::ClientAsIfNoBars() const
{
    const QMargins m = viewportMargins();
    return contentsRect().size() - QSize(m.left() + m.right(), m.top() + m.bottom());
}

// The room a bar takes from the viewport: its thickness and, in styles that frame only the
// contents, the gap beside it.
int CGridCtrl::BarExtent(Qt::Orientation o) const
{
    int extent = o == Qt::Vertical ? verticalScrollBar()->sizeHint().width()
                                   : horizontalScrollBar()->sizeHint().height();
    if (style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, this))
        extent += style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, nullptr, this);
    return extent;
}

// A row of -1 alone marks the kept cell as out of date, which is why other methods reset just the
// row.
CCellID CGridCtrl::GetTopLeftScrollingCell(bool bForceRecalculation)
{
    if (m_idTopLeftCell.row >= 0 && m_idTopLeftCell.col >= 0 && !bForceRecalculation)
        return m_idTopLeftCell;
    const int row = WalkToPosition(m_arRowHeights, m_nFixedRows, m_nRows,
                                   GetScrollPosition(SB_VERT), m_rowHint);
    const int col =
        WalkToPosition(m_arColWidths, m_nFixedCols, m_nCols, GetScrollPosition(SB_HORZ), m_colHint);
    m_idTopLeftCell = CCellID(row, col);
    return m_idTopLeftCell;
}

// Offsets count from the first scrolling index, and a position between two edges goes to the later
// one. With sizes of 20, first 1, count 4 and pos 30, the edges run 0, 20, 40 and the answer is 3.
// The hint keeps that index and edge, so a following pos of 20 takes one step back to 2 instead of
// a walk from the start. It holds only while the sizes stay the same; ResetScrollBars clears it.
int CGridCtrl::WalkToPosition(const std::vector<int>& sizes, int first, int count, int pos,
                              WalkHint& hint)
{
    // The first index at or past pos (its leading edge), at most the last one.
    int i = first;
    int edge = 0;
    if (hint.index >= first && hint.index < count) {
        i = hint.index;
        edge = hint.offset;
        while (i > first && edge - sizes[std::size_t(i - 1)] >= pos) {
            --i;
            edge -= sizes[std::size_t(i)];
        }
    }
    for (; edge < pos && i < count - 1; ++i)
        edge += sizes[std::size_t(i)];
    hint = {i, edge};
    return i;
}

// Finds the index whose far edge reaches the limit, or end if all of them fit. With start 20,
// sizes of 30 and limit 100, the edge runs 50, 80, 110: the answer is from + 2 and the edge is cut
// to 100.
int CGridCtrl::LastReaching(const std::vector<int>& sizes, int from, int end, int start, int limit,
                            int* edge)
{
    int i = from;
    *edge = start;
    for (; i < end; ++i) {
        *edge += sizes[std::size_t(i)];
        if (*edge >= limit) {
            *edge = limit;
            break;
        }
    }
    return i;
}

// A last row or column that is only partly in view is included. LastReaching gives the count
// itself when everything fits, hence the cap at count - 1. If all rows are headers, the minimum
// row lies past the maximum and the range is not valid.
CCellRange CGridCtrl::GetVisibleScrollingRange(CRect* pRect)
{
    const CRect client = ClientRect();
    const CCellID topLeft = GetTopLeftScrollingCell();
    int bottom = 0;
    int right = 0;
    const int maxRow = std::min(LastReaching(m_arRowHeights, topLeft.row, m_nRows,
                                             GetFixedRowHeight(), client.bottom, &bottom),
                                m_nRows - 1);
    const int maxCol = std::min(LastReaching(m_arColWidths, topLeft.col, m_nCols,
                                             GetFixedColumnWidth(), client.right, &right),
                                m_nCols - 1);
    // The rectangle starts at the viewport's corner, so it takes in the header bands as well as
    // the scrolling cells.
    if (pRect)
        *pRect = CRect(0, 0, right, bottom);
    return CCellRange(topLeft.row, topLeft.col, maxRow, maxCol);
}

CCellRange CGridCtrl::GetVisibleFixedColumnRange(CRect* pRect)
{
    const CRect client = ClientRect();
    const CCellID topLeft = GetTopLeftScrollingCell();
    int bottom = 0;
    int right = 0;
    const int maxRow = std::min(LastReaching(m_arRowHeights, topLeft.row, m_nRows,
                                             GetFixedRowHeight(), client.bottom, &bottom),
                                m_nRows - 1);
    const int maxCol = std::min(
        LastReaching(m_arColWidths, 0, m_nFixedCols, 0, client.right, &right), m_nCols - 1);
    if (pRect)
        *pRect = CRect(0, 0, right, bottom);
    return CCellRange(topLeft.row, 0, maxRow, maxCol);
}

// To be called when sizes or counts change, as the kept top-left cell and both walk hints depend
// on them. They are dropped even on a nested call, which then leaves the rest to the outer one:
// switching a bar changes the viewport's size and can lead back here.
void CGridCtrl::ResetScrollBars()
{
    m_idTopLeftCell.row = -1;
    m_rowHint = {};
    m_colHint = {};
    if (m_bInResetScrollBars)
        return;
    const QSize full = ClientAsIfNoBars();
    if (full.width() <= 0 || full.height() <= 0)
        return;
    m_bInResetScrollBars = true;

    const int fixedW = GetFixedColumnWidth();
    const int fixedH = GetFixedRowHeight();
    const CRect room(fixedW, fixedH, full.width(), full.height());
    if (room.left >= room.right || room.top >= room.bottom) {
        // The header bands fill the window: no bar, and the flags say so, so a bar needed
        // later shows again.
        ShowScrollBars(SB_BOTH, false);
        ApplyScrollRanges(0, 0, 0, 0);
        m_bInResetScrollBars = false;
        m_idTopLeftCell.row = -1;
        return;
    }

    // The headers do not scroll, so only the part beyond them is compared with the room.
    const int totalW = GetTotalWidth() - fixedW;
    const int totalH = GetTotalHeight() - fixedH;
    const int vExtent = BarExtent(Qt::Vertical);
    const int hExtent = BarExtent(Qt::Horizontal);
    // Each bar takes room from the other direction, so decide both until neither changes.
    bool needV = false;
    bool needH = false;
    // Needs only grow from pass to pass, so the loop cannot swing back and forth. Take room of 100
    // x 100, cells 95 wide and 150 high, and bars of 10: the first pass asks for the vertical bar,
    // the second finds 90 < 95 and adds the horizontal one, and the third changes nothing.
    for (int pass = 0; pass < 3; ++pass) {
        const bool v = room.Height() - (needH ? hExtent : 0) < totalH;
        const bool h = room.Width() - (needV ? vExtent : 0) < totalW;
        if (v == needV && h == needH)
            break;
        needV = needV || v;
        needH = needH || h;
    }
    ShowScrollBars(SB_VERT, needV);
    ShowScrollBars(SB_HORZ, needH);

    // Ranges from the viewport as it now is: the reachable maximum is total - page.
    const int pageW = std::max(0, viewport()->width() - fixedW);
    const int pageH = std::max(0, viewport()->height() - fixedH);
    // At the maximum the last cell ends at the viewport's edge: 500 pixels of rows in a page of
    // 180 give 320. A direction without a bar gets range 0, which also brings its position back to
    // 0.
    const int hMax = needH ? std::max(0, totalW - pageW) : 0;
    const int vMax = needV ? std::max(0, totalH - pageH) : 0;
    ApplyScrollRanges(hMax, hMax ? pageW : 0, vMax, vMax ? pageH : 0);
    m_bInResetScrollBars = false;
    // New ranges can move the bar positions, so a top-left cell worked out during the reset may be
    // out of date.
    m_idTopLeftCell.row = -1;
}

void CGridCtrl::ApplyScrollRanges(int hMax, int hPage, int vMax, int vPage)
{
    m_nHScrollMax = hMax;
    m_nVScrollMax = vMax;
    horizontalScrollBar()->setRange(0, hMax);
    horizontalScrollBar()->setPageStep(std::max(1, hPage));
    verticalScrollBar()->setRange(0, vMax);
    verticalScrollBar()->setPageStep(std::max(1, vPage));
}

// Whether a bar shows is recorded twice, in m_nBarState (bit 1 horizontal, bit 2 vertical) and in
// Qt's policy. If either differs from the wish, both are set; if both agree, Qt is spared a new
// layout.
void CGridCtrl::ShowScrollBars(int nBar, bool bShow)
{
    if (nBar == SB_HORZ || nBar == SB_BOTH) {
        if (IsHScrollShown() != bShow
            || (horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) != bShow) {
            m_nBarState = bShow ? (m_nBarState | 0x1) : (m_nBarState & ~0x1u);
            setHorizontalScrollBarPolicy(bShow ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        }
    }
    if (nBar == SB_VERT || nBar == SB_BOTH) {
        if (IsVScrollShown() != bShow
            || (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) != bShow) {
            m_nBarState = bShow ? (m_nBarState | 0x2) : (m_nBarState & ~0x2u);
            setVerticalScrollBarPolicy(bShow ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        }
    }
}

int CGridCtrl::GetScrollPosition(int nBar, bool bGetTrackPos) const
{
    const QScrollBar* bar = nBar == SB_VERT ? verticalScrollBar() : horizontalScrollBar();
    return bGetTrackPos ? bar->sliderPosition() : bar->value();
}

// Qt limits the position to the bar's range and calls scrollContentsBy before setValue returns.
// The flag tells that method not to repaint everything, so whoever calls this must repaint what
// the scroll uncovers. The old flag is put back so that nested calls work.
void CGridCtrl::SetScrollPosition(int nBar, int nPos, bool bRedraw)
{
    (void)bRedraw;
    m_idTopLeftCell.row = -1;
    QScrollBar* bar = nBar == SB_VERT ? verticalScrollBar() : horizontalScrollBar();
    const bool own = m_bOwnScroll;
    m_bOwnScroll = true;
    bar->setValue(nPos);
    m_bOwnScroll = own;
}

void CGridCtrl::scrollContentsBy(int, int)
{
    // The grid repaints what a scroll uncovers itself; a position set from outside repaints all.
    m_idTopLeftCell.row = -1;
    if (!m_bOwnScroll)
        viewport()->update();
}

void CGridCtrl::EnsureVisible(int nRow, int nCol)
{
    // If the focus has moved once the scrolling is done, it goes back to this widget. The guarded
    // pointer covers a widget that was destroyed in between.
    QPointer<QWidget> focus = QApplication::focusWidget();
    auto restoreFocus = [&focus] {
        if (focus && QApplication::focusWidget() != focus)
            focus->setFocus(Qt::OtherFocusReason);
    };
    // The first stage steps line by line towards the cell. With columns 2 to 5 in view, column 8
    // wanted and column 7 hidden, columns 6 and 8 count and the view moves two steps right.
    const CCellRange vis = GetVisibleScrollingRange();
    // One line per row or column of distance, hidden ones skipped; counted before scrolling.
    int right = 0, left = 0, down = 0, up = 0;
    for (int c = vis.GetMaxCol() + 1; c <= nCol && c < m_nCols; ++c)
        right += GetColumnWidth(c) > 0;
    for (int c = vis.GetMinCol() - 1; c >= nCol && c >= 0; --c)
        left += GetColumnWidth(c) > 0;
    for (int r = vis.GetMaxRow() + 1; r <= nRow && r < m_nRows; ++r)
        down += GetRowHeight(r) > 0;
    for (int r = vis.GetMinRow() - 1; r >= nRow && r >= 0; --r)
        up += GetRowHeight(r) > 0;
    for (int i = 0; i < right; ++i)
        OnHScroll(SB_LINERIGHT);
    for (int i = 0; i < left; ++i)
        OnHScroll(SB_LINELEFT);
    for (int i = 0; i < down; ++i)
        OnVScroll(SB_LINEDOWN);
    for (int i = 0; i < up; ++i)
        OnVScroll(SB_LINEUP);

    CRect rect;
    // There is no rectangle for a cell that does not exist or still lies before the top-left cell.
    if (!GetCellRect(nRow, nCol, &rect)) {
        restoreFocus();
        return;
    }
    // The second stage brings in a cell cut off at the right or bottom. The cell's right is its
    // last pixel and the client's is the width, so equality already means cut off. A cell that has
    // reached the header's edge stops the loop: one larger than the view can never fit, and a
    // further step would push its start out of sight.
    const CRect client = ClientRect();
    // Each further step must move the view; a cell that stays outside at the end stops it.
    while (rect.right >= client.right && rect.left > GetFixedColumnWidth() && IsHScrollShown()) {
        const int before = GetScrollPosition(SB_HORZ);
        OnHScroll(SB_LINERIGHT);
        if (GetScrollPosition(SB_HORZ) == before)
            break;
        if (!GetCellRect(nRow, nCol, &rect)) {
            restoreFocus();
            return;
        }
    }
    while (rect.bottom >= client.bottom && rect.top > GetFixedRowHeight() && IsVScrollShown()) {
        const int before = GetScrollPosition(SB_VERT);
        OnVScroll(SB_LINEDOWN);
        if (GetScrollPosition(SB_VERT) == before)
            break;
        if (!GetCellRect(nRow, nCol, &rect)) {
            restoreFocus();
            return;
        }
    }
    restoreFocus();
}

void CGridCtrl::Refresh() { viewport()->update(); }

// ---------------------------------------------------------------------------------------------
// Cell access

CGridCellBase* CGridCtrl::GetCell(int nRow, int nCol) const
{
    if (nRow < 0 || nRow >= m_nRows || nCol < 0 || nCol >= m_nCols)
        return nullptr;
    const Row& row = m_RowData[std::size_t(nRow)];
    // A row may hold fewer cells than there are columns. Such a place gives null, just like an
    // index outside the grid, and callers treat both as no cell.
    if (nCol >= int(row.size()))
        return nullptr;
    return row[std::size_t(nCol)].get();
}

QString CGridCtrl::GetItemText(int nRow, int nCol) const
{
    const CGridCellBase* cell = GetCell(nRow, nCol);
    return cell ? cell->GetText() : QString();
}

// The same text counts as success but raises no event. Nothing is repainted here; callers follow
// with RedrawCell where it matters.
bool CGridCtrl::SetItemText(int nRow, int nCol, const QString& text)
{
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return false;
    if (cell->GetText() == text)
        return true;
    cell->SetText(text);
    CGridAccessible::NotifyCellText(this, nRow, nCol);
    return true;
}

GridCellState CGridCtrl::GetItemState(int nRow, int nCol) const
{
    const CGridCellBase* cell = GetCell(nRow, nCol);
    return cell ? cell->GetState() : 0;
}

// The state replaces all bits, so callers read the old state and change only the bit they mean.
// The event is sent last, when the cell and the map already agree, so a listener that asks back
// gets the new answer.
bool CGridCtrl::SetItemState(int nRow, int nCol, GridCellState state)
{
    CGridCellBase* cell = GetCell(nRow, nCol);
    // Only an existing cell can be selected, so the selection lists exactly the selected cells.
    if (!cell)
        return false;
    const bool wasSelected = cell->GetState() & GVIS_SELECTED;
    const bool selected = state & GVIS_SELECTED;
    const CellKey key(nRow, nCol);
    if (wasSelected && !selected)
        m_SelectedCellMap.erase(key);
    else if (!wasSelected && selected)
        m_SelectedCellMap[key] = CCellID(nRow, nCol);
    cell->SetState(state);
    if (wasSelected != selected)
        CGridAccessible::NotifySelection(this, nRow, nCol, selected);
    return true;
}

bool CGridCtrl::SetItemBackColour(int nRow, int nCol, COLORREF clr)
{
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetBackClr(clr);
    return true;
}

bool CGridCtrl::SetItemTextColour(int nRow, int nCol, COLORREF clr)
{
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetTextClr(clr);
    return true;
}

QSize CGridCtrl::GetTextExtent(int nRow, int nCol, const QString& text)
{
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return QSize(0, 0);
    const auto dc = GetDC();
    return cell->GetTextExtent(&text, dc.get());
}

bool CGridCtrl::IsValid(int nRow, int nCol) const
{
    return nRow >= 0 && nRow < m_nRows && nCol >= 0 && nCol < m_nCols;
}

bool CGridCtrl::IsValid(const CCellRange& range) const
{
    return range.GetMinRow() >= 0 && range.GetMinCol() >= 0 && range.GetMaxRow() >= 0
           && range.GetMaxCol() >= 0 && range.GetMaxRow() < m_nRows && range.GetMaxCol() < m_nCols
           && range.GetMinRow() <= range.GetMaxRow() && range.GetMinCol() <= range.GetMaxCol();
}

bool CGridCtrl::IsCellEditable(int nRow, int nCol) const
{
    const CGridCellBase* cell = GetCell(nRow, nCol);
    return m_bEditable && cell && !(cell->GetState() & GVIS_READONLY);
}

bool CGridCtrl::IsCellSelected(int nRow, int nCol) const
{
    return GetItemState(nRow, nCol) & GVIS_SELECTED;
}

bool CGridCtrl::IsItemEditing(int nRow, int nCol) const
{
    const CGridCellBase* cell = GetCell(nRow, nCol);
    return cell && cell->IsEditing();
}

void CGridCtrl::EditItemText(int nRow, int nCol, const QString& text)
{
    if (!IsCellEditable(nRow, nCol))
        return;
    if (SendMessageToParent(nRow, nCol, GVN_BEGINLABELEDIT) < 0)
        return;
    const QString old = GetItemText(nRow, nCol);
    if (text == old)
        return;
    // The text goes in before it is checked, so the owner can read it from the grid while
    // deciding. If the check or the owner says no, the old text is put back, which raises a second
    // text event.
    SetItemText(nRow, nCol, text);
    if (ValidateEdit(nRow, nCol, text) && SendMessageToParent(nRow, nCol, GVN_ENDLABELEDIT) >= 0) {
        RedrawCell(nRow, nCol);
        return;
    }
    SetItemText(nRow, nCol, old);
}

// ---------------------------------------------------------------------------------------------
// Cell location

bool CGridCtrl::GetCellOrigin(int nRow, int nCol, QPoint* p)
{
    if (!IsValid(nRow, nCol))
        return false;
    CCellID topLeft;
    if (nRow >= m_nFixedRows || nCol >= m_nFixedCols)
        topLeft = GetTopLeftScrollingCell();
    // Cells scrolled off to the left or top have no origin. Cells beyond the right or bottom edge
    // still get one, and EnsureVisible relies on that to see how far they stick out. A header
    // index skips the test, so the unset top-left cell does no harm there.
    if ((nRow >= m_nFixedRows && nRow < topLeft.row)
        || (nCol >= m_nFixedCols && nCol < topLeft.col))
        return false;
    int x = 0;
    if (nCol < m_nFixedCols) {
        for (int c = 0; c < nCol; ++c)
            x += m_arColWidths[std::size_t(c)];
    } else {
        // With a header 40 wide, top-left column 3 and columns of 60, column 5 starts at 40 + 60 +
        // 60 = 160.
        x = GetFixedColumnWidth();
        for (int c = topLeft.col; c < nCol; ++c)
            x += m_arColWidths[std::size_t(c)];
    }
    int y = 0;
    if (nRow < m_nFixedRows) {
        for (int r = 0; r < nRow; ++r)
            y += m_arRowHeights[std::size_t(r)];
    } else {
        y = GetFixedRowHeight();
        for (int r = topLeft.row; r < nRow; ++r)
            y += m_arRowHeights[std::size_t(r)];
    }
    if (p)
        *p = QPoint(x, y);
    return true;
}

// Right and bottom are the last pixels inside the cell, as Draw expects: an origin of 160 and a
// width of 60 give a right of 219. A hidden column gives right = left - 1.
bool CGridCtrl::GetCellRect(int nRow, int nCol, CRect* pRect)
{
    QPoint origin;
    if (!GetCellOrigin(nRow, nCol, &origin))
        return false;
    if (pRect) {
        pRect->left = origin.x();
        pRect->top = origin.y();
        pRect->right = origin.x() + GetColumnWidth(nCol) - 1;
        pRect->bottom = origin.y() + GetRowHeight(nRow) - 1;
    }
    return true;
}

int CGridCtrl::IndexAt(const std::vector<int>& sizes, int p, int fixedCount, int fixedSize,
                       int first, bool allowFixed)
{
    // The header band from 0, the scrolling part from the first visible index; a point on a
    // zero-width index is never reported for it, and one past the last gives -1.
    if (p < 0 || (!allowFixed && p < fixedSize))
        return -1;
    // With a header of 40, first 3, sizes of 60 and p = 110, the edges run 100 and 160, so the
    // answer is 4. An edge belongs to the next index: p = 100 also gives 4, and p = 99 gives 3.
    const bool inHeader = p < fixedSize;
    int edge = inHeader ? 0 : fixedSize;
    const int end = inHeader ? fixedCount : int(sizes.size());
    for (int i = inHeader ? 0 : first; i < end; ++i) {
        edge += sizes[std::size_t(i)];
        if (edge > p)
            return i;
    }
    return -1;
}

// Row and column are looked up separately, so a point below the last row can give a column with
// row -1. Callers must check IsValid before using the result as a cell.
CCellID CGridCtrl::GetCellFromPoint(QPoint point, bool bAllowFixedCellCheck)
{
    CCellID cell;
    const CCellID topLeft = GetTopLeftScrollingCell();
    if (!bAllowFixedCellCheck && !topLeft.IsValid())
        return cell;
    cell.col = IndexAt(m_arColWidths, point.x(), m_nFixedCols, GetFixedColumnWidth(), topLeft.col,
                       bAllowFixedCellCheck);
    cell.row = IndexAt(m_arRowHeights, point.y(), m_nFixedRows, GetFixedRowHeight(), topLeft.row,
                       bAllowFixedCellCheck);
    return cell;
}

bool CGridCtrl::IsCellVisible(int nRow, int nCol)
{
    // The walks below stop at the asked cell, so it must exist.
    if (!IsValid(nRow, nCol))
        return false;
    CCellID topLeft;
    if (nRow >= m_nFixedRows || nCol >= m_nFixedCols)
        topLeft = GetTopLeftScrollingCell();
    if ((nCol >= m_nFixedCols && nCol < topLeft.col)
        || (nRow >= m_nFixedRows && nRow < topLeft.row))
        return false;
    // What counts is where the cell starts, so one pixel in view is enough. In a client 300 wide,
    // a column starting at 299 is visible and one starting at 300 is not.
    const CRect client = ClientRect();
    int x = nCol < m_nFixedCols ? 0 : GetFixedColumnWidth();
    for (int c = nCol < m_nFixedCols ? 0 : topLeft.col; c <= nCol; ++c) {
        if (x >= client.right)
            return false;
        x += m_arColWidths[std::size_t(c)];
    }
    int y = nRow < m_nFixedRows ? 0 : GetFixedRowHeight();
    for (int r = nRow < m_nFixedRows ? 0 : topLeft.row; r <= nRow; ++r) {
        if (y >= client.bottom)
            return false;
        y += m_arRowHeights[std::size_t(r)];
    }
    return true;
}

// Gives (0, 0) for a cell without an origin, the same answer as for a point on the cell's own
// corner.
QPoint CGridCtrl::GetPointInCell(int nRow, int nCol, QPoint point)
{
    QPoint origin;
    if (!GetCellOrigin(nRow, nCol, &origin))
        return QPoint(0, 0);
    return point - origin;
}

bool CGridCtrl::RedrawCell(int nRow, int nCol)
{
    if (!IsCellVisible(nRow, nCol))
        return false;
    CRect rect;
    if (!GetCellRect(nRow, nCol, &rect))
        return false;
    // The width is one short because the right edge is a last pixel, so adding 2 covers the cell
    // and one pixel beyond: a cell of 60 updates 61.
    viewport()->update(QRect(rect.left, rect.top, rect.Width() + 2, rect.Height() + 2));
    return true;
}

bool CGridCtrl::InvalidateCellRect(int nRow, int nCol)
{
    if (!IsValid(nRow, nCol) || !IsCellVisible(nRow, nCol))
        return false;
    CRect rect;
    if (!GetCellRect(nRow, nCol, &rect))
        return false;
    viewport()->update(QRect(rect.left, rect.top, rect.Width() + 2, rect.Height() + 2));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Selection and focus

void CGridCtrl::SetSelectedRange(const CCellRange& range, bool bForceRepaint, bool bSelectCells)
{
    SetSelectedRange(range.GetMinRow(), range.GetMinCol(), range.GetMaxRow(), range.GetMaxCol(),
                     bForceRepaint, bSelectCells);
}

// Selecting replaces the selection: the old cells are cleared, those in m_PrevSelectedCellMap are
// selected again, and then the range is added. Unselecting touches only the range and leaves the
// rest alone.
void CGridCtrl::SetSelectedRange(int nMinRow, int nMinCol, int nMaxRow, int nMaxCol,
                                 bool bForceRepaint, bool bSelectCells)
{
    (void)bForceRepaint; // every change is repainted in the next paint pass
    // Header cells are not selected this way, so a header index moves to the first scrolling one:
    // with 2 header rows, 0 becomes 2. A -1 stays, since it means no range.
    auto outOfHeaders = [](int v, int fixed) { return (v >= 0 && v < fixed) ? fixed : v; };
    nMinRow = outOfHeaders(nMinRow, m_nFixedRows);
    nMaxRow = outOfHeaders(nMaxRow, m_nFixedRows);
    nMinCol = outOfHeaders(nMinCol, m_nFixedCols);
    nMaxCol = outOfHeaders(nMaxCol, m_nFixedCols);
    const CCellRange range(nMinRow, nMinCol, nMaxRow, nMaxCol);

    if (bSelectCells) {
        // Clearing a bit changes the map, so walk a copy of it.
        const CellMap selected = m_SelectedCellMap;
        for (const auto& [key, id] : selected) {
            // An entry that lies outside the grid has no cell to clear, so it is taken off the map
            // directly.
            if (!IsValid(id)) {
                m_SelectedCellMap.erase(key);
                continue;
            }
            SetItemState(id.row, id.col, GetItemState(id.row, id.col) & ~GVIS_SELECTED);
            if (!range.InRange(id))
                InvalidateCellRect(id);
        }
        // With a range of -1 the remembered cells are not brought back, which is how
        // ResetSelectedRange empties the selection.
        if (nMinRow >= 0 && nMinCol >= 0 && nMaxRow >= 0 && nMaxCol >= 0) {
            const CellMap previous = m_PrevSelectedCellMap;
            for (const auto& [key, id] : previous) {
                if (!IsValid(id))
                    continue;
                SetItemState(id.row, id.col, GetItemState(id.row, id.col) | GVIS_SELECTED);
                InvalidateCellRect(id);
            }
        }
    }

    if (IsValid(range)) {
        for (int r = nMinRow; r <= nMaxRow; ++r) {
            for (int c = nMinCol; c <= nMaxCol; ++c) {
                const GridCellState state = GetItemState(r, c);
                // Cells already in the wanted state are skipped, which saves events and repaints.
                // The conversion to bool matters, as the bit's value is 2 and would not compare
                // equal to true.
                if (bool(state & GVIS_SELECTED) == bSelectCells)
                    continue;
                SetItemState(r, c,
                             bSelectCells ? (state | GVIS_SELECTED) : (state & ~GVIS_SELECTED));
                InvalidateCellRect(r, c);
            }
        }
    }
}

void CGridCtrl::ClearSelection()
{
    // Forgotten first, so that a later selection does not bring these cells back. Unlike
    // ResetSelectedRange, this method also takes the focus away.
    m_PrevSelectedCellMap.clear();
    SetSelectedRange(-1, -1, -1, -1, false, true);
    SetFocusCell(-1, -1);
}

void CGridCtrl::ResetSelectedRange()
{
    m_PrevSelectedCellMap.clear();
    SetSelectedRange(-1, -1, -1, -1, false, true);
}

void CGridCtrl::SelectAllCells()
{
    SetSelectedRange(m_nFixedRows, m_nFixedCols, m_nRows - 1, m_nCols - 1, false, true);
}

void CGridCtrl::SelectCells(CCellID cell, bool bForceRedraw, bool bSelectCells)
{
    if (!IsValid(cell) || cell.row < m_nFixedRows || cell.col < m_nFixedCols)
        return;
    // The range spans from the cell where the selection began to this one, in either direction:
    // from (5, 4) to (2, 6) it covers rows 2 to 5 and columns 4 to 6.
    const CCellID& start = m_SelectionStartCell;
    SetSelectedRange(std::min(start.row, cell.row), std::min(start.col, cell.col),
                     std::max(start.row, cell.row), std::max(start.col, cell.col), bForceRedraw,
                     bSelectCells);
}

// Only the column is checked against the headers, so a cell in a header row will do. Whole columns
// are taken, from the start cell's to this one.
void CGridCtrl::SelectColumns(CCellID cell, bool bForceRedraw, bool bSelectCells)
{
    if (!IsValid(cell) || cell.col < m_nFixedCols)
        return;
    const CCellID& start = m_SelectionStartCell;
    SetSelectedRange(m_nFixedRows, std::min(start.col, cell.col), m_nRows - 1,
                     std::max(start.col, cell.col), bForceRedraw, bSelectCells);
}

void CGridCtrl::SelectRows(CCellID cell, bool bForceRedraw, bool bSelectCells)
{
    if (!IsValid(cell) || cell.row < m_nFixedRows)
        return;
    const CCellID& start = m_SelectionStartCell;
    SetSelectedRange(std::min(start.row, cell.row), m_nFixedCols, std::max(start.row, cell.row),
                     m_nCols - 1, bForceRedraw, bSelectCells);
}

CCellRange CGridCtrl::GetSelectedCellRange() const
{
    // An empty selection gives a reversed range, which IsValid rejects.
    if (m_SelectedCellMap.empty())
        return CCellRange(m_nRows, m_nCols, -1, -1);
    // Starting from the reversed range, the first cell sets all four bounds. The result is the box
    // around the selection and may hold unselected cells: (2, 2) and (5, 4) give rows 2 to 5 and
    // columns 2 to 4.
    CCellRange range(m_nRows, m_nCols, -1, -1);
    for (const auto& [key, id] : m_SelectedCellMap) {
        range.SetMinRow(std::min(range.GetMinRow(), id.row));
        range.SetMinCol(std::min(range.GetMinCol(), id.col));
        range.SetMaxRow(std::max(range.GetMaxRow(), id.row));
        range.SetMaxCol(std::max(range.GetMaxCol(), id.col));
    }
    return range;
}

// A copy, so the caller may change the selection while going through it.
std::vector<CCellID> CGridCtrl::GetSelectedCells() const
{
    std::vector<CCellID> cells;
    cells.reserve(m_SelectedCellMap.size());
    for (const auto& [key, id] : m_SelectedCellMap)
        cells.push_back(id);
    return cells;
}

// Answers the cell that had the focus before. A header index moves to the first scrolling one,
// while -1 is kept as a way to take the focus away.
CCellID CGridCtrl::SetFocusCell(CCellID cell)
{
    if (cell == m_idCurrentCell)
        return m_idCurrentCell;
    const CCellID prev = m_idCurrentCell;
    if (cell.row != -1 && cell.row < m_nFixedRows)
        cell.row = m_nFixedRows;
    if (cell.col != -1 && cell.col < m_nFixedCols)
        cell.col = m_nFixedCols;
    // A focus outside the grid is no focus.
    if (!IsValid(cell))
        cell = CCellID();
    m_idCurrentCell = cell;

    // Header cells look pressed for the focus cell's row and column, so only those whose look
    // changes are repainted. Going from (5, 2) to (5, 3) repaints the headers of columns 2 and 3
    // and leaves that of row 5.
    auto redrawHeaders = [this](const CCellID& id, const CCellID& other) {
        if (id.col != other.col) {
            for (int r = 0; r < m_nFixedRows; ++r)
                RedrawCell(r, id.col);
        }
        if (id.row != other.row) {
            for (int c = 0; c < m_nFixedCols; ++c)
                RedrawCell(id.row, c);
        }
    };
    if (IsValid(prev)) {
        SetItemState(prev.row, prev.col, GetItemState(prev.row, prev.col) & ~GVIS_FOCUSED);
        RedrawCell(prev);
        redrawHeaders(prev, cell);
    }
    if (IsValid(cell)) {
        SetItemState(cell.row, cell.col, GetItemState(cell.row, cell.col) | GVIS_FOCUSED);
        RedrawCell(cell);
        redrawHeaders(cell, prev);
        // Focus is announced only while the grid has the keyboard focus; otherwise a reader would
        // jump to a control the user is not in.
        if (QAccessible::isActive() && hasFocus()) {
            QAccessibleEvent event(this, QAccessible::Focus);
            // Children are counted row by row, headers included: with 10 columns, cell (3, 4) is
            // child 34.
            event.setChild(cell.row * m_nCols + cell.col);
            QAccessible::updateAccessibility(&event);
        }
    }
    return prev;
}

// Dragging rows needs drag and drop, so it is switched on too. Turning the mode off leaves drag
// and drop as it is.
void CGridCtrl::EnableDragRowMode(bool b)
{
    m_bDragRowMode = b;
    if (b)
        m_bAllowDragAndDrop = true;
}

// ---------------------------------------------------------------------------------------------
// Notifications and helpers

fw::LRESULT CGridCtrl::SendMessageToParent(int nRow, int nCol, int nMessage)
{
    // Without an owner the answer is 0, which callers take as consent because only a negative
    // value refuses.
    if (!m_pOwner)
        return 0;
    // The record lives on the stack for the length of the call, so a receiver must copy what it
    // wants to keep.
    NM_GRIDVIEW nm;
    nm.hdr.hwndFrom = this;
    nm.hdr.idFrom = m_nID;
    nm.hdr.code = nMessage;
    nm.iRow = nRow;
    nm.iColumn = nCol;
    return fw::SendMessage(m_pOwner, WM_NOTIFY, m_nID, reinterpret_cast<fw::LPARAM>(&nm));
}

// Delivered through the event loop, so the owner acts only after the current event has been
// handled. Qt drops the call if the grid is destroyed first, and the owner is checked on delivery
// because it may have changed by then. The notification code goes in the high word and the low 16
// bits of the control's id in the low word.
void CGridCtrl::PostClickCommand()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_pOwner) {
                const fw::WPARAM wParam = (fw::WPARAM(BN_CLICKED) << 16) | (m_nID & 0xFFFF);
                fw::SendMessage(m_pOwner, WM_COMMAND, wParam, reinterpret_cast<fw::LPARAM>(this));
            }
        },
        Qt::QueuedConnection);
}

// Carries the grid's font and palette and is used here for measuring text; it is freed when the
// caller lets go of it.
std::unique_ptr<GridDC> CGridCtrl::GetDC() const
{
    return std::make_unique<GridDC>(nullptr, font(), palette(), ClientRect());
}

// Cells ask for a shape again and again as the pointer moves, so the last one is remembered and Qt
// is called only on a change.
void CGridCtrl::SetGridCursor(Qt::CursorShape shape)
{
    if (m_cursor == shape)
        return;
    m_cursor = shape;
    viewport()->setCursor(shape);
}
