#pragma once
// The simulated device's profile: one text file per device root, "$VELMO_ROOT/device.profile",
// with one "key=value" line per property (UTF-8; blank lines and lines starting with '#' are
// skipped). Tests and the demo set properties through SetProfileValue, which rewrites the file,
// so every process of the same device root sees the same device.
#include <optional>
#include <string>
#include <string_view>

namespace plat::device {

// Property keys.
inline constexpr std::string_view kOemInfoKey = "oem_info";
inline constexpr std::string_view kPlatformManufacturerKey = "platform_manufacturer";
inline constexpr std::string_view kTrustLevelKey = "trust_level";
inline constexpr std::string_view kPlatformTypeKey = "platform_type";  // "PocketPC" or "SmartPhone"
inline constexpr std::string_view kSerialNumberKey = "serial_number";  // the phone line's serial number
inline constexpr std::string_view kSystemLcidKey = "system_lcid";      // decimal LCID
inline constexpr std::string_view kCodePagesKey = "code_pages";        // "1250,1252" or "none"
inline constexpr std::string_view kWiFiAdapterKey = "wifi_adapter";    // "0" for none
inline constexpr std::string_view kSmsServiceKey = "sms_service";      // "0" when the messaging system is missing
inline constexpr std::string_view kMissingLibrariesKey = "missing_libraries";  // "iPAQUtil.dll,ril.dll"
// Bytes free to the client on the storage, in decimal; any other text makes the query fail.
inline constexpr std::string_view kFreeDiskSpaceKey = "free_disk_space";

// The Linux path of the profile file.
std::string ProfilePath();

// The value of a property, or nothing when the profile does not set it.
std::optional<std::string> GetProfileValue(std::string_view key);

// Sets (or, with nothing, removes) a property. Keys hold no '=' or line break, values no line
// break; false when they do or the file cannot be written.
[[nodiscard]] bool SetProfileValue(std::string_view key, std::optional<std::string_view> value);

}  // namespace plat::device
