/*
 * Answers questions about the device and acts on it through the registry, injected keys, shell
 * messages and the browser launcher, next to some stateless text helpers. Many device functions
 * branch on the platform edition, which Edition takes from a cache that QueryPlatformType fills.
 * Two atomics carry state between calls: the keys-unlocked flag, and the home screen time-out.
 * DisableHomeScreenTimeout saves that time-out and RestoreHomeScreenTimeout consumes it, so they
 * have to run in that order.
 */
#include "app/device_utils.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>

#include "engine/messaging_engine.h"
#include "foundation/registry.h"
#include "foundation/strings.h"
#include "platform/device/device_info.h"
#include "platform/device/input.h"
#include "platform/fs/device_path.h"
#include "platform/shell/process.h"
#include "platform/text/utf.h"
#include "platform/base/log.h"

namespace {

// The recognised edition and the device root whose profile gave it: a device keeps its edition,
// and a process that moves to another device root (a test's fresh device) asks again.
struct CachedEdition {
    std::mutex lock;
    std::string root;
    int edition = PLATFORM_UNKNOWN;
};
CachedEdition& TheEdition() {
    static CachedEdition* cached = new CachedEdition;
    return *cached;
}
std::atomic<bool> g_keysUnlocked{false};
std::atomic<uint32_t> g_savedHomeTimeout{0};

constexpr WStringView kShellOverrides = u"\\ControlPanel\\Notifications\\ShellOverrides";
constexpr WStringView kPhoneState = u"System\\State\\Phone";
constexpr WStringView kHomeKey = u"\\ControlPanel\\Home";

// A key that cannot be opened and a value that cannot be read both give false. Callers join the
// result with && so that value is tested only after a successful read.
bool ReadDword(HKEY root, WStringView subkey, WStringView name, uint32_t& value) {
    CRegistryKey key;
    return key.Open(root, subkey) && key.QueryDWORD(name, value);
}

void PressAndRelease(uint8_t vk) {
    plat::device::InjectKey(vk, true);
    plat::device::InjectKey(vk, false);
}

}  // namespace

bool QueryDeviceImei(WString& imei) {
    WString serial;
    if (!plat::device::QueryLineSerialNumber(serial)) return false;
    // A serial number of 15 characters or more is an IMEI (possibly with a check digit behind it).
    imei = serial.size() >= 15 ? serial.substr(0, 15) : WString(15, u'0');
    return true;
}

int QueryPlatformType() {
    WString type;
    if (!plat::device::QueryPlatformType(type)) return PLATFORM_UNKNOWN;
    int edition = PLATFORM_UNKNOWN;
    if (type == u"PocketPC") edition = PLATFORM_POCKET_PC;
    if (type == u"SmartPhone") edition = PLATFORM_SMARTPHONE;
    if (edition != PLATFORM_UNKNOWN) {
        CachedEdition& cached = TheEdition();
        // Root and edition change together under the lock, so a reader never pairs an edition with
        // the wrong root.
        std::lock_guard<std::mutex> guard(cached.lock);
        cached.root = plat::fs::DeviceRoot();
        cached.edition = edition;
    }
    return edition;
}

namespace {
int Edition() {
    {
        CachedEdition& cached = TheEdition();
        std::lock_guard<std::mutex> guard(cached.lock);
        if (cached.edition != PLATFORM_UNKNOWN && cached.root == plat::fs::DeviceRoot()) return cached.edition;
    }
    return QueryPlatformType();
}
}  // namespace

bool IsPocketPC() { return Edition() == PLATFORM_POCKET_PC; }

bool IsSmartphone() { return Edition() == PLATFORM_SMARTPHONE; }

