/*
 * Builds a command bar from a main menu and a strip of panels, and ties each element to an integer
 * id. The add methods create a widget or menu action, connect its signal to trigger(id) and enter
 * it disabled in m_elements. trigger runs the command handler and then updateCommandUi, which asks
 * the update handlers for enabled and checked states and passes them to applyUi. Elements must be
 * added before onCommand or onUpdate is called for their id, as those calls ignore unknown ids.
 */
#include "framework/ribbon.h"

#include "framework/reader_label.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace fw {

QIcon svgIcon(const QString& path, int size)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    QPixmap pm(size, size);
    // A new pixmap starts with undefined pixels, so it has to be cleared before the SVG is drawn
    // over it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    renderer.render(&p);
    return QIcon(pm);
}

RibbonPanel::RibbonPanel(const QString& name, QWidget* parent) : QWidget(parent)
{
    setObjectName("ribbonPanel");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 1);
    outer->setSpacing(1);
    m_items = new QHBoxLayout;
    m_items->setSpacing(2);
    outer->addLayout(m_items, 1);
    m_name = new QLabel(name, this);
    m_name->setObjectName("ribbonPanelName");
    m_name->setAlignment(Qt::AlignCenter);
    outer->addWidget(m_name);
}

QString RibbonPanel::name() const { return m_name->text(); }

void RibbonPanel::addLarge(QWidget* w)
{
    w->setFont(font());
    m_items->addWidget(w);
}

// Stacks small controls in a grid: label in column 0, control in column 1, unit in column 2. A
// null label or unit leaves its cell empty, so the controls stay aligned; a check box, added
// without a label, sits in column 1 too.
void RibbonPanel::addRow(QWidget* label, QWidget* w, QWidget* unit)
{
    for (QWidget* part : {label, w, unit})
        if (part)
            part->setFont(font());
    // A panel has one grid, created at its first row and placed after what the panel holds by
    // then. Large buttons added later stand to the right of it.
    if (!m_rows) {
        m_rows = new QGridLayout;
        m_rows->setVerticalSpacing(3);
        m_items->addLayout(m_rows);
    }
    const int row = m_rowCount++;
    if (label)
        m_rows->addWidget(label, row, 0);
    m_rows->addWidget(w, row, 1);
    if (unit)
        m_rows->addWidget(unit, row, 2);
}

namespace {

// The scroll area of the panel strip asks the strip for its height at every layout pass, so the
// ribbon is as tall as its panels from the first layout on and follows later changes of them.
class StripArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), stripHeight()}; }
    QSize minimumSizeHint() const override
    {
        return {QScrollArea::minimumSizeHint().width(), stripHeight()};
    }

protected:
    // QScrollArea installs itself as event filter on its widget, so the strip's layout requests
    // arrive here without further set-up.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The strip's contents changed size: the ribbon lays itself out again.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        const bool scrolled = m_scrolls;
        QScrollArea::resizeEvent(event);
        // m_scrolls remembers the state at the last resize, so a new layout is asked for when it
        // flips and not at every change of width.
        m_scrolls = scrolls();
        // The scroll bar comes or goes with the width: the height changes with it.
        if (m_scrolls != scrolled)
            updateGeometry();
    }

private:
    // The strip can shrink no further than its minimum: with 900 it scrolls in an area 800 wide,
    // but not in one 900 wide.
    bool scrolls() const { return widget() && widget()->minimumSizeHint().width() > width(); }
    int stripHeight() const
    {
        if (!widget())
            return 0;
        // The bar gets room of its own below the panels: a strip of 90 and a bar of 14 make a
        // height of 104.
        const int bar = scrolls() ? horizontalScrollBar()->sizeHint().height() : 0;
        return widget()->sizeHint().height() + bar;
    }

    bool m_scrolls = false;
};

} // namespace

