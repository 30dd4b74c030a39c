#include "voice/headset_checker.h"

#include "foundation/registry.h"
#include "foundation/sync.h"

namespace {

constexpr char16_t kSettingsKey[] = u"\\SOFTWARE\\Velmo";
constexpr uint32_t kBit1 = 0x1, kBit10 = 0x10, kBit20 = 0x20;

bool ReadHardware(WStringView name, uint32_t& value) { return ReadRegistryDWORD(kHardwareKey, name, value); }

}  // namespace

CHeadsetChecker::CHeadsetChecker() {
    m_bthUtil = plat::audio::LoadVendorLibrary(u"BTHUtil.dll");
    if (m_bthUtil)
        m_bthGetMode =
            reinterpret_cast<plat::audio::BthGetModeFn>(plat::audio::FindVendorFunction(m_bthUtil, "BthGetMode"));
    RecoverVoiceCommandPath();
}

CHeadsetChecker::~CHeadsetChecker() {
    StopWatching();
    plat::audio::FreeVendorLibrary(m_bthUtil);
}

void CHeadsetChecker::Report(uint32_t bluetooth) {
    m_bit1 = (bluetooth & kBit1) != 0;
    m_bit10 = (bluetooth & kBit10) != 0;
    m_bit20 = (bluetooth & kBit20) != 0;
    m_callback->OnBluetoothChanged(m_bit1, m_bit10, m_bit20);
}

void CHeadsetChecker::Start(IHeadsetCheckerCallback* callback) {
    m_callback = callback;
    uint32_t value = 0;
    if (ReadHardware(u"Headset", value)) m_callback->OnHeadsetChanged(value == 1);
    if (ReadHardware(u"Bluetooth", value)) Report(value);
    using plat::reg::ValueChange;
    m_headsetWatch =
        plat::reg::WatchValue(HKEY_LOCAL_MACHINE, kHardwareKey, u"Headset", 0,
                              [this](const ValueChange& c) { m_callback->OnHeadsetChanged((c.dword & 0xFF) != 0); });
    m_bluetoothWatch =
        plat::reg::WatchValue(HKEY_LOCAL_MACHINE, kHardwareKey, u"Bluetooth", 0x31, [this](const ValueChange& c) {
            m_linkOpen = (c.dword & kBit20) != 0;
            Report(c.dword);
        });
}

void CMotoHeadsetChecker::Start(IHeadsetCheckerCallback* callback) {
    m_callback = callback;
    uint32_t value = 0;
    if (ReadHardware(u"Headset", value)) m_callback->OnHeadsetChanged(value == 1);
    if (ReadHardware(u"Bluetooth", value)) {
        bool h = HandsfreeConnected();
        m_callback->OnBluetoothChanged((value & kBit1) != 0, h, h);
    }
    using plat::reg::ValueChange;
    m_headsetWatch =
        plat::reg::WatchValue(HKEY_LOCAL_MACHINE, kHardwareKey, u"Headset", 0,
                              [this](const ValueChange& c) { m_callback->OnHeadsetChanged((c.dword & 0xFF) != 0); });
    m_bluetoothWatch =
        plat::reg::WatchValue(HKEY_LOCAL_MACHINE, kHardwareKey, u"Bluetooth", 0x31, [this](const ValueChange& c) {
            bool h = HandsfreeConnected();
            m_callback->OnBluetoothChanged((c.dword & kBit1) != 0, h, h);
        });
    m_handsfreeWatch =
        plat::reg::WatchValue(HKEY_LOCAL_MACHINE, kHardwareKey, u"Handsfree", 0x31, [this](const ValueChange& c) {
            uint32_t bluetooth = 0xFFFFFFFFu;  // a missing value reads as all bits set
            ReadHardware(u"Bluetooth", bluetooth);
            bool n = c.exists && c.dword != 0;
            m_callback->OnBluetoothChanged((bluetooth & kBit1) != 0, n, n);
        });
}

bool CMotoHeadsetChecker::HandsfreeConnected() {
    uint32_t value = 0;
    return !ReadHardware(u"Handsfree", value) || value != 0;
}

void CHeadsetChecker::StopWatching() {
    for (plat::reg::WatchId* watch : {&m_headsetWatch, &m_bluetoothWatch, &m_handsfreeWatch}) {
        if (*watch) plat::reg::CloseWatch(*watch);
        *watch = 0;
    }
}

bool CHeadsetChecker::IsHeadsetPresent() {
    uint32_t value = 0;
    return ReadHardware(u"Headset", value) && value != 0;
}

void CHeadsetChecker::RefreshHeadset() {
    if (m_callback) m_callback->OnHeadsetChanged(IsHeadsetPresent());
}

bool CHeadsetChecker::IsBluetoothAudioPossible() {
    if (!m_bit10 || !plat::audio::IsFullyTrusted() || !m_bthGetMode) return false;
    uint32_t mode = 0;
    return m_bthGetMode(&mode) == 0 && (mode == 1 || mode == 2);
}

bool CHeadsetChecker::SetBluetoothLink(bool on) {
    m_linkWanted = on;
    bool act = on ? !m_linkOpen : (m_linkOpen && IsBluetoothAudioPossible());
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
    m_linkOpen = on;
    const bool ok = plat::audio::DeviceIoControl(gateway, on ? 1 : 2, nullptr, 0, nullptr, 0);
    plat::audio::CloseDevice(gateway);
    return ok;
}

bool CHeadsetChecker::EnsureBluetoothLink() {
    if (!m_linkWanted) return true;
    (void)SetBluetoothLink(false);  // only the reopening below tells whether the link works
    CSyncEvent never;
    never.Wait(1000);
    return SetBluetoothLink(true);
}

void CHeadsetChecker::SaveVoiceCommandPath() {
    m_savedPath = GetRegistryString(kVoiceCommandKey, u"Path");
    if (m_savedPath.empty()) return;
    // Kept in the settings too, so a run that ends with the link open can put it back.
    // Without that copy the program's path is left alone rather than risk losing it.
    if (!WriteRegistryString(kSettingsKey, kSavedVoiceCommandValue, m_savedPath)) return;
    (void)WriteRegistryString(kVoiceCommandKey, u"Path", u"");  // a path that stays is put back all the same
}

void CHeadsetChecker::RestoreVoiceCommandPath() {
    if (m_savedPath.empty()) return;
    // Not put back: the copy in the settings stays, so the next start puts it back.
    if (!WriteRegistryString(kVoiceCommandKey, u"Path", m_savedPath)) return;
    m_savedPath.clear();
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
