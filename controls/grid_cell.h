#pragma once
// The cells of the grid: each keeps its text, state bits, format, colours and margin, draws
// itself into the rectangle the grid gives it, measures itself and opens the in-place editor.
#include "controls/grid_dc.h"

#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>

#include <memory>

class CGridCtrl;
class CGridDefaultCell;
class CInPlaceEdit;

// State bits of a cell.
using GridCellState = unsigned;
enum : unsigned {
    GVIS_FOCUSED = 0x01,
    GVIS_SELECTED = 0x02,
    GVIS_DROPHILITED = 0x04,
    GVIS_READONLY = 0x08,
    GVIS_FIXED = 0x10,
    GVIS_FIXEDROW = 0x20,
    GVIS_FIXEDCOL = 0x40,
};

// A cell's font: the face and size, and the escapement in tenths of a degree (900 or -900 turns
// the text by a right angle).
struct LogFont {
    QFont font;
    int escapement = 0;
};

class CGridCellBase {
public:
    CGridCellBase() = default;
    virtual ~CGridCellBase() = default;
    CGridCellBase(const CGridCellBase&) = delete;
    CGridCellBase& operator=(const CGridCellBase&) = delete;

    virtual void SetText(const QString& text) = 0;
    virtual void SetState(GridCellState state) { m_nState = state; }
    virtual void SetFormat(unsigned format) = 0;
    virtual void SetTextClr(COLORREF clr) = 0;
    virtual void SetBackClr(COLORREF clr) = 0;
    virtual void SetFont(const LogFont* font) = 0;
    virtual void SetMargin(unsigned margin) = 0;
    virtual void SetGrid(CGridCtrl* grid) = 0;
    virtual void SetCoords(int row, int col) = 0;

    virtual QString GetText() const = 0;
    virtual QString GetTipText() const { return GetText(); }
    virtual GridCellState GetState() const { return m_nState; }
    virtual unsigned GetFormat() const = 0;
    virtual COLORREF GetTextClr() const = 0;
    virtual COLORREF GetBackClr() const = 0;
    virtual const LogFont* GetFont() const = 0;
    virtual const QFont* GetFontObject() const = 0;
    virtual CGridCtrl* GetGrid() const = 0;
    virtual CInPlaceEdit* GetEditWnd() const = 0;
    virtual unsigned GetMargin() const = 0;
    virtual CGridDefaultCell* GetDefaultCell() const;

    virtual bool IsEditing() const = 0;
    bool IsFocused() const { return GetState() & GVIS_FOCUSED; }
    bool IsFixed() const { return GetState() & GVIS_FIXED; }
    bool IsFixedCol() const { return GetState() & GVIS_FIXEDCOL; }
    bool IsFixedRow() const { return GetState() & GVIS_FIXEDROW; }
    bool IsSelected() const { return GetState() & GVIS_SELECTED; }
    bool IsDropHighlighted() const { return GetState() & GVIS_DROPHILITED; }

    virtual void Reset() { m_nState = 0; }

    // Draws into rect, whose right and bottom edges are the cell's last pixels.
    virtual bool Draw(GridDC* pDC, int nRow, int nCol, CRect rect, bool bEraseBkgnd = true);
    virtual bool GetTextRect(CRect& rect)
    {
        (void)rect;
        return true;
    }
    virtual bool GetTipTextRect(CRect& rect) { return GetTextRect(rect); }
    // Size a text needs in this cell, margins included; no text gives the default cell size.
    virtual QSize GetTextExtent(const QString* text, GridDC* pDC = nullptr);
    // Size the cell needs for automatic sizing.
    virtual QSize GetCellExtent(GridDC* pDC);

    virtual bool Edit(int nRow, int nCol, CRect rect, QPoint point, unsigned nID, unsigned nChar)
    {
        (void)nRow, (void)nCol, (void)rect, (void)point, (void)nID, (void)nChar;
        return false;
    }
    virtual bool ValidateEdit(const QString& text)
    {
        (void)text;
        return true;
    }
    virtual void EndEdit() {}
    virtual void OnEndEdit() {}

    virtual void OnMouseOver() {}
    virtual void OnClick(QPoint) {}
    virtual void OnClickDown(QPoint) {}
    virtual void OnRClick(QPoint) {}
    virtual void OnDblClick(QPoint) {}
    // Chooses the pointer shape over the cell.
    virtual bool OnSetCursor();

protected:
    GridCellState m_nState = 0;
};

class CGridCell : public CGridCellBase {
public:
    CGridCell();
    ~CGridCell() override;

    void SetText(const QString& text) override { m_strText = text; }
    void SetFormat(unsigned format) override { m_nFormat = format; }
    void SetTextClr(COLORREF clr) override { m_crFgClr = clr; }
    void SetBackClr(COLORREF clr) override { m_crBkClr = clr; }
    void SetFont(const LogFont* font) override;
    void SetMargin(unsigned margin) override { m_nMargin = margin; }
    void SetGrid(CGridCtrl* grid) override { m_pGrid = grid; }
    void SetCoords(int, int) override {}

    QString GetText() const override { return m_strText; }
    unsigned GetFormat() const override;
    COLORREF GetTextClr() const override { return m_crFgClr; }
    COLORREF GetBackClr() const override { return m_crBkClr; }
    const LogFont* GetFont() const override;
    const QFont* GetFontObject() const override;
    CGridCtrl* GetGrid() const override { return m_pGrid; }
    CInPlaceEdit* GetEditWnd() const override;
    unsigned GetMargin() const override;

    bool IsEditing() const override { return m_bEditing; }
    void Reset() override;

    bool Edit(int nRow, int nCol, CRect rect, QPoint point, unsigned nID, unsigned nChar) override;
    void EndEdit() override;
    void OnEndEdit() override;

protected:
    QString m_strText;
    unsigned m_nFormat = 0xFFFFFFFFu;
    COLORREF m_crFgClr = CLR_DEFAULT;
    COLORREF m_crBkClr = CLR_DEFAULT;
    std::unique_ptr<LogFont> m_plfFont;
    unsigned m_nMargin = 0xFFFFFFFFu;
    CGridCtrl* m_pGrid = nullptr;
    bool m_bEditing = false;
    QPointer<CInPlaceEdit> m_pEditWnd;
};

class CGridDefaultCell : public CGridCell {
public:
    CGridDefaultCell();

    GridCellState GetState() const override { return CGridCell::GetState() | GVIS_READONLY; }
    const LogFont* GetFont() const override { return m_plfFont.get(); }
    const QFont* GetFontObject() const override { return &m_Font; }
    // Sets the font and, from it, the margin (one space) and the default size (" XXXXXXXXXXXX "
    // at one and a half lines).
    void SetFont(const LogFont* font) override;

    int GetWidth() const { return m_Size.width(); }
    int GetHeight() const { return m_Size.height(); }
    void SetWidth(int w) { m_Size.setWidth(w); }
    void SetHeight(int h) { m_Size.setHeight(h); }

private:
    QSize m_Size;
    QFont m_Font;
};
