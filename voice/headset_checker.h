#pragma once
// Watches the phone's published wired-headset and Bluetooth hands-free state and reports each
// change to the audio device; opens and closes the Bluetooth audio link through the audio gateway.
// Notifications arrive on the registry-notification thread; link switches run under the device's
// lock on the engine's threads.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/audio/vendor.h"
#include "platform/registry/registry.h"
#include "voice/audio_interfaces.h"

class CHeadsetChecker {
public:
    CHeadsetChecker();
    virtual ~CHeadsetChecker();
    CHeadsetChecker(const CHeadsetChecker&) = delete;
    CHeadsetChecker& operator=(const CHeadsetChecker&) = delete;

    // Reports the present state at once, then every change.
    virtual void Start(IHeadsetCheckerCallback* callback);
    void StopWatching();
    [[nodiscard]] bool SetBluetoothLink(bool on);
    // With the link wanted: close it, wait 1000 ms, open it again (that result); else true.
    [[nodiscard]] bool EnsureBluetoothLink();
    bool IsHeadsetPresent();
    void RefreshHeadset();
    bool IsBluetoothAudioPossible();

protected:
    void SaveVoiceCommandPath();
    void RestoreVoiceCommandPath();
    // A voice-command path left emptied by an earlier run (ended while the link was open) is put back.
    static void RecoverVoiceCommandPath();
    void Report(uint32_t bluetooth);

    plat::reg::WatchId m_headsetWatch = 0;
    plat::reg::WatchId m_bluetoothWatch = 0;
    plat::reg::WatchId m_handsfreeWatch = 0;
    IHeadsetCheckerCallback* m_callback = nullptr;
    std::atomic<bool> m_bit1{false};
    std::atomic<bool> m_bit10{false};
    std::atomic<bool> m_bit20{false};
    std::atomic<bool> m_linkOpen{false};
    std::u16string m_savedPath;
    std::atomic<bool> m_linkWanted{false};
    plat::audio::VendorLibrary* m_bthUtil = nullptr;
    plat::audio::BthGetModeFn m_bthGetMode = nullptr;
};

// Motorola publishes the hands-free state in a value of its own.
class CMotoHeadsetChecker : public CHeadsetChecker {
public:
    void Start(IHeadsetCheckerCallback* callback) override;

private:
    static bool HandsfreeConnected();
};

// Registry places of the hardware state, for the device and the tests.
inline constexpr char16_t kHardwareKey[] = u"System\\State\\Hardware";
inline constexpr char16_t kVoiceCommandKey[] = u"SOFTWARE\\OEM\\VoiceCommand";
// Where the emptied voice-command path is kept while the link is open, so it survives a crash.
inline constexpr char16_t kSavedVoiceCommandValue[] = u"SavedVoiceCommandPath";