Ribbon::Ribbon(QWidget* parent) : QWidget(parent)
{
    setObjectName("ribbon");
    setAttribute(Qt::WA_StyledBackground);
    // Every part of the ribbon holds the small font itself: a font only inherited from the
    // ribbon can fall back to the application's when its style sheet repolishes the widgets.
    m_font = font();
    m_font.setPointSizeF(8.0);
    setFont(m_font);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(2);

    auto* top = new QHBoxLayout;
    m_mainButton = new QToolButton(this);
    m_mainButton->setObjectName("ribbonMainButton");
    m_mainButton->setFont(m_font);
    m_mainButton->setAccessibleName("Application Menu"); // it shows only the program's picture
    m_mainButton->setPopupMode(QToolButton::InstantPopup);
    m_mainButton->setIconSize(QSize(28, 28));
    m_mainButton->setAutoRaise(true);
    m_mainMenu = new QMenu(m_mainButton);
    m_mainButton->setMenu(m_mainMenu);
    // Menu commands get their current states right before the menu opens.
    connect(m_mainMenu, &QMenu::aboutToShow, this, &Ribbon::updateCommandUi);
    top->addWidget(m_mainButton);
    m_category = new QLabel(this);
    m_category->setObjectName("ribbonCategory");
    m_category->setFont(m_font);
    top->addWidget(m_category);
    top->addStretch(1);
    outer->addLayout(top);

    // The panels scroll sideways when the window is narrower than they are.
    m_scroll = new StripArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFont(m_font);
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_strip = new QWidget(m_scroll);
    m_strip->setObjectName("ribbonStrip");
    m_strip->setFont(m_font);
    m_strip->setAttribute(Qt::WA_StyledBackground);
    m_panels = new QHBoxLayout(m_strip);
    m_panels->setContentsMargins(2, 2, 2, 2);
    m_panels->setSpacing(0);
    // This stretch stays the last entry and pushes the panels to the left; addPanel inserts in
    // front of it.
    m_panels->addStretch(1);
    m_scroll->setWidget(m_strip);
    outer->addWidget(m_scroll);
}

void Ribbon::setMainButtonIcon(const QString& iconPath)
{
    m_mainButton->setIcon(svgIcon(iconPath, 28));
}

void Ribbon::setCategoryName(const QString& name) { m_category->setText(name); }

QString Ribbon::categoryName() const { return m_category->text(); }

QMenu* Ribbon::addMainSubMenu(const QString& title) { return m_mainMenu->addMenu(title); }

// Enters an element under its id, disabled until a handler is attached. Callers pass either a
// widget or an action, with the other null. Using an id again replaces widget, action and text in
// the entry but keeps its handlers.
Ribbon::Element& Ribbon::add(int id, QWidget* widget, QAction* action, const QString& text)
{
    auto& e = m_elements[id];
    e.widget = widget;
    e.action = action;
    e.text = text;
    if (widget)
        widget->setEnabled(false);
    if (action)
        action->setEnabled(false);
    return e;
}

QAction* Ribbon::addMainCommand(QMenu* menu, int id, const QString& text, bool checkable,
                                const QString& iconPath)
{
    QAction* a = (menu ? menu : m_mainMenu)->addAction(text);
    if (!iconPath.isEmpty())
        a->setIcon(svgIcon(iconPath, 16));
    a->setCheckable(checkable);
    connect(a, &QAction::triggered, this, [this, id] { trigger(id); });
    add(id, nullptr, a, text);
    return a;
}

RibbonPanel* Ribbon::addPanel(const QString& name)
{
    auto* panel = new RibbonPanel(name, this);
    panel->setFont(m_font);
    // The panel's constructor has already made the name label, which needs the font set on it
    // directly as well.
    for (QWidget* part : panel->findChildren<QWidget*>())
        part->setFont(m_font);
    if (!m_panelList.empty()) {
        auto* sep = new QFrame(this);
        sep->setObjectName("ribbonSeparator");
        sep->setFrameShape(QFrame::VLine);
        sep->setFrameShadow(QFrame::Sunken);
        // count() - 1 is the place of the closing stretch. The second panel finds one panel and
        // the stretch, so the separator goes to 1, the panel to 2 and the stretch ends up at 3.
        m_panels->insertWidget(m_panels->count() - 1, sep);
    }
    m_panels->insertWidget(m_panels->count() - 1, panel);
    m_panelList.push_back(panel);
    return panel;
}

