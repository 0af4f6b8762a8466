/*
 * Decides whether a cell's text is too wide for its cell and, if so, paints it in a top-level
 * window laid over the cell. Create must first supply the parent, which gives the origin for
 * screen coordinates and the fallback font. Show stores the padded text, font and colours that
 * paintEvent later draws from. While the tip is visible further Show calls do nothing, so new text
 * needs a Hide first.
 */
#include "controls/title_tip.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

CTitleTip::CTitleTip()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput
                           | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("gridTitleTip"));
}

CTitleTip::~CTitleTip() = default;

bool CTitleTip::Create(QWidget* parent)
{
    m_pParentWnd = parent;
    return true;
}

void CTitleTip::Show(CRect rectTitle, const QString& text, int xoffset, const CRect* hoverRect,
                     const QFont* font, COLORREF textClr, COLORREF backClr)
{
    if (!m_pParentWnd || rectTitle.IsRectEmpty() || isVisible())
        return;
    // Never over another program: only while one of ours is active.
    if (!QApplication::activeWindow())
        return;
    // Set before the fit test, so HoverRect and Text change even when no tip appears.
    m_rectHover = hoverRect ? *hoverRect : rectTitle;
    m_rectHover.right++;
    m_rectHover.bottom++;

    m_font = font ? *font : m_pParentWnd->font();
    m_text = QStringLiteral(" ") + text + QStringLiteral(" ");
    const QFontMetrics fm(m_font);
    const int textWidth = fm.horizontalAdvance(m_text);

    CRect display = rectTitle;
    display.left += xoffset;
    display.right = display.left + textWidth + xoffset;
    // In a cell from 0 to 100 with xoffset 4, a text of 88 pixels ends at 96 and fits, while one
    // of 89 opens the tip.
    if (display.right <= rectTitle.right - xoffset)
        return; // the text fits its cell
    m_textClr = textClr;
    m_backClr = backClr;
    const QPoint topLeft = m_pParentWnd->mapToGlobal(QPoint(display.left, display.top));
    setGeometry(QRect(topLeft, QSize(display.Width() + 2, rectTitle.Height() + 2)));
    show();
    update();
}

void CTitleTip::Hide()
{
    if (isVisible())
        hide();
}

void CTitleTip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    const QColor back =
        m_backClr == CLR_DEFAULT ? pal.color(QPalette::ToolTipBase) : ToQColor(m_backClr);
    const QColor text =
        m_textClr == CLR_DEFAULT ? pal.color(QPalette::ToolTipText) : ToQColor(m_textClr);
    p.fillRect(rect(), back);
    p.setPen(text);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setFont(m_font);
    p.drawText(rect().adjusted(1, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               m_text);
}
