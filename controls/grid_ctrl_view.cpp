// The grid's painting, scrolling, wheel, size, font and colour handling.
#include "controls/grid_ctrl.h"
#include "framework/scroll_codes.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

// Paints the cells through OnDraw, limited to the rectangle of the event, and puts the tracking
// line on top. The line has to come last because it inverts what is already there.
void CGridCtrl::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    GridDC dc(&painter, font(), palette(), CRect::FromQRect(event->rect()));
    OnDraw(&dc);
    // The size tracking line, drawn inverted over the cells.
    if (m_bTrackingLineShown) {
        // This mode inverts the destination and ignores the source, so the black passed to
        // fillRect has no effect on the result.
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        if (m_MouseMode == MOUSE_SIZING_COL)
            painter.fillRect(QRect(m_nTrackingLineX, 0, 2, viewport()->height()), Qt::black);
        else if (m_MouseMode == MOUSE_SIZING_ROW)
            painter.fillRect(QRect(0, m_nTrackingLineY, viewport()->width(), 2), Qt::black);
    }
}

// Splits the area into the corner, the fixed columns, the fixed rows, the scrolling cells and what
// lies beyond the last visible cells, and fills each part with its own background colour.
void CGridCtrl::EraseBkgnd(GridDC* pDC)
{
    const CRect clip = pDC->GetClipBox();
    CRect vis;
    GetVisibleScrollingRange(&vis);
    const int fixedW = GetFixedColumnWidth();
    const int fixedH = GetFixedRowHeight();
    auto fill = [&](CRect r, COLORREF clr) {
        // Each part is cut down to the clip box; a part wholly outside it comes out empty and is
        // skipped.
        r.left = std::max(r.left, clip.left);
        r.top = std::max(r.top, clip.top);
        r.right = std::min(r.right, clip.right);
        r.bottom = std::min(r.bottom, clip.bottom);
        if (!r.IsRectEmpty())
            pDC->FillSolidRect(r, clr);
    };
    fill(CRect(clip.left, clip.top, fixedW, fixedH), m_cellFixedRowColDef.GetBackClr());
    fill(CRect(clip.left, fixedH, fixedW, vis.bottom), m_cellFixedColDef.GetBackClr());
    fill(CRect(fixedW, clip.top, vis.right, fixedH), m_cellFixedRowDef.GetBackClr());
    fill(CRect(fixedW, fixedH, vis.right, vis.bottom), m_cellDefault.GetBackClr());
    fill(CRect(vis.right, clip.top, clip.right, clip.bottom), m_crGridBkColour);
    // Ends at vis.right because the strip to the right of the cells, filled just before, already
    // covers the lower right corner.
    fill(CRect(clip.left, vis.bottom, vis.right, clip.bottom), m_crGridBkColour);
}