// On Pocket PC, Mode 1 counts as silent here and as vibrating in IsVibrateMode, while Mode 2 is
// silent only. On Smartphone the two answers come from different sources: the name of the active
// profile here, a phone state value there.
bool IsSoundSilent() {
    if (IsPocketPC()) {
        uint32_t mode = 0;
        return ReadDword(HKEY_CURRENT_USER, kShellOverrides, u"Mode", mode) && (mode == 1 || mode == 2);
    }
    if (IsSmartphone()) return GetActiveSoundProfile() == u"Silent";
    return false;
}

bool IsVibrateMode() {
    uint32_t value = 0;
    if (IsPocketPC()) return ReadDword(HKEY_CURRENT_USER, kShellOverrides, u"Mode", value) && value == 1;
    if (IsSmartphone()) return ReadDword(HKEY_LOCAL_MACHINE, kPhoneState, u"Extended Status", value) && value == 1;
    return false;
}

void SetVibrateMode() {
    if (!IsPocketPC()) return;
    CRegistryKey key;
    // Mode 1 is the value that both IsVibrateMode and IsSoundSilent look for on Pocket PC.
    if (!key.Create(HKEY_CURRENT_USER, kShellOverrides) || !key.SetDWORD(u"Mode", 1)) {
        plat::log::Write("device", "vibrate mode could not be set");
    }
}

bool IsDeviceLocked() {
    uint32_t value = 0;
    return ReadDword(HKEY_LOCAL_MACHINE, u"System\\State", u"Lock", value) && value != 0;
}

void LockDeviceKeys() {
    if (IsPocketPC())
        PressAndRelease(0x85);
    else if (IsSmartphone())
        PressAndRelease(0xC6);
    g_keysUnlocked.store(false);
}

void UnlockDeviceKeys() {
    if (IsPocketPC()) {
        PressAndRelease(0x70);  // F1
        plat::device::InjectPause(500);
        // Shift stays down around the '8' so that the two arrive as a combination. It has to be
        // released afterwards, or later input would still be read as shifted.
        plat::device::InjectKey(0x10, true);  // Shift
        PressAndRelease(0x38);                // '8'
        plat::device::InjectKey(0x10, false);
    } else if (IsSmartphone()) {
        constexpr uint32_t kHotKey = 0x0312, kKeyDown = 0x0100, kKeyUp = 0x0101;
        // Without a shell window the keys stay as they are.
        (void)plat::device::SendToShellWindow(u"Tray", kHotKey, 0, 0x700000);
        (void)plat::device::SendToShellWindow(u"Tray", kHotKey, 0, 0x701000);
        (void)plat::device::SendToShellWindow(u"Unlock", kKeyDown, 0x77, 1);
        (void)plat::device::SendToShellWindow(u"Unlock", kKeyUp, 0x77, 1);
    }
    // The flag records that unlocking was requested, not that the keypad reacted: the results of
    // the shell messages are discarded above.
    g_keysUnlocked.store(true);
}

bool AreDeviceKeysUnlocked() { return g_keysUnlocked.load(); }

void ForgetDeviceKeysUnlocked() { g_keysUnlocked.store(false); }

void DisableHomeScreenTimeout() {
    // Cleared before the early returns, so that a failed read or another edition leaves 0, which
    // RestoreHomeScreenTimeout takes as nothing to write back.
    g_savedHomeTimeout.store(0);
    if (!IsSmartphone()) return;
    CRegistryKey key;
    uint32_t timeout = 0;
    if (!key.Open(HKEY_CURRENT_USER, kHomeKey) || !key.QueryDWORD(u"Timeout", timeout)) return;
    g_savedHomeTimeout.store(timeout);
    // On failure the home screen keeps its own time-out; restoring the saved value later is harmless.
    (void)key.SetDWORD(u"Timeout", 0xFFFFFFFF);
}

uint32_t GetSavedHomeScreenTimeout() { return g_savedHomeTimeout.load(); }

