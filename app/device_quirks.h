#pragma once
// The device model's quirks: one word of independent bits computed from the OEM model name.
#include <cstdint>

#include "platform/base/types.h"

using TDeviceQuirks = uint16_t;

inline constexpr TDeviceQuirks QUIRK_BT_HEADSET_DEFAULT = 0x1;
inline constexpr TDeviceQuirks QUIRK_NO_ECHO_CANCELLER = 0x2;
inline constexpr TDeviceQuirks QUIRK_TOSHIBA = 0x4;
inline constexpr TDeviceQuirks QUIRK_MOTOROLA = 0x8;
inline constexpr TDeviceQuirks QUIRK_NO_HOME_THEME = 0x10;
inline constexpr TDeviceQuirks QUIRK_LARGE_SCREEN_SINGLE_SCALE = 0x20;
inline constexpr TDeviceQuirks QUIRK_HP = 0x40;
inline constexpr TDeviceQuirks QUIRK_WAVE_AUDIO = 0x80;
inline constexpr TDeviceQuirks QUIRK_HTC = 0x100;
inline constexpr TDeviceQuirks QUIRK_NO_WIRELESS_POWER_FALLBACK = 0x200;
inline constexpr TDeviceQuirks QUIRK_DRIVER_VOLUME = 0x800;
inline constexpr TDeviceQuirks QUIRK_ASUS = 0x1000;
inline constexpr TDeviceQuirks QUIRK_SAMSUNG = 0x2000;

// The quirk word of this device, computed once per device root from the OEM text; 0 (and asked again on
// the next call) while the OEM text cannot be read.
TDeviceQuirks GetDeviceQuirks();
// 0 not an HTC device, 1 an HTC device, 2 a recent HTC device; 0 when the OEM text cannot be read.
int GetHtcDeviceClass();

// The rules themselves, for a given OEM text and platform manufacturer text.
TDeviceQuirks ComputeDeviceQuirks(WStringView oemInfo, WStringView manufacturer);
int ComputeHtcDeviceClass(WStringView oemInfo, WStringView manufacturer);