// Works from back to front: backgrounds, then the four blocks of cells, then the grid lines. The
// scrolling blocks start at the first visible row and column but are placed directly after the
// fixed ones, which is what makes the view scroll.
void CGridCtrl::OnDraw(GridDC* pDC)
{
    const CRect clip = pDC->GetClipBox();
    if (clip.IsRectEmpty())
        return;
    EraseBkgnd(pDC);

    const int fixedH = GetFixedRowHeight();
    const int fixedW = GetFixedColumnWidth();
    CRect vis;
    const CCellRange range = GetVisibleScrollingRange(&vis);
    const int r0 = range.GetMinRow();
    const int c0 = range.GetMinCol();
    const int r1 = range.GetMaxRow();
    const int c1 = range.GetMaxCol();

    // Draws rows [rowFrom, rowTo] by columns [colFrom, colTo] from (left0, top0), skipping hidden
    // ones and those outside the clip box.
    auto drawBlock = [&](int rowFrom, int rowTo, int top0, int colFrom, int colTo, int left0) {
        CRect rect;
        // Starts one pixel before the block, as each rectangle begins one past the previous one
        // and its edges are inclusive. With top0 = 0 and heights 20, 0 and 15, the rows cover 0 to
        // 19 and 20 to 34.
        rect.bottom = top0 - 1;
        for (int row = rowFrom; row <= rowTo; ++row) {
            const int h = m_arRowHeights[std::size_t(row)];
            if (h <= 0)
                continue;
            rect.top = rect.bottom + 1;
            rect.bottom = rect.top + h - 1;
            // Rows further down start lower still, so the block is finished. A row above the clip
            // box is merely skipped, because its height must still move the position on.
            if (rect.top >= clip.bottom)
                break;
            if (rect.bottom < clip.top)
                continue;
            rect.right = left0 - 1;
            for (int col = colFrom; col <= colTo; ++col) {
                const int w = m_arColWidths[std::size_t(col)];
                if (w <= 0)
                    continue;
                rect.left = rect.right + 1;
                rect.right = rect.left + w - 1;
                if (rect.left >= clip.right)
                    break;
                if (rect.right < clip.left)
                    continue;
                if (CGridCellBase* cell = GetCell(row, col)) {
                    // InsertRow shifts existing cells without renumbering them, so a cell is told
                    // its current place before it draws.
                    cell->SetCoords(row, col);
                    cell->Draw(pDC, row, col, rect, false);
                }
            }
        }
    };
    // Without fixed rows or columns the upper bound is -1 and the loop does not run.
    drawBlock(0, m_nFixedRows - 1, 0, 0, m_nFixedCols - 1, 0);
    drawBlock(r0, r1, fixedH, 0, m_nFixedCols - 1, 0);
    drawBlock(0, m_nFixedRows - 1, 0, c0, c1, fixedW);
    drawBlock(r0, r1, fixedH, c0, c1, fixedW);

    // Grid lines over the scrolling area only; header cells draw their own borders.
    int x = fixedW;
    for (int col = c0; col <= c1 && col >= 0; ++col) {
        const int w = m_arColWidths[std::size_t(col)];
        if (w <= 0)
            continue;
        x += w;
        // x is already one past the column, so the line lies on the last pixel column of the cell.
        pDC->Line(x - 1, fixedH, x - 1, vis.bottom, kGridLineColour);
    }
    int y = fixedH;
    for (int row = r0; row <= r1 && row >= 0; ++row) {
        const int h = m_arRowHeights[std::size_t(row)];
        if (h <= 0)
            continue;
        y += h;
        pDC->Line(fixedW, y - 1, vis.right, y - 1, kGridLineColour);
    }
}

// The grid's scroll codes are the framework's.
static_assert(SB_LINEUP == fw::kScrollLineBack && SB_LINEDOWN == fw::kScrollLineForward
              && SB_PAGEUP == fw::kScrollPageBack && SB_PAGEDOWN == fw::kScrollPageForward
              && SB_THUMBTRACK == fw::kScrollThumbTrack && SB_TOP == fw::kScrollToStart
              && SB_BOTTOM == fw::kScrollToEnd);

// Turns an action of the Qt scroll bar into one of the grid's scroll codes.
void CGridCtrl::OnBarAction(Qt::Orientation o, int action)
{
    // Moving the bar during a step can raise another action; the flag drops it so that one action
    // gives one step.
    if (m_bInBarAction)
        return;
    QScrollBar* bar = o == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    // Read before the slider is put back, since that overwrites it. If the bar stands at 40 and a
    // drag has moved the slider to 60, the grid receives 60 while the slider first returns to 40.
    const int target = bar->sliderPosition();
    // The bar's own step is undone: the grid steps by whole rows and columns.
    m_bInBarAction = true;
    bar->setSliderPosition(bar->value());
    const int code = fw::ScrollCodeOfSliderAction(action);
    if (code >= 0) {
        if (o == Qt::Vertical)
            OnVScroll(code, target);
        else
            OnHScroll(code, target);
    }
    m_bInBarAction = false;
}

