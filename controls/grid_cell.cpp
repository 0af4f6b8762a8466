/*
 * Draws and measures cells, and fills in what a cell has not set itself from one of the grid's
 * default cells. Drawing and measuring read text, format, font, margin and colours through virtual
 * getters, where an unset value (0xFFFFFFFF, CLR_DEFAULT or no font) leads to the default cell.
 * That lookup needs the grid pointer and the header state bits, so both must be set before a cell
 * is drawn or measured. Editing is a small state of its own: Edit opens an editor window, EndEdit
 * asks it to finish, and OnEndEdit returns the cell to rest.
 */
#include "controls/grid_cell.h"

#include "controls/grid_ctrl.h"
#include "controls/in_place_edit.h"

#include <QApplication>
#include <QFontMetrics>

#include <algorithm>

// The two header bits in the cell's state choose the default cell, so changing them also changes
// the inherited look. A cell without a grid gets null, which callers must handle.
CGridDefaultCell* CGridCellBase::GetDefaultCell() const
{
    CGridCtrl* grid = GetGrid();
    if (!grid)
        return nullptr;
    return grid->GetDefaultCell(IsFixedRow(), IsFixedCol());
}

// Returns false, with nothing painted, when the grid, the device, the default cell or a usable
// rectangle is lacking. A hidden column arrives with right = left - 1 and stops here.
bool CGridCellBase::Draw(GridDC* pDC, int nRow, int nCol, CRect rect, bool bEraseBkgnd)
{
    CGridCtrl* grid = GetGrid();
    if (!grid || !pDC || rect.Width() <= 0 || rect.Height() <= 0)
        return false;
    CGridDefaultCell* def = GetDefaultCell();
    if (!def)
        return false;
    // Paired with RestoreDC at the end, so the font and colours chosen for this cell do not carry
    // over to the next one.
    pDC->SaveDC();

    COLORREF textClr = GetTextClr() == CLR_DEFAULT ? def->GetTextClr() : GetTextClr();
    COLORREF backClr = def->GetBackClr();
    if (GetBackClr() != CLR_DEFAULT) {
        backClr = GetBackClr();
        bEraseBkgnd = true; // a cell with its own back colour always paints its background
    }

    if (IsFocused() || IsDropHighlighted()) {
        if (GetState() & GVIS_SELECTED) {
            backClr = pDC->SysColor(COLOR_HIGHLIGHT);
            textClr = pDC->SysColor(COLOR_HIGHLIGHTTEXT);
            bEraseBkgnd = true;
        }
        // The fill gets one more pixel to the right and below to cover the cell's last pixels; the
        // rectangle is put back before the frame is drawn on its true edge.
        rect.right++;
        rect.bottom++;
        if (bEraseBkgnd)
            pDC->FillSolidRect(rect, backClr);
        rect.right--;
        rect.bottom--;
        pDC->FrameRect(rect, textClr);
        pDC->SetTextColor(textClr);
    } else if (GetState() & GVIS_SELECTED) {
        rect.right++;
        rect.bottom++;
        pDC->FillSolidRect(rect, pDC->SysColor(COLOR_HIGHLIGHT));
        rect.right--;
        rect.bottom--;
        pDC->SetTextColor(pDC->SysColor(COLOR_HIGHLIGHTTEXT));
    } else {
        if (bEraseBkgnd) {
            rect.right++;
            rect.bottom++;
            pDC->FillSolidRect(rect, backClr);
            rect.right--;
            rect.bottom--;
        }
        pDC->SetTextColor(textClr);
    }

    if (IsFixed()) {
        const CCellID focus = grid->GetFocusCell();
        if (focus.IsValid() && (focus.row == nRow || focus.col == nCol)) {
            // The headers of the focus cell's row and column look pressed.
            rect.right++;
            rect.bottom++;
            pDC->DrawEdgeSunkenInner(rect);
            rect.DeflateRect(1);
        } else {
            // Light lines at the top and left and dark ones at the right and bottom make the
            // header look raised. Shrinking the rectangle by one keeps the text off them.
            const COLORREF light = pDC->SysColor(COLOR_BTNHIGHLIGHT);
            const COLORREF dark = pDC->SysColor(COLOR_3DDKSHADOW);
            pDC->Line(rect.right, rect.top, rect.left, rect.top, light);
            pDC->Line(rect.left, rect.top, rect.left, rect.bottom, light);
            pDC->Line(rect.right, rect.top, rect.right, rect.bottom, dark);
            pDC->Line(rect.right, rect.bottom, rect.left, rect.bottom, dark);
            rect.DeflateRect(1);
        }
    }

    // When printing, the font already selected in the device stays in use.
    if (!pDC->IsPrinting()) {
        if (const QFont* font = GetFontObject())
            pDC->SelectFont(*font);
    }

    rect.DeflateRect(int(GetMargin()));
    rect.right++;
    rect.bottom++;
    GetTextRect(rect);
    rect.right++;
    rect.bottom++;
    pDC->DrawText(GetText(), rect, GetFormat() | DT_NOPREFIX);

    pDC->RestoreDC();
    return true;
}

