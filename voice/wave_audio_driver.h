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

    int LastError() const { return m_lastError; }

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

    CCriticalSection m_inputLock;
    CCriticalSection m_outputLock;
    // Held by a capture request and by the input's stop, so that a stop (the player's, on the
    // engine's thread) never meets a request in progress on the device thread; guards the input
    // handle and the input-started flag.
    CCriticalSection m_requestLock;
    std::atomic<bool> m_stopping{false};
    std::list<Header*> m_outputFree, m_outputBusy, m_inputFree, m_inputBusy;
    IAudioDriverCallback* m_callback = nullptr;
    plat::audio::WaveOutDevice* m_output = nullptr;
    plat::audio::WaveInDevice* m_input = nullptr;
    plat::audio::WaveFormat m_outputFormat;
    plat::audio::WaveFormat m_inputFormat;
    CAudioFrameQueue* m_playQueue = nullptr;
    CAudioFrameQueue* m_recordQueue = nullptr;
    AudioBuffer m_scratch;
    int m_inputBufferSize = 1280;
    std::atomic<int> m_lastError{0};
    bool m_started = false;
    bool m_inputStarted = false;
};