QToolButton* Ribbon::addButton(RibbonPanel* panel, int id, const QString& text,
                               const QString& iconPath)
{
    auto* b = new QToolButton(panel);
    b->setText(text);
    b->setIcon(svgIcon(iconPath, 32));
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    // Wide enough for its text and the frame around it, so it is never cut, and no wider: every
    // panel fits a window of the default width.
    b->setMinimumWidth(std::max(40, b->fontMetrics().horizontalAdvance(text) + 6));
    // clicked isn't emitted by setChecked, so applyUi can show a button's state without running
    // its command.
    connect(b, &QToolButton::clicked, this, [this, id] { trigger(id); });
    panel->addLarge(b);
    add(id, b, nullptr, text);
    return b;
}

namespace {
QLabel* optionalLabel(const QString& text, QWidget* parent)
{
    return text.isEmpty() ? nullptr : new QLabel(text, parent);
}
} // namespace

QComboBox* Ribbon::addComboBox(RibbonPanel* panel, int id, const QString& label,
                               const QString& unit)
{
    auto* c = new QComboBox(panel);
    c->setMinimumWidth(80);
    // activated fires on a choice by the user and not when code sets the index, so filling the box
    // runs no command.
    connect(c, &QComboBox::activated, this, [this, id] { trigger(id); });
    // Label and box share the panel as parent, which LabelForReaders needs to make this label the
    // buddy instead of adding a hidden one.
    QLabel* shown = optionalLabel(label, panel);
    // Screen readers and automation tell the boxes apart by it.
    fw::LabelForReaders(c, label, shown);
    panel->addRow(shown, c, optionalLabel(unit, panel));
    add(id, c, nullptr, label);
    return c;
}

QLineEdit* Ribbon::addEdit(RibbonPanel* panel, int id, const QString& label, const QString& unit)
{
    auto* e = new QLineEdit(panel);
    e->setMaximumWidth(80);
    // editingFinished comes with Enter and can also come when the focus leaves, so tabbing away
    // may run the command.
    connect(e, &QLineEdit::editingFinished, this, [this, id] { trigger(id); });
    QLabel* shown = optionalLabel(label, panel);
    fw::LabelForReaders(e, label, shown);
    panel->addRow(shown, e, optionalLabel(unit, panel));
    add(id, e, nullptr, label);
    return e;
}

QCheckBox* Ribbon::addCheckBox(RibbonPanel* panel, int id, const QString& text)
{
    auto* c = new QCheckBox(text, panel);
    // Every input that changes the tick runs the command: a click, the space key, a screen
    // reader's toggle. The ribbon's own updates set the tick with signals blocked.
    connect(c, &QCheckBox::toggled, this, [this, c, id](bool on) {
        if (trigger(id))
            return;
        // No command ran: the tick goes back, so it never shows a state nobody set.
        const QSignalBlocker block(c);
        c->setChecked(!on);
    });
    panel->addRow(nullptr, c, nullptr);
    add(id, c, nullptr, text);
    return c;
}

void Ribbon::onCommand(int id, std::function<void()> handler)
{
    auto it = m_elements.find(id);
    if (it == m_elements.end())
        return;
    it->second.handler = std::move(handler);
    // Shows the default state at once, without asking the update handler. Attaching an empty
    // handler disables the element again unless it has an update handler.
    applyUi(id, CommandUi{});
}

void Ribbon::onUpdate(int id, std::function<void(CommandUi&)> handler)
{
    auto it = m_elements.find(id);
    if (it == m_elements.end())
        return;
    it->second.update = std::move(handler);
    updateCommandUi();
}

bool Ribbon::trigger(int id)
{
    auto it = m_elements.find(id);
    // A disabled ribbon takes no command, whoever triggers it.
    if (it == m_elements.end() || !it->second.handler || !isEnabled())
        return false;
    auto handler = it->second.handler; // the handler may replace itself
    handler();
    updateCommandUi();
    return true;
}

// at() throws for an unknown id, so callers pass ids they found in m_elements. An unset checked
// leaves the tick alone; combo boxes and edits take just the enabled state.
void Ribbon::applyUi(int id, const CommandUi& ui)
{
    const Element& e = m_elements.at(id);
    // An update handler alone is enough to enable an element; with neither handler it stays
    // disabled whatever ui says.
    const bool enabled = ui.enabled && (e.handler || e.update);
    if (e.widget) {
        e.widget->setEnabled(enabled);
        if (auto* b = qobject_cast<QToolButton*>(e.widget); b && ui.checked) {
            b->setCheckable(true);
            b->setChecked(*ui.checked);
        } else if (auto* c = qobject_cast<QCheckBox*>(e.widget); c && ui.checked) {
            const QSignalBlocker block(c); // showing the state runs no command
            c->setChecked(*ui.checked);
        }
    }
    if (e.action) {
        e.action->setEnabled(enabled);
        // This emits toggled and not triggered, so showing the state doesn't run the command.
        if (ui.checked)
            e.action->setChecked(*ui.checked);
    }
}

