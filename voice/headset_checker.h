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

    plat::reg::WatchId headsetWatch_ = 0;
    plat::reg::WatchId bluetoothWatch_ = 0;
    plat::reg::WatchId handsfreeWatch_ = 0;
    IHeadsetCheckerCallback* callback_ = nullptr;
    std::atomic<bool> bit1_{false};
    std::atomic<bool> bit10_{false};
    std::atomic<bool> bit20_{false};
    std::atomic<bool> linkOpen_{false};
    std::u16string savedPath_;
    std::atomic<bool> linkWanted_{false};
    plat::audio::VendorLibrary* bthUtil_ = nullptr;
    plat::audio::BthGetModeFn bthGetMode_ = nullptr;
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
