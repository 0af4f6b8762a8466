#pragma once
// A popup menu whose items paint themselves: a small image from the shared image list beside the
// text, check marks drawn as boxes or dots, disabled items and images faded or embossed, and the
// item text and its accelerator text (after a tab) in two columns. Menus are built from a menu
// template in the standard layout. One process-wide list holds the popup menus built that way, so
// a window can tell these menus from others.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <vector>

class QAction;
class QFontMetrics;
class QMenu;
class QPainter;
class QPalette;
class QRect;

// One owner-drawn item.
struct BCMenuData {
    QString text;        // item text, "&" marking the accelerator key, "\t" before the shortcut
    int imageIndex = -1; // in the shared image list, -1 = none
    unsigned flags = 0;  // menu flags from the template (MF_*)
    int commandId = 0;   // 0 for separators, -1 for popups
    bool mark = false;   // used while matching records to the menu's items
};

class BCMenu {
public:
    // Menu flags of the template and of the records.
    static constexpr unsigned MF_GRAYED = 0x1;
    static constexpr unsigned MF_DISABLED = 0x2;
    static constexpr unsigned MF_CHECKED = 0x8;
    static constexpr unsigned MF_POPUP = 0x10;
    static constexpr unsigned MF_END = 0x80;
    static constexpr unsigned MF_RADIOCHECK = 0x200; // the item's check mark is a dot
    static constexpr unsigned MF_SEPARATOR = 0x800;
    // High word of a menu-accelerator answer: run the item at the low word's position.
    static constexpr long MNC_EXECUTE = 2;

    BCMenu() = default;
    virtual ~BCMenu();
    BCMenu(const BCMenu&) = delete;
    BCMenu& operator=(const BCMenu&) = delete;

    // Builds the menu from a template: a header of two 16-bit words (version 0, offset to the
    // first item), then per item a 16-bit flags word, a 16-bit command id unless it is a popup,
    // and a zero-terminated UTF-16 text; MF_END closes a level, a popup's items follow it. A
    // template that is not well formed answers false and leaves the current menu as it was.
    virtual bool LoadMenu(const QByteArray& menuTemplate);
    // Drops this menu's popups from the shared list, frees its popups and item records and its
    // platform menu; false when it held none.
    virtual bool DestroyMenu();
    bool HoldsMenu() const { return m_menu != nullptr; }
    QMenu* menu() const { return m_menu; }
    // The popup at that position, or null.
    QMenu* GetSubMenuAt(int position) const;
    // The records of this menu's items, matched to its items first.
    const std::vector<BCMenuData*>& Items();

    // Disabled images drawn faded instead of embossed.
    void SetDisabledImagesFaded(bool faded) { m_fadeDisabled = faded; }
    int IconWidth() const { return m_iconWidth; }
    int IconHeight() const { return m_iconHeight; }

    static bool IsOwnMenuHandle(const void* menuHandle);
    static bool IsOwnMenu(const QMenu* menu);
    // The menu built by a BCMenu (the loaded menu or one of its popups), else null.
    static BCMenu* FromMenu(const QMenu* menu);
    // The answer to a typed character in an open menu: (MNC_EXECUTE << 16) | position of the
    // first item whose text holds "&" + the character in any letter case, or 0; also 0 unless
    // the flags hold MF_POPUP and the menu is one of these menus.
    static long FindMenuAccelerator(unsigned character, unsigned flags, QMenu* menu);
    // The shared list of popup menus built by loading.
    static const std::vector<const void*>& SubMenus();

    // The shared image list: the image of a command id, used by every item with that id that is
    // added afterwards; a second image for an id replaces the first.
    static int AddImage(int commandId, const QImage& image);
    static int ImageIndexOf(int commandId);

    // Owner drawing, asked by the menus' style: the size of an item, and its face.
    QSize MeasureItem(bool separator, const QString& text, const QFontMetrics& metrics) const;
    void DrawItem(QPainter* painter, const QRect& rect, const QAction* action,
                  const BCMenuData& record, bool selected, const QPalette& palette) const;

private:
    void AppendItem(const QString& text, unsigned flags, int commandId);
    void SyncRecords();

    QMenu* m_menu = nullptr;
    std::vector<BCMenuData*> m_items;
    std::vector<BCMenu*> m_subMenus;
    int m_iconWidth = 16;
    int m_iconHeight = 15;
    bool m_fadeDisabled = false;

    friend struct MenuBuilder;
};
