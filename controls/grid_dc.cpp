/*
 * Draws and measures for the grid through QPainter while keeping Windows conventions for colours,
 * edges and text flags. Shapes are filled as plain rectangles, so their edges land on exact pixels
 * and no pen is involved. Font and text colour live in this object: selecting or restoring them
 * leaves the painter alone until DrawText passes them on. Without a painter the drawing calls
 * return early, while measuring still works from the font.
 */
#include "controls/grid_dc.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include <algorithm>

QColor ToQColor(COLORREF c)
{
    // Red sits in the lowest byte, so 0x000080FF gives red 255, green 128, blue 0. The top byte is
    // dropped, which turns CLR_DEFAULT into black unless the caller resolves it first.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

COLORREF ToColorRef(const QColor& c) { return MakeColorRef(c.red(), c.green(), c.blue()); }

// Tab and Backtab share VK_TAB, so a caller can tell Shift+Tab apart only by the modifiers.
unsigned VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers)
{
    struct Entry {
        int qt;
        unsigned vk;
    };
    static constexpr Entry kTable[] = {
        {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},       {Qt::Key_Backtab, VK_TAB},
        {Qt::Key_Return, VK_RETURN},  {Qt::Key_Enter, VK_RETURN},  {Qt::Key_Escape, VK_ESCAPE},
        {Qt::Key_Space, VK_SPACE},    {Qt::Key_PageUp, VK_PRIOR},  {Qt::Key_PageDown, VK_NEXT},
        {Qt::Key_End, VK_END},        {Qt::Key_Home, VK_HOME},     {Qt::Key_Left, VK_LEFT},
        {Qt::Key_Up, VK_UP},          {Qt::Key_Right, VK_RIGHT},   {Qt::Key_Down, VK_DOWN},
        {Qt::Key_Insert, VK_INSERT},  {Qt::Key_Delete, VK_DELETE}, {Qt::Key_F2, VK_F2},
    };
    // The keypad plus is tested apart from the table because it depends on a modifier; the plus of
    // the main keys ends as 0.
    if (qtKey == Qt::Key_Plus && (modifiers & Qt::KeypadModifier))
        return VK_ADD;
    for (const Entry& e : kTable) {
        if (e.qt == qtKey)
            return e.vk;
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return unsigned('A' + (qtKey - Qt::Key_A));
    return 0;
}

COLORREF GetSysColor(const QPalette& palette, int index)
{
    struct Entry {
        int index;
        QPalette::ColorRole role;
    };
    static constexpr Entry kTable[] = {
        {COLOR_WINDOW, QPalette::Base},         {COLOR_WINDOWTEXT, QPalette::Text},
        {COLOR_HIGHLIGHT, QPalette::Highlight}, {COLOR_HIGHLIGHTTEXT, QPalette::HighlightedText},
        {COLOR_BTNFACE, QPalette::Button},      {COLOR_BTNSHADOW, QPalette::Mid},
        {COLOR_BTNHIGHLIGHT, QPalette::Light},  {COLOR_3DDKSHADOW, QPalette::Shadow},
        {COLOR_3DLIGHT, QPalette::Midlight},    {COLOR_INFOTEXT, QPalette::ToolTipText},
        {COLOR_INFOBK, QPalette::ToolTipBase},
    };
    // The Active group is read whatever the window's state, so losing focus doesn't change the
    // colours. An index outside the table gives 0, which is black.
    for (const Entry& e : kTable) {
        if (e.index == index)
            return ToColorRef(palette.color(QPalette::Active, e.role));
    }
    return 0;
}

// The palette is held by reference and must outlive this object. The clip is only stored for
// GetClipBox, not set on the painter.
GridDC::GridDC(QPainter* painter, const QFont& font, const QPalette& palette, const CRect& clip)
    : m_painter(painter), m_font(font), m_palette(palette), m_clip(clip)
{}

COLORREF GridDC::SysColor(int index) const { return GetSysColor(m_palette, index); }

void GridDC::SaveDC() { m_saved.push_back({m_font, m_textColor}); }

void GridDC::RestoreDC()
{
    // A restore without a matching save leaves font and colour as they are.
    if (m_saved.empty())
        return;
    m_font = m_saved.back().font;
    m_textColor = m_saved.back().textColor;
    m_saved.pop_back();
}

QFont GridDC::SelectFont(const QFont& font)
{
    QFont previous = m_font;
    m_font = font;
    return previous;
}

void GridDC::FillSolidRect(const CRect& r, COLORREF c)
{
    if (m_painter && !r.IsRectEmpty())
        m_painter->fillRect(r.ToQRect(), ToQColor(c));
}

void GridDC::FrameRect(const CRect& r, COLORREF c)
{
    if (!m_painter || r.IsRectEmpty())
        return;
    const QColor colour = ToQColor(c);
    // The exclusive edges explain each - 1: for (10, 10, 20, 15) the last row is y = 14 and the
    // last column x = 19.
    m_painter->fillRect(QRect(r.left, r.top, r.Width(), 1), colour);
    m_painter->fillRect(QRect(r.left, r.bottom - 1, r.Width(), 1), colour);
    m_painter->fillRect(QRect(r.left, r.top, 1, r.Height()), colour);
    m_painter->fillRect(QRect(r.right - 1, r.top, 1, r.Height()), colour);
}

void GridDC::DrawEdgeSunkenInner(const CRect& r)
{
    if (!m_painter || r.IsRectEmpty())
        return;
    const QColor dark = ToQColor(SysColor(COLOR_3DDKSHADOW));
    const QColor light = ToQColor(SysColor(COLOR_3DLIGHT));
    m_painter->fillRect(QRect(r.left, r.bottom - 1, r.Width(), 1), light);
    m_painter->fillRect(QRect(r.right - 1, r.top, 1, r.Height()), light);
    // The dark lines stop one pixel short, which leaves the top right and bottom left corners
    // light.
    m_painter->fillRect(QRect(r.left, r.top, r.Width() - 1, 1), dark);
    m_painter->fillRect(QRect(r.left, r.top, 1, r.Height() - 1), dark);
}

void GridDC::Line(int x0, int y0, int x1, int y1, COLORREF c)
{
    if (!m_painter)
        return;
    QRect line;
    // The start pixel is drawn and the end pixel left out in both directions: x from 4 to 10 fills
    // 4 to 9, and from 10 to 4 fills 5 to 10. Equal points draw nothing, nor does a slanted line.
    if (y0 == y1)
        line = x1 >= x0 ? QRect(x0, y0, x1 - x0, 1) : QRect(x1 + 1, y0, x0 - x1, 1);
    else if (x0 == x1)
        line = y1 >= y0 ? QRect(x0, y0, 1, y1 - y0) : QRect(x0, y1 + 1, 1, y0 - y1);
    else
        return;
    if (!line.isEmpty())
        m_painter->fillRect(line, ToQColor(c));
}

QSize GridDC::GetTextExtent(const QString& text) const
{
    const QFontMetrics fm(m_font);
    return QSize(fm.horizontalAdvance(text), fm.height());
}

void GridDC::DrawText(const QString& text, CRect& r, unsigned format)
{
    const QFontMetrics fm(m_font);
    int flags = 0;
    if (format & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    // Vertical alignment counts only for single lines, and DT_SINGLELINE wins over DT_WORDBREAK.
    const bool single = (format & DT_SINGLELINE) != 0;
    if (single && (format & DT_VCENTER))
        flags |= Qt::AlignVCenter;
    else if (single && (format & DT_BOTTOM))
        flags |= Qt::AlignBottom;
    else
        flags |= Qt::AlignTop;
    if (single)
        flags |= Qt::TextSingleLine;
    else if (format & DT_WORDBREAK)
        flags |= Qt::TextWordWrap;

    // Measuring comes before the painter check so that it works without one. Wrapped text is
    // limited to r's width, at least 1; other text gets a practically endless width. The result
    // covers the whole text, since the ellipsis is applied only when drawing.
    if (format & DT_CALCRECT) {
        const int width = (flags & Qt::TextWordWrap) ? std::max(r.Width(), 1) : 0x3fffffff;
        const QRect bound = fm.boundingRect(QRect(0, 0, width, 0x3fffffff), flags, text);
        r.right = r.left + bound.width();
        r.bottom = r.top + bound.height();
        return;
    }
    if (!m_painter || r.IsRectEmpty())
        return;
    QString shown = text;
    if (single && (format & DT_END_ELLIPSIS))
        shown = fm.elidedText(text, Qt::ElideRight, r.Width());
    // Drawing into a rectangle clips to it unless told otherwise.
    if (format & DT_NOCLIP)
        flags |= Qt::TextDontClip;
    if (m_painter->font() != m_font)
        m_painter->setFont(m_font);
    m_painter->setPen(ToQColor(m_textColor));
    m_painter->drawText(r.ToQRect(), flags, shown);
}