void Ribbon::updateCommandUi()
{
    // An update handler can lead back here, for instance by calling onUpdate; the inner call
    // returns at once instead of starting the loop again.
    if (m_updating)
        return;
    m_updating = true;
    for (auto& [id, e] : m_elements) {
        // Made anew for each element, so one handler's answer doesn't carry over to the next.
        // Without an update handler the defaults apply.
        CommandUi ui;
        if (e.update)
            e.update(ui);
        applyUi(id, ui);
    }
    m_updating = false;
}

// Null for an unknown id and also for a main menu command, which has an action and no widget.
QWidget* Ribbon::element(int id) const
{
    auto it = m_elements.find(id);
    return it == m_elements.end() ? nullptr : it->second.widget;
}

QAction* Ribbon::mainCommand(int id) const
{
    auto it = m_elements.find(id);
    return it == m_elements.end() ? nullptr : it->second.action;
}

QToolButton* Ribbon::button(int id) const { return qobject_cast<QToolButton*>(element(id)); }
// Measures the texts in the box's font and lets the style add its own parts. If the result is 120
// and the minimum was 80, the minimum becomes 120; if the result is 70, the 80 stays. An empty
// list counts as a text of width 0.
void FitComboToTexts(QComboBox* combo, const QStringList& texts)
{
    const QFontMetrics fm(combo->font());
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, fm.horizontalAdvance(text));
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    // The style adds the frame, the margins and the arrow around the text, as for the size hint.
    const QSize size = combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option,
                                                        QSize(widest, fm.height()), combo);
    combo->setMinimumWidth(std::max(combo->minimumWidth(), size.width()));
}

QComboBox* Ribbon::comboBox(int id) const { return qobject_cast<QComboBox*>(element(id)); }
QLineEdit* Ribbon::edit(int id) const { return qobject_cast<QLineEdit*>(element(id)); }
QCheckBox* Ribbon::checkBox(int id) const { return qobject_cast<QCheckBox*>(element(id)); }

bool Ribbon::isCommandEnabled(int id) const
{
    // A widget also counts as disabled while the ribbon around it is, whereas a menu action
    // answers with its own state alone.
    if (QWidget* w = element(id))
        return w->isEnabled();
    QAction* a = mainCommand(id);
    return a && a->isEnabled();
}

bool Ribbon::isCommandChecked(int id) const
{
    if (QAction* a = mainCommand(id))
        return a->isChecked();
    if (auto* b = button(id))
        return b->isChecked();
    auto* c = checkBox(id);
    return c && c->isChecked();
}

QString Ribbon::commandText(int id) const
{
    if (auto* b = button(id))
        return b->text();
    if (QAction* a = mainCommand(id))
        return a->text();
    if (auto* c = checkBox(id))
        return c->text();
    // A combo box or edit has no caption of its own, so the label it was added with is returned;
    // an unknown id gives an empty string.
    auto it = m_elements.find(id);
    return it == m_elements.end() ? QString() : it->second.text;
}

void Ribbon::setCommandText(int id, const QString& text)
{
    if (auto* b = button(id))
        b->setText(text);
    else if (QAction* a = mainCommand(id))
        a->setText(text);
}

void Ribbon::setCommandIcon(int id, const QString& iconPath)
{
    // A path that can't be loaded clears the picture, as svgIcon then answers a null icon.
    if (auto* b = button(id))
        b->setIcon(svgIcon(iconPath, 32));
}

QStringList Ribbon::panelNames() const
{
    QStringList names;
    for (auto* p : m_panelList)
        names << p->name();
    return names;
}

QList<int> Ribbon::commandIds() const
{
    // The ids come in ascending order, as std::map keeps its keys sorted, and not in the order of
    // adding.
    QList<int> ids;
    for (const auto& [id, e] : m_elements)
        ids << id;
    return ids;
}

} // namespace fw