void RestoreHomeScreenTimeout() {
    // Taken once: a later run in the same process saves its own.
    const uint32_t timeout = g_savedHomeTimeout.exchange(0);
    if (!IsSmartphone() || timeout == 0) return;
    CRegistryKey key;
    // A failure leaves the home screen without its time-out; nothing more can be done at the end.
    if (key.Open(HKEY_CURRENT_USER, kHomeKey) && key.SetDWORD(u"Timeout", timeout)) (void)key.Flush();
}

bool IsCellularAvailable() {
    uint32_t status = 0;
    if (!ReadRegistryDWORD(kPhoneState, u"Status", status)) return true;
    // Bit 0x20 must be set and the five masked bits must all be clear. A status of 0x20 gives
    // true; 0x28 gives false because of 0x8, although IsPhoneRadioPresent still answers true for
    // it.
    return (status & 0x20) != 0 && (status & (0x2 | 0x4 | 0x8 | 0x10 | 0x200000)) == 0;
}

bool IsPhoneRadioPresent() {
    uint32_t status = 0;
    if (!ReadRegistryDWORD(kPhoneState, u"Status", status)) return true;
    return (status & 0x20) != 0;
}

int SetSpeakerVolume(IMessagingEngine* engine, int volume) {
    // Clamped before the engine test, so the caller gets a usable value even without an engine:
    // 130 returns 100.
    volume = std::clamp(volume, 0, 100);
    if (engine != nullptr) engine->SetVolume(volume);
    return volume;
}

void OpenUrlInBrowser(WStringView url) {
    auto startsWith = [&](WStringView scheme) {
        if (url.size() <= scheme.size()) return false;
        for (size_t i = 0; i < scheme.size(); ++i) {
            WChar c = url[i];
            if (c >= u'A' && c <= u'Z') c = WChar(c - u'A' + u'a');
            if (c != scheme[i]) return false;
        }
        return true;
    };
    if (!startsWith(u"http://") && !startsWith(u"https://")) return;
    // Control characters have no place in an address; refuse rather than pass them on.
    if (std::any_of(url.begin(), url.end(), [](WChar c) { return c < 0x20 || c == 0x7F; })) return;
    if (!plat::shell::StartBrowser(plat::Utf16ToUtf8(url))) plat::log::Write("device", "no browser could be started");
}

void FormatByteSize(uint32_t size, WString& text, const TextLookup& lookup) {
    if (size < 1024) {
        text = IntToWString(static_cast<int32_t>(size)) + lookup(898);
        return;
    }
    float x = static_cast<float>(size) / 1024.0f;
    uint32_t unit = 884;
    // One further step is enough: a 32-bit size never exceeds 4096 of the larger unit.
    if (x >= 1024.0f) {
        x /= 1024.0f;
        unit = 885;
    }
    // 2 decimals below 10, 1 below 100, 0 below 1000; from 1000 the count wraps to 255, which the
    // number formatter treats as 2 decimals again.
    const int digits = static_cast<int>(std::floor(std::log10(x))) + 2;
    const int precision = static_cast<int>(static_cast<uint8_t>(4 - digits));
    text = DoubleToWString(x, precision) + lookup(unit);
}

bool IsAlphanumericText(WStringView text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    });
}

bool IsAsciiText(WStringView text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 128; });
}

bool IsPrintableAsciiText(WStringView text) {
    // Space (32) passes, while tabs and line breaks fail. An empty text passes, because all_of
    // over nothing is true.
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 128 && c >= 32; });
}

WString TruncateWithEllipsis(WStringView text, size_t maxLength) {
    if (text.size() <= maxLength) return WString(text);
    // The dots come on top of maxLength: "abcdef" cut at 3 becomes "abc...", six characters long.
    // Callers with a fixed space must allow for three more.
    return WString(text.substr(0, maxLength)) + u"...";
}

void RemoveTrailingNull(WString& text) {
    // The empty test has to come first, since back() on an empty string is undefined.
    if (!text.empty() && text.back() == u'\0') text.pop_back();
}