void CGridCtrl::ScrollInvalidate(Qt::Orientation o)
{
    const CRect client = ClientRect();
    if (o == Qt::Vertical) {
        const int top = GetFixedRowHeight();
        // Fixed columns are included, because they move up and down with the rows; the fixed rows
        // above stay put and are left out.
        viewport()->update(QRect(0, top, client.Width(), client.Height() - top));
    } else {
        const int left = GetFixedColumnWidth();
        viewport()->update(QRect(left, 0, client.Width() - left, client.Height()));
    }
}

void CGridCtrl::OnVScroll(int nSBCode, int nPos) { ScrollAxis(Qt::Vertical, nSBCode, nPos); }

void CGridCtrl::OnHScroll(int nSBCode, int nPos) { ScrollAxis(Qt::Horizontal, nSBCode, nPos); }

// Performs one scroll step in either direction. Positions are pixels, but line steps use the size
// of the line being passed, so they differ with the row heights or column widths.
void CGridCtrl::ScrollAxis(Qt::Orientation o, int nSBCode, int nPos)
{
    // Comes before positions and counts are read, since ending an edit can change the grid.
    EndEditing();
    m_TitleTip.Hide();
    // Rows and the vertical bar, or columns and the horizontal one; the codes are the same.
    const bool vertical = o == Qt::Vertical;
    const int bar = vertical ? SB_VERT : SB_HORZ;
    const std::vector<int>& sizes = vertical ? m_arRowHeights : m_arColWidths;
    const int count = vertical ? m_nRows : m_nCols;
    const int fixed = vertical ? m_nFixedRows : m_nFixedCols;
    const int pos = GetScrollPosition(bar);
    const int maxPos = vertical ? m_nVScrollMax : m_nHScrollMax;
    const CCellID topLeftCell = GetTopLeftScrollingCell();
    const int topLeft = vertical ? topLeftCell.row : topLeftCell.col;
    const CRect client = ClientRect();
    const int page =
        vertical ? client.Height() - GetFixedRowHeight() : client.Width() - GetFixedColumnWidth();

    switch (nSBCode) {
    case SB_LINEDOWN:
        if (pos < maxPos && topLeft >= 0 && topLeft < count) {
            int i = topLeft;
            // Hidden lines have size 0 and would give a step of nothing. If the top row 4 is
            // hidden and row 5 is 18 pixels high, position 72 moves to 90.
            while (i < count - 1 && sizes[std::size_t(i)] == 0)
                ++i;
            SetScrollPosition(bar, pos + sizes[std::size_t(i)]);
            // The position did not move, so there is nothing to repaint.
            if (GetScrollPosition(bar) == pos)
                return;
            ScrollInvalidate(o);
        }
        break;
    case SB_LINEUP:
        if (pos > 0 && topLeft > fixed) {
            // Going back uses the size of the nearest visible line before the top one, and stops
            // at the first line after the fixed ones.
            int i = topLeft - 1;
            while (i > fixed && sizes[std::size_t(i)] == 0)
                --i;
            SetScrollPosition(bar, std::max(0, pos - sizes[std::size_t(i)]));
            ScrollInvalidate(o);
        }
        break;
    case SB_PAGEDOWN:
        if (pos < maxPos) {
            // The page is the client size less the fixed lines. It is negative when these fill
            // more than the window, and counts as 0 then.
            SetScrollPosition(bar, std::min(maxPos, pos + std::max(page, 0)));
            ScrollInvalidate(o);
        }
        break;
    case SB_PAGEUP:
        if (pos > 0) {
            SetScrollPosition(bar, std::max(0, pos - std::max(page, 0)));
            ScrollInvalidate(o);
        }
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        SetScrollPosition(bar, nPos);
        // Forces the top-left cell to be worked out for the new position. A drag that stays within
        // the same line gives the same cell as before and needs no repaint.
        m_idTopLeftCell.row = -1;
        if (GetTopLeftScrollingCell() == topLeftCell)
            return;
        ScrollInvalidate(o);
        break;
    case SB_TOP:
        if (pos > 0) {
            SetScrollPosition(bar, 0);
            viewport()->update();
        }
        break;
    case SB_BOTTOM:
        if (pos < maxPos) {
            SetScrollPosition(bar, maxPos);
            viewport()->update();
        }
        break;
    default: break;
    }
}

