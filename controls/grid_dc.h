#pragma once
// What the grid and its cells draw and measure with: Windows-style rectangles (right and bottom
// exclusive), colour references, text format flags, key codes and system colours, and a small
// device context over QPainter that keeps those conventions.
#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

class QPainter;
class QPalette;

// A colour as 0x00BBGGRR; CLR_DEFAULT means "take the default cell's colour".
using COLORREF = std::uint32_t;
constexpr COLORREF CLR_DEFAULT = 0xFF000000u;
constexpr COLORREF MakeColorRef(int r, int g, int b)
{
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
QColor ToQColor(COLORREF c);
COLORREF ToColorRef(const QColor& c);

// A rectangle whose right and bottom edges lie just outside it.
struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    CRect() = default;
    CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    bool PtInRect(QPoint p) const
    {
        return p.x() >= left && p.x() < right && p.y() >= top && p.y() < bottom;
    }
    void DeflateRect(int d)
    {
        left += d;
        top += d;
        right -= d;
        bottom -= d;
    }
    QRect ToQRect() const { return QRect(left, top, Width(), Height()); }
    static CRect FromQRect(const QRect& r)
    {
        return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    }
    bool operator==(const CRect&) const = default;
};

// Text format flags of the cells.
enum : unsigned {
    DT_LEFT = 0x0000,
    DT_CENTER = 0x0001,
    DT_RIGHT = 0x0002,
    DT_VCENTER = 0x0004,
    DT_BOTTOM = 0x0008,
    DT_WORDBREAK = 0x0010,
    DT_SINGLELINE = 0x0020,
    DT_NOCLIP = 0x0100,
    DT_CALCRECT = 0x0400,
    DT_NOPREFIX = 0x0800,
    DT_END_ELLIPSIS = 0x8000,
};

// Virtual key codes the grid and its editor handle.
enum : unsigned {
    VK_LBUTTON = 0x01,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_ADD = 0x6B,
    VK_F2 = 0x71,
};
// The key code of a Qt key (0 when the grid has no code for it). Letters give their capitals.
unsigned VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers);

// System colours, read from a palette through one table.
enum SysColor : int {
    COLOR_WINDOW = 5,
    COLOR_WINDOWTEXT = 8,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21,
    COLOR_3DLIGHT = 22,
    COLOR_INFOTEXT = 23,
    COLOR_INFOBK = 24,
};
COLORREF GetSysColor(const QPalette& palette, int index);

// Drawing and measuring in the grid's client coordinates. Without a painter it only measures.
class GridDC {
public:
    GridDC(QPainter* painter, const QFont& font, const QPalette& palette, const CRect& clip);
    GridDC(const GridDC&) = delete;
    GridDC& operator=(const GridDC&) = delete;

    bool CanDraw() const { return m_painter != nullptr; }
    bool IsPrinting() const { return false; }
    const CRect& GetClipBox() const { return m_clip; }
    COLORREF SysColor(int index) const;

    void SaveDC();
    void RestoreDC();
    // Selects a font and answers the one it replaced.
    QFont SelectFont(const QFont& font);
    const QFont& CurrentFont() const { return m_font; }
    void SetTextColor(COLORREF c) { m_textColor = c; }
    COLORREF GetTextColor() const { return m_textColor; }

    void FillSolidRect(const CRect& r, COLORREF c);
    // A one-pixel frame just inside r.
    void FrameRect(const CRect& r, COLORREF c);
    // The inner sunken edge: dark top and left, light bottom and right, just inside r.
    void DrawEdgeSunkenInner(const CRect& r);
    // A horizontal or vertical line that leaves out its end point.
    void Line(int x0, int y0, int x1, int y1, COLORREF c);

    QSize GetTextExtent(const QString& text) const;
    // Draws text into r by the format flags; with DT_CALCRECT only measures and sets r's size.
    void DrawText(const QString& text, CRect& r, unsigned format);

private:
    struct Saved {
        QFont font;
        COLORREF textColor;
    };
    QPainter* m_painter;
    QFont m_font;
    const QPalette& m_palette;
    CRect m_clip;
    COLORREF m_textColor = 0;
    std::vector<Saved> m_saved;
};
