/*
 * Offers each key press or release to the callback first; what it does not consume, and every
 * other message, goes to the next pre-translate step.
 */
#include "app/keyboard_hook.h"

namespace {

// Keys pressed with Alt held arrive as these system variants.
constexpr wnd::UINT kSysKeyDown = 0x0104;
constexpr wnd::UINT kSysKeyUp = 0x0105;

IKeyboardHookCallback* g_callback = nullptr;
wnd::PreTranslateHook g_next;
bool g_installed = false;

}  // namespace

bool KeyboardHookProc(wnd::MSG& msg) {
    const bool down = msg.message == wnd::WM_KEYDOWN || msg.message == kSysKeyDown;
    const bool up = msg.message == wnd::WM_KEYUP || msg.message == kSysKeyUp;
    if ((down || up) && g_callback && g_callback->OnHookedKey(static_cast<uint32_t>(msg.wParam), down) != 0)
        return true;
    return g_next ? g_next(msg) : false;
}

bool InstallKeyboardHook(IKeyboardHookCallback* callback, wnd::PreTranslateHook next) {
    g_callback = callback;
    g_next = std::move(next);
    wnd::SetPreTranslateHook([](wnd::MSG& msg) { return KeyboardHookProc(msg); });
    g_installed = true;
    return true;
}

bool RemoveKeyboardHook() {
    if (g_installed) {
        // Guarded by g_installed, so a second removal cannot overwrite a hook set since.
        wnd::SetPreTranslateHook(g_next);
        g_installed = false;
    }
    g_callback = nullptr;
    return true;
}
