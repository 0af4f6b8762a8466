#pragma once
// The ribbon: a main button with its menu, one category of panels holding large buttons, combo
// boxes, edits and check boxes. Every element is a command reached by its id; handlers and update
// handlers are attached by id, and an element without either stays disabled.
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QToolButton;

namespace fw {

// What an update handler may change on its element.
struct CommandUi {
    bool enabled = true;
    std::optional<bool> checked;
};

class RibbonPanel;

class Ribbon : public QWidget {
    Q_OBJECT
public:
    explicit Ribbon(QWidget* parent = nullptr);

    // Building. Icons are resource paths of SVG files.
    void setMainButtonIcon(const QString& iconPath);
    void setCategoryName(const QString& name);
    QMenu* addMainSubMenu(const QString& title);
    QAction* addMainCommand(QMenu* menu, int id, const QString& text, bool checkable,
                            const QString& iconPath = {});
    RibbonPanel* addPanel(const QString& name);
    QToolButton* addButton(RibbonPanel* panel, int id, const QString& text,
                           const QString& iconPath);
    QComboBox* addComboBox(RibbonPanel* panel, int id, const QString& label, const QString& unit);
    QLineEdit* addEdit(RibbonPanel* panel, int id, const QString& label, const QString& unit);
    QCheckBox* addCheckBox(RibbonPanel* panel, int id, const QString& text);

    // Commands.
    void onCommand(int id, std::function<void()> handler);
    void onUpdate(int id, std::function<void(CommandUi&)> handler);
    // Runs the command's handler as a click would; false when the id has none.
    bool trigger(int id);
    // Runs the update handlers and sets the elements' enabled and checked states.
    void updateCommandUi();

    // Elements by id (null when the id is not of that kind).
    bool hasElement(int id) const { return m_elements.count(id) != 0; }
    QWidget* element(int id) const;
    QAction* mainCommand(int id) const;
    QToolButton* button(int id) const;
    QComboBox* comboBox(int id) const;
    QLineEdit* edit(int id) const;
    QCheckBox* checkBox(int id) const;
    bool isCommandEnabled(int id) const;
    bool isCommandChecked(int id) const;
    QString commandText(int id) const;
    void setCommandText(int id, const QString& text);
    void setCommandIcon(int id, const QString& iconPath);
    QStringList panelNames() const;
    QString categoryName() const;
    QList<int> commandIds() const;
    QToolButton* mainButton() const { return m_mainButton; }

private:
    struct Element {
        QWidget* widget = nullptr;
        QAction* action = nullptr;
        QString text;
        std::function<void()> handler;
        std::function<void(CommandUi&)> update;
    };
    Element& add(int id, QWidget* widget, QAction* action, const QString& text);
    void applyUi(int id, const CommandUi& ui);

    QFont m_font;
    QToolButton* m_mainButton;
    QMenu* m_mainMenu;
    QLabel* m_category;
    QScrollArea* m_scroll;
    QWidget* m_strip;
    QHBoxLayout* m_panels;
    std::vector<RibbonPanel*> m_panelList;
    std::map<int, Element> m_elements;
    bool m_updating = false;
};

// One named group of ribbon elements.
class RibbonPanel : public QWidget {
    Q_OBJECT
public:
    RibbonPanel(const QString& name, QWidget* parent);
    QString name() const;
    void addLarge(QWidget* w);
    void addRow(QWidget* label, QWidget* w, QWidget* unit);

private:
    QHBoxLayout* m_items;
    QGridLayout* m_rows = nullptr;
    int m_rowCount = 0;
    QLabel* m_name;
};

// An icon drawn from an SVG file at the given size.
QIcon svgIcon(const QString& path, int size);

// Widens the combo box so that each of the texts shows whole in it, in its own font and style
// (it never narrows it).
void FitComboToTexts(QComboBox* combo, const QStringList& texts);

} // namespace fw
