#include "voice/headset_checker.h"

#include "foundation/registry.h"
#include "foundation/sync.h"

namespace {

constexpr char16_t kSettingsKey[] = u"\\SOFTWARE\\Velmo";
constexpr uint32_t kBit1 = 0x1, kBit10 = 0x10, kBit20 = 0x20;

bool ReadHardware(WStringView name, uint32_t& value) { return ReadRegistryDWORD(kHardwareKey, name, value); }

}  // namespace

CHeadsetChecker::CHeadsetChecker() {
    bthUtil_ = plat::audio::LoadVendorLibrary(u"BTHUtil.dll");
    if (bthUtil_)
        bthGetMode_ =
            reinterpret_cast<plat::audio::BthGetModeFn>(plat::audio::FindVendorFunction(bthUtil_, "BthGetMode"));
    RecoverVoiceCommandPath();
}

CHeadsetChecker::~CHeadsetChecker() {
    StopWatching();
    plat::audio::FreeVendorLibrary(bthUtil_);
}

void CHeadsetChecker::Report(uint32_t bluetooth) {
    bit1_ = (bluetooth & kBit1) != 0;
    bit10_ = (bluetooth & kBit10) != 0;
    bit20_ = (bluetooth & kBit20) != 0;
    callback_->OnBluetoothChanged(bit1_, bit10_, bit20_);
}

void CHeadsetChecker::Start(IHeadsetCheckerCallback* callback) {
    callback_ = callback;
    uint32_t value = 0;
    if (ReadHardware(u"Headset", value)) callback_->OnHeadsetChanged(value == 1);
    if (ReadHardware(u"Bluetooth", value)) Report(value);
    using plat::reg::ValueChange;
    headsetWatch_ =
        plat::reg::WatchValue(HKEY_LOCAL_MACHINE, kHardwareKey, u"Headset", 0,
                              [this](const ValueChange& c) { callback_->OnHeadsetChanged((c.dword & 0xFF) != 0); });
    bluetoothWatch_ =
        plat::reg::WatchValue(HKEY_LOCAL_MACHINE, kHardwareKey, u"Bluetooth", 0x31, [this](const ValueChange& c) {
            linkOpen_ = (c.dword & kBit20) != 0;
            Report(c.dword);
        });
}

void CMotoHeadsetChecker::Start(IHeadsetCheckerCallback* callback) {
    callback_ = callback;
    uint32_t value = 0;
    if (ReadHardware(u"Headset", value)) callback_->OnHeadsetChanged(value == 1);
    if (ReadHardware(u"Bluetooth", value)) {
        bool h = HandsfreeConnected();
        callback_->OnBluetoothChanged((value & kBit1) != 0, h, h);
    }
    using plat::reg::ValueChange;
    headsetWatch_ =
        plat::reg::WatchValue(HKEY_LOCAL_MACHINE, kHardwareKey, u"Headset", 0,
                              [this](const ValueChange& c) { callback_->OnHeadsetChanged((c.dword & 0xFF) != 0); });
    bluetoothWatch_ =
        plat::reg::WatchValue(HKEY_LOCAL_MACHINE, kHardwareKey, u"Bluetooth", 0x31, [this](const ValueChange& c) {
            bool h = HandsfreeConnected();
            callback_->OnBluetoothChanged((c.dword & kBit1) != 0, h, h);
        });
    handsfreeWatch_ =
        plat::reg::WatchValue(HKEY_LOCAL_MACHINE, kHardwareKey, u"Handsfree", 0x31, [this](const ValueChange& c) {
            uint32_t bluetooth = 0xFFFFFFFFu;  // a missing value reads as all bits set
            ReadHardware(u"Bluetooth", bluetooth);
            bool n = c.exists && c.dword != 0;
            callback_->OnBluetoothChanged((bluetooth & kBit1) != 0, n, n);
        });
}

