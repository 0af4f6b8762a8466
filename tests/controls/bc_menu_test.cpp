// The owner-drawn menu: building it from a menu template, the shared list of its popups, the
// menu-accelerator lookup, its look, and the bitmap button that opens it.
#include "controls/bc_menu.h"
#include "controls/button_st.h"

#include <QApplication>
#include <QMenu>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Item {
    unsigned flags;
    int id;
    QString text;
    std::vector<Item> children;
};

void appendWord(QByteArray& out, unsigned w)
{
    out.append(static_cast<char>(w & 0xFF));
    out.append(static_cast<char>((w >> 8) & 0xFF));
}

void appendLevel(QByteArray& out, const std::vector<Item>& items)
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const unsigned flags = item.flags | (i + 1 == items.size() ? BCMenu::MF_END : 0u);
        appendWord(out, flags);
        if (!(flags & BCMenu::MF_POPUP))
            appendWord(out, static_cast<unsigned>(item.id));
        for (QChar c : item.text)
            appendWord(out, c.unicode());
        appendWord(out, 0);
        if (flags & BCMenu::MF_POPUP)
            appendLevel(out, item.children);
    }
}

// A menu template in the standard layout: header (version 0, offset 0), then the items.
QByteArray menuTemplate(const std::vector<Item>& items)
{
    QByteArray out;
    appendWord(out, 0);
    appendWord(out, 0);
    appendLevel(out, items);
    return out;
}

constexpr unsigned kPopup = BCMenu::MF_POPUP;

// The scope button's menu: one popup with commands, a separator, check marks and a submenu.
QByteArray scopeMenu()
{
    return menuTemplate({{kPopup,
                          0,
                          "&Scope",
                          {{0, 101, "&Start\tF5", {}},
                           {BCMenu::MF_GRAYED, 102, "S&top", {}},
                           {0, 0, "", {}},
                           {BCMenu::MF_CHECKED | BCMenu::MF_RADIOCHECK, 103, "&Dots", {}},
                           {BCMenu::MF_CHECKED, 104, "&Box\tCtrl+B", {}},
                           {kPopup, 0, "&More", {{0, 105, "&Auto", {}}}},
                           {0, 107, "&Start over", {}}}}});
}

