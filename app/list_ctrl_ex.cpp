/*
 * Implements a table whose chosen columns are edited in place. A plain left click on an editable
 * cell opens a line edit through the delegate, which registers it with the list; Enter, Tab,
 * Escape, focus loss, scrolling or EndEdit all lead to the delegate's finish. From there the view
 * calls setModelData, which hands the text to OnEndLabelEdit to store it in the cell and message
 * the owner. Cells take their flags and alignment when first created, so columns must be set up
 * before rows are added.
 */
#include "app/list_ctrl_ex.h"

#include "app/frame_messages.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

// The lowest byte is red: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF, that is QColor(0,
// 128, 255). The top byte is ignored.
QColor ColorFromBgr(uint32_t bgr)
{
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

QString FromStd(const std::string& text)
{
    // Passing the size keeps text after an embedded zero byte; the bytes are read as UTF-8.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QPushButton* MakePlainButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one of them.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

// The in-place text editor of a cell. An edit ends only by storing its text: on focus loss,
// Enter, Tab or Escape; no key throws typed text away.
class InPlaceEditDelegate : public QStyledItemDelegate {
public:
    explicit InPlaceEditDelegate(CListCtrlEx* list) : QStyledItemDelegate(list), m_list(list) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override
    {
        auto* editor = new QLineEdit(parent);
        editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        editor->setFrame(false);
        const QTableWidgetItem* header = m_list->horizontalHeaderItem(index.column());
        editor->setAccessibleName(header ? header->text() : QStringLiteral("Value"));
        // Lets the list's EndEdit reach this editor. The list holds it in a QPointer, which turns
        // null when the view deletes the editor.
        m_list->EditorOpened(editor);
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* edit = static_cast<QLineEdit*>(editor);
        edit->setText(index.data(Qt::DisplayRole).toString());
        edit->selectAll();
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        // One report per edit, however many ways it ends at once.
        if (editor->property("reported").toBool())
            return;
        // Closing the editor can take its focus and so call finish a second time. The mark sits on
        // the editor itself, so the next edit starts unmarked with its own editor.
        editor->setProperty("reported", true);
        m_list->OnEndLabelEdit(index.row(), index.column(),
                               static_cast<QLineEdit*>(editor)->text());
    }
    void finish(QLineEdit* editor)
    {
        // The commit must come before the close, because setModelData reads the text from the
        // editor that closing gives up.
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // For line edits the base filter is bypassed: its own handling of Escape would close the
        // editor without storing the text.
        auto* editor = qobject_cast<QLineEdit*>(object);
        if (!editor)
            return QStyledItemDelegate::eventFilter(object, event);
        if (event->type() == QEvent::KeyPress) {
            switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter: finish(editor); return true;
            // Stored, and passed on: Escape may close the window, Tab moves the focus.
            case Qt::Key_Escape:
            case Qt::Key_Tab:
            case Qt::Key_Backtab: finish(editor); return false;
            default: return false;
            }
        }
        // A popup such as the editor's context menu takes the focus only for a while, so it does
        // not end the edit.
        if (event->type() == QEvent::FocusOut
            && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            finish(editor);
        }
        return false;
    }

private:
    CListCtrlEx* m_list;
};

namespace {

InPlaceEditDelegate* delegateOf(const CListCtrlEx* list)
{
    // The cast holds because the constructor installs this delegate; giving the list another item
    // delegate would break it.
    return static_cast<InPlaceEditDelegate*>(list->itemDelegate());
}

} // namespace

CListCtrlEx::CListCtrlEx(int controlId, fw::MessageReceiver* owner, QWidget* parent)
    : QTableWidget(parent), m_controlId(controlId), m_owner(owner)
{
    setItemDelegate(new InPlaceEditDelegate(this));
    // Qt itself starts no edit; the edit call in mousePressEvent is the one that does.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setShowGrid(true);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    // Scrolling ends an open edit, its text stored.
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            // Opening an edit may scroll its cell into view, and that scroll must not end the edit
            // being opened.
            if (!m_opening)
                EndEdit();
        });
    }
}

CListCtrlEx::~CListCtrlEx() = default;

void CListCtrlEx::SetColumnEditable(int column, bool on)
{
    // A column is held at most once, so adding it twice or removing an absent one changes nothing.
    const auto it = std::find(m_editColumns.begin(), m_editColumns.end(), column);
    if (on && it == m_editColumns.end())
        m_editColumns.push_back(column);
    else if (!on && it != m_editColumns.end())
        m_editColumns.erase(it);
}

bool CListCtrlEx::IsEditableColumn(int column) const
{
    return std::find(m_editColumns.begin(), m_editColumns.end(), column) != m_editColumns.end();
}

