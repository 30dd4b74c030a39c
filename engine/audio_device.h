#pragma once
// What the engine uses of the voice engine's audio device: the output routes and the device
// operations that the engine's interface reaches directly or through the worker.
#include <cstdint>

// Output routes; single bits, so that sets of routes are masks.
enum TOutputDevice : uint16_t {
    OUTPUT_NONE = 0,
    OUTPUT_LOUDSPEAKER = 1,
    OUTPUT_EARPIECE = 2,
    OUTPUT_HEADSET = 4,
    OUTPUT_BLUETOOTH = 8,
};

class IAudioRecorder;
class IAudioPlayer;
class IAudioRecorderNotification;
class IAudioPlayerNotification;

class IAudioDevice {
public:
    virtual TOutputDevice GetCurrentOutputDevice() = 0;
    virtual uint16_t GetAvailableOutputDevices() = 0;
    virtual uint16_t GetEnabledOutputDevices() = 0;
    [[nodiscard]] virtual bool SetCurrentOutputDevice(TOutputDevice device) = 0;
    virtual int BeginCall() = 0;
    [[nodiscard]] virtual int EndCall() = 0;
    virtual IAudioRecorder* GetRecorder() = 0;
    virtual IAudioPlayer* GetPlayer() = 0;
    [[nodiscard]] virtual int Open(IAudioRecorderNotification* recorder, IAudioPlayerNotification* player) = 0;
    virtual void SetCallSetupMode(bool settingUp) = 0;
    virtual void EnableOutputDevice(uint16_t routes, bool enable) = 0;
    virtual void SetSpeakerphone(bool on) = 0;
    [[nodiscard]] virtual bool EnsureBluetoothState() = 0;
    virtual ~IAudioDevice() = default;
    virtual int SetVolume(int percent) = 0;
    virtual int GetVolume() = 0;
};

// The engine's route listener; called on the thread that changed the route.
class IAudioDeviceCallback {
public:
    virtual void OnOutputDeviceChanged(TOutputDevice current, TOutputDevice alternative) = 0;

protected:
    ~IAudioDeviceCallback() = default;
};

// Receiver of incoming audio records while a call's media runs.
class IAudioDataCallback {
public:
    // codec byte, the record from its time field, its length from the time field.
    virtual void OnAudioData(int codec, const uint8_t* record, int length) = 0;

protected:
    ~IAudioDataCallback() = default;
};
