#include "app/parameters/list_ctrl_ex.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QHideEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

namespace app::parameters {

QColor ColorFromBgr(uint32_t bgr)
{
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

QString FromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QPushButton* MakePlainButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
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
        editor->setProperty("reported", true);
        m_list->OnEndLabelEdit(index.row(), index.column(),
                               static_cast<QLineEdit*>(editor)->text());
    }
    void finish(QLineEdit* editor)
    {
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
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
    return static_cast<InPlaceEditDelegate*>(list->itemDelegate());
}

void setMember(std::vector<int>& columns, int column, bool on)
{
    const auto it = std::find(columns.begin(), columns.end(), column);
    if (on && it == columns.end())
        columns.push_back(column);
    else if (!on && it != columns.end())
        columns.erase(it);
}

bool isMember(const std::vector<int>& columns, int column)
{
    return std::find(columns.begin(), columns.end(), column) != columns.end();
}

CInPlaceCombo*& comboInstance()
{
    static CInPlaceCombo* instance = nullptr;
    return instance;
}

// The window of the drop-down editor. Closing the list gives the focus back to the list, which
// ends the edit; so does any other loss of focus except to its own list.
class InPlaceComboBox : public QComboBox {
public:
    InPlaceComboBox(CInPlaceCombo* owner, QWidget* parent) : QComboBox(parent), m_owner(owner) {}

    void hidePopup() override
    {
        QComboBox::hidePopup();
        // After the chosen entry has become the current one.
        QPointer<QComboBox> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, owner = m_owner] {
                if (!self || owner->window() != self)
                    return;
                if (owner->list())
                    owner->list()->setFocus(Qt::OtherFocusReason);
                owner->EndEditOf(self);
            },
            Qt::QueuedConnection);
    }

protected:
    // As in the text editor, Enter and Escape end the edit with the chosen entry stored; Escape
    // then goes on to the window.
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) {
            QComboBox::keyPressEvent(event);
            return;
        }
        if (m_owner->list())
            m_owner->list()->setFocus(Qt::OtherFocusReason);
        m_owner->EndEditOf(this);
        if (key == Qt::Key_Escape)
            event->ignore();
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        QComboBox::focusOutEvent(event);
        // Opening its own list takes the focus for a while; that ends nothing. Nor does the
        // window losing activation (another program, a closing popup): the focus comes back with
        // it, and a hidden window ends the edit below.
        const bool ownPopup = event->reason() == Qt::PopupFocusReason || view()->isVisible();
        if (!ownPopup && event->reason() != Qt::ActiveWindowFocusReason)
            m_owner->EndEditOf(this);
    }
    void hideEvent(QHideEvent* event) override
    {
        QComboBox::hideEvent(event);
        if (!event->spontaneous())
            m_owner->EndEditOf(this);
    }

private:
    CInPlaceCombo* m_owner;
};

} // namespace

CInPlaceCombo* CInPlaceCombo::GetInstance()
{
    if (!comboInstance())
        comboInstance() = new CInPlaceCombo;
    return comboInstance();
}

CInPlaceCombo* CInPlaceCombo::Instance() { return comboInstance(); }

void CInPlaceCombo::DeleteInstance()
{
    delete comboInstance();
    comboInstance() = nullptr;
}

CInPlaceCombo::~CInPlaceCombo() { delete m_window; }

namespace {

// Closes an editor window later: its own key or focus handler may be the caller.
void closeLater(QComboBox* window)
{
    if (!window)
        return;
    window->hide();
    window->deleteLater();
}

} // namespace

bool CInPlaceCombo::ShowComboCtrl(const QRect& rect, CListCtrlEx* list, int row, int column,
                                  const QStringList& entries, const QString& text, int selection)
{
    // An edit still open in another list ends there first, its text stored in its own cell; the
    // shared window never carries one list's edit into another.
    if (m_window && !m_ended && m_list != list) {
        EndEdit();
        // Its owner opened a new edit from the report: that one stays, this list gets none.
        if (m_window && !m_ended)
            return false;
    }
    m_cell = QPersistentModelIndex(list->model()->index(row, column));
    m_column = column;
    m_entries = entries;
    // The cell's own text, even an empty one: never the text of an earlier edit.
    m_text = selection >= 0 && selection < entries.size() ? entries[selection] : text;
    if (m_window && !m_ended)
        return true;
    // A window whose edit has ended is only waiting to close: a new edit replaces it at once,
    // so a click on the next cell opens its own editor.
    closeLater(m_window);
    m_list = list;
    m_ended = false;
    const int cellHeight = list->visualRect(list->model()->index(row, column)).height();
    auto* box = new InPlaceComboBox(this, list->viewport());
    m_window = box;
    box->setGeometry(rect.left(), rect.top(), rect.width(), cellHeight);
    box->setMaxVisibleItems(std::max(1, (rect.height() - cellHeight) / std::max(1, cellHeight)));
    box->setFont(list->font());
    const QTableWidgetItem* header = list->horizontalHeaderItem(column);
    box->setAccessibleName(header ? header->text() : QStringLiteral("Value"));
    box->show();
    box->setFocus(Qt::OtherFocusReason);
    box->clear();
    box->addItems(m_entries);
    box->setCurrentIndex(selection);
    return true;
}