void CListCtrlEx::SetColumns(const QStringList& titles, const std::vector<int>& widths,
                             const std::vector<Qt::Alignment>& alignments)
{
    setColumnCount(static_cast<int>(titles.size()));
    for (int c = 0; c < titles.size(); ++c) {
        auto* header = new QTableWidgetItem(titles[c]);
        const auto i = static_cast<std::size_t>(c);
        // Columns beyond the given alignments are left-aligned, and those beyond the given widths
        // keep their current width.
        const Qt::Alignment align = i < alignments.size() ? alignments[i] : Qt::AlignLeft;
        header->setTextAlignment(align | Qt::AlignVCenter);
        setHorizontalHeaderItem(c, header);
        if (i < widths.size())
            setColumnWidth(c, widths[i]);
    }
}

int CListCtrlEx::AddRow(const QStringList& texts)
{
    const int row = rowCount();
    insertRow(row);
    // Fills every column, so each cell of the row exists; texts beyond the column count are
    // dropped.
    for (int c = 0; c < columnCount(); ++c)
        SetItemText(row, c, c < texts.size() ? texts[c] : QString());
    return row;
}

QString CListCtrlEx::ItemText(int row, int column) const
{
    const QTableWidgetItem* it = item(row, column);
    return it ? it->text() : QString();
}

void CListCtrlEx::SetItemText(int row, int column, const QString& text)
{
    // An existing cell changes only its text; its check state, flags, colours and alignment stay.
    if (QTableWidgetItem* it = item(row, column)) {
        it->setText(text);
        return;
    }
    auto* it = new QTableWidgetItem(text);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (column == 0) {
        flags |= Qt::ItemIsUserCheckable;
        it->setCheckState(Qt::Unchecked);
    }
    // Read only when the cell is created: making a column editable later does not change the cells
    // it already has, and Qt refuses to edit a cell without this flag.
    if (IsEditableColumn(column))
        flags |= Qt::ItemIsEditable;
    it->setFlags(flags);
    const QTableWidgetItem* header = horizontalHeaderItem(column);
    if (header)
        it->setTextAlignment(Qt::Alignment(header->textAlignment()));
    setItem(row, column, it);
}

bool CListCtrlEx::SetItemTextIfChanged(int row, int column, const QString& text)
{
    // A missing cell counts as empty text. Texts that differ only from character 257 on count as
    // equal and the cell stays as it was; the result is true either way.
    if (ItemText(row, column).left(256) == text.left(256))
        return true;
    SetItemText(row, column, text);
    return true;
}

bool CListCtrlEx::GetCheck(int row) const
{
    const QTableWidgetItem* it = item(row, 0);
    return it && it->checkState() == Qt::Checked;
}

void CListCtrlEx::SetCheck(int row, bool on)
{
    // Creates the cell together with its check box if needed; the row itself must exist.
    if (!item(row, 0))
        SetItemText(row, 0, QString());
    item(row, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void CListCtrlEx::SetRowColors(int row, const QColor& text, const QColor& background)
{
    for (int c = 0; c < columnCount(); ++c) {
        if (QTableWidgetItem* it = item(row, c)) {
            // An empty brush clears the cell's own colour, so the list's default shows again.
            // Cells not yet created are skipped.
            it->setForeground(text.isValid() ? QBrush(text) : QBrush());
            it->setBackground(background.isValid() ? QBrush(background) : QBrush());
        }
    }
}

void CListCtrlEx::EndEdit()
{
    if (m_editor)
        delegateOf(this)->finish(m_editor);
}

void CListCtrlEx::EditorOpened(QLineEdit* editor) { m_editor = editor; }

void CListCtrlEx::OnEndLabelEdit(int row, int column, const QString& text)
{
    // Stored before the message, so the owner finds the new text in the cell when it handles the
    // report.
    SetItemTextIfChanged(row, column, text);
    // The record lives on the stack: the receiver must copy what it needs and not keep the
    // pointer.
    ListItemEdit record{row, column, text};
    fw::SendMessage(m_owner, WM_LIST_ITEM_EDITED, static_cast<fw::WPARAM>(m_controlId),
                    reinterpret_cast<fw::LPARAM>(&record));
}

void CListCtrlEx::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // A click beside the rows or columns changes nothing, not even the selection.
    if (!index.isValid()) {
        event->accept();
        return;
    }
    // The base class goes first, so selection and current row are up to date for the checks below.
    QTableWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // Shift and Ctrl clicks extend or toggle the selection and open no editor.
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
        return;
    if (!IsEditableColumn(index.column()) || currentIndex().row() != index.row())
        return;
    // Covers both the explicit scroll and any that edit causes; it must be cleared afterwards, or
    // scrolling would no longer end edits.
    m_opening = true;
    scrollTo(index);
    edit(index);
    m_opening = false;
}

void CListCtrlEx::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!indexAt(event->position().toPoint()).isValid()) {
        event->accept();
        return;
    }
    QTableWidget::mouseDoubleClickEvent(event);
}
