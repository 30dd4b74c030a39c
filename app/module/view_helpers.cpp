/*
 * Stateless helpers for text, the options menu and the file-sending rule; a null menu or an
 * unknown buddy gives nothing or false.
 */
#include "app/module/view_helpers.h"

#include <string>

#include "app/common_storage.h"
#include "platform/ui/menu.h"

namespace {
constexpr wnd::UINT kCmdOptions = 97;
constexpr wnd::UINT kNoItem = 0xFFFFFFFFu;
}  // namespace

WString TwoDigitText(uint32_t n) {
    std::string s = std::to_string(n);
    if (s.size() < 2) s.insert(0, "0");
    return WString(s.begin(), s.end());
}

WString PathFileName(WStringView path) {
    // Either slash separates; a path without one comes back whole, and one ending in a slash gives
    // an empty name.
    const size_t cut = path.find_last_of(u"\\/");
    return WString(cut == WStringView::npos ? path : path.substr(cut + 1));
}

wnd::HMENU OptionsMenuOf(wnd::HWND menuBar) {
    return menuBar ? wnd::HMENU(wnd::SendMessage(menuBar, wnd::SHCMBM_GETSUBMENU, 0, kCmdOptions)) : nullptr;
}

void EnableMenuCommand(wnd::HMENU menu, wnd::UINT id, bool enable) {
    if (menu) wnd::EnableMenuItem(menu, id, wnd::MF_BYCOMMAND | (enable ? wnd::MF_ENABLED : wnd::MF_GRAYED));
}

bool MenuCommandEnabled(wnd::HMENU menu, wnd::UINT id) {
    // A null menu takes the value GetMenuState returns for a missing item, so both count as
    // disabled.
    const wnd::UINT state = menu ? wnd::GetMenuState(menu, id, wnd::MF_BYCOMMAND) : kNoItem;
    return state != kNoItem && !(state & wnd::MF_GRAYED);
}

bool CanSendFileTo(CCommonStorage& storage, int kind, WStringView peer) {
    constexpr int32_t kOffline = 6;
    if (kind == 0 || kind == 3 || kind == 9 || kind == 10) return false;
    // Held until the presence is read, because the record found still belongs to the shared
    // storage.
    CScopedLock lock(storage.buddyLock);
    const BuddyRecord* buddy = storage.FindBuddy(kind, peer);
    return buddy && buddy->presence != kOffline;
}
