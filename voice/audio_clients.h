#pragma once
// The audio clients that join the audio device to the network side of a call: the receiving
// client filters each record, bounds the playout backlog and plays it; the sending client writes
// the record header in front of each coded block and sends it.
#include <cstdint>

#include "engine/audio_device.h"
#include "engine/error_notifier.h"
#include "foundation/sync.h"
#include "voice/audio_interfaces.h"
#include "voice/audio_record.h"
#include "voice/audio_sender.h"

class CAudioClient : public IAudioPlayerNotification, public IAudioDataCallback {
public:
    enum State { Created = 0, Ready = 1, Starting = 2, Playing = 3 };

    explicit CAudioClient(IErrorNotifier* notifier);
    ~CAudioClient() override = default;

    // Keeps the player and prepares it: 0, or the mapped error kept for every call start.
    [[nodiscard]] int Init(IAudioPlayer* player);
    // Call start and end (engine worker).
    void StartCall();
    void StopCall();

    void OnPlayerStarted(int result) override;
    void OnPlayerStopped(int) override {}
    void OnFramePlayed(int result) override;
    void OnAudioData(int codec, const uint8_t* record, int length) override;

    struct Counters {
        uint32_t played, longRunDrops, backlogDrops, notPlaying, undecodable;
    };
    Counters GetCounters();
    // The packet statistics of a call: samples and drops.
    uint32_t GetSamples() { return GetCounters().played; }
    uint32_t GetDrops();
    int GetState();
    const uint16_t* FrameTable() const { return m_frameSizes; }

private:
    IErrorNotifier* m_notifier;
    IAudioPlayer* m_player = nullptr;
    int m_state = Created;
    uint8_t m_outstanding = 0;
    uint32_t m_run = 0;
    uint16_t m_frameSizes[kAudioFrameTableSize];
    CCriticalSection m_lock;
    uint32_t m_played = 0;
    uint32_t m_longRunDrops = 0;
    uint32_t m_backlogDrops = 0;
    uint32_t m_notPlaying = 0;
    uint32_t m_undecodable = 0;
    uint32_t m_callClass = 1;
    uint32_t m_lastKind = 0;
    int m_startError = 0;
};

class CRecorderClient : public IAudioRecorderNotification {
public:
    enum State { Created = 0, Ready = 1, Starting = 2, Recording = 3 };

    CRecorderClient(IAudioSender* sender, IErrorNotifier* notifier);
    ~CRecorderClient() override = default;

    [[nodiscard]] int Init(IAudioRecorder* recorder);
    void StartCall();
    void StopCall();

    void OnRecorderStarted(int result) override;
    void OnRecorderStopped(int) override {}
    void OnRecordedData(int result, uint8_t* data, int length) override;
    int GetState();

private:
    void SendFrame(uint8_t* buffer, int length);

    CCriticalSection m_lock;
    IAudioRecorder* m_recorder = nullptr;
    IAudioSender* m_sender;
    IErrorNotifier* m_notifier;
    int m_state = Created;
    uint16_t m_sequence = 0;
    uint16_t m_frameSizes[kAudioFrameTableSize];
    uint32_t m_codecKind = AUDIO_AMR475;
    int m_startError = 0;
};