QStringList texts(const QMenu* menu)
{
    QStringList out;
    for (const QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

TEST(BCMenuLoad, TheTemplateBuildsPopupsItemsAndTheirStates)
{
    const auto before = BCMenu::SubMenus().size();
    BCMenu menu;
    ASSERT_TRUE(menu.LoadMenu(scopeMenu()));
    QMenu* scope = menu.GetSubMenuAt(0);
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(menu.GetSubMenuAt(1), nullptr);
    EXPECT_EQ(texts(scope), (QStringList{"&Start\tF5", "S&top", "-", "&Dots", "&Box\tCtrl+B",
                                         "&More", "&Start over"}));
    const QList<QAction*> items = scope->actions();
    EXPECT_EQ(items[0]->data().toInt(), 101);
    EXPECT_TRUE(items[0]->isEnabled());
    EXPECT_FALSE(items[1]->isEnabled());
    EXPECT_TRUE(items[3]->isChecked());
    EXPECT_TRUE(items[4]->isChecked());
    EXPECT_FALSE(items[0]->isChecked());
    QMenu* more = items[5]->menu();
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(texts(more), QStringList{"&Auto"});
    // Both popups are in the shared list; the menu that holds them is not a popup of it.
    EXPECT_EQ(BCMenu::SubMenus().size(), before + 2);
    EXPECT_TRUE(BCMenu::IsOwnMenuHandle(scope));
    EXPECT_TRUE(BCMenu::IsOwnMenu(more));
    EXPECT_FALSE(BCMenu::IsOwnMenu(menu.menu()));
    EXPECT_EQ(BCMenu::FromMenu(scope) != nullptr, true);
    EXPECT_EQ(BCMenu::FromMenu(scope)->Items().size(), 7u);
}

TEST(BCMenuLoad, ATemplateThatIsNotWellFormedLeavesTheMenuAsItWas)
{
    BCMenu menu;
    ASSERT_TRUE(menu.LoadMenu(scopeMenu()));
    const QMenu* scope = menu.GetSubMenuAt(0);
    const auto lists = BCMenu::SubMenus().size();
    const QByteArray good = scopeMenu();
    QByteArray noEnd = menuTemplate({{0, 7, "Only", {}}});
    noEnd[4] = 0; // the last item loses MF_END
    QByteArray version = good;
    version[0] = 1;
    QByteArray offset = good;
    offset[2] = 0x7F;
    struct Case {
        const char* what;
        QByteArray bytes;
    } const cases[] = {
        {"empty", QByteArray()},
        {"header only", good.left(4)},
        {"cut inside a text", good.left(good.size() / 2)},
        {"cut before the end", good.chopped(2)},
        {"no item closes the level", noEnd},
        {"unknown version", version},
        {"items beyond the end", offset},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(menu.LoadMenu(c.bytes)) << c.what;
        EXPECT_EQ(menu.GetSubMenuAt(0), scope) << c.what;
        EXPECT_EQ(texts(scope).size(), 7) << c.what;
        EXPECT_EQ(BCMenu::SubMenus().size(), lists) << c.what;
    }
    // Popups nested deeper than any menu needs are refused rather than followed.
    Item deep{0, 9, "Leaf", {}};
    for (int i = 0; i < 40; ++i)
        deep = Item{kPopup, 0, "Level", {deep}};
    EXPECT_FALSE(menu.LoadMenu(menuTemplate({deep})));
    EXPECT_EQ(menu.GetSubMenuAt(0), scope);
}

TEST(BCMenuDestroy, EachMenuTakesOnlyItsOwnPopupsFromTheSharedList)
{
    const auto before = BCMenu::SubMenus().size();
    auto first = std::make_unique<BCMenu>();
    BCMenu second;
    ASSERT_TRUE(first->LoadMenu(scopeMenu()));
    ASSERT_TRUE(second.LoadMenu(menuTemplate({{kPopup, 0, "&File", {{0, 1, "&Open", {}}}}})));
    const QMenu* file = second.GetSubMenuAt(0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(BCMenu::SubMenus().size(), before + 3);
    EXPECT_TRUE(first->DestroyMenu());
    EXPECT_FALSE(first->HoldsMenu());
    EXPECT_EQ(first->GetSubMenuAt(0), nullptr);
    EXPECT_EQ(BCMenu::SubMenus().size(), before + 1);
    EXPECT_TRUE(BCMenu::IsOwnMenuHandle(file));
    EXPECT_FALSE(first->DestroyMenu()); // nothing left to destroy
    // Loading again replaces the menu and its popups.
    ASSERT_TRUE(second.LoadMenu(scopeMenu()));
    EXPECT_EQ(texts(second.GetSubMenuAt(0)).size(), 7);
    EXPECT_EQ(BCMenu::SubMenus().size(), before + 2);
    first.reset();
    EXPECT_EQ(BCMenu::SubMenus().size(), before + 2);
}

TEST(BCMenuAccelerator, TheFirstItemHoldingTheKeyRuns)
{
    BCMenu menu;
    ASSERT_TRUE(menu.LoadMenu(scopeMenu()));
    QMenu* scope = menu.GetSubMenuAt(0);
    QMenu foreign;
    foreign.addAction("&Start");
    const long run = BCMenu::MNC_EXECUTE << 16;
    struct Case {
        unsigned character;
        unsigned flags;
        QMenu* menu;
        long answer;
    } const cases[] = {
        {'s', kPopup, scope, run | 0}, // "&Start"
        {'S', kPopup, scope, run | 0}, // any letter case
        {'t', kPopup, scope, run | 1}, // "S&top", disabled or not
        {'b', kPopup, scope, run | 4}, // the text before the tab
        {'m', kPopup, scope, run | 5}, // a popup
        {'x', kPopup, scope, 0},       // no item
        {'s', 0, scope, 0},            // not a popup menu
        {'s', kPopup, &foreign, 0},    // not one of these menus
        {'s', kPopup, nullptr, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BCMenu::FindMenuAccelerator(c.character, c.flags, c.menu), c.answer)
            << char(c.character) << " " << c.flags;
    // An item put into the menu directly gets its record before the lookup.
    scope->addAction("&Extra")->setData(106);
    EXPECT_EQ(BCMenu::FindMenuAccelerator('e', kPopup, scope), run | 7);
    BCMenu* records = BCMenu::FromMenu(scope);
    EXPECT_EQ(records->Items().size(), 8u);
    EXPECT_EQ(records->Items().back()->text, "&Extra");
    EXPECT_EQ(records->Items().back()->commandId, 106);
}

// The open scope menu as drawn, with its item rectangles.
class MenuLook : public ::testing::Test {
protected:
    void SetUp() override
    {
        QImage red(16, 15, QImage::Format_ARGB32);
        red.fill(QColor(220, 0, 0));
        QImage blue(16, 15, QImage::Format_ARGB32);
        blue.fill(QColor(0, 0, 230));
        BCMenu::AddImage(101, red);
        BCMenu::AddImage(102, blue);
        ASSERT_TRUE(menu.LoadMenu(scopeMenu()));
        scope = menu.GetSubMenuAt(0);
        scope->popup(QPoint(0, 0));
        QApplication::processEvents();
    }
    void TearDown() override { scope->close(); }

    QImage shot() const { return scope->grab().toImage(); }
    QRect item(int position) const { return scope->actionGeometry(scope->actions()[position]); }
    QColor colour(QPalette::ColorRole role) const { return scope->palette().color(role); }
    // The distinct colours of a part of the picture.
    static QSet<QRgb> colours(const QImage& image, const QRect& area)
    {
        QSet<QRgb> seen;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                seen.insert(image.pixel(x, y));
        return seen;
    }
    // The image box's inside of an item: where its image or check mark goes.
    QRect imageArea(int position) const
    {
        const QRect r = item(position);
        const int d = std::max(0, (r.height() - 15 - 4) / 2);
        return QRect(r.left() + 2, r.top() + d + 2, 16, 15);
    }

    BCMenu menu;
    QMenu* scope = nullptr;
};

TEST_F(MenuLook, ImagesCheckMarksAndTheTwoTextColumns)
{
    const QImage face = shot();

    const QRgb ink = colour(QPalette::WindowText).rgb();
    // The command's own image, and the disabled one's embossed in highlight and shadow.
    EXPECT_TRUE(colours(face, imageArea(0)).contains(qRgb(220, 0, 0)));
    const QSet<QRgb> disabled = colours(face, imageArea(1));
    EXPECT_FALSE(disabled.contains(qRgb(0, 0, 230)));
    EXPECT_TRUE(disabled.contains(colour(QPalette::Dark).rgb()));
    // Checked items without an image: a box lightened from the menu colour, with a dot or a
    // tick in the text colour; an unchecked item has neither.
    const QRect dotBox = imageArea(3);
    const QRect tickBox = imageArea(4);
    EXPECT_TRUE(colours(face, dotBox).contains(ink));
    EXPECT_TRUE(colours(face, tickBox).contains(ink));
    EXPECT_NE(face.copy(dotBox), face.copy(tickBox));
    const QColor window = colour(QPalette::Window);
    const QColor lightened(window.red() + (255 - window.red()) * 6 / 10,
                           window.green() + (255 - window.green()) * 6 / 10,
                           window.blue() + (255 - window.blue()) * 6 / 10);
    EXPECT_NEAR(QColor(face.pixel(tickBox.left(), tickBox.bottom())).red(), lightened.red(), 1);
    EXPECT_FALSE(colours(face, imageArea(5)).contains(ink));
    // The separator: an etched line through the middle.
    const QRect separator = item(2);
    EXPECT_LT(separator.height(), item(0).height());
    EXPECT_TRUE(colours(face, QRect(separator.left() + 5, separator.top(), 1, separator.height()))
                    .contains(colour(QPalette::Dark).rgb()));
    // The accelerator ends an icon's width before the right edge; the item text starts after
    // the image column.
    const QRect box = item(4);
    auto inked = [&](int from, int to) {
        for (int x = from; x <= to; ++x)
            for (int y = box.top(); y <= box.bottom(); ++y)
                if (QColor(face.pixel(x, y)).lightness() < window.lightness() - 60)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(box.right() - 16 - 6, box.right() - 16));
    EXPECT_FALSE(inked(box.right() - 14, box.right()));
    EXPECT_FALSE(inked(box.left() + 19, box.left() + 16 + 8));
    EXPECT_TRUE(inked(box.left() + 16 + 9, box.left() + 16 + 20));
    EXPECT_GE(box.width(), scope->fontMetrics().horizontalAdvance("Box    Ctrl+B") + 2 * 16 + 1);
}

TEST_F(MenuLook, TheSelectionStartsBesideTheImageAndDisabledImagesCanFade)
{
    scope->setActiveAction(scope->actions()[0]);
    const QImage face = shot();
    const QRect start = item(0);
    const QRgb selection = colour(QPalette::Highlight).rgb();
    EXPECT_EQ(face.pixel(start.left() + 16 + 6, start.top() + 1), selection);
    EXPECT_NE(face.pixel(start.left() + 16 + 4, start.top() + 1), selection);

    BCMenu::FromMenu(scope)->SetDisabledImagesFaded(true);
    scope->update();
    const QSet<QRgb> faded = colours(shot(), imageArea(1));
    EXPECT_FALSE(faded.contains(qRgb(0, 0, 230)));
    EXPECT_FALSE(faded.contains(colour(QPalette::Dark).rgb()));
    // Grey halfway between the image's grey and the button face.
    const int g = static_cast<int>(230 * 0.114);
    const QColor buttonFace = colour(QPalette::Button);
    EXPECT_TRUE(faded.contains(qRgb((g + buttonFace.red()) / 2, (g + buttonFace.green()) / 2,
                                    (g + buttonFace.blue()) / 2)));
}

// A window with a menu button, its menu parent and the receiver of the menu callback.
class MenuButton : public ::testing::Test, public fw::MessageReceiver {
protected:
    static constexpr unsigned kCallback = fw::WM_APP + 7;
    MenuButton() : fw::MessageReceiver("menu parent") {}

    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        button = new CButtonST(&window);
        button->setText("Scope");
        layout->addWidget(button);
        ASSERT_TRUE(button->PopupMenu().LoadMenu(scopeMenu()));
        button->SetMenuParent(this);
        button->SetMenuCallback(this, kCallback, 55);
        window.resize(200, 100);
        window.show();
        QApplication::setActiveWindow(&window);
    }

    fw::LRESULT OnMessage(unsigned msg, fw::WPARAM w, fw::LPARAM l) override
    {
        if (msg == CButtonST::WM_COMMAND)
            commands.push_back(static_cast<int>(w));
        if (msg == kCallback) {
            callbacks.emplace_back(w, l);
            displayedInCallback = button->IsMenuDisplayed();
            if (onCallback)
                onCallback();
            if (!button)
                return 0;
            // The user's keys, once the menu is open.
            QTimer::singleShot(0, [this] {
                QWidget* popup = QApplication::activePopupWidget();
                openedAt = popup ? popup->pos() : QPoint(-1, -1);
                for (const auto& key : keys)
                    if (QApplication::activePopupWidget())
                        key(QApplication::activePopupWidget());
                // Whatever the keys left open is closed: no test waits on an open menu.
                while (QApplication::activePopupWidget())
                    QApplication::activePopupWidget()->close();
            });
        }
        return 0;
    }

    QWidget window;
    CButtonST* button = nullptr;
    std::vector<std::function<void(QWidget*)>> keys;
    std::function<void()> onCallback;
    std::vector<int> commands;
    std::vector<std::pair<fw::WPARAM, fw::LPARAM>> callbacks;
    bool displayedInCallback = false;
    QPoint openedAt;
};

std::function<void(QWidget*)> press(Qt::Key key)
{
    return [key](QWidget* w) { QTest::keyClick(w, key); };
}

std::function<void(QWidget*)> type(char c)
{
    return [c](QWidget* w) { QTest::keyClicks(w, QString(QChar(c))); };
}

TEST_F(MenuButton, AClickOpensTheMenuBelowTheButtonAndPostsTheChosenCommand)
{
    struct Case {
        const char* what;
        std::vector<std::function<void(QWidget*)>> keys;
        std::vector<int> commands;
    } const cases[] = {
        {"accelerator", {type('b')}, {104}},
        {"the first of two holding the key", {type('s')}, {101}},
        {"arrow and Enter", {press(Qt::Key_Down), press(Qt::Key_Return)}, {101}},
        {"into the submenu", {type('m'), type('a')}, {105}},
        {"Escape", {press(Qt::Key_Escape)}, {}},
    };
    for (const auto& c : cases) {
        keys = c.keys;
        commands.clear();
        callbacks.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(callbacks.size(), 1u) << c.what;
        EXPECT_EQ(callbacks[0].first,
                  reinterpret_cast<fw::WPARAM>(button->PopupMenu().GetSubMenuAt(0)));
        EXPECT_EQ(callbacks[0].second, 55);
        EXPECT_TRUE(displayedInCallback) << c.what;
        EXPECT_EQ(openedAt, button->mapToGlobal(QPoint(0, button->height()))) << c.what;
        EXPECT_FALSE(button->IsMenuDisplayed());
        EXPECT_TRUE(commands.empty()) << c.what; // posted, not sent
        QApplication::processEvents();
        EXPECT_EQ(commands, c.commands) << c.what;
    }
}

// The button is closed (deleted) while its menu is open, from a timer inside the menu's loop
// or by the callback before the menu opens: the menu goes with it and no command is posted.
TEST_F(MenuButton, AButtonDeletedWhileItsMenuIsOpenEndsTheMenu)
{
    const struct {
        const char* what;
        bool inCallback;
    } cases[] = {{"from a timer while the menu is open", false}, {"by the callback", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!button) {
            button = new CButtonST(&window);
            window.layout()->addWidget(button);
            ASSERT_TRUE(button->PopupMenu().LoadMenu(scopeMenu()));
            button->SetMenuParent(this);
            button->SetMenuCallback(this, kCallback, 55);
            button->show();
        }
        commands.clear();
        callbacks.clear();
        bool wasOpen = false;
        auto closeButton = [this] {
            delete button;
            button = nullptr;
        };
        onCallback = c.inCallback ? std::function<void()>(closeButton) : nullptr;
        // The user picks an item after the button went: the menu went with it.
        keys = {[&](QWidget*) {
                    wasOpen = true;
                    closeButton();
                },
                press(Qt::Key_Return)};
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(button, nullptr);
        EXPECT_EQ(callbacks.size(), 1u);
        EXPECT_EQ(wasOpen, !c.inCallback);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        QApplication::processEvents();
        EXPECT_TRUE(commands.empty());
    }
}

// While its menu is open the button shows the pressed look (sunken edge, the pressed face); the
// menu closed, it shows its look at rest again.
TEST_F(MenuButton, TheButtonLooksPressedWhileItsMenuIsOpen)
{
    button->setFixedSize(60, 32);
    button->setText(QString());
    button->ShadeColor(CButtonST::kColorBkIn, 30, true);
    const QPalette pal = button->palette();
    const QRgb pressedFace = button->GetColor(CButtonST::kColorBkIn).rgb();
    QImage open;
    keys = {[&](QWidget*) { open = button->grab().toImage(); }, press(Qt::Key_Escape)};
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_FALSE(open.isNull());
    EXPECT_EQ(open.pixelColor(0, 0).rgb(), pal.color(QPalette::Dark).rgb());
    EXPECT_EQ(open.pixelColor(59, 31).rgb(), pal.color(QPalette::Light).rgb());
    EXPECT_EQ(open.pixelColor(30, 16).rgb(), pressedFace);
    EXPECT_FALSE(button->IsMenuDisplayed());
    // At rest, with the pointer moved away.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    const QImage closed = button->grab().toImage();
    EXPECT_EQ(closed.pixelColor(30, 16).rgb(), button->GetColor(CButtonST::kColorBkOut).rgb());
    EXPECT_NE(closed.pixelColor(0, 0).rgb(), pal.color(QPalette::Dark).rgb());
}

TEST_F(MenuButton, ACheckBoxButtonFlipsInsteadOfOpeningItsMenu)
{
    button->PreSubclassWindow(0x3);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(callbacks.empty());
    EXPECT_EQ(button->GetCheck(), 1);
}

} // namespace
