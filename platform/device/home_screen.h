#pragma once
// The device's home screen and tray, simulated: tray icons added and removed by their owner, the
// home-screen plug-in data-change call, setting-change broadcasts to the shell's windows, and the
// status tile's library loaded by its device path. Everything is recorded for tests.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace plat::device {

struct TrayIcon {
    uintptr_t owner = 0;  // the window that gets the icon's messages
    uint32_t id = 0;
    uint32_t iconResource = 0;
    uint32_t callbackMessage = 0;
};

// Shell_NotifyIcon add and delete; false when the icon exists already / does not exist.
bool TrayAddIcon(const TrayIcon& icon);
bool TrayDeleteIcon(uintptr_t owner, uint32_t id);
std::vector<TrayIcon> TrayIcons();
// Where a tap on a tray icon goes: the owner gets the icon's callback message with the icon id and
// the mouse message (the program posts it to its window).
using TrayTapHandler = std::function<void(const TrayIcon& icon, uint32_t mouseMessage)>;
void SetTrayTapHandler(TrayTapHandler handler);
// The user taps an icon (WM_LBUTTONDOWN 0x201); false when no icon of that id is shown.
[[nodiscard]] bool TrayTap(uint32_t id);

// The home screen's plug-in data-change call for the plug-in of that identifier.
void HomeScreenDataChanged(const std::string& pluginId);
// WM_SETTINGCHANGE to every top-level window of the shell, or sent to its desktop window.
void BroadcastSettingChange(uint32_t wParam, uint32_t lParam);
void SendDesktopSettingChange(uint32_t wParam, uint32_t lParam);

// Loads a library by device path, calls its "DllInstallServer"(enabled) and unloads it; nothing
// when the library or the export is missing.
std::optional<int> CallDllInstallServer(WStringView devicePath, int enabled);

// What happened, oldest first: "tray add 14", "tray delete 14", "data change {GUID}",
// "broadcast 0x1a f2 0", "desktop 0x1a 0 0".
std::vector<std::string> HomeScreenLog();
void ClearHomeScreenLog();

}  // namespace plat::device