bool CMotoHeadsetChecker::HandsfreeConnected() {
    uint32_t value = 0;
    return !ReadHardware(u"Handsfree", value) || value != 0;
}

void CHeadsetChecker::StopWatching() {
    for (plat::reg::WatchId* watch : {&headsetWatch_, &bluetoothWatch_, &handsfreeWatch_}) {
        if (*watch) plat::reg::CloseWatch(*watch);
        *watch = 0;
    }
}

bool CHeadsetChecker::IsHeadsetPresent() {
    uint32_t value = 0;
    return ReadHardware(u"Headset", value) && value != 0;
}

void CHeadsetChecker::RefreshHeadset() {
    if (callback_) callback_->OnHeadsetChanged(IsHeadsetPresent());
}

bool CHeadsetChecker::IsBluetoothAudioPossible() {
    if (!bit10_ || !plat::audio::IsFullyTrusted() || !bthGetMode_) return false;
    uint32_t mode = 0;
    return bthGetMode_(&mode) == 0 && (mode == 1 || mode == 2);
}

bool CHeadsetChecker::SetBluetoothLink(bool on) {
    linkWanted_ = on;
    bool act = on ? !linkOpen_ : (linkOpen_ && IsBluetoothAudioPossible());
    if (!act) return false;
    if (on)
        SaveVoiceCommandPath();
    else
        RestoreVoiceCommandPath();
    plat::audio::DeviceHandle gateway = plat::audio::OpenDevice(u"BAG0:", 0, 0, 0x40000000 /* overlapped */);
    if (gateway == plat::audio::kInvalidDevice) {
        // No gateway: the link stays as it was, and a link that did not open must not leave the
        // voice-command program unconfigured.
        if (on) RestoreVoiceCommandPath();
        return false;
    }
    // The flag follows the request once the gateway opened, whatever it answers to the control.
    linkOpen_ = on;
    const bool ok = plat::audio::DeviceIoControl(gateway, on ? 1 : 2, nullptr, 0, nullptr, 0);
    plat::audio::CloseDevice(gateway);
    return ok;
}

bool CHeadsetChecker::EnsureBluetoothLink() {
    if (!linkWanted_) return true;
    (void)SetBluetoothLink(false);  // only the reopening below tells whether the link works
    CSyncEvent never;
    never.Wait(1000);
    return SetBluetoothLink(true);
}

void CHeadsetChecker::SaveVoiceCommandPath() {
    savedPath_ = GetRegistryString(kVoiceCommandKey, u"Path");
    if (savedPath_.empty()) return;
    // Kept in the settings too, so a run that ends with the link open can put it back.
    // Without that copy the program's path is left alone rather than risk losing it.
    if (!WriteRegistryString(kSettingsKey, kSavedVoiceCommandValue, savedPath_)) return;
    (void)WriteRegistryString(kVoiceCommandKey, u"Path", u"");  // a path that stays is put back all the same
}

void CHeadsetChecker::RestoreVoiceCommandPath() {
    if (savedPath_.empty()) return;
    // Not put back: the copy in the settings stays, so the next start puts it back.
    if (!WriteRegistryString(kVoiceCommandKey, u"Path", savedPath_)) return;
    savedPath_.clear();
    CRegistryKey settings;
    if (settings.Open(HKEY_LOCAL_MACHINE, kSettingsKey)) (void)settings.DeleteValue(kSavedVoiceCommandValue);
}

void CHeadsetChecker::RecoverVoiceCommandPath() {
    WString saved = GetRegistryString(kSettingsKey, kSavedVoiceCommandValue);
    if (saved.empty()) return;
    if (!WriteRegistryString(kVoiceCommandKey, u"Path", saved)) return;  // the copy stays for the next start
    CRegistryKey settings;
    if (settings.Open(HKEY_LOCAL_MACHINE, kSettingsKey)) (void)settings.DeleteValue(kSavedVoiceCommandValue);
}
