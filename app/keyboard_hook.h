#pragma once
// The keyboard hook: every key press and release for the client's own windows goes to the module
// first, which may consume it. (The device's other programs are not watched.)
#include <cstdint>

#include "platform/ui/window.h"

class IKeyboardHookCallback {
public:
    virtual ~IKeyboardHookCallback() = default;
    // Nonzero: the key is consumed and goes no further.
    virtual int OnHookedKey(uint32_t vk, bool down) = 0;
};

// Installs the hook on the GUI thread's message loops; next runs for every message the hook lets
// through (the module's own pre-translate step). True when the hook is in place.
[[nodiscard]] bool InstallKeyboardHook(IKeyboardHookCallback* callback, wnd::PreTranslateHook next = {});
// Removes the hook and leaves next in place; always true.
[[nodiscard]] bool RemoveKeyboardHook();
// The hook's step for one message; true when it is consumed.
bool KeyboardHookProc(wnd::MSG& msg);