void CGridCtrl::wheelEvent(QWheelEvent* event)
{
    OnMouseWheel(event->angleDelta().y());
    // The grid takes the wheel, so the page around it never scrolls as well.
    event->accept();
}

// Qt reports 120 units for a usual wheel notch, and a positive delta scrolls up. A setting of -1
// rows per notch means whole pages.
void CGridCtrl::OnMouseWheel(int delta)
{
    if (delta == 0)
        return;
    // Deltas below one notch add up, so touchpads scroll too.
    if (m_nWheelRemainder != 0 && (m_nWheelRemainder > 0) != (delta > 0))
        m_nWheelRemainder = 0;
    const bool pageMode = m_nRowsPerWheelNotch == -1;
    // The rows are multiplied in before the division, so part of a notch can already scroll: 3
    // rows per notch and a delta of 40 make 120, which is one row.
    const int total = m_nWheelRemainder + (pageMode ? delta : delta * m_nRowsPerWheelNotch);
    const int n = total / 120;
    // Division rounds towards zero, so the rest keeps its sign: a total of -150 gives one step
    // down and leaves -30.
    m_nWheelRemainder = total - n * 120;
    for (int i = 0; i < std::abs(n); ++i) {
        if (pageMode)
            OnVScroll(n > 0 ? SB_PAGEUP : SB_PAGEDOWN);
        else
            OnVScroll(n > 0 ? SB_LINEUP : SB_LINEDOWN);
    }
}

void CGridCtrl::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    OnSize();
}

void CGridCtrl::OnSize()
{
    // Resetting the scroll bars can show or hide one, which resizes the viewport again; the flag
    // stops that from starting a second round.
    if (m_bInOnSize)
        return;
    m_bInOnSize = true;
    m_DropTarget.Register(this);
    EndEditing();
    ResetScrollBars();
    m_bInOnSize = false;
}

// The font goes to the four default cells and no other cell is visited.
void CGridCtrl::OnSetFont(const QFont& font)
{
    LogFont lf;
    lf.font = font;
    for (CGridDefaultCell* def :
         {&m_cellDefault, &m_cellFixedRowDef, &m_cellFixedColDef, &m_cellFixedRowColDef})
        def->SetFont(&lf);
    Refresh();
}

// Moves to the new system colours just those settings that still equal the remembered old ones. A
// background that was set to some other colour matches none of them and stays.
void CGridCtrl::OnSysColorChange()
{
    const COLORREF text = SysColor(COLOR_WINDOWTEXT);
    const COLORREF window = SysColor(COLOR_WINDOW);
    const COLORREF face = SysColor(COLOR_BTNFACE);
    const COLORREF shadow = SysColor(COLOR_BTNSHADOW);
    for (CGridDefaultCell* def :
         {&m_cellDefault, &m_cellFixedRowDef, &m_cellFixedColDef, &m_cellFixedRowColDef}) {
        if (def->GetTextClr() == m_crWindowText)
            def->SetTextClr(text);
        // The else matters: if the new window colour happens to equal the old face colour, a
        // background just updated would otherwise be changed a second time.
        if (def->GetBackClr() == m_crWindowColour)
            def->SetBackClr(window);
        else if (def->GetBackClr() == m_cr3DFace)
            def->SetBackClr(face);
    }
    if (m_crGridBkColour == m_crShadow)
        m_crGridBkColour = shadow;
    // Stored after the comparisons, which need the old values; the next colour change is compared
    // with these.
    m_crWindowText = text;
    m_crWindowColour = window;
    m_cr3DFace = face;
    m_crShadow = shadow;
    Refresh();
}

void CGridCtrl::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange: OnSetFont(font()); break;
    case QEvent::PaletteChange: OnSysColorChange(); break;
    case QEvent::ActivationChange:
        // ActivationChange comes for gaining as well as losing activation, and the tip is hidden
        // just for the loss.
        if (!isActiveWindow())
            m_TitleTip.Hide();
        break;
    default: break;
    }
}
