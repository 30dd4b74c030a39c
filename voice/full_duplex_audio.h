#pragma once
// The audio driver over the echo-cancelling kit: connects the kit's audio thread to the device's
// frame queues, counts starts so the player and the recorder share one open kit, reopens the kit
// around Bluetooth switches, and loads the kit's tuning from "\SOFTWARE\Velmo\CANEC".
#include <atomic>
#include <cstdint>

#include "platform/audio/full_duplex.h"
#include "voice/audio_interfaces.h"
#include "voice/frame_queue.h"

struct CanecSettings {
    int EnableCNG = 1;
    double CNGLevel = 0.001;
    int EnableCanec = 1;
    int EnableNoiseCanceller = 1;
    int EnableEchoCanceller = 1;
    int EnableDCFilter = 1;
    double NoiseReductionLevel = 0.01;
    double DTEchoReductionLevel = 0.17;
    int SpkrProfile = 0x20000;
    int EnableFesAgc = 1;
    int EnableResAgc = 1;
    double FesAgcLevel = 0.17;
    double ResAgcLevel = 0.89;
    int InitAudioBufLen = 640;
    int InitBlkLen = 64;
    int EnableSmallSpeaker = 1;
    int ThreadPriority = 221;
    int EnableSSM = 1;
    int SSMType = 1;
};

// A level fraction as the kit takes it: level x 2147483647, truncated; clamped to [0, 1] first.
int KitLevel(double level);

class CFullDuplexAudio : public CFullDuplex, public IAudioDriver {
public:
    explicit CFullDuplexAudio(uint16_t quirks);
    ~CFullDuplexAudio() override;

    [[nodiscard]] int Init(CAudioFrameQueue* record, CAudioFrameQueue* play, IAudioDriverCallback* callback) override;
    void Close() override;
    [[nodiscard]] int Start() override;
    void Stop() override;
    [[nodiscard]] int PlayNext() override { return 0; }
    void RequestData(int) override {}
    void SetInternalAudio(bool) override {}
    bool DriverMessage(int) override { return true; }
    void SetVolume(int percent) override;
    int GetVolume() override;
    void BeginBluetoothSwitch(bool on) override;
    void EndBluetoothSwitch(bool on) override;

    const CanecSettings& Settings() const { return settings_; }
    bool IsRunning() const { return state_ == kRunning; }

protected:
    int procWaveInData(uint8_t* data, int bytes) override;
    int procWaveOutData(uint8_t* buffer, int bytes) override;

private:
    static constexpr int kRunning = 0;
    static constexpr int kClosed = 1;

    void LoadSettings(uint16_t quirks);
    void ApplySettings();
    [[nodiscard]] int OpenKit();
    void CloseKit();

    std::atomic<int> state_{kClosed};
    int stickyError_ = 0;
    CanecSettings settings_;
    CAudioFrameQueue* recordQueue_ = nullptr;
    CAudioFrameQueue* playQueue_ = nullptr;
    IAudioDriverCallback* callback_ = nullptr;
    int pendingPlayed_ = 0;
    uint32_t firstRun_ = 0;
    AudioBuffer playBuffer_;
    int playCapacity_ = 3200;
    int playOffset_ = 0;  // bytes of the current entry already handed to the kit
    int startCount_ = 0;
    bool bluetooth_ = false;
};
