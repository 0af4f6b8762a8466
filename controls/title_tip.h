#pragma once
// The full text of a cell that is too narrow for it, in a frameless tip over the cell while the
// pointer rests there. The tip lets every click and key through to the grid beneath it.
#include "controls/grid_dc.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class CTitleTip : public QWidget {
    Q_OBJECT
public:
    CTitleTip();
    ~CTitleTip() override;

    bool Create(QWidget* parent);
    // Shows text over rectTitle (parent client coordinates) when it does not fit there. The tip
    // stays while the pointer is inside hoverRect (else rectTitle).
    void Show(CRect rectTitle, const QString& text, int xoffset = 0,
              const CRect* hoverRect = nullptr, const QFont* font = nullptr,
              COLORREF textClr = CLR_DEFAULT, COLORREF backClr = CLR_DEFAULT);
    void Hide();
    bool IsShown() const { return isVisible(); }
    // The hover rectangle in the parent's client coordinates.
    const CRect& HoverRect() const { return m_rectHover; }
    const QString& Text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_pParentWnd;
    CRect m_rectHover;
    QString m_text;
    QFont m_font;
    COLORREF m_textClr = CLR_DEFAULT;
    COLORREF m_backClr = CLR_DEFAULT;
};
