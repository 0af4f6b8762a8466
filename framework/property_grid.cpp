/*
 * Shows named, typed values in a two-column tree and lets the user change them in place, one
 * editor at a time. Each property is owned by its group's vector or by m_top, while its tree item
 * carries a raw pointer back, which itemOf reads when a row is clicked or activated. BeginEdit
 * lays a line edit or combo box over the value cell; CommitEdit reads its text, closes it, stores
 * the converted value and then calls onChanged if the text was accepted. m_committing stops a
 * commit inside a commit, and m_notifying makes RemoveAll refuse during the callback.
 */
#include "framework/property_grid.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <charconv>
#include <optional>
#include <string>

namespace fw {

namespace {

constexpr int kFirstColumnWidth = 200;

// A whole decimal 32-bit unsigned number, without the user's locale.
std::optional<uint32_t> parseNumber(const QString& text)
{
    // Surrounding blanks are dropped, so " 42 " gives 42, while "+5", "-1" and "4 2" are refused.
    const std::string s = text.trimmed().toStdString();
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The parse has to reach the end of the text: "12a" stops after 12 and is refused. 4294967295
    // still fits, 4294967296 is an out-of-range error.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

} // namespace

QString GridProperty::shownText() const
{
    // Without this test an item that holds no value would read 0 or False, as an invalid QVariant
    // converts to those.
    if (!m_value.isValid())
        return {};
    switch (m_kind) {
    case Kind::Number: return QString::number(number());
    case Kind::Flag: return flag() ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Text: return text();
    case Kind::Group: break;
    }
    return {};
}

PropertyGrid::PropertyGrid(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tree = new QTreeWidget(this);
    m_tree->setColumnCount(2);
    m_tree->setHeaderHidden(true);
    m_tree->header()->setStretchLastSection(true);
    m_tree->setColumnWidth(0, kFirstColumnWidth);
    m_tree->setAccessibleName(QStringLiteral("Properties"));
    m_description = new QLabel(this);
    m_description->setWordWrap(false);
    m_description->setAccessibleName(QStringLiteral("Description"));
    // Two text lines, for the name and the description below it. With wrapping off, a long
    // description doesn't change the height, so the tree keeps its size.
    m_description->setFixedHeight(m_description->fontMetrics().height() * 2);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_description);

    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        const GridProperty* p = itemOf(current);
        m_description->setText(p ? p->name() + QStringLiteral("\n") + p->description() : QString());
    });
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 1)
            BeginEdit(itemOf(item));
    });
    connect(m_tree, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { BeginEdit(itemOf(item)); });
}

PropertyGrid::~PropertyGrid()
{
    // The editor goes with the tree; nothing is committed while the grid is destroyed.
    m_editing = nullptr;
    m_editor = nullptr;
}

GridProperty* PropertyGrid::AddGroup(const QString& name)
{
    return add(nullptr, GridProperty::Kind::Group, name, {}, {}, 0);
}

GridProperty* PropertyGrid::AddNumber(GridProperty* group, const QString& name, uint32_t value,
                                      const QString& description, uint32_t data)
{
    return add(group, GridProperty::Kind::Number, name, QVariant::fromValue(value), description,
               data);
}

GridProperty* PropertyGrid::AddFlag(GridProperty* group, const QString& name, bool value,
                                    const QString& description, uint32_t data)
{
    return add(group, GridProperty::Kind::Flag, name, value, description, data);
}

GridProperty* PropertyGrid::AddText(GridProperty* group, const QString& name, const QString& value,
                                    const QString& description, uint32_t data)
{
    return add(group, GridProperty::Kind::Text, name, value, description, data);
}

GridProperty* PropertyGrid::AddEmpty(GridProperty* group, GridProperty::Kind kind,
                                     const QString& name, const QString& description, uint32_t data)
{
    return add(group, kind, name, {}, description, data);
}

