/*
 * Parses a binary menu template into a tree of items, builds nested popup menus from it, and keeps
 * beside each menu a list of records in the order of its actions. Loading parses first and builds
 * second; destroying frees the popups from the inside out. A proxy style, set on each popup built
 * here, sends measuring and painting back to the menu that owns the popup, and typed characters
 * are looked up in the same records. Before records are used by position they are matched to the
 * actions. The popup list and the image list are shared by the whole process.
 */
#include "controls/bc_menu.h"

#include "controls/image_effects.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include <algorithm>

namespace {

// The pointers serve only for comparison and are not dereferenced through this list. DestroyMenu
// takes a popup out before deleting it, so an address reused later is not mistaken for an old
// entry.
std::vector<const void*>& subMenus()
{
    static std::vector<const void*> list;
    return list;
}

// Entries are appended or replaced in place but not removed, so an index kept in a record goes on
// naming the same command's image.
struct ImageList {
    std::vector<QImage> images;
    std::vector<int> commandIds; // parallel to images
};

ImageList& sharedImages()
{
    static ImageList list;
    return list;
}

// The platform menu of a BCMenu: knows its owner and answers typed characters through the
// menu-accelerator lookup.
class BCPopup : public QMenu {
public:
    BCPopup(BCMenu* owner, QWidget* parent) : QMenu(parent), m_owner(owner) {}
    BCMenu* owner() const { return m_owner; }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const QString typed = event->text();
        const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (plain && typed.size() == 1 && typed[0].isPrint()) {
            // The answer carries a code in its high word and a position in its low word: item 3
            // answers (2 << 16) | 3 = 131075. No match answers 0, whose high word differs from
            // MNC_EXECUTE, so the key goes on to QMenu.
            const long answer =
                BCMenu::FindMenuAccelerator(typed[0].unicode(), BCMenu::MF_POPUP, this);
            const QList<QAction*> items = actions();
            const auto position = static_cast<qsizetype>(answer & 0xFFFF);
            if ((answer >> 16) == BCMenu::MNC_EXECUTE && position < items.size()) {
                // Run the item as Enter on it would: a popup opens, a command closes the menu.
                setActiveAction(items[position]);
                const Qt::Key key = items[position]->menu() ? Qt::Key_Right : Qt::Key_Return;
                // The made-up event goes straight to the QMenu handler, not to this override, so
                // it does not pass through the accelerator lookup a second time.
                QKeyEvent run(QEvent::KeyPress, key, Qt::NoModifier);
                QMenu::keyPressEvent(&run);
                return;
            }
        }
        QMenu::keyPressEvent(event);
    }

private:
    // The owner deletes this popup in DestroyMenu, which its destructor also runs, so the pointer
    // holds for as long as the popup lives.
    BCMenu* m_owner;
};

