#include "controls/bc_menu.h"

#include <algorithm>

namespace {

std::vector<const void*>& subMenus()
{
    static std::vector<const void*> list;
    return list;
}

} // namespace

BCMenu::~BCMenu() { DestroyMenu(); }

bool BCMenu::DestroyMenu()
{
    auto& list = subMenus();
    list.erase(std::remove(list.begin(), list.end(), static_cast<const void*>(m_menu)), list.end());
    const bool held = m_menu != nullptr;
    m_menu = nullptr;
    return held;
}

QMenu* BCMenu::GetSubMenuAt(int) const { return nullptr; }

bool BCMenu::IsOwnMenuHandle(const void* menuHandle)
{
    const auto& list = subMenus();
    return menuHandle && std::find(list.begin(), list.end(), menuHandle) != list.end();
}

bool BCMenu::IsOwnMenu(const QMenu* menu) { return IsOwnMenuHandle(menu); }

long BCMenu::FindMenuAccelerator(unsigned, unsigned flags, const QMenu* menu)
{
    constexpr unsigned kPopup = 0x10;
    // No loaded menu has items, so no item can carry the accelerator.
    if (!(flags & kPopup) || !IsOwnMenu(menu))
        return 0;
    return 0;
}

const std::vector<const void*>& BCMenu::SubMenus() { return subMenus(); }
