/*
 * Edits one grid cell in a line edit laid over it. The constructor shows the editor and acts on
 * the key or click that opened it; later keys either edit the text or finish through EndWithKey.
 * Finishing by key and losing focus both lead to EndEdit, which hands the text to the grid once
 * and schedules the editor's deletion.
 */
#include "controls/in_place_edit.h"

#include "controls/grid_ctrl.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>

#include <algorithm>

CInPlaceEdit::CInPlaceEdit(CGridCtrl* grid, const CRect& rect, unsigned style, unsigned nID,
                           int nRow, int nColumn, const QString& initText, unsigned nFirstChar)
    : QLineEdit(grid ? grid->viewport() : nullptr), m_pGrid(grid), m_nID(nID), m_nRow(nRow),
      m_nColumn(nColumn), m_sInitText(initText),
      m_bExitOnArrows((nFirstChar & ~GRID_TYPED_CHAR) != VK_LBUTTON), m_Rect(rect)
{
    setObjectName(QStringLiteral("gridInPlaceEdit"));
    setAccessibleName(tr("Cell editor"));
    if (style & ES_RIGHT)
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    else if (style & ES_CENTER)
        setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    if (grid)
        setFont(grid->font());
    setGeometry(m_Rect.ToQRect());
    setText(initText);
    show();
    setFocus(Qt::OtherFocusReason);

    // The flag tells a character from a key with the same code: a typed '%' is 0x25, as is
    // VK_LEFT, yet it replaces the text where the arrow only selects it.
    const bool typed = nFirstChar & GRID_TYPED_CHAR;
    nFirstChar &= ~GRID_TYPED_CHAR;
    // A typed character replaces the text even where its code is also a moving key's.
    if (typed && nFirstChar > VK_SPACE && nFirstChar <= VK_DOWN) {
        selectAll();
        TypeChar(nFirstChar);
        return;
    }
    switch (nFirstChar) {
    case VK_LBUTTON:
    case VK_RETURN: end(false); return;
    case VK_BACK:
        end(false);
        backspace();
        return;
    case VK_TAB:
    case VK_SPACE:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: selectAll(); return;
    default:
        // With everything selected, the inserted character replaces the old text; a code that
        // TypeChar ignores leaves it selected.
        selectAll();
        TypeChar(nFirstChar);
        return;
    }
}

CInPlaceEdit::~CInPlaceEdit() = default;

void CInPlaceEdit::TypeChar(unsigned nChar)
{
    nChar &= ~GRID_TYPED_CHAR;
    if (nChar == VK_BACK) {
        backspace();
    } else if (nChar >= 0x20 && nChar != 0x7F) {
        insert(QString(QChar(char32_t(nChar))));
        GrowToText();
    }
}

void CInPlaceEdit::GrowToText()
{
    const QFontMetrics fm(font());
    // Two spaces and 6 pixels leave room for the caret. Text measuring 120 with the spaces needs
    // 126; from left 300 in a viewport 400 wide, the right edge stops at 400. The editor never
    // shrinks.
    const int width = fm.horizontalAdvance(text() + QStringLiteral("  ")) + 2 * 3;
    if (width <= m_Rect.Width())
        return;
    int clientRight = m_Rect.right;
    if (parentWidget())
        clientRight = parentWidget()->width();
    const int right = std::min(m_Rect.left + width, clientRight);
    if (right <= m_Rect.right)
        return;
    m_Rect.right = right;
    setGeometry(m_Rect.ToQRect());
}

bool CInPlaceEdit::event(QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // Tab ends the edit here instead of moving the focus along the dialog.
        if (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) {
            keyPressEvent(ke);
            return true;
        }
    } else if (e->type() == QEvent::ShortcutOverride) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // Accepting the override makes these keys arrive as key presses instead of setting off a
        // shortcut.
        if (ke->key() == Qt::Key_Escape || ke->key() == Qt::Key_Return
            || ke->key() == Qt::Key_Enter) {
            e->accept();
            return true;
        }
    }
    return QLineEdit::event(e);
}

void CInPlaceEdit::keyPressEvent(QKeyEvent* e)
{
    const unsigned vk = VirtualKeyOf(e->key(), e->modifiers());
    // Stored before any exit, since the grid needs Shift to tell Shift+Tab from Tab.
    m_lastMods = e->modifiers();
    // Alt+character goes nowhere while editing.
    if ((e->modifiers() & Qt::AltModifier) && !e->text().isEmpty()) {
        e->accept();
        return;
    }
    switch (vk) {
    case VK_TAB:
    case VK_RETURN: EndWithKey(vk); return;
    case VK_ESCAPE:
        // Escape ends like the other keys, but with the initial text put back first.
        setText(m_sInitText);
        EndWithKey(vk);
        return;
    case VK_PRIOR:
    case VK_NEXT:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        // An editor opened by a click keeps these keys for the caret unless Control is held.
        if (m_bExitOnArrows || (e->modifiers() & Qt::ControlModifier)) {
            EndWithKey(vk);
            return;
        }
        break;
    default: break;
    }
    const QString before = text();
    QLineEdit::keyPressEvent(e);
    if (text() != before)
        GrowToText();
}

void CInPlaceEdit::EndWithKey(unsigned key)
{
    // The key must be stored first: moving the focus can run EndEdit through focusOutEvent, and
    // the call below then does nothing.
    m_nLastChar = key;
    if (m_pGrid)
        m_pGrid->setFocus(Qt::OtherFocusReason);
    EndEdit();
}

void CInPlaceEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // A popup such as the context menu takes the focus only for a while, so the edit goes on.
    if (e->reason() != Qt::PopupFocusReason)
        EndEdit();
}

void CInPlaceEdit::EndEdit()
{
    if (m_bEnded)
        return;
    // Set before hide, which can take the focus away and call this again.
    m_bEnded = true;
    const QString finalText = text();
    CGridCtrl* grid = m_pGrid;
    m_pGrid = nullptr;
    hide();
    // Deletion waits for the event loop because this runs inside the editor's own event handlers,
    // and its members are still read below.
    deleteLater();
    if (grid)
        grid->OnEndInPlaceEdit(m_nRow, m_nColumn, finalText, m_nLastChar, m_lastMods);
}