// Measures and paints the items of these menus through their BCMenu; everything else is the
// application style's.
class BCMenuStyle : public QProxyStyle {
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        // A widget that is null or not a QMenu gives a null cast, and FromMenu answers null for
        // that, so one test of the menu covers foreign widgets too.
        const BCMenu* menu = BCMenu::FromMenu(qobject_cast<const QMenu*>(widget));
        if (type != CT_MenuItem || !item || !menu)
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        return menu->MeasureItem(item->menuItemType == QStyleOptionMenuItem::Separator, item->text,
                                 item->fontMetrics);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* qmenu = qobject_cast<const QMenu*>(widget);
        BCMenu* menu = BCMenu::FromMenu(qmenu);
        if (element == CE_MenuItem && menu) {
            const QList<QAction*> actions = qmenu->actions();
            // The style option does not say which action it stands for, so the action is found
            // from the centre of the rectangle being painted. No action there gives index -1
            // below, and the base style paints.
            QAction* action = qmenu->actionAt(option->rect.center());
            const auto position = actions.indexOf(action);
            // Items() brings the records into line with the actions when their numbers differ, so
            // it has to run before the position is used as an index. The bounds test below still
            // guards the access.
            const std::vector<BCMenuData*>& items = menu->Items();
            if (position >= 0 && static_cast<std::size_t>(position) < items.size()) {
                menu->DrawItem(painter, option->rect, action,
                               *items[static_cast<std::size_t>(position)],
                               (option->state & State_Selected) != 0, option->palette);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// One style object serves all the popups, because QWidget::setStyle does not take ownership. The
// QPointer turns null when the application deletes the style, so a later call makes a new one
// instead of returning a dangling pointer.
QStyle* menuStyle()
{
    static QPointer<BCMenuStyle> style;
    if (!style) {
        style = new BCMenuStyle;
        style->setParent(qApp); // freed with the application
    }
    return style;
}

BCPopup* newPopup(BCMenu* owner, QWidget* parent)
{
    auto* popup = new BCPopup(owner, parent);
    popup->setStyle(menuStyle());
    return popup;
}

// One item of a menu template.
struct TemplateItem {
    unsigned flags = 0;
    int commandId = 0;
    QString text;
    // Filled only for items with MF_POPUP.
    std::vector<TemplateItem> children;
};

// Reads the template front to back with one position. Each read is checked against the size first,
// so a truncated template ends in false and not in a read past the end. It keeps a reference to
// the bytes, which must outlive the reader.
class TemplateReader {
public:
    explicit TemplateReader(const QByteArray& bytes) : m_bytes(bytes) {}

    // After a false answer the vector may hold part of the tree, so the caller has to discard it.
    bool read(std::vector<TemplateItem>& items)
    {
        unsigned version = 0;
        unsigned offset = 0;
        if (!word(version) || !word(offset) || version != 0)
            return false;
        // The offset counts from the end of the header: with an offset of 4 the first item starts
        // at byte 8. An offset beyond the data needs no test here, since the next word() fails on
        // it.
        m_pos += offset;
        return level(items, 0);
    }

private:
    // Bounds the recursion of level() on deeply nested input. The top level is depth 0, so depths
    // 0 to 16 are read and a popup whose items would be at depth 17 fails the whole template.
    static constexpr int kMaxDepth = 16;

    bool word(unsigned& value)
    {
        if (m_pos + 2 > m_bytes.size())
            return false;
        // The low byte comes first: 0x34 0x12 reads as 0x1234. Without the casts to unsigned char,
        // a byte of 0x80 or more could be sign-extended and fill the upper bits.
        value = static_cast<unsigned char>(m_bytes[m_pos])
                | (static_cast<unsigned>(static_cast<unsigned char>(m_bytes[m_pos + 1])) << 8);
        m_pos += 2;
        return true;
    }

    bool text(QString& out)
    {
        std::u16string units;
        // The loop ends either at the zero unit, which is the only way to succeed, or when the
        // data runs out, in which case the output is left untouched. A zero unit at once gives an
        // empty text.
        for (unsigned unit = 0; word(unit);) {
            if (unit == 0) {
                out = QString::fromStdU16String(units);
                return true;
            }
            units.push_back(static_cast<char16_t>(unit));
        }
        return false;
    }

    // Items up to and including the one that carries MF_END.
    bool level(std::vector<TemplateItem>& items, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        for (;;) {
            TemplateItem item;
            unsigned id = 0;
            if (!word(item.flags))
                return false;
            // A popup has no id word in the template. Reading one here would take the first
            // character of its text for the id and shift everything after it.
            if (!(item.flags & BCMenu::MF_POPUP)) {
                if (!word(id))
                    return false;
                item.commandId = static_cast<int>(id);
            } else {
                item.commandId = -1;
            }
            if (!text(item.text))
                return false;
            // The popup's own items directly follow its text, so they are read before its MF_END
            // is looked at. This holds for the last popup of a level too; otherwise its children
            // would be left unread.
            if ((item.flags & BCMenu::MF_POPUP) && !level(item.children, depth + 1))
                return false;
            // Taken before the item is moved into the vector, so that nothing is read from a
            // moved-from object.
            const bool last = (item.flags & BCMenu::MF_END) != 0;
            items.push_back(std::move(item));
            if (last)
                return true;
        }
    }

    const QByteArray& m_bytes;
    qsizetype m_pos = 0;
};

// Each channel moved towards white by the factor (0..1).
QColor lighten(const QColor& c, double factor)
{
    // Truncates to a whole number: 200 with the factor 0.6 becomes 200 + 55 * 0.6 = 233, and 255
    // stays 255.
    auto up = [factor](int v) { return static_cast<int>(v + (255 - v) * factor); };
    return QColor(up(c.red()), up(c.green()), up(c.blue()));
}

} // namespace

// Stands outside the unnamed namespace because BCMenu declares a friend of this name at global
// scope; inside it, this would be another type without access to the private members.
struct MenuBuilder {
    // Adds one action and one record per item, in the same order, since painting and the
    // accelerator lookup use a position in one list as an index into the other. The menu must
    // already have its popup.
    static void append(BCMenu& menu, const std::vector<TemplateItem>& items)
    {
        for (const TemplateItem& item : items) {
            if (!(item.flags & BCMenu::MF_POPUP)) {
                menu.AppendItem(item.text, item.flags, item.commandId);
                continue;
            }
            auto* child = new BCMenu;
            // Copied once while building, so the setting has to be made before loading to reach
            // the nested popups.
            child->m_fadeDisabled = menu.m_fadeDisabled;
            // The child popup gets the parent popup as its Qt parent, but it is the child BCMenu
            // that deletes it, before the parent popup goes.
            child->m_menu = newPopup(child, menu.m_menu);
            child->m_menu->setTitle(item.text);
            menu.m_subMenus.push_back(child);
            // Only nested popups are entered; the top menu made by LoadMenu is not in the shared
            // list.
            subMenus().push_back(child->m_menu);
            QAction* action = menu.m_menu->addMenu(child->m_menu);
            action->setEnabled(!(item.flags & (BCMenu::MF_GRAYED | BCMenu::MF_DISABLED)));
            // The record comes before the recursion, which fills the child's own lists and leaves
            // the order on this level alone.
            menu.m_items.push_back(new BCMenuData{item.text, -1, item.flags, -1, false});
            append(*child, item.children);
        }
    }
};

// A virtual call from a destructor runs this class's version, so an override in a derived class is
// not reached from here.
BCMenu::~BCMenu() { DestroyMenu(); }

bool BCMenu::LoadMenu(const QByteArray& menuTemplate)
{
    std::vector<TemplateItem> items;
    // The whole template is parsed into a local tree before anything is destroyed. That is what
    // keeps the current menu intact when the parse fails halfway.
    if (!TemplateReader(menuTemplate).read(items))
        return false;
    DestroyMenu();
    m_menu = newPopup(this, nullptr);
    MenuBuilder::append(*this, items);
    return true;
}

bool BCMenu::DestroyMenu()
{
    auto& list = subMenus();
    // Erasing a handle that is not listed changes nothing. This matters for the top menu, which
    // was not entered, and for a child that drops its handle again in its own DestroyMenu.
    auto drop = [&list](const void* handle) {
        list.erase(std::remove(list.begin(), list.end(), handle), list.end());
    };
    if (m_menu)
        drop(m_menu);
    // Deleting a child runs its DestroyMenu in turn, which frees the deeper popups and then its
    // own. All of them must be gone before this menu's popup is deleted below, or Qt would delete
    // the child popups as its children and the BCMenu objects would delete them again.
    for (auto it = m_subMenus.rbegin(); it != m_subMenus.rend(); ++it) {
        drop((*it)->m_menu);
        delete *it;
    }
    m_subMenus.clear();
    for (BCMenuData* record : m_items)
        delete record;
    m_items.clear();
    // Noted before the pointer is cleared. A second call finds null and answers false, with
    // nothing left to free.
    const bool held = m_menu != nullptr;
    delete m_menu;
    m_menu = nullptr;
    return held;
}

void BCMenu::AppendItem(const QString& text, unsigned flags, int commandId)
{
    // An item without a command id is a separator.
    if (commandId == 0) {
        m_menu->addSeparator();
        m_items.push_back(new BCMenuData{QString(), -1, flags | MF_SEPARATOR, 0, false});
        return;
    }
    QAction* action = m_menu->addAction(text);
    // The command id travels in the action's data. SyncRecords matches by it, and code that runs
    // the popup can read it from the chosen action.
    action->setData(commandId);
    action->setEnabled(!(flags & (MF_GRAYED | MF_DISABLED)));
    // Either flag makes the action checkable, but only MF_CHECKED checks it. So 0x208 is a checked
    // dot, while 0x200 alone is an unchecked item that would show a dot once checked.
    if (flags & (MF_CHECKED | MF_RADIOCHECK)) {
        action->setCheckable(true);
        action->setChecked((flags & MF_CHECKED) != 0);
    }
    m_items.push_back(new BCMenuData{text, ImageIndexOf(commandId), flags, commandId, false});
}

// Rebuilds the records in the order of the actions after actions were added to or removed from the
// QMenu directly. The numbers of actions and records are the sign of a change; while they are
// equal, the records stay as they are.
void BCMenu::SyncRecords()
{
    if (!m_menu)
        return;
    const QList<QAction*> actions = m_menu->actions();
    if (static_cast<std::size_t>(actions.size()) == m_items.size())
        return;
    for (BCMenuData* record : m_items)
        record->mark = false;
    // With records for ids 5, 0, 7 and actions 5, 0, 9, 7, this ends up as the records 5 and 0, a
    // new one for 9, then 7.
    std::vector<BCMenuData*> matched;
    for (QAction* action : actions) {
        const int id = action->isSeparator() ? 0 : action->menu() ? -1 : action->data().toInt();
        // Marked records are skipped, so items that share an id, such as several separators (0) or
        // popups (-1), are paired one to one in order.
        auto it = std::find_if(m_items.begin(), m_items.end(), [id](const BCMenuData* r) {
            return !r->mark && r->commandId == id;
        });
        if (it != m_items.end()) {
            (*it)->mark = true;
            matched.push_back(*it);
            continue;
        }
        // An item put into the menu directly: its record comes from the item itself.
        const unsigned flags = action->isSeparator() ? MF_SEPARATOR : action->menu() ? MF_POPUP : 0;
        auto* record = new BCMenuData{action->text(), ImageIndexOf(id), flags, id, true};
        matched.push_back(record);
    }
    // What is still unmarked belongs to an action that is gone. The marked records now live on in
    // the matched list, so only the others may be deleted.
    for (BCMenuData* record : m_items)
        if (!record->mark)
            delete record;
    m_items = std::move(matched);
}

// A later call may delete records whose actions have gone, so callers should not keep the record
// pointers.
const std::vector<BCMenuData*>& BCMenu::Items()
{
    SyncRecords();
    return m_items;
}

// The position counts all items, separators included. A plain command or a position out of range
// gives null.
QMenu* BCMenu::GetSubMenuAt(int position) const
{
    if (!m_menu || position < 0 || position >= m_menu->actions().size())
        return nullptr;
    return m_menu->actions()[position]->menu();
}

// The handle is compared only by address, so it need not point to a living menu. The top menu of a
// loaded template answers false here, although FromMenu finds its owner.
bool BCMenu::IsOwnMenuHandle(const void* menuHandle)
{
    const auto& list = subMenus();
    return menuHandle && std::find(list.begin(), list.end(), menuHandle) != list.end();
}

bool BCMenu::IsOwnMenu(const QMenu* menu) { return IsOwnMenuHandle(menu); }

BCMenu* BCMenu::FromMenu(const QMenu* menu)
{
    const auto* popup = dynamic_cast<const BCPopup*>(menu);
    return popup ? popup->owner() : nullptr;
}

long BCMenu::FindMenuAccelerator(unsigned character, unsigned flags, QMenu* menu)
{
    BCMenu* owner = FromMenu(menu);
    if (!(flags & MF_POPUP) || !owner)
        return 0;
    // Both sides are lower-cased: typing F looks for "&f" and finds "&File". The first match wins
    // when several items share a letter.
    const QString key = QStringLiteral("&") + QString(QChar(character)).toLower();
    const std::vector<BCMenuData*>& items = owner->Items();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i]->text.toLower().contains(key))
            return static_cast<long>(i) | (MNC_EXECUTE << 16);
    return 0;
}

