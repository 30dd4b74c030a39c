#pragma once
// The voice engine's owner of the sound hardware during a call: one driver, one codec, two frame
// queues, the headset watcher and the thread that encodes captured audio; it decides the output
// route (loudspeaker, earpiece, wired headset, Bluetooth) and reports route changes.
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/audio_device.h"
#include "foundation/sync.h"
#include "foundation/thread.h"
#include "platform/base/types.h"
#include "voice/audio_interfaces.h"
#include "voice/headset_checker.h"
#include "voice/voice_engine.h"

class CAudioFrameQueue;

// Device quirk bits that the voice engine reads.
enum : uint16_t {
    QUIRK_NO_ECHO_CANCELLER = 0x2,
    QUIRK_TOSHIBA = 0x4,
    QUIRK_MOTOROLA = 0x8,
    QUIRK_HP = 0x40,
    QUIRK_WAVE_DRIVER = 0x80,
    QUIRK_HTC = 0x100,
    QUIRK_DRIVER_VOLUME = 0x800,
    QUIRK_ASUS = 0x1000,
    QUIRK_SAMSUNG = 0x2000,
};

// The player's and the recorder's Start and Stop, kept apart from each other and from the thread's.
class CAudioPlayerFace : public IAudioPlayer {
public:
    [[nodiscard]] int Start() final { return PlayerStart(); }
    int Stop() final { return PlayerStop(); }

protected:
    [[nodiscard]] virtual int PlayerStart() = 0;
    virtual int PlayerStop() = 0;
};

class CAudioRecorderFace : public IAudioRecorder {
public:
    [[nodiscard]] int Start(int headerGap) final { return RecorderStart(headerGap); }
    int Stop() final { return RecorderStop(); }

protected:
    [[nodiscard]] virtual int RecorderStart(int headerGap) = 0;
    virtual int RecorderStop() = 0;
};

class CAudioDevice : public IAudioDevice,
                     public IHeadsetCheckerCallback,
                     public IAudioDriverCallback,
                     public CAudioPlayerFace,
                     public CAudioRecorderFace,
                     public CThread {
public:
    CAudioDevice(IAudioDeviceCallback* listener, uint16_t quirks);
    ~CAudioDevice() override;

    // IAudioDevice
    TOutputDevice GetCurrentOutputDevice() override { return TOutputDevice(current_.load()); }
    uint16_t GetAvailableOutputDevices() override { return available_; }
    uint16_t GetEnabledOutputDevices() override { return enabled_; }
    bool SetCurrentOutputDevice(TOutputDevice device) override;
    [[nodiscard]] int BeginCall() override;
    int EndCall() override;
    IAudioRecorder* GetRecorder() override { return this; }
    IAudioPlayer* GetPlayer() override { return this; }
    [[nodiscard]] int Open(IAudioRecorderNotification* recorder, IAudioPlayerNotification* player) override;
    void SetCallSetupMode(bool) override {}
    void EnableOutputDevice(uint16_t routes, bool enable) override;
    void SetSpeakerphone(bool on) override;
    [[nodiscard]] bool EnsureBluetoothState() override;
    int SetVolume(int percent) override;
    int GetVolume() override;

    // Route operations and rules that the device variants replace.
    virtual void SetLoudspeakerRoute(bool) {}
    virtual void SetEarpieceRoute(bool) {}
    virtual void SetHeadsetRoute(bool on);
    virtual void SetBluetoothRoute(bool on);
    virtual void GetPreferredOutputDevices(TOutputDevice* primary, TOutputDevice* alternative);
    virtual void SaveSoundProfile();
    virtual void RestoreSoundProfile();

    // IHeadsetCheckerCallback
    void OnHeadsetChanged(bool present) override;
    void OnBluetoothChanged(bool bit1, bool bit10, bool bit20) override;

    // IAudioDriverCallback
    void OnDriverStarted(int result) override;
    void OnDataRecorded() override;
    void OnFramePlayed() override;
    void OnPlaybackFailed(int result) override;
    void OnCaptureFailed(int result) override;

    // IAudioPlayer and IAudioRecorder
    [[nodiscard]] int Prepare() override { return 0; }
    int Play(const uint8_t* frames, int length, int kind) override;
    int RequestData(int count) override;
    void SetInternalAudio(bool internal) override;

    void Run() override;

protected:
    [[nodiscard]] int PlayerStart() override;
    int PlayerStop() override;
    [[nodiscard]] int RecorderStart(int headerGap) override;
    int RecorderStop() override;

    // The driver of this device: the wave driver with quirk 0x80, else the kit driver.
    virtual IAudioDriver* CreateDriver();
    void RouteOperation(uint16_t route, bool on);
    bool IsUsable(uint16_t route) const { return (available_ & enabled_ & route) != 0; }
    void Notify(TOutputDevice current, TOutputDevice alternative);
    // Takes the route as current without switching anything and reports it.
    void MoveTo(TOutputDevice route, TOutputDevice alternative) {
        current_ = route;
        Notify(route, alternative);
    }
    // Parts of the player's start and stop that the variants reuse.
    [[nodiscard]] int StartDecoderAndDriver();
    void StopDecoderAndDriver();

    IAudioDeviceCallback* listener_;
    IAudioDriver* driver_ = nullptr;
    CHeadsetChecker* checker_ = nullptr;
    IAudioCodec* codec_ = nullptr;
    IAudioPlayerNotification* playerNotification_ = nullptr;
    IAudioRecorderNotification* recorderNotification_ = nullptr;
    std::atomic<int> captureError_{0};  // a capture failure for the device thread to pass on
    std::atomic<uint16_t> available_{OUTPUT_LOUDSPEAKER};
    std::atomic<uint16_t> enabled_{OUTPUT_LOUDSPEAKER};
    uint16_t quirks_;
    std::atomic<int> headerGap_{0};
    CAudioFrameQueue* playQueue_ = nullptr;
    CAudioFrameQueue* recordQueue_ = nullptr;
    std::atomic<uint16_t> current_{OUTPUT_LOUDSPEAKER};
    std::atomic<bool> inCall_{false};
    std::atomic<bool> bluetoothAtCallStart_{false};
    bool speakerphone_ = false;
    CCriticalSection lock_;
    // Held around each encode and decode, so a direction's reset never meets a running frame.
    CCriticalSection encodeLock_;
    CCriticalSection decodeLock_;
    WString savedProfile_;
    // 0 data captured, 1 wake, 2 stop; auto-reset.
    CSyncEvent events_[3] = {CSyncEvent(false, true), CSyncEvent(false, true), CSyncEvent(false, true)};
    bool threadStarted_ = false;
    // Set by the device thread once inside Run: Open returns only after the thread's call into
    // this object, so that a later destruction never races with it.
    CSyncEvent inRun_{false, false};
};
