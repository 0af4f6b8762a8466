#pragma once
// A property grid: groups of named values (a 32-bit unsigned number, a flag or a text), each with
// a data number and optional option texts, edited in place. An edit is committed on Enter, when
// the editor loses the focus, or on an option choice; Escape cancels it. The change notification
// runs synchronously after the commit; its handler may set any item, the edited one included,
// but the grid is never rebuilt from inside it.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace fw {

class PropertyGrid;

class GridProperty {
public:
    enum class Kind { Group, Number, Flag, Text };

    Kind kind() const { return m_kind; }
    const QString& name() const { return m_name; }
    const QString& description() const { return m_description; }
    uint32_t data() const { return m_data; }
    const QVariant& value() const { return m_value; }
    uint32_t number() const { return m_value.toUInt(); }
    bool flag() const { return m_value.toBool(); }
    QString text() const { return m_value.toString(); }
    const QStringList& options() const { return m_options; }
    // The value differs from the one the item was made with (shown bold).
    bool changed() const { return m_value != m_original; }
    const std::vector<std::unique_ptr<GridProperty>>& children() const { return m_children; }
    // The value as the grid shows it; empty while the item holds no value.
    QString shownText() const;

private:
    friend class PropertyGrid;
    Kind m_kind = Kind::Group;
    QString m_name, m_description;
    uint32_t m_data = 0;
    QVariant m_value, m_original;
    QStringList m_options;
    bool m_freeText = true;
    QTreeWidgetItem* m_item = nullptr;
    std::vector<std::unique_ptr<GridProperty>> m_children;
};

class PropertyGrid : public QWidget {
    Q_OBJECT
public:
    explicit PropertyGrid(QWidget* parent = nullptr);
    ~PropertyGrid() override;

    // Adds a group at the top level.
    GridProperty* AddGroup(const QString& name);
    // Adds an item to a group (or at the top level when group is null).
    GridProperty* AddNumber(GridProperty* group, const QString& name, uint32_t value,
                            const QString& description, uint32_t data);
    GridProperty* AddFlag(GridProperty* group, const QString& name, bool value,
                          const QString& description, uint32_t data);
    GridProperty* AddText(GridProperty* group, const QString& name, const QString& value,
                          const QString& description, uint32_t data);
    // Adds a number, flag or text item that holds no value yet: it shows empty until one is set.
    GridProperty* AddEmpty(GridProperty* group, GridProperty::Kind kind, const QString& name,
                           const QString& description, uint32_t data);
    // Option texts, each kept once; cleared and refilled by the caller. With free text allowed
    // the editor also takes texts that are not among the options.
    void AddOption(GridProperty* item, const QString& text);
    void RemoveAllOptions(GridProperty* item);
    void AllowFreeText(GridProperty* item, bool allowed);

    // Commits a running edit, then removes every item. Refused (false) inside a notification.
    bool RemoveAll();
    // The item with this data number, searched through groups and their sub-items.
    GridProperty* FindItemByData(uint32_t data) const;
    void SetName(GridProperty* item, const QString& name);
    // Sets an item's value; an invalid value leaves it without one (shown empty).
    void SetValue(GridProperty* item, const QVariant& value);

    // Opens the in-place editor of an item; CommitEdit takes its text, CancelEdit drops it.
    void BeginEdit(GridProperty* item);
    void CommitEdit();
    void CancelEdit();
    QWidget* editor() const { return m_editor; }

    // Called after every committed edit that the item took.
    std::function<void(GridProperty&)> onChanged;

    QTreeWidget* tree() const { return m_tree; }
    QLabel* descriptionRow() const { return m_description; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    GridProperty* add(GridProperty* group, GridProperty::Kind kind, const QString& name,
                      const QVariant& value, const QString& description, uint32_t data);
    GridProperty* itemOf(const QTreeWidgetItem* item) const;
    void redraw(GridProperty* item);
    void closeEditor();

    QTreeWidget* m_tree = nullptr;
    QLabel* m_description = nullptr;
    std::vector<std::unique_ptr<GridProperty>> m_top;
    GridProperty* m_editing = nullptr;
    QWidget* m_editor = nullptr;
    bool m_notifying = false;
    bool m_committing = false;
};

} // namespace fw
