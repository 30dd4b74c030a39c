/*
 * Keeps the tray icons, the tap handler and a text log in one process-wide Shell, guarded by one
 * mutex. Adding and deleting icons changes the list and the log in a single locked step, so the
 * two agree; the setting and plug-in calls only append a log line. TrayTap passes an icon to the
 * handler, and CallDllInstallServer stands apart, touching no shared state.
 */
#include "platform/device/home_screen.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/fs/device_path.h"

namespace plat::device {
namespace {

struct Shell {
    std::mutex lock;
    std::vector<TrayIcon> icons;
    std::vector<std::string> log;
    TrayTapHandler onTap;

    static Shell& Instance() {
        static Shell shell;
        return shell;
    }
    // Takes the lock itself, and the mutex is not recursive: code that already holds it, such as
    // TrayAddIcon, must push to log directly.
    void Log(std::string line) {
        std::lock_guard<std::mutex> guard(lock);
        log.push_back(std::move(line));
    }
};

// Lower case without prefix or padding: 26 gives "1a". Eight digits and the terminator at most, so
// 16 bytes suffice.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

}  // namespace

bool TrayAddIcon(const TrayIcon& icon) {
    auto& shell = Shell::Instance();
    std::lock_guard<std::mutex> guard(shell.lock);
    for (const auto& existing : shell.icons) {
        // Owner and id together identify an icon, so two owners may use the same id. A refused
        // duplicate is not logged.
        if (existing.owner == icon.owner && existing.id == icon.id) return false;
    }
    shell.icons.push_back(icon);
    shell.log.push_back("tray add " + std::to_string(icon.id));
    return true;
}

bool TrayDeleteIcon(uintptr_t owner, uint32_t id) {
    auto& shell = Shell::Instance();
    std::lock_guard<std::mutex> guard(shell.lock);
    const auto it = std::find_if(shell.icons.begin(), shell.icons.end(),
                                 [&](const TrayIcon& icon) { return icon.owner == owner && icon.id == id; });
    if (it == shell.icons.end()) return false;
    shell.icons.erase(it);
    shell.log.push_back("tray delete " + std::to_string(id));
    return true;
}

std::vector<TrayIcon> TrayIcons() {
    auto& shell = Shell::Instance();
    std::lock_guard<std::mutex> guard(shell.lock);
    return shell.icons;
}

void SetTrayTapHandler(TrayTapHandler handler) {
    auto& shell = Shell::Instance();
    std::lock_guard<std::mutex> guard(shell.lock);
    shell.onTap = std::move(handler);
}

bool TrayTap(uint32_t id) {
    constexpr uint32_t kLeftButtonDown = 0x201;
    TrayIcon icon;
    TrayTapHandler onTap;
    {
        auto& shell = Shell::Instance();
        std::lock_guard<std::mutex> guard(shell.lock);
        // Looks at the id alone; if several owners share it, the icon added first gets the tap.
        const auto it =
            std::find_if(shell.icons.begin(), shell.icons.end(), [&](const TrayIcon& shown) { return shown.id == id; });
        if (it == shell.icons.end()) return false;
        icon = *it;
        onTap = shell.onTap;
    }
    // Called on copies with the lock released, so the handler may itself add or delete icons or
    // replace the handler without deadlocking. Without a handler the tap still counts as
    // delivered.
    if (onTap) onTap(icon, kLeftButtonDown);
    return true;
}

void HomeScreenDataChanged(const std::string& pluginId) { Shell::Instance().Log("data change " + pluginId); }

void BroadcastSettingChange(uint32_t wParam, uint32_t lParam) {
    Shell::Instance().Log("broadcast 0x1a " + Hex(wParam) + " " + Hex(lParam));
}

void SendDesktopSettingChange(uint32_t wParam, uint32_t lParam) {
    Shell::Instance().Log("desktop 0x1a " + Hex(wParam) + " " + Hex(lParam));
}

std::optional<int> CallDllInstallServer(WStringView devicePath, int enabled) {
    const std::string path = plat::fs::ToRealPath(devicePath);
    // RTLD_NOW resolves the library's functions here, so an unresolved one fails the load instead
    // of ending the process during the call.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return std::nullopt;
    std::optional<int> result;
    using Entry = int (*)(int);
    // The entry must run before dlclose, which may unmap its code. An empty result means it was
    // never called, unlike a returned 0.
    if (auto entry = reinterpret_cast<Entry>(::dlsym(library, "DllInstallServer"))) result = entry(enabled);
    ::dlclose(library);
    return result;
}

std::vector<std::string> HomeScreenLog() {
    auto& shell = Shell::Instance();
    std::lock_guard<std::mutex> guard(shell.lock);
    return shell.log;
}

void ClearHomeScreenLog() {
    auto& shell = Shell::Instance();
    std::lock_guard<std::mutex> guard(shell.lock);
    shell.log.clear();
    // Icons go too, so the same owner and id can be added again; the tap handler stays set.
    shell.icons.clear();
}

}  // namespace plat::device
