#pragma once
// Chooses a command from a view's "Menu" or "Options" soft key as a user does: the right soft key
// opens the menu, Down moves to each item on the way, Enter opens a submenu or chooses the item.
#include <functional>
#include <vector>

#include "platform/ui/ui.h"

namespace program_test {

// The positions from the menu down to the command's item; false when the menu lacks it.
inline bool PathTo(wnd::HMENU menu, wnd::UINT command, std::vector<int>& path) {
    for (int p = 0, n = wnd::GetMenuItemCount(menu); p < n; ++p) {
        path.push_back(p);
        if (const wnd::HMENU sub = wnd::GetSubMenu(menu, p)) {
            if (PathTo(sub, command, path)) return true;
        } else if (wnd::GetMenuItemID(menu, p) == command) {
            return true;
        }
        path.pop_back();
    }
    return false;
}

inline bool MenuItemSelectable(wnd::HMENU menu, int position) {
    const wnd::UINT state = wnd::GetMenuState(menu, wnd::UINT(position), wnd::MF_BYPOSITION);
    return state != 0xFFFFFFFFu && !(state & (wnd::MF_SEPARATOR | wnd::MF_GRAYED | wnd::MF_DISABLED));
}

// Whether the command is in the menu and can be chosen (it and every submenu on its way enabled).
inline bool MenuCommandEnabled(wnd::HMENU top, wnd::UINT command) {
    std::vector<int> path;
    if (!top || !PathTo(top, command, path)) return false;
    wnd::HMENU menu = top;
    for (int position : path) {
        if (!MenuItemSelectable(menu, position)) return false;
        menu = wnd::GetSubMenu(menu, position);
    }
    return true;
}

// Opens the soft key's menu `top` (the right one unless told) and chooses the command by keys; false
// when it cannot be chosen (missing or grayed) or no menu opened. A dialog the command opens goes to
// onDialog.
inline bool ChooseMenuCommand(wnd::HMENU top, wnd::UINT command, std::function<void(wnd::HWND)> onDialog = nullptr,
                              wnd::UINT softKey = wnd::VK_F2) {
    std::vector<int> path;
    if (!MenuCommandEnabled(top, command) || !PathTo(top, command, path)) return false;
    std::vector<wnd::UINT> keys;
    wnd::HMENU menu = top;
    for (int position : path) {
        for (int p = 0; p <= position; ++p)
            if (MenuItemSelectable(menu, p)) keys.push_back(wnd::VK_DOWN);
        keys.push_back(wnd::VK_RETURN);
        menu = wnd::GetSubMenu(menu, position);
    }
    bool opened = false;
    wnd::SetModalHook([&](wnd::ModalKind kind, wnd::HWND window) {
        if (kind == wnd::ModalKind::Dialog && onDialog) onDialog(window);
        if (kind != wnd::ModalKind::Menu || opened) return;
        opened = true;
        for (wnd::UINT key : keys) wnd::Key(key);
    });
    wnd::Key(softKey);
    wnd::PumpMessages();
    wnd::SetModalHook(nullptr);
    wnd::PumpMessages();
    return opened;
}

}  // namespace program_test
