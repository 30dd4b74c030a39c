#pragma once
// Synthesised input of the simulated device: key presses and the messages that the client sends to
// the shell's own windows (the tray and the unlock screen). The device records them in order, so a
// test can see exactly what the client pressed.
#include <cstdint>
#include <vector>

#include "platform/base/types.h"

namespace plat::device {

inline constexpr uint32_t kInputKeyDown = 0x0100;  // WM_KEYDOWN
inline constexpr uint32_t kInputKeyUp = 0x0101;    // WM_KEYUP
inline constexpr uint32_t kInputHotKey = 0x0312;   // WM_HOTKEY
inline constexpr uint32_t kInputPause = 0;         // a pause of wParam milliseconds between keys

// One recorded input. target is empty for keys typed on the keyboard, else the class name or title
// of the shell window that received the message.
struct InputRecord {
    WString target;
    uint32_t message = 0;
    uint32_t wParam = 0;
    uint32_t lParam = 0;
    bool operator==(const InputRecord&) const = default;
};

// A key pressed (down) or released on the keyboard.
void InjectKey(uint8_t virtualKey, bool down);
// A pause between two synthesised keys.
void InjectPause(uint32_t ms);
// Sends a message to the shell window with that class name or title; false when the device has no
// such window (the tray "Tray" and the unlock screen "Unlock" exist on a Smartphone edition).
[[nodiscard]] bool SendToShellWindow(WStringView window, uint32_t message, uint32_t wParam, uint32_t lParam);

// For tests: everything recorded so far, which is then forgotten.
std::vector<InputRecord> TakeInputRecords();

}  // namespace plat::device