void CInPlaceCombo::SelectString(const QString& prefix)
{
    if (!m_window)
        return;
    const int found = m_window->findText(prefix, Qt::MatchStartsWith);
    if (found >= 0)
        m_window->setCurrentIndex(found);
}

void CInPlaceCombo::EndEdit()
{
    if (!m_window || m_ended)
        return;
    m_ended = true;
    // The owner may open the next edit from the report: this one's window is ended, not that.
    QPointer<QComboBox> window = m_window;
    // With no entry chosen the cell keeps its text rather than being emptied.
    const QString text = window->currentIndex() >= 0 ? window->currentText() : m_text;
    if (m_list && m_cell.isValid())
        m_list->OnEndLabelEdit(m_cell.row(), m_column, text);
    closeLater(window);
}

void CInPlaceCombo::EndEditOf(const QComboBox* window)
{
    if (window && this->window() == window)
        EndEdit();
}

CListCtrlEx::CListCtrlEx(int controlId, fw::MessageReceiver* owner, QWidget* parent)
    : QTableWidget(parent), m_controlId(controlId), m_owner(owner)
{
    setItemDelegate(new InPlaceEditDelegate(this));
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
    // A drop-down edit follows its row as rows come and go; when the row is removed, the edit
    // ends without writing anything.
    const auto followRow = [this] {
        CInPlaceCombo* combo = CInPlaceCombo::Instance();
        if (!combo || combo->list() != this || !combo->window())
            return;
        if (combo->row() < 0)
            combo->EndEdit();
        else
            combo->window()->move(
                visualRect(model()->index(combo->row(), combo->column())).topLeft());
    };
    connect(model(), &QAbstractItemModel::rowsInserted, this, followRow);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, followRow);
    connect(model(), &QAbstractItemModel::modelReset, this, followRow);
    // Scrolling ends an open edit, its text stored.
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            if (!m_opening)
                EndEdit();
        });
    }
}

CListCtrlEx::~CListCtrlEx()
{
    // Every list frees the shared drop-down editor; an edit open in another list is first
    // stored there.
    if (CInPlaceCombo* combo = CInPlaceCombo::Instance()) {
        if (combo->list() != this)
            combo->EndEdit();
        CInPlaceCombo::DeleteInstance();
    }
}

void CListCtrlEx::SetColumnEditable(int column, bool on) { setMember(m_editColumns, column, on); }

bool CListCtrlEx::IsEditableColumn(int column) const { return isMember(m_editColumns, column); }

void CListCtrlEx::SetColumnCombo(int column, bool on) { setMember(m_comboColumns, column, on); }

bool CListCtrlEx::IsComboColumn(int column) const { return isMember(m_comboColumns, column); }

CInPlaceCombo* CListCtrlEx::ShowInPlaceCombo(int row, int column, const QStringList& entries,
                                             const QString& text, int selection)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()
        || columnWidth(column) < 10)
        return nullptr;
    const QModelIndex index = model()->index(row, column);
    m_opening = true;
    scrollTo(index);
    m_opening = false;
    QRect rect = visualRect(index);
    const int h = rect.height();
    const auto n = entries.size();
    rect.setBottom(rect.bottom() + h * static_cast<int>(n < 10 ? n + 10 : 11));
    CInPlaceCombo* combo = CInPlaceCombo::GetInstance();
    combo->ShowComboCtrl(rect, this, row, column, entries, text, selection);
    return combo;
}

void CListCtrlEx::SetColumns(const QStringList& titles, const std::vector<int>& widths,
                             const std::vector<Qt::Alignment>& alignments)
{
    setColumnCount(static_cast<int>(titles.size()));
    for (int c = 0; c < titles.size(); ++c) {
        auto* header = new QTableWidgetItem(titles[c]);
        const auto i = static_cast<std::size_t>(c);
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
    if (!item(row, 0))
        SetItemText(row, 0, QString());
    item(row, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void CListCtrlEx::SetRowColors(int row, const QColor& text, const QColor& background)
{
    for (int c = 0; c < columnCount(); ++c) {
        if (QTableWidgetItem* it = item(row, c)) {
            it->setForeground(text.isValid() ? QBrush(text) : QBrush());
            it->setBackground(background.isValid() ? QBrush(background) : QBrush());
        }
    }
}

void CListCtrlEx::EndEdit()
{
    if (m_editor)
        delegateOf(this)->finish(m_editor);
    if (CInPlaceCombo* combo = CInPlaceCombo::Instance(); combo && combo->list() == this)
        combo->EndEdit();
}

void CListCtrlEx::EditorOpened(QLineEdit* editor) { m_editor = editor; }

void CListCtrlEx::OnEndLabelEdit(int row, int column, const QString& text)
{
    SetItemTextIfChanged(row, column, text);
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
    QTableWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
        return;
    if (currentIndex().row() != index.row())
        return;
    if (IsComboColumn(index.column())) {
        const QString text = ItemText(index.row(), index.column());
        QStringList entries;
        fw::SendMessage(m_owner, WM_LIST_FILL_COMBO, static_cast<fw::WPARAM>(index.column()),
                        reinterpret_cast<fw::LPARAM>(&entries));
        if (CInPlaceCombo* combo = ShowInPlaceCombo(index.row(), index.column(), entries, text, -1))
            combo->SelectString(text);
        return;
    }
    if (!IsEditableColumn(index.column()))
        return;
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

} // namespace app::parameters
