#pragma once
// What the device says about itself, read from its profile (profile.h).
#include <cstdint>
#include <vector>

#include "platform/base/types.h"

namespace plat::device {

// Trust levels of a process.
inline constexpr int kTrustNone = 0;
inline constexpr int kTrustNormal = 1;
inline constexpr int kTrustFull = 2;

// The OEM information text (the model name); false when the device has none.
[[nodiscard]] bool QueryOemInfo(WString& text);
// The platform manufacturer text; false when the device has none.
[[nodiscard]] bool QueryPlatformManufacturer(WString& text);
// The trust level of the calling process; fully trusted unless the profile says otherwise.
int QueryTrustLevel();

// The platform type text: "PocketPC" (the default) or "SmartPhone"; false when the profile sets
// "platform_type" to an empty text.
[[nodiscard]] bool QueryPlatformType(WString& text);
// The serial number that the phone line reports (the IMEI source); false when the device has no
// phone line or the line cannot be opened (profile "serial_number" missing).
[[nodiscard]] bool QueryLineSerialNumber(WString& text);
// The system default locale id (LCID); 1033 (English, United States) unless the profile says
// otherwise ("system_lcid").
uint32_t QuerySystemDefaultLcid();
// The family code pages of the code pages the system can convert, each once. The profile's
// "code_pages" (a comma-separated list, or "none" when the code-page service is missing) wins;
// without it the conversions that the system library offers are probed. False when the service is
// missing.
[[nodiscard]] bool QueryInstalledCodePages(std::vector<uint32_t>& codePages);
// Whether the device has a power-managed Wi-Fi adapter (profile "wifi_adapter", default yes).
[[nodiscard]] bool QueryWiFiAdapterPresent();
// The bytes free to the client where `path` would be stored: the profile's "free_disk_space" when
// set, else the file system's. False when the query fails.
[[nodiscard]] bool QueryFreeDiskSpace(WStringView path, uint64_t& available);

}  // namespace plat::device