const std::vector<const void*>& BCMenu::SubMenus() { return subMenus(); }

int BCMenu::AddImage(int commandId, const QImage& image)
{
    ImageList& list = sharedImages();
    const int index = ImageIndexOf(commandId);
    if (index >= 0) {
        // The index stays the same, so records that already hold it show the new image at their
        // next painting.
        list.images[static_cast<std::size_t>(index)] = image;
        return index;
    }
    list.images.push_back(image);
    list.commandIds.push_back(commandId);
    return static_cast<int>(list.images.size()) - 1;
}

int BCMenu::ImageIndexOf(int commandId)
{
    const auto& ids = sharedImages().commandIds;
    const auto it = std::find(ids.begin(), ids.end(), commandId);
    return it == ids.end() ? -1 : static_cast<int>(it - ids.begin());
}

namespace {

constexpr int kGap = 4; // between the image and the item's edges

// Height of a one-line menu bar: the least height of an item.
int menuBarHeight(const QFontMetrics& metrics) { return std::max(19, metrics.height() + 4); }

} // namespace

QSize BCMenu::MeasureItem(bool separator, const QString& text, const QFontMetrics& metrics) const
{
    // With the default icon height of 15 and a font up to 15 pixels high, both terms are 19 / 2,
    // so a separator is 9 pixels high.
    if (separator)
        // One pixel wide: the menu leaves out items of no width.
        return QSize(1, std::max(menuBarHeight(metrics) / 2, (m_iconHeight + kGap) / 2));
    // The tab before the accelerator counts as four spaces; "&" marks are not drawn.
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    const QString item = QString(tab < 0 ? text : text.left(tab)).remove(QLatin1Char('&'));
    int textWidth = metrics.horizontalAdvance(item);
    if (tab >= 0)
        textWidth += metrics.horizontalAdvance(QStringLiteral("    "))
                     + metrics.horizontalAdvance(text.mid(tab + 1));
    // With 16-pixel icons the width is the text plus 33. The height is at least 19 and grows with
    // the font: metrics of 20 pixels give 24.
    return QSize(textWidth + 2 * m_iconWidth + 1,
                 std::max(menuBarHeight(metrics), m_iconHeight + kGap));
}