// The group and item Add methods end here. The property and its tree item are linked in both
// directions; the returned pointer stays valid until RemoveAll or the grid's end, because a
// growing vector moves the unique_ptr and not the property.
GridProperty* PropertyGrid::add(GridProperty* group, GridProperty::Kind kind, const QString& name,
                                const QVariant& value, const QString& description, uint32_t data)
{
    auto p = std::make_unique<GridProperty>();
    p->m_kind = kind;
    p->m_name = name;
    p->m_description = description;
    p->m_data = data;
    p->m_value = value;
    // Kept for changed(): an item made with 5 turns bold at 6 and plain again at 5. An AddEmpty
    // item has an invalid original, so a first value counts as a change.
    p->m_original = value;
    p->m_item = group ? new QTreeWidgetItem(group->m_item) : new QTreeWidgetItem(m_tree);
    p->m_item->setText(0, name);
    p->m_item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(p.get())));
    p->m_item->setToolTip(0, description);
    if (kind == GridProperty::Kind::Group) {
        QFont font = p->m_item->font(0);
        font.setBold(true);
        p->m_item->setFont(0, font);
        p->m_item->setFirstColumnSpanned(true);
        p->m_item->setExpanded(true);
    }
    GridProperty* raw = p.get();
    (group ? group->m_children : m_top).push_back(std::move(p));
    if (group)
        group->m_item->setExpanded(true);
    redraw(raw);
    return raw;
}

void PropertyGrid::AddOption(GridProperty* item, const QString& text)
{
    // An open combo box keeps the list it was filled with in BeginEdit; a new option appears at
    // the next opening.
    if (item && !item->m_options.contains(text))
        item->m_options.push_back(text);
}

void PropertyGrid::RemoveAllOptions(GridProperty* item)
{
    if (item)
        item->m_options.clear();
}

void PropertyGrid::AllowFreeText(GridProperty* item, bool allowed)
{
    if (item)
        item->m_freeText = allowed;
}

bool PropertyGrid::RemoveAll()
{
    // The handler works on a reference to its item, which removal would leave dangling.
    if (m_notifying)
        return false;
    CommitEdit();
    if (m_notifying)
        return false;
    // The handler called by the commit can itself open an editor; that one is closed here and its
    // text dropped.
    closeEditor();
    // The tree is emptied before the properties, since its items point at them and its signals
    // look them up through itemOf.
    m_tree->clear();
    m_top.clear();
    m_description->clear();
    return true;
}

// Searches depth first in the order of adding: an item, then its children, then the next sibling.
// If a data number is used twice, the first one met is returned; null means there is none. Groups
// are passed over, so their data of 0 doesn't hide an item numbered 0.
GridProperty* PropertyGrid::FindItemByData(uint32_t data) const
{
    std::function<GridProperty*(const std::vector<std::unique_ptr<GridProperty>>&)> find =
        [&](const std::vector<std::unique_ptr<GridProperty>>& list) -> GridProperty* {
        for (const auto& p : list) {
            if (p->kind() != GridProperty::Kind::Group && p->data() == data)
                return p.get();
            if (GridProperty* inner = find(p->m_children))
                return inner;
        }
        return nullptr;
    };
    return find(m_top);
}

void PropertyGrid::SetName(GridProperty* item, const QString& name)
{
    if (!item)
        return;
    item->m_name = name;
    item->m_item->setText(0, name);
}

// Doesn't call onChanged, so a handler can set items without starting itself again. An open editor
// isn't refreshed: its text, if accepted, replaces this value at the commit.
void PropertyGrid::SetValue(GridProperty* item, const QVariant& value)
{
    if (!item || item->kind() == GridProperty::Kind::Group)
        return;
    if (!value.isValid()) {
        item->m_value = QVariant();
        redraw(item);
        return;
    }
    switch (item->kind()) {
    // Stored in the types the Add methods use, so changed() compares like with like. Text that is
    // no number becomes 0 here, whereas the editor refuses it.
    case GridProperty::Kind::Number: item->m_value = QVariant::fromValue(value.toUInt()); break;
    case GridProperty::Kind::Flag: item->m_value = value.toBool(); break;
    default: item->m_value = value.toString(); break;
    }
    redraw(item);
}

void PropertyGrid::redraw(GridProperty* item)
{
    if (item->kind() == GridProperty::Kind::Group)
        return;
    item->m_item->setText(1, item->shownText());
    QFont font = item->m_item->font(1);
    font.setBold(item->changed());
    item->m_item->setFont(1, font);
}

