#pragma once
// The audio device variants of the phone makers that switch call audio their own way: device
// controls of the wave driver, a radio-interface call, a vendor library, a registry value or a
// wave-output message.
#include <cstdint>

#include "platform/audio/vendor.h"
#include "voice/audio_device.h"

// Motorola: wave driver, its own watcher, earpiece control, call set-up messages.
class CMotorolaAudioDevice : public CAudioDevice {
public:
    CMotorolaAudioDevice(IAudioDeviceCallback* listener, uint16_t quirks);
    [[nodiscard]] int Open(IAudioRecorderNotification* recorder, IAudioPlayerNotification* player) override;
    void SetCallSetupMode(bool settingUp) override;
    bool SetCurrentOutputDevice(TOutputDevice device) override;
    void EnableOutputDevice(uint16_t, bool) override {}
    void OnHeadsetChanged(bool present) override;
    void OnBluetoothChanged(bool bit1, bool bit10, bool bit20) override;

protected:
    IAudioDriver* CreateDriver() override;
    [[nodiscard]] int PlayerStart() override;
    int PlayerStop() override;
    // Bluetooth handling shared with Toshiba; speakerOn is Toshiba's extra step.
    void BluetoothChanged(bool bit1, bool bit10, bool bit20, bool speakerOn);
};

class CToshibaAudioDevice : public CMotorolaAudioDevice {
public:
    using CMotorolaAudioDevice::CMotorolaAudioDevice;
    void SetCallSetupMode(bool) override {}
    bool SetCurrentOutputDevice(TOutputDevice device) override;
    void OnHeadsetChanged(bool present) override;
    void OnBluetoothChanged(bool bit1, bool bit10, bool bit20) override;

protected:
    [[nodiscard]] int PlayerStart() override;
    int PlayerStop() override;
};

class CHewlettAudioDevice : public CAudioDevice {
public:
    CHewlettAudioDevice(IAudioDeviceCallback* listener, uint16_t quirks);
    ~CHewlettAudioDevice() override;
    [[nodiscard]] int Open(IAudioRecorderNotification* recorder, IAudioPlayerNotification* player) override;
    bool SetCurrentOutputDevice(TOutputDevice device) override;
    void OnHeadsetChanged(bool present) override;
    void OnBluetoothChanged(bool bit1, bool bit10, bool bit20) override;

protected:
    [[nodiscard]] int PlayerStart() override;
    int PlayerStop() override;

private:
    int SpeakerOutput(uint32_t value);
    void AudioMessage(uint32_t value);

    plat::audio::IpaqSpeakerOutputFn getSpeakerOutput_ = nullptr;
    plat::audio::IpaqSpeakerOutputFn setSpeakerOutput_ = nullptr;
    plat::audio::VendorLibrary* library_ = nullptr;
};

class CHTCAudioDevice : public CAudioDevice {
public:
    CHTCAudioDevice(IAudioDeviceCallback* listener, uint16_t quirks);
    void SetEarpieceRoute(bool on) override;
};

class CSamsungAPIAudioDevice : public CAudioDevice {
public:
    CSamsungAPIAudioDevice(IAudioDeviceCallback* listener, uint16_t quirks);
    void SetLoudspeakerRoute(bool on) override;
    void SetEarpieceRoute(bool on) override;

protected:
    [[nodiscard]] int PlayerStop() override;
};

class CAsusAudioDevice : public CAudioDevice {
public:
    CAsusAudioDevice(IAudioDeviceCallback* listener, uint16_t quirks);
    void SetLoudspeakerRoute(bool on) override;
    void SetEarpieceRoute(bool on) override;
    void SetHeadsetRoute(bool on) override;
    void SetBluetoothRoute(bool on) override;
    void GetPreferredOutputDevices(TOutputDevice* primary, TOutputDevice* alternative) override;

protected:
    [[nodiscard]] int PlayerStop() override;

private:
    void RouteMessage(uint32_t code);
};

// The radio interface, shared program-wide.
class CRILDLLSupport {
public:
    virtual ~CRILDLLSupport() = default;
    [[nodiscard]] virtual int32_t SetAudioDevices(const plat::audio::RilAudioDeviceInfo* info) = 0;
    virtual int32_t Hangup(uint32_t param) = 0;
};

template <typename T>
class Singleton;

template <>
class Singleton<CRILDLLSupport> {
public:
    // Created on first use under a global lock, destroyed at program exit.
    static CRILDLLSupport& Instance();
};
