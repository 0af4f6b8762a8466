#pragma once
// The popup menu member of a bitmap button. The program never loads a menu into it, so what is
// reached is its construction and destruction and the two lookups in the shared list of popup
// menus that the button's menu-measuring and menu-accelerator handling ask; both answer no while
// the list is empty, and the button then leaves the message to its base class.
#include <vector>

class QMenu;

class BCMenu {
public:
    BCMenu() = default;
    virtual ~BCMenu();
    BCMenu(const BCMenu&) = delete;
    BCMenu& operator=(const BCMenu&) = delete;

    // Drops this menu's entries from the shared list and forgets its platform menu; false when
    // it held none.
    virtual bool DestroyMenu();
    bool HoldsMenu() const { return m_menu != nullptr; }
    QMenu* GetSubMenuAt(int position) const;

    static bool IsOwnMenuHandle(const void* menuHandle);
    static bool IsOwnMenu(const QMenu* menu);
    // The menu-accelerator answer: (MNC_EXECUTE << 16) | position of the first item whose text
    // holds "&" + the character, or 0.
    static long FindMenuAccelerator(unsigned character, unsigned flags, const QMenu* menu);
    // The shared list of popup menus (empty while no menu was loaded).
    static const std::vector<const void*>& SubMenus();

private:
    QMenu* m_menu = nullptr;
};
