/*
 * Turns the OEM model text and the platform manufacturer text into a word of quirk bits and an HTC
 * class. The two Compute functions hold the rules and depend only on their arguments, while the
 * two Get functions read the running device's texts and pass them in. ComputeDeviceQuirks calls
 * ComputeHtcDeviceClass, because classes 1 and 2 set bits of the word. Only the quirk word is
 * cached, under a mutex and keyed by device root; the class is worked out on each call.
 */
#include "app/device_quirks.h"

#include <initializer_list>
#include <mutex>
#include <string>

#include "foundation/strings.h"
#include "platform/fs/device_path.h"

namespace {

// The quirk word and the device root whose profile gave it: a device keeps its word, and a process
// that moves to another device root (a test's fresh device) computes it again.
struct CachedQuirks {
    std::mutex lock;
    std::string root;
    TDeviceQuirks quirks = 0;
};
CachedQuirks& TheQuirks() {
    // Allocated once and never deleted, so the mutex and the string stay valid for code that still
    // runs during static destruction.
    static CachedQuirks* cached = new CachedQuirks;
    return *cached;
}

bool IsOneOf(WStringView text, std::initializer_list<WStringView> names) {
    for (WStringView name : names) {
        if (text == name) return true;
    }
    return false;
}

WString ToUpper(WStringView text) {
    WString upper(text);
    for (auto& c : upper) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return upper;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

int ComputeHtcDeviceClass(WStringView oem, WStringView manufacturer) {
    const WString upper = ToUpper(oem);
    const WStringView u = upper;
    if (IsOneOf(oem, {u"Kaiser", u"NIKI100", u"HTC Touch Diamond P3700"})) return 2;
    // The first "00" must stand at index 5: NIKI200 matches, but NIKI000 does not, because find
    // already stops at index 4.
    if (u.size() == 7 && u.find(u"00") == 5 && (u.starts_with(u"NIKI") || u.starts_with(u"NEON"))) return 2;
    // The size test comes first and keeps the three index reads in range. This rule reads the raw
    // text, so "DIAM" must be in capitals.
    if (oem.size() == 7 && oem.starts_with(u"DIAM") && IsDigit(oem[4]) && IsDigit(oem[5]) && IsDigit(oem[6])) return 2;
    if (u.find(u"TYTN II") != WStringView::npos || u.find(u"KAISER") != WStringView::npos) return 2;
    // Class 1 is tried only after the class 2 rules. "HTC Touch Diamond P3700" also contains "HTC"
    // and would end up as class 1 if the order were reversed.
    if (manufacturer == u"HTC" || IsOneOf(oem, {u"HTC-S620", u"WIZA200", u"HTC_S710", u"MTeoR"}) ||
        u.starts_with(u"TRIN"))
        return 1;
    for (WStringView part : {u"HTC", u"DOPOD", u"I-MATE", u"QTEK", u"T-MOBILE"}) {
        if (u.find(part) != WStringView::npos) return 1;
    }
    return 0;
}

// The rules add up, so one model can collect several bits. HTC_S710 gets 0x1 from the headset list
// and, as class 1, 0x100 from the HTC rule, giving 0x101.
TDeviceQuirks ComputeDeviceQuirks(WStringView oem, WStringView manufacturer) {
    TDeviceQuirks quirks = 0;
    if (oem == u"Moto A4500") quirks |= QUIRK_MOTOROLA;
    if (IsOneOf(oem, {u"TOSHIBA", u"TOSHIBA G500"})) quirks |= QUIRK_TOSHIBA;
    if (IsOneOf(oem, {u"i-mate SP5", u"HTC_S710", u"HTC-S620", u"MTeoR", u"ATHE100", u"Moto A4500", u"TOSHIBA G500",
                      u"TOSHIBA"}))
        quirks |= QUIRK_BT_HEADSET_DEFAULT;
    if (oem == u"SGH-i600") quirks |= QUIRK_NO_HOME_THEME;
    if (oem == u"ATHE100") quirks |= QUIRK_LARGE_SCREEN_SINGLE_SCALE;
    if (oem == u"Amoi Electronics CO.,LTD") quirks |= QUIRK_NO_ECHO_CANCELLER;
    if (IsOneOf(oem, {u"HP iPAQ 514 Voice Messenger", u"HP iPAQ 512 Voice Messenger", u"HP iPAQ 510 Voice Messenger"}))
        quirks |= QUIRK_HP;
    const int htcClass = ComputeHtcDeviceClass(oem, manufacturer);
    if (oem == u"SGH-i200" || htcClass == 2) quirks |= QUIRK_WAVE_AUDIO;
    if (htcClass == 1 || htcClass == 2) quirks |= QUIRK_HTC;
    if (oem == u"SGH-i780") quirks |= QUIRK_NO_WIRELESS_POWER_FALLBACK;
    if (IsOneOf(oem, {u"GT-I8000", u"GT-B7610", u"GT-B7300", u"GT-B7330"}))
        quirks |= QUIRK_SAMSUNG | QUIRK_DRIVER_VOLUME | QUIRK_WAVE_AUDIO;
    if (oem == u"ASUS P565" || (oem.starts_with(u"ASUS M") && !IsOneOf(oem, {u"ASUS M930", u"ASUS M530"})))
        quirks |= QUIRK_ASUS;
    return quirks;
}

int GetHtcDeviceClass() {
    WString oem;
    if (!GetOemInfo(oem)) return 0;
    WString manufacturer;
    GetPlatformManufacturer(manufacturer);
    return ComputeHtcDeviceClass(oem, manufacturer);
}

TDeviceQuirks GetDeviceQuirks() {
    CachedQuirks& cached = TheQuirks();
    const std::string root = plat::fs::DeviceRoot();
    {
        // The lock is not held while the device is asked. Two threads may therefore both compute
        // the word, and the later one stores its result over the other's.
        std::lock_guard<std::mutex> guard(cached.lock);
        if (cached.root == root) return cached.quirks;
    }
    WString oem;
    if (!GetOemInfo(oem)) return 0;
    WString manufacturer;
    GetPlatformManufacturer(manufacturer);
    const TDeviceQuirks quirks = ComputeDeviceQuirks(oem, manufacturer);
    std::lock_guard<std::mutex> guard(cached.lock);
    cached.root = root;
    cached.quirks = quirks;
    return quirks;
}
