#pragma once
// A report list whose cells of chosen columns are edited in place with a text editor or a
// drop-down list; column 0 carries the rows' check boxes. An ended edit stores its text and is
// told to the owner window with WM_LIST_ITEM_EDITED, whether the text changed or not. Before a
// drop-down opens, WM_LIST_FILL_COMBO asks the owner for its entries: wParam is the column, lParam
// a QStringList* to fill.
#include "framework/messages.h"

#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QTableWidget>

#include <cstdint>
#include <string>
#include <vector>

class QPushButton;

namespace app::parameters {

constexpr unsigned WM_LIST_FILL_COMBO = fw::WM_APP + 1020;
constexpr unsigned WM_LIST_ITEM_EDITED = fw::WM_APP + 1021;

// The ended edit that WM_LIST_ITEM_EDITED points to (lParam); wParam is the list's control id.
struct ListItemEdit {
    int row = -1;
    int column = -1;
    QString text;
};

// A colour given as the program's 0x00BBGGRR value (0x0000FF is red).
QColor ColorFromBgr(uint32_t bgr);

// Helpers of the dialogs that hold these lists: a table text as shown, and a button that Enter in
// the list never presses.
QString FromStd(const std::string& text);
QPushButton* MakePlainButton(const QString& text, QWidget* parent);

class CListCtrlEx;

// The drop-down editor of a cell. One instance serves every list of the process; its window lives
// from ShowComboCtrl until the edit ends, the instance until DeleteInstance.
class CInPlaceCombo {
public:
    static CInPlaceCombo* GetInstance();
    // The instance if there is one, without making it.
    static CInPlaceCombo* Instance();
    static void DeleteInstance();
    ~CInPlaceCombo();

    // Opens the window over the top of rect (the cell; the rest is drop-down space) with the
    // entries, the one at selection chosen (-1: none). A window whose edit is still open is
    // kept: only the cell and text it edits change. The cell is followed as rows come and go.
    bool ShowComboCtrl(const QRect& rect, CListCtrlEx* list, int row, int column,
                       const QStringList& entries, const QString& text, int selection);
    // Chooses the first entry that begins with the text, in any letter case.
    void SelectString(const QString& prefix);
    // Stores the chosen entry in the cell and tells the list's owner; the window then closes.
    // An edit whose row is gone closes without either.
    void EndEdit();
    // Ends the edit only when the window is the one of the open edit: a handler of an older
    // window never ends an edit that the owner opened from its report.
    void EndEditOf(const QComboBox* window);

    // The window of the open edit; null once the edit has ended.
    QComboBox* window() const { return m_ended ? nullptr : m_window.data(); }
    CListCtrlEx* list() const { return m_list; }
    // The edited cell's row now (-1 when the row is gone), and its column.
    int row() const { return m_cell.isValid() ? m_cell.row() : -1; }
    int column() const { return m_column; }
    const QStringList& entries() const { return m_entries; }

private:
    CInPlaceCombo() = default;
    QPointer<QComboBox> m_window;
    QPointer<CListCtrlEx> m_list;
    QPersistentModelIndex m_cell;
    int m_column = -1;
    QString m_text;
    QStringList m_entries;
    bool m_ended = true;
};

class CListCtrlEx : public QTableWidget {
    Q_OBJECT
public:
    CListCtrlEx(int controlId, fw::MessageReceiver* owner, QWidget* parent = nullptr);
    ~CListCtrlEx() override;

    int controlId() const { return m_controlId; }
    // Reports no further edits; an owner that is being destroyed calls it first.
    void DetachOwner() { m_owner = nullptr; }

    // Adds a column to the edited ones (on) or removes it.
    void SetColumnEditable(int column, bool on);
    bool IsEditableColumn(int column) const;
    // Adds a column to those edited with the drop-down list (on) or removes it; a column in both
    // sets gets the drop-down.
    void SetColumnCombo(int column, bool on);
    bool IsComboColumn(int column) const;
    // Opens the drop-down editor on a cell with the entries; null when the row cannot be shown,
    // the column does not exist or is narrower than 10 pixels. The space below the cell holds
    // n + 10 rows for n < 10 entries, else 11.
    CInPlaceCombo* ShowInPlaceCombo(int row, int column, const QStringList& entries,
                                    const QString& text, int selection);

    // Column titles, widths and alignments (Qt::AlignLeft, AlignRight, AlignHCenter).
    void SetColumns(const QStringList& titles, const std::vector<int>& widths,
                    const std::vector<Qt::Alignment>& alignments);
    // Appends a row with its texts (missing cells empty) and an unticked check box.
    int AddRow(const QStringList& texts);
    QString ItemText(int row, int column) const;
    void SetItemText(int row, int column, const QString& text);
    // Rewrites the cell only when its first 256 characters differ from the text.
    bool SetItemTextIfChanged(int row, int column, const QString& text);
    bool GetCheck(int row) const;
    void SetCheck(int row, bool on);
    // Text and background of every cell of a row (invalid colours: the defaults).
    void SetRowColors(int row, const QColor& text, const QColor& background);

    // The open editor, or null.
    QLineEdit* editor() const { return m_editor; }
    // Ends an open edit (text or drop-down); its text is stored and reported.
    void EndEdit();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class InPlaceEditDelegate;
    friend class CInPlaceCombo;
    void EditorOpened(QLineEdit* editor);
    // The edit of (row, column) ended with the text: store it, then tell the owner.
    void OnEndLabelEdit(int row, int column, const QString& text);

    int m_controlId;
    fw::MessageReceiver* m_owner;
    std::vector<int> m_editColumns;
    std::vector<int> m_comboColumns;
    QPointer<QLineEdit> m_editor;
    bool m_opening = false;
};

} // namespace app::parameters
