/*
 * Keeps one small state machine per call direction, moved by StartCall and StopCall and by the
 * device's callbacks. StartCall gets no further than Starting; the started callback leads to
 * Playing or Recording, and StopCall returns to Ready for another call. The device, sender and
 * notifier are held as plain pointers and must outlive their use here.
 */
#pragma once
// The audio clients that join the audio device to the network side of a call: the receiving
// client filters each record, bounds the playout backlog and plays it; the sending client writes
// the record header in front of each coded block and sends it.
#include <cstdint>

#include "foundation/sync.h"
#include "voice/audio_record.h"
#include "voice/voice_engine.h"

class CAudioClient : public IPlayoutClient {
public:
    // Created lasts until Init succeeds; StartCall acts only in Ready.
    enum State { Created = 0, Ready = 1, Starting = 2, Playing = 3 };

    explicit CAudioClient(IErrorNotifier* notifier);
    ~CAudioClient() override = default;

    [[nodiscard]] int Init(IAudioPlayer* player) override;
    void StartCall() override;
    void StopCall() override;

    void OnPlayerStarted(int result) override;
    void OnPlayerStopped(int) override {}
    void OnFramePlayed(int result) override;
    void OnAudioData(int codec, const uint8_t* record, int length) override;

    struct Counters {
        uint32_t played, longRunDrops, backlogDrops, notPlaying, undecodable;
    };
    Counters GetCounters();
    // This is the number of frames the player accepted, not of PCM samples.
    uint32_t GetSamples() override { return GetCounters().played; }
    uint32_t GetDrops() override;
    int GetState();
    // Points into this object, so the table is valid only as long as the client.
    const uint16_t* FrameTable() const override { return frameSizes_; }

private:
    IErrorNotifier* notifier_;
    IAudioPlayer* player_ = nullptr;
    int state_ = Created;
    // Frames accepted by the player and not yet reported as played; the limit of 16 fits the byte.
    uint8_t outstanding_ = 0;
    // Frames accepted since the last drop or the start of the call; an undecodable frame leaves it
    // unchanged.
    uint32_t run_ = 0;
    uint16_t frameSizes_[kAudioFrameTableSize];
    CCriticalSection lock_;
    uint32_t played_ = 0;
    uint32_t longRunDrops_ = 0;
    uint32_t backlogDrops_ = 0;
    uint32_t notPlaying_ = 0;
    uint32_t undecodable_ = 0;
    uint32_t callClass_ = 1;
    uint32_t lastKind_ = 0;
    // Mapped error of a failed Init.
    int startError_ = 0;
};

class CRecorderClient : public ICaptureClient {
public:
    enum State { Created = 0, Ready = 1, Starting = 2, Recording = 3 };

    CRecorderClient(IAudioSender* sender, IErrorNotifier* notifier);
    ~CRecorderClient() override = default;

    [[nodiscard]] int Init(IAudioRecorder* recorder) override;
    void StartCall() override;
    void StopCall() override;

    void OnRecorderStarted(int result) override;
    void OnRecorderStopped(int) override {}
    void OnRecordedData(int result, uint8_t* data, int length) override;
    int GetState();

private:
    // The buffer must be writable and begin with kAudioHeaderBytes of free room, because the
    // header is written over it.
    void SendFrame(uint8_t* buffer, int length);

    CCriticalSection lock_;
    IAudioRecorder* recorder_ = nullptr;
    IAudioSender* sender_;
    IErrorNotifier* notifier_;
    int state_ = Created;
    // Raised before use, so the first frame of a call carries 1; after 65535 it wraps to 0.
    uint16_t sequence_ = 0;
    uint16_t frameSizes_[kAudioFrameTableSize];
    uint32_t codecKind_ = AUDIO_AMR475;
    int startError_ = 0;
};