void BCMenu::DrawItem(QPainter* painter, const QRect& rect, const QAction* action,
                      const BCMenuData& record, bool selected, const QPalette& palette) const
{
    // The standard look: this program runs with the Windows version code 1, which never selects
    // the XP look and draws check boxes without their sunken edge.
    const QColor background = palette.color(QPalette::Normal, QPalette::Window);
    const QColor shadow = palette.color(QPalette::Normal, QPalette::Dark);
    const QColor highlight = palette.color(QPalette::Normal, QPalette::Light);
    painter->save();
    painter->fillRect(rect, background);
    // A missing action is drawn as a separator too, so the code below may use the action without a
    // null test. This early way out has to restore the painter itself.
    if (!action || action->isSeparator() || (record.flags & MF_SEPARATOR)) {
        const int y = rect.top() + rect.height() / 2;
        painter->setPen(shadow);
        painter->drawLine(rect.left(), y, rect.right(), y);
        painter->setPen(highlight);
        painter->drawLine(rect.left(), y + 1, rect.right(), y + 1);
        painter->restore();
        return;
    }
    const bool disabled = !action->isEnabled();
    const bool checked = action->isChecked();
    // A record made before its image was added still holds -1, so the shared list is asked again
    // by command id at painting time.
    const int imageIndex =
        record.imageIndex >= 0 ? record.imageIndex : ImageIndexOf(record.commandId);
    const auto& images = sharedImages().images;
    const QImage image =
        imageIndex >= 0 && static_cast<std::size_t>(imageIndex) < images.size()
            ? images[static_cast<std::size_t>(imageIndex)].scaled(
                m_iconWidth, m_iconHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            : QImage();
    const int left = rect.left();
    const int top = rect.top();
    // Centres the icon box vertically: a row of 29 pixels gives (29 - 15 - 4) / 2 = 5, and a row
    // of 19 or less gives 0.
    const int d = std::max(0, (rect.height() - m_iconHeight - 4) / 2);

    if (selected) {
        // With an image or a check mark the selection bar starts 21 pixels in, for a 16-pixel
        // icon, and leaves the icon column in the menu's background. Otherwise it fills the whole
        // row.
        const int from = (!image.isNull() || checked) ? m_iconWidth + 5 : 0;
        painter->fillRect(QRect(QPoint(left + from, top), rect.bottomRight()),
                          palette.color(QPalette::Normal, QPalette::Highlight));
    }
    // The image box: the image with a one-pixel margin.
    const QRect box(left + 1, top + d + 1, m_iconWidth + 2, m_iconHeight + 2);
    if (!image.isNull()) {
        if (checked) { // sunken
            painter->setPen(shadow);
            painter->drawLine(box.topLeft(), box.topRight());
            painter->drawLine(box.topLeft(), box.bottomLeft());
            painter->setPen(highlight);
            painter->drawLine(box.bottomLeft(), box.bottomRight());
            painter->drawLine(box.topRight(), box.bottomRight());
        }
        const QPoint at(box.left() + 1, box.top() + 1);
        if (!disabled)
            painter->drawImage(at, image);
        else if (m_fadeDisabled)
            painter->drawImage(
                at, imagefx::Faded(image, palette.color(QPalette::Normal, QPalette::Button)));
        else
            painter->drawImage(at, imagefx::Embossed(image, highlight, shadow));
    } else if (checked) {
        const QRect mark(left + 1, top + d + 2, m_iconWidth, m_iconHeight);
        painter->fillRect(mark, selected ? background : lighten(background, 0.6));
        const QColor ink = palette.color(QPalette::Normal, QPalette::WindowText);
        painter->setRenderHint(QPainter::Antialiasing, false);
        if (record.flags & MF_RADIOCHECK) {
            // A dot of 6 pixels.
            painter->setPen(Qt::NoPen);
            painter->setBrush(ink);
            painter->drawEllipse(QRect(left + 5, top + d + 4, 6, 6));
        } else {
            // A tick of 7 x 7 pixels, two pixels thick.
            const QPoint o(left + 4, top + d + 4);
            painter->setPen(QPen(ink, 1));
            // Two strokes, the second one pixel lower, make the thickness. The first runs from
            // (0,2) down to (2,4) and up to (6,0).
            for (int k = 0; k < 2; ++k) {
                painter->drawLine(o + QPoint(0, 2 + k), o + QPoint(2, 4 + k));
                painter->drawLine(o + QPoint(2, 4 + k), o + QPoint(6, 0 + k));
            }
        }
    }

    // Text and accelerator columns.
    const qsizetype tab = record.text.indexOf(QLatin1Char('\t'));
    const QString itemText = tab < 0 ? record.text : record.text.left(tab);
    const QString accelerator = tab < 0 ? QString() : record.text.mid(tab + 1);
    const QRect textRect(QPoint(left + m_iconWidth + 9, top), rect.bottomRight());
    // Ends one icon width before the right edge, so right-aligned accelerator text stays clear of
    // the submenu arrow.
    const QRect accelRect(QPoint(left + m_iconWidth + 9, top),
                          QPoint(rect.right() - m_iconWidth, rect.bottom()));
    const int flags = Qt::TextSingleLine | Qt::AlignVCenter | Qt::TextShowMnemonic;
    // Draws the texts and the arrow in one colour at an offset, so the embossed look of a disabled
    // item can draw the same shapes twice.
    auto drawTexts = [&](const QPoint& offset, const QColor& colour) {
        painter->setPen(colour);
        painter->drawText(textRect.translated(offset), flags | Qt::AlignLeft, itemText);
        if (!accelerator.isEmpty())
            painter->drawText(accelRect.translated(offset), flags | Qt::AlignRight, accelerator);
        if (action->menu()) { // the arrow of a submenu, in the last icon-wide column
            const QPoint tip(rect.right() - m_iconWidth / 2 + 2, rect.center().y());
            const QPoint arrow[3] = {tip + offset + QPoint(-4, -4), tip + offset + QPoint(-4, 4),
                                     tip + offset};
            painter->setPen(Qt::NoPen);
            painter->setBrush(colour);
            painter->drawPolygon(arrow, 3);
        }
    };
    if (!disabled) {
        drawTexts(QPoint(), palette.color(QPalette::Normal, selected ? QPalette::HighlightedText
                                                                     : QPalette::WindowText));
    } else if (selected) {
        // On the selection bar a disabled item gets one flat layer in the background colour,
        // without the light copy used below.
        drawTexts(QPoint(), background);
    } else {
        // The light copy goes first, one pixel down and right; the text drawn over it leaves only
        // its edge showing. In the reverse order the light copy would cover the text.
        drawTexts(QPoint(1, 1), highlight);
        drawTexts(QPoint(), palette.color(QPalette::Disabled, QPalette::WindowText));
    }
    painter->restore();
}
