#pragma once
// What the engine uses of the voice engine: the audio device and the two audio clients that join
// it to the network side of a call. The engine includes this header, audio_interfaces.h and
// audio_sender.h of the voice engine and nothing else of it.
#include <cstdint>
#include <memory>

#include "engine/audio_device.h"
#include "engine/error_notifier.h"
#include "voice/audio_interfaces.h"
#include "voice/audio_sender.h"

// The receiving client: takes each record of a call and plays it.
class IPlayoutClient : public IAudioPlayerNotification, public IAudioDataCallback {
public:
    ~IPlayoutClient() override = default;
    // Keeps the player and prepares it: 0, or the mapped error kept for every call start.
    [[nodiscard]] virtual int Init(IAudioPlayer* player) = 0;
    // Call start and end (engine worker).
    virtual void StartCall() = 0;
    virtual void StopCall() = 0;
    // The packet statistics of a call: samples and drops.
    virtual uint32_t GetSamples() = 0;
    virtual uint32_t GetDrops() = 0;
    virtual const uint16_t* FrameTable() const = 0;
};

// The sending client: sends each coded block of a call.
class ICaptureClient : public IAudioRecorderNotification {
public:
    [[nodiscard]] virtual int Init(IAudioRecorder* recorder) = 0;
    virtual void StartCall() = 0;
    virtual void StopCall() = 0;
};

std::unique_ptr<IPlayoutClient> CreatePlayoutClient(IErrorNotifier* notifier);
std::unique_ptr<ICaptureClient> CreateCaptureClient(IAudioSender* sender, IErrorNotifier* notifier);

// Picks the device class by the first quirk bit found in the order Motorola, Toshiba, HP, HTC,
// Asus, Samsung. Null when allocation fails.
IAudioDevice* CreateAudioDevice(IAudioDeviceCallback* listener, uint16_t quirks);
