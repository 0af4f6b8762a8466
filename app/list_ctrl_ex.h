#pragma once
// A report list whose cells of chosen columns are edited in place with a text editor; column 0
// carries the rows' check boxes. An ended edit stores its text and is told to the owner window
// with WM_LIST_ITEM_EDITED, whether the text changed or not.
#include "framework/messages.h"

#include <QColor>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QTableWidget>

#include <cstdint>
#include <string>
#include <vector>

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
class QPushButton;
QPushButton* MakePlainButton(const QString& text, QWidget* parent);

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
    // Ends an open edit; its text is stored and reported.
    void EndEdit();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class InPlaceEditDelegate;
    void EditorOpened(QLineEdit* editor);
    // The edit of (row, column) ended with the text: store it, then tell the owner.
    void OnEndLabelEdit(int row, int column, const QString& text);

    int m_controlId;
    fw::MessageReceiver* m_owner;
    std::vector<int> m_editColumns;
    QPointer<QLineEdit> m_editor;
    bool m_opening = false;
};
