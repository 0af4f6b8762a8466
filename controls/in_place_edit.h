#pragma once
// The single-line editor that a cell opens over itself. It reports its text and the key that
// ended it to the grid and then closes itself.
#include "controls/grid_dc.h"

#include <QLineEdit>

class CGridCtrl;

// Alignment styles of the editor.
enum : unsigned {
    ES_CENTER = 0x0001,
    ES_RIGHT = 0x0002,
};

// Marks a first key that came from a typed character, not a key code: the characters ! to (
// share their codes with the page, End, Home and arrow keys.
constexpr unsigned GRID_TYPED_CHAR = 0x80000000u;

class CInPlaceEdit : public QLineEdit {
    Q_OBJECT
public:
    CInPlaceEdit(CGridCtrl* grid, const CRect& rect, unsigned style, unsigned nID, int nRow,
                 int nColumn, const QString& initText, unsigned nFirstChar);
    ~CInPlaceEdit() override;

    // Reports the text to the grid (once) and closes the editor.
    void EndEdit();
    // A character typed into the editor as if by the keyboard.
    void TypeChar(unsigned nChar);
    // Cuts the editor off its grid, which is going away.
    void Detach() { m_pGrid = nullptr; }

    int Row() const { return m_nRow; }
    int Column() const { return m_nColumn; }
    unsigned LastKey() const { return m_nLastChar; }
    const CRect& Rect() const { return m_Rect; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    void EndWithKey(unsigned key);
    void GrowToText();

    CGridCtrl* m_pGrid;
    unsigned m_nID;
    int m_nRow;
    int m_nColumn;
    QString m_sInitText;
    unsigned m_nLastChar = 0;
    Qt::KeyboardModifiers m_lastMods;
    bool m_bExitOnArrows;
    bool m_bEnded = false;
    CRect m_Rect;
};
