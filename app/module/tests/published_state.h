#pragma once
// What the client publishes for the home screen (HKLM "\SOFTWARE\Velmo\StatusTileData").
#include <cstdint>

#include "app/status_publisher.h"
#include "foundation/registry.h"
#include "platform/device/home_screen.h"

namespace program_test {

// The value, or 0xFFFFFFFF when it is missing.
inline uint32_t PublishedValue(const char16_t* name) {
    CRegistryKey key;
    uint32_t value = 0xFFFFFFFF;
    if (key.Open(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\StatusTileData"))
        (void)key.QueryDWORD(name, value);  // missing stays 0xFFFFFFFF
    return value;
}

// The missed-call icon is in the tray.
inline bool MissedCallIconShown() {
    for (const plat::device::TrayIcon& icon : plat::device::TrayIcons())
        if (icon.id == CStatusPublisher::kMissedCallIcon) return true;
    return false;
}

}  // namespace program_test