GridProperty* PropertyGrid::itemOf(const QTreeWidgetItem* item) const
{
    return item ? static_cast<GridProperty*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

void PropertyGrid::BeginEdit(GridProperty* item)
{
    // A click and an activation can both arrive for one row; the second must not end the edit the
    // first began.
    if (!item || item->kind() == GridProperty::Kind::Group || item == m_editing)
        return;
    CommitEdit();
    m_editing = item;
    const bool withOptions = item->kind() == GridProperty::Kind::Flag || !item->m_options.isEmpty();
    if (withOptions) {
        auto* combo = new QComboBox(m_tree);
        combo->addItems(item->kind() == GridProperty::Kind::Flag
                            ? QStringList{QStringLiteral("True"), QStringLiteral("False")}
                            : item->m_options);
        combo->setEditable(item->kind() != GridProperty::Kind::Flag && item->m_freeText);
        const int index = combo->findText(item->shownText());
        if (index >= 0)
            combo->setCurrentIndex(index);
        else if (combo->isEditable())
            combo->setEditText(item->shownText());
        // activated reports a choice by the user. The setCurrentIndex above doesn't emit it, so
        // filling the box commits nothing.
        connect(combo, &QComboBox::activated, this, [this] { CommitEdit(); });
        if (QLineEdit* line = combo->lineEdit())
            line->installEventFilter(this);
        m_editor = combo;
    } else {
        auto* edit = new QLineEdit(item->shownText(), m_tree);
        connect(edit, &QLineEdit::returnPressed, this, [this] { CommitEdit(); });
        m_editor = edit;
    }
    m_editor->setAccessibleName(item->name());
    m_editor->installEventFilter(this);
    m_tree->setCurrentItem(item->m_item);
    m_tree->setItemWidget(item->m_item, 1, m_editor);
    m_editor->setFocus();
}

bool PropertyGrid::eventFilter(QObject* watched, QEvent* event)
{
    // The filter also sits on the inner line edit of an editable combo box, which is matched
    // through its parent.
    if (m_editor && (watched == m_editor || watched->parent() == m_editor)) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape) {
                CancelEdit();
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                CommitEdit();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            auto* combo = qobject_cast<QComboBox*>(m_editor);
            // The combo's own list taking the focus is no loss of it.
            if (!(combo && combo->view()->isVisible()))
                CommitEdit();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PropertyGrid::CommitEdit()
{
    if (!m_editing || !m_editor || m_committing)
        return;
    // Closing the editor hides it and can move the focus, which could ask for another commit; the
    // flag turns that away.
    m_committing = true;
    GridProperty* item = m_editing;
    QString text;
    if (auto* combo = qobject_cast<QComboBox*>(m_editor))
        text = combo->currentText();
    else
        text = static_cast<QLineEdit*>(m_editor)->text();
    // The text has to be read before this, as the call clears m_editor and gives up the widget.
    closeEditor();
    // A number that is no number is refused: the item keeps its value.
    bool taken = true;
    switch (item->kind()) {
    case GridProperty::Kind::Number:
        if (const std::optional<uint32_t> n = parseNumber(text))
            item->m_value = QVariant::fromValue(*n);
        else
            taken = false;
        break;
    case GridProperty::Kind::Flag: item->m_value = text == QStringLiteral("True"); break;
    default:
        if (!item->m_freeText && !item->m_options.isEmpty() && !item->m_options.contains(text))
            taken = false;
        else
            item->m_value = text;
        break;
    }
    redraw(item);
    // Cleared before the callback, so that a handler may open another editor.
    m_committing = false;
    if (taken && onChanged) {
        // Makes RemoveAll refuse while the handler uses the item. The handler is called even when
        // the accepted text equals the old value.
        m_notifying = true;
        onChanged(*item);
        m_notifying = false;
    }
}

void PropertyGrid::CancelEdit() { closeEditor(); }

void PropertyGrid::closeEditor()
{
    if (!m_editing)
        return;
    // Both members are cleared before hide(), which can send a focus-out: eventFilter ignores it
    // once m_editor is null.
    QWidget* editor = m_editor;
    QTreeWidgetItem* treeItem = m_editing->m_item;
    m_editing = nullptr;
    m_editor = nullptr;
    if (editor) {
        editor->removeEventFilter(this);
        editor->hide();
        // The tree deletes the widget later, from the event loop. This matters because the call
        // can come from inside the editor's own signal or event.
        m_tree->removeItemWidget(treeItem, 1);
    }
}

} // namespace fw
