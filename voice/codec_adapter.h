#pragma once
// The speech codec of the audio device: 80 ms blocks of PCM to AMR-NB frames and back, through
// one converter per direction. The encoder runs on the device thread, the decoder on the thread
// that delivers received audio; each direction's state lives from its Init to its Reset.
#include <cstdint>

#include "voice/audio_interfaces.h"

class CBaseConverter {
public:
    virtual ~CBaseConverter() = default;
    // direction 1: decoder, 0: encoder. 0 ok, 7 failure.
    [[nodiscard]] virtual int Create(int direction) = 0;
    virtual void Destroy() = 0;
    // Bytes produced, 0 on failure.
    virtual int Process(const uint8_t* in, int inLength, uint8_t* out, int outCapacity, int kind) = 0;
};

// Frame sizes of the audio kinds (AMR-NB 4.75, 5.15, 12.2) for the converters.
class CAMRDMOBase {
protected:
    CAMRDMOBase();
    uint32_t frameSizes_[18];
};

class CAMRConverter : public CAMRDMOBase, public CBaseConverter {
public:
    // type 2: MR515, type 3: MR122, any other: MR475.
    explicit CAMRConverter(int type);
    ~CAMRConverter() override;
    CAMRConverter(const CAMRConverter&) = delete;
    CAMRConverter& operator=(const CAMRConverter&) = delete;

    [[nodiscard]] int Create(int direction) override;
    void Destroy() override;
    int Process(const uint8_t* in, int inLength, uint8_t* out, int outCapacity, int kind) override;

private:
    void* state_ = nullptr;
    int direction_ = 0;
    int mode_;
    bool created_ = false;
};

class CDSPAMRAudioCodec : public IAudioCodec {
public:
    CDSPAMRAudioCodec();
    ~CDSPAMRAudioCodec() override;
    CDSPAMRAudioCodec(const CDSPAMRAudioCodec&) = delete;
    CDSPAMRAudioCodec& operator=(const CDSPAMRAudioCodec&) = delete;

    void Init(int direction) override;
    [[nodiscard]] int Encode(const uint8_t* pcm, int pcmLength, uint8_t* out, int* outLength, int headerGap) override;
    [[nodiscard]] int Decode(const uint8_t* frames, int length, uint8_t* out, int* outLength, int kind) override;
    void Reset(int direction) override;

private:
    bool encoderReady_ = false;
    bool decoderReady_ = false;
    CBaseConverter* decoder_;
    CBaseConverter* encoder_;
};