// With a text but no device, a temporary one from the grid does the measuring. If there is still
// no device, the default cell's size is the answer, or 0 x 0 without a default cell.
QSize CGridCellBase::GetTextExtent(const QString* text, GridDC* pDC)
{
    CGridDefaultCell* def = GetDefaultCell();
    std::unique_ptr<GridDC> own;
    if (!pDC && text && GetGrid()) {
        own = GetGrid()->GetDC();
        pDC = own.get();
    }
    if (!pDC || !text) {
        if (!def)
            return QSize(0, 0);
        return QSize(def->GetWidth(), def->GetHeight());
    }

    // The device may be the caller's, so its font is remembered and put back at the end.
    QFont previous;
    const QFont* font = GetFontObject();
    if (font)
        previous = pDC->SelectFont(*font);

    QSize size;
    const unsigned format = GetFormat();
    // DT_SINGLELINE wins over DT_WORDBREAK when both are set.
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
        size = pDC->GetTextExtent(*text);
    } else {
        // The widest line sets the width for DT_CALCRECT, so only the text's own line breaks count
        // and the height follows from them.
        int widest = 0;
        for (const QString& line : text->split('\n'))
            widest = std::max(widest, pDC->GetTextExtent(line).width());
        CRect r(0, 0, widest + 1, 0);
        pDC->DrawText(*text, r, format | DT_CALCRECT);
        size = QSize(r.Width(), r.Height());
    }
    const int margin = int(GetMargin());
    size += QSize(2 * margin, 2 * margin);

    const LogFont* lf = GetFont();
    // Text turned by a right angle swaps width and height, then gets four more margins in height.
    // With a margin of 4, 48 x 20 becomes 20 x 48 and then 20 x 64.
    if (lf && (lf->escapement == 900 || lf->escapement == -900)) {
        size.transpose();
        size.rheight() += 4 * margin;
    }
    if (font)
        pDC->SelectFont(previous);
    return size;
}

// One pixel is added each way, and a header gets a second one: 48 x 20 becomes 49 x 21, or 50 x 22
// for a header.
QSize CGridCellBase::GetCellExtent(GridDC* pDC)
{
    const QString text = GetText();
    QSize size = GetTextExtent(&text, pDC);
    size += QSize(1, 1);
    if (IsFixed())
        size += QSize(1, 1);
    return size;
}

bool CGridCellBase::OnSetCursor()
{
    if (CGridCtrl* grid = GetGrid())
        grid->SetGridCursor(Qt::ArrowCursor);
    return true;
}

CGridCell::CGridCell() { CGridCell::Reset(); }

CGridCell::~CGridCell() = default;

