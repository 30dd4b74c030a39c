#pragma once
// Small services of the device and the platform that the module, the views and the connection
// manager call: platform edition, IMEI, sound profile, keypad lock, home-screen time-out, phone
// radio state, speaker volume, byte-size text, and text checks.
#include <cstdint>
#include <functional>

#include "platform/base/types.h"

class IMessagingEngine;

// Platform editions.
inline constexpr int PLATFORM_UNKNOWN = 0;
inline constexpr int PLATFORM_POCKET_PC = 1;
inline constexpr int PLATFORM_SMARTPHONE = 2;

// The IMEI: the first 15 characters of the phone line's serial number, or fifteen zeros when the
// serial number is shorter than 15; false when the line cannot be asked.
[[nodiscard]] bool QueryDeviceImei(WString& imei);

// Asks the platform type; caches a recognised edition (an unrecognised one is asked again).
int QueryPlatformType();
bool IsPocketPC();
bool IsSmartphone();

bool IsSoundSilent();
bool IsVibrateMode();
// Pocket PC only.
void SetVibrateMode();
// The device's lock screen is up.
bool IsDeviceLocked();

// Lock and unlock the keypad by synthesised keys; the keys-unlocked flag follows.
void LockDeviceKeys();
void UnlockDeviceKeys();
bool AreDeviceKeysUnlocked();
// The keys stay as they are, but the client no longer counts them as unlocked by itself.
void ForgetDeviceKeysUnlocked();

// Smartphone only: remembers the home screen's time-out and turns it off.
void DisableHomeScreenTimeout();
// The time-out that DisableHomeScreenTimeout saved (0 when it saved none); written back at exit.
uint32_t GetSavedHomeScreenTimeout();
// Smartphone only: writes the saved time-out back (when one was saved) and forgets it.
void RestoreHomeScreenTimeout();

// Phone radio state from "System\State\Phone" "Status"; both true when it cannot be read.
bool IsCellularAvailable();
bool IsPhoneRadioPresent();

// Clamps the volume to 0-100, hands it to the engine (when there is one) and returns it.
int SetSpeakerVolume(IMessagingEngine* engine, int volume);

// Opens a web address in the browser. Only "http://" and "https://" addresses are opened (the text
// may come from the server or an add-on); the address goes to the browser as one argument.
void OpenUrlInBrowser(WStringView url);

// A localised resource text by base id.
using TextLookup = std::function<WString(uint32_t baseId)>;
// "1023" + text 898, "1.50" + text 884 (kilobytes), "1.00" + text 885 (megabytes).
void FormatByteSize(uint32_t size, WString& text, const TextLookup& lookup);

// Text checks. An empty text is alphanumeric.
bool IsAlphanumericText(WStringView text);
bool IsAsciiText(WStringView text);
bool IsPrintableAsciiText(WStringView text);
// A copy; a text longer than maxLength keeps its first maxLength characters followed by "...".
WString TruncateWithEllipsis(WStringView text, size_t maxLength);
// Removes one trailing NUL character.
void RemoveTrailingNull(WString& text);
