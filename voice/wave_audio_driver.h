#pragma once
// The audio driver without echo cancellation: decoded packets are pushed to the wave output one
// by one, and capture buffers are handed to the wave input one at a time on request.
#include <atomic>
#include <list>

#include "foundation/sync.h"
#include "platform/audio/wave.h"
#include "voice/audio_interfaces.h"
#include "voice/frame_queue.h"

class CWaveAudioDriver : public IAudioDriver {
public:
    CWaveAudioDriver();
    ~CWaveAudioDriver() override;
    CWaveAudioDriver(const CWaveAudioDriver&) = delete;
    CWaveAudioDriver& operator=(const CWaveAudioDriver&) = delete;

    [[nodiscard]] int Init(CAudioFrameQueue* record, CAudioFrameQueue* play, IAudioDriverCallback* callback) override;
    void Close() override {}
    [[nodiscard]] int Start() override;
    void Stop() override;
    [[nodiscard]] int PlayNext() override;
    void RequestData(int count) override;
    void SetInternalAudio(bool) override {}
    bool DriverMessage(int value) override;
    void SetVolume(int percent) override;
    int GetVolume() override;

    int LastError() const { return lastError_; }

private:
    using Header = plat::audio::WaveHeader;

    [[nodiscard]] int OpenOutput();
    [[nodiscard]] int OpenInput();
    void StopOutput();
    void StopInput();
    void WriteBuffer(const AudioBuffer& entry);
    void OnOutput(uint32_t message, Header* header);
    void OnInput(uint32_t message, Header* header);
    static void FreeHeader(Header* header);

    CCriticalSection inputLock_;
    CCriticalSection outputLock_;
    // Held by a capture request and by the input's stop, so that a stop (the player's, on the
    // engine's thread) never meets a request in progress on the device thread; guards the input
    // handle and the input-started flag.
    CCriticalSection requestLock_;
    std::atomic<bool> stopping_{false};
    std::list<Header*> outputFree_, outputBusy_, inputFree_, inputBusy_;
    IAudioDriverCallback* callback_ = nullptr;
    plat::audio::WaveOutDevice* output_ = nullptr;
    plat::audio::WaveInDevice* input_ = nullptr;
    plat::audio::WaveFormat outputFormat_;
    plat::audio::WaveFormat inputFormat_;
    CAudioFrameQueue* playQueue_ = nullptr;
    CAudioFrameQueue* recordQueue_ = nullptr;
    AudioBuffer scratch_;
    int inputBufferSize_ = 1280;
    std::atomic<int> lastError_{0};
    bool started_ = false;
    bool inputStarted_ = false;
};
