#pragma once
// The soft-key bar of a connection screen, with the Back key sent to the screen instead of the shell.
#include <cstdint>

#include "platform/ui/menu.h"
#include "ui/base_view.h"

namespace connviews {

[[nodiscard]] inline bool CreateScreenBar(ui::CBaseView& view, uint32_t barId) {
    if (!view.CreateMenuBar(view.Handle(), barId)) return false;
    const wnd::WORD flags = wnd::SHMBOF_NODEFAULT | wnd::SHMBOF_NOTIFY;
    wnd::SendMessage(view.menuBar, wnd::SHCMBM_OVERRIDEKEY, wnd::VK_TBACK, wnd::MAKELPARAM(flags, flags));
    return true;
}

// The overridden Back key as WM_HOTKEY (lParam): true for its release, which the screens act on.
inline bool IsBackReleased(wnd::LPARAM lParam) {
    return wnd::HIWORD(lParam) == wnd::VK_TBACK && (wnd::LOWORD(lParam) & wnd::MOD_KEYUP);
}

}  // namespace connviews
