#pragma once
// The device's home screen: the Today screen on Pocket PC, the home screen on Smartphone. It finds
// its plug-in libraries through the registry, loads them by path, hosts them (home_plugin.h) and
// draws them on the simulated screen. It runs on the GUI thread of platform/ui.
//
// Registry places:
// - Today items: HKLM "\Software\Microsoft\Today\Items\<item>": "DLL" (REG_SZ, the library's device
//   path), "Type" (DWORD, 4 for a library item), "Enabled" (DWORD).
// - Home-screen plug-ins, in placement order: HKCU "\ControlPanel\Home\Plugins\<name>": "CLSID"
//   (REG_SZ). The library of a class: HKCR "\CLSID\{clsid}\InprocServer32", unnamed REG_SZ value
//   (the library's device path).
// A library is loaded only when its file passes IsTrustedProgramFile (process.h).
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/home_plugin.h"
#include "platform/ui/types.h"

namespace plat::shell {

inline constexpr WStringView kTodayItemsKey = u"\\Software\\Microsoft\\Today\\Items";
inline constexpr WStringView kHomePluginsKey = u"\\ControlPanel\\Home\\Plugins";
inline constexpr WStringView kHomeNotifyKey = u"\\Software\\Microsoft\\Home\\DataChanged";

// The installer's part for a home-screen plug-in: places it and names its library.
[[nodiscard]] long RegisterHomePlugin(WStringView name, const com::GUID& clsid, WStringView libraryDevicePath);
[[nodiscard]] long RemoveHomePlugin(WStringView name, const com::GUID& clsid);
// The installation of a plug-in library: copies it into the device's \Windows folder (readable and
// executable by all, writable by its owner only), places it on the home screen when a class id is
// given, and lets it register its Today item as the client's first run does (DllInstallServer
// with TRUE). False when the copy fails.
[[nodiscard]] bool InstallPluginLibrary(const std::string& libraryPath, const com::GUID* homeClass);

// The shell's "plug-in data changed" call with the identifier of the change: the home screen
// repaints its plug-ins (whatever the identifier; each plug-in reads what it shows when it paints).
void NotifyHomePluginDataChanged(const com::GUID& identifier);

class HomeScreen {
public:
    HomeScreen();
    ~HomeScreen();
    HomeScreen(const HomeScreen&) = delete;
    HomeScreen& operator=(const HomeScreen&) = delete;

    // Makes the home window and loads the plug-ins of the device's edition. Call after StartScreen.
    [[nodiscard]] bool Start();
    // Drops every plug-in (unloading the libraries that allow it) and closes the window.
    void Stop();
    // Drops every plug-in and loads them again (the answer to a settings change).
    void Reload();
    // Today: asks every item whether it changed and repaints those that did (the refresh timer's
    // work, every kTodayRefreshMs).
    void RefreshItems();

    static constexpr uint32_t kTodayRefreshMs = 2000;

    struct Placement {
        WString name;
        wnd::RECT rect;  // screen coordinates
    };
    std::vector<Placement> Plugins() const;
    // Libraries loaded right now.
    size_t LoadedLibraries() const;
    // Repaints of a plug-in that the home screen made for a change (refresh answers, notifications).
    int RepaintCount() const;
    bool IsSmartphone() const;
    wnd::HWND Window() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace plat::shell