// This also cuts the tie to the grid, so SetGrid must be called again before the cell can draw or
// find its default values.
void CGridCell::Reset()
{
    CGridCellBase::Reset();
    m_strText.clear();
    m_nFormat = 0xFFFFFFFFu;
    m_crFgClr = CLR_DEFAULT;
    m_crBkClr = CLR_DEFAULT;
    m_plfFont.reset();
    m_nMargin = 0xFFFFFFFFu;
    m_pGrid = nullptr;
    m_bEditing = false;
    m_pEditWnd = nullptr;
}

// The font is copied, so the caller keeps its own. Null drops the cell's font and GetFont goes
// back to the default cell's.
void CGridCell::SetFont(const LogFont* font)
{
    if (!font) {
        m_plfFont.reset();
        return;
    }
    if (!m_plfFont)
        m_plfFont = std::make_unique<LogFont>();
    *m_plfFont = *font;
}

unsigned CGridCell::GetFormat() const
{
    if (m_nFormat != 0xFFFFFFFFu)
        return m_nFormat;
    const CGridDefaultCell* def = GetDefaultCell();
    return def ? def->GetFormat() : 0;
}

const LogFont* CGridCell::GetFont() const
{
    if (m_plfFont)
        return m_plfFont.get();
    const CGridDefaultCell* def = GetDefaultCell();
    return def ? def->GetFont() : nullptr;
}

const QFont* CGridCell::GetFontObject() const
{
    const CGridDefaultCell* def = GetDefaultCell();
    return def ? def->GetFontObject() : nullptr;
}

CInPlaceEdit* CGridCell::GetEditWnd() const { return m_pEditWnd.data(); }

unsigned CGridCell::GetMargin() const
{
    if (m_nMargin != 0xFFFFFFFFu)
        return m_nMargin;
    const CGridDefaultCell* def = GetDefaultCell();
    return def ? def->GetMargin() : 0;
}

bool CGridCell::Edit(int nRow, int nCol, CRect rect, QPoint point, unsigned nID, unsigned nChar)
{
    (void)point;
    if (!m_bEditing) {
        // Set before the editor is built, so a call that comes in meanwhile does not open a second
        // one.
        m_bEditing = true;
        unsigned style = 0;
        const unsigned format = GetFormat();
        if (format & DT_RIGHT)
            style = ES_RIGHT;
        else if (format & DT_CENTER)
            style = ES_CENTER;
        // The editor covers the whole cell, its last pixels included.
        const CRect editRect(rect.left, rect.top, rect.right + 1, rect.bottom + 1);
        m_pEditWnd = new CInPlaceEdit(m_pGrid, editRect, style, nID, nRow, nCol, GetText(), nChar);
    } else if (m_pEditWnd) {
        // A further key goes to the open editor as a typed character.
        m_pEditWnd->TypeChar(nChar);
    }
    return true;
}

// Only asks the editor to finish; the cell counts as being edited until OnEndEdit runs.
void CGridCell::EndEdit()
{
    if (m_pEditWnd)
        m_pEditWnd->EndEdit();
}

void CGridCell::OnEndEdit()
{
    m_bEditing = false;
    m_pEditWnd = nullptr;
}

CGridDefaultCell::CGridDefaultCell()
{
    m_nFormat = DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER;
    m_crFgClr = CLR_DEFAULT;
    m_crBkClr = CLR_DEFAULT;
    LogFont lf;
    lf.font = QApplication::font();
    // A virtual call in a constructor does not reach a derived class; naming the class makes that
    // plain.
    CGridDefaultCell::SetFont(&lf);
}

// Null is ignored, so the default cell keeps a font to hand on. Each call works out margin and
// size anew and overwrites a width or height set before; a font 16 pixels high gives a height of
// 24.
void CGridDefaultCell::SetFont(const LogFont* font)
{
    if (!font)
        return;
    m_Font = font->font;
    CGridCell::SetFont(font);
    const QFontMetrics fm(m_Font);
    m_nMargin = unsigned(fm.horizontalAdvance(QStringLiteral(" ")));
    m_Size = QSize(fm.horizontalAdvance(QStringLiteral(" XXXXXXXXXXXX ")), fm.height() * 3 / 2);
}
