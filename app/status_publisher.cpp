#include "app/status_publisher.h"

#include "app/device_utils.h"
#include "foundation/registry.h"
#include "platform/device/home_screen.h"
#include "platform/base/log.h"

namespace {

constexpr const char16_t* kTileKey = u"\\SOFTWARE\\Velmo\\StatusTileData";
constexpr const char* kTilePluginId = "{B06A8DAB-E148-40D5-BE8F-3C494ABF3046}";
constexpr const char16_t* kClientScheme = u"\\Application Data\\Home\\velmo.home.xml";
// The tile's library under the name it has on this platform (its Today item names the same file).
constexpr const char16_t* kTileLibrary = u"\\Windows\\libStatusTile.so";
constexpr uint32_t kSettingChangeToday = 0xF2;

}  // namespace

void CStatusPublisher::WriteValue(const char16_t* name, uint32_t value) {
    CRegistryKey key;
    // The tile keeps showing the last value it read; the next change writes again. A store that
    // keeps failing is logged once, not on every change (the user is told by the module).
    const bool written = key.Create(HKEY_LOCAL_MACHINE, kTileKey) && key.SetDWORD(name, value) && key.Flush();
    if (!written && !writeFailed_) plat::log::Write("status", "a tile value could not be written");
    writeFailed_ = !written;
}

uint32_t CStatusPublisher::ReadValue(const char16_t* name) {
    CRegistryKey key;
    uint32_t value = 0;
    if (!key.Open(HKEY_LOCAL_MACHINE, kTileKey) || !key.QueryDWORD(name, value)) return 0;
    return value;
}

void CStatusPublisher::NotifyHomeScreen() {
    if (IsSmartphone()) plat::device::HomeScreenDataChanged(kTilePluginId);
}

void CStatusPublisher::SetApplicationState(int32_t state, bool force) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!force && state == state_) return;
        state_ = state;
        WriteValue(u"ApplicationState", static_cast<uint32_t>(state));
    }
    NotifyHomeScreen();
}

void CStatusPublisher::IncrementMissedCalls() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        missedCalls_ = static_cast<int32_t>(ReadValue(u"ApplicationMissedCalls")) + 1;
        WriteValue(u"ApplicationMissedCalls", static_cast<uint32_t>(missedCalls_));
    }
    NotifyHomeScreen();
}

void CStatusPublisher::ChangeMissedChats(bool increment) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        int32_t value = static_cast<int32_t>(ReadValue(u"ApplicationMissedChats"));
        if (increment) {
            ++value;
        } else if (value > 0) {
            --value;
        }
        missedChats_ = value;
        WriteValue(u"ApplicationMissedChats", static_cast<uint32_t>(value));
    }
    NotifyHomeScreen();
}

void CStatusPublisher::ResetMissedCalls() {
    std::lock_guard<std::mutex> guard(lock_);
    missedCalls_ = 0;
    WriteValue(u"ApplicationMissedCalls", 0);
}

void CStatusPublisher::ResetMissedChats() {
    std::lock_guard<std::mutex> guard(lock_);
    missedChats_ = 0;
    WriteValue(u"ApplicationMissedChats", 0);
}

void CStatusPublisher::ShowIcon(uint32_t id, uint32_t resource, bool show, uint32_t* record) {
    std::lock_guard<std::mutex> guard(lock_);
    if (record && show == (*record != 0)) return;
    if (show) {
        // An icon that cannot be added still counts as shown.
        plat::device::TrayAddIcon({window_, id, resource, kTrayMessage});
    } else {
        plat::device::TrayDeleteIcon(window_, id);
    }
    if (record) *record = show ? id : 0;
}

void CStatusPublisher::ShowMissedCallIcon(bool show) { ShowIcon(kMissedCallIcon, 80, show, &callIcon_); }

void CStatusPublisher::ShowMissedChatIcon(bool show) { ShowIcon(kChatIcon, 79, show, &chatIcon_); }

void CStatusPublisher::ShowCallIcon(bool show) { ShowIcon(kCallIcon, 81, show, nullptr); }

void InstallHomeScreenItem(const std::function<bool(int stringId)>& askYesNo) {
    const bool pocketPC = IsPocketPC();
    const bool yes = askYesNo(pocketPC ? 803 : 802);
    if (!pocketPC) {
        if (!yes) return;
        CRegistryKey home;
        if (home.Create(HKEY_CURRENT_USER, u"ControlPanel\\Home")) {
            WString current;
            (void)home.QueryString(u"Scheme", current);  // unset reads as another scheme
            if (current != kClientScheme) {
                CRegistryKey velmo;
                // The user's own scheme is kept before it is replaced; when it cannot be kept, the
                // home screen stays as it is rather than lose it.
                if (!velmo.Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo") || !velmo.SetString(u"Scheme", current) ||
                    !velmo.Flush()) {
                    return;
                }
                if (!home.SetString(u"Scheme", kClientScheme) || !home.Flush()) {
                    plat::log::Write("status", "the home-screen scheme could not be set");
                }
            }
        }
        plat::device::SendDesktopSettingChange(0, 0);
        plat::device::SendDesktopSettingChange(0, 0);
        return;
    }
    // A missing tile library is skipped.
    plat::device::CallDllInstallServer(kTileLibrary, yes ? 1 : 0);
    if (yes) plat::device::BroadcastSettingChange(kSettingChangeToday, 0);
}
