#pragma once
// The interfaces between the audio device, its drivers, its codec, its headset watcher and the
// audio clients of the engine.
#include <cstdint>

#include "engine/audio_device.h"

class CAudioFrameQueue;

// Driver and device results.
enum AudioResult : int {
    AUDIO_OK = 0,
    AUDIO_WAVE_OPEN_FAILED = 5,
    AUDIO_KIT_FAILED = 6,
    AUDIO_CODEC_FAILED = 8,
    AUDIO_VENDOR_LIBRARY_MISSING = 10,
    AUDIO_DEVICE_LOST = 11,  // the sound device went away while open
};

// Engine error code for a driver or device result: 10 -> -14, anything else -> -10.
int MapAudioError(int driverResult);

class IAudioPlayerNotification {
public:
    virtual void OnPlayerStarted(int result) = 0;
    virtual void OnPlayerStopped(int result) = 0;
    virtual void OnFramePlayed(int result) = 0;
    virtual ~IAudioPlayerNotification() = default;
};

class IAudioRecorderNotification {
public:
    virtual void OnRecorderStarted(int result) = 0;
    virtual void OnRecorderStopped(int result) = 0;
    // data holds headerGap free bytes and then the coded frames; null when encoding failed.
    virtual void OnRecordedData(int result, uint8_t* data, int length) = 0;
    virtual ~IAudioRecorderNotification() = default;
};

class IAudioPlayer {
public:
    virtual ~IAudioPlayer() = default;
    [[nodiscard]] virtual int Prepare() = 0;
    [[nodiscard]] virtual int Start() = 0;
    virtual int Play(const uint8_t* frames, int length, int kind) = 0;
    [[nodiscard]] virtual int Stop() = 0;
};

class IAudioRecorder {
public:
    virtual ~IAudioRecorder() = default;
    [[nodiscard]] virtual int Prepare() = 0;
    [[nodiscard]] virtual int Start(int headerGap) = 0;
    virtual int RequestData(int count) = 0;
    [[nodiscard]] virtual int Stop() = 0;
    virtual void SetInternalAudio(bool internal) = 0;
};

class IAudioDriverCallback {
public:
    virtual void OnDriverStarted(int result) = 0;
    virtual void OnDataRecorded() = 0;
    virtual void OnFramePlayed() = 0;
    // The device went away under the running driver (result AUDIO_DEVICE_LOST), told once for each
    // side on the driver's audio thread.
    virtual void OnPlaybackFailed(int result) = 0;
    virtual void OnCaptureFailed(int result) = 0;

protected:
    ~IAudioDriverCallback() = default;
};

class IAudioDriver {
public:
    [[nodiscard]] virtual int Init(CAudioFrameQueue* record, CAudioFrameQueue* play,
                                   IAudioDriverCallback* callback) = 0;
    virtual void Close() = 0;
    [[nodiscard]] virtual int Start() = 0;
    virtual void Stop() = 0;
    [[nodiscard]] virtual int PlayNext() = 0;
    virtual void RequestData(int count) = 0;
    virtual void SetInternalAudio(bool internal) = 0;
    virtual bool DriverMessage(int value) = 0;
    virtual void SetVolume(int percent) = 0;
    virtual int GetVolume() = 0;
    virtual void BeginBluetoothSwitch(bool) {}
    virtual void EndBluetoothSwitch(bool) {}
    virtual ~IAudioDriver() = default;
};

class IAudioCodec {
public:
    // direction 0: decoder, 1: encoder.
    virtual void Init(int direction) = 0;
    [[nodiscard]] virtual int Encode(const uint8_t* pcm, int pcmLength, uint8_t* out, int* outLength,
                                     int headerGap) = 0;
    [[nodiscard]] virtual int Decode(const uint8_t* frames, int length, uint8_t* out, int* outLength, int kind) = 0;
    virtual void Reset(int direction) = 0;
    virtual ~IAudioCodec() = default;
};

class IHeadsetCheckerCallback {
public:
    virtual void OnHeadsetChanged(bool present) = 0;
    virtual void OnBluetoothChanged(bool bit1, bool bit10, bool bit20) = 0;

protected:
    ~IHeadsetCheckerCallback() = default;
};
