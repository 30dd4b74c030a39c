#pragma once
// The full-duplex echo-cancelling kit: it opens the sound card itself, runs the card's thread,
// cancels the loudspeaker's echo in the microphone signal, reduces noise, adds comfort noise and
// controls gain, and hands its owner processed microphone blocks (procWaveInData) and requests
// for loudspeaker data (procWaveOutData) on that thread. Built on SpeexDSP.
//
// Levels are fractions of 2147483647. Audio exchanged with the owner is 8000 Hz, mono, 16-bit, in
// blocks of the Init buffer length; with SSM the card runs at its native rate and the kit converts.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/sound_card.h"

struct SpeexEchoState_;
struct SpeexPreprocessState_;
struct SpeexResamplerState_;

class CanecBase {
public:
    virtual ~CanecBase() = default;
    void EnableNoiseCanceller(int on) { noiseCanceller_ = on != 0; }
    void EnableEchoCanceller(int on) { echoCanceller_ = on != 0; }
    void EnableDCFilter(int on) { dcFilter_ = on != 0; }
    void EnableCNG(int on) { cng_ = on != 0; }
    void SetCNGLevel(int level) { cngLevel_ = level; }
    void SetNoiseReductionLevel(int level) { noiseReductionLevel_ = level; }
    void SetDTEchoReductionLevel(int level) { dtEchoReductionLevel_ = level; }

protected:
    bool noiseCanceller_ = true;
    bool echoCanceller_ = true;
    bool dcFilter_ = true;
    bool cng_ = true;
    int cngLevel_ = 0;
    int noiseReductionLevel_ = 0;
    int dtEchoReductionLevel_ = 0;
};

// The echo canceller with its tuning; its processing runs on the kit's thread.
class SC_Canec : public CanecBase {
public:
    SC_Canec() = default;
    ~SC_Canec() override;
    SC_Canec(const SC_Canec&) = delete;
    SC_Canec& operator=(const SC_Canec&) = delete;

    // bufferLen samples per block, rate, sub-block length, bits per sample. 0 on success.
    [[nodiscard]] int Init(short bufferLen, int rate, short blockLen, short bits);
    void EnableFesAgc(int on) { fesAgc_ = on != 0; }
    void EnableResAgc(int on) { resAgc_ = on != 0; }
    void EnableSmallSpkr(int on) { smallSpeaker_ = on != 0; }
    void SetFesAgcLevel(int level) { fesAgcLevel_ = level; }
    void SetResAgcLevel(int level) { resAgcLevel_ = level; }
    int SetSpkrProfile(int profile);

    int BufferLen() const { return bufferLen_; }
    // Applies the switches and levels; called when the kit opens.
    void Configure(bool canecOn);
    // One block: the loudspeaker signal (far-end AGC in place), then the microphone against the
    // loudspeaker signal played while it was captured (processed in place).
    void ProcessSpeaker(int16_t* speaker);
    void ProcessMicrophone(int16_t* mic, const int16_t* reference);

private:
    void Free();

    int bufferLen_ = 0;
    int blockLen_ = 0;
    int rate_ = 8000;
    bool canec_ = true;
    bool fesAgc_ = true;
    bool resAgc_ = true;
    bool smallSpeaker_ = true;
    int fesAgcLevel_ = 0;
    int resAgcLevel_ = 0;
    int speakerProfile_ = 0;
    SpeexEchoState_* echo_ = nullptr;
    SpeexPreprocessState_* micPre_ = nullptr;
    SpeexPreprocessState_* speakerPre_ = nullptr;
    int32_t dcIn_ = 0;
    int32_t dcOut_ = 0;
    uint32_t noiseSeed_ = 22222;
};

class CFullDuplex : private plat::audio::IDuplexClient {
public:
    CFullDuplex();
    virtual ~CFullDuplex();
    CFullDuplex(const CFullDuplex&) = delete;
    CFullDuplex& operator=(const CFullDuplex&) = delete;

    SC_Canec& Canec() { return canec_; }
    void EnableStatisticsDlg(int) {}
    void EnableCanec(int on) { canecOn_ = on != 0; }
    // Opens the card for 8000 Hz blocks of blockBytes; 0 on success.
    [[nodiscard]] int OpenPlayRecord(int inDevice, int outDevice, int blockBytes, int rate, int channels, int bits);
    // The same with the card at its native rate and conversion in the kit.
    [[nodiscard]] int OpenPlayRecordWithSsm(int inDevice, int outDevice, int blockBytes, int rate, int channels,
                                            int bits, int ssmType);
    // Starts the kit's thread; 0 on success.
    [[nodiscard]] int Start();
    void SetWaveInVolume(uint32_t volume);
    void SetMasterVolume(uint32_t volume);
    bool GetMasterVolume(uint32_t* volume);
    // Stops the kit's thread before it returns and releases the card. Idempotent.
    void Close();

protected:
    // Kit thread: one processed microphone block; returns the bytes taken.
    virtual int procWaveInData(uint8_t* data, int bytes) = 0;
    // Kit thread: fill up to bytes of loudspeaker data; returns the bytes supplied (may be fewer).
    virtual int procWaveOutData(uint8_t* buffer, int bytes) = 0;

private:
    [[nodiscard]] int Open(int blockBytes, int rate, bool convert);
    void OnPeriod(const int16_t* captured, int16_t* playback, int frames) override;
    void ProcessBlock();
    void FillSpeaker(int16_t* speaker);

    SC_Canec canec_;
    bool canecOn_ = true;
    std::unique_ptr<plat::audio::ISoundCard> card_;
    plat::audio::StreamFormat cardFormat_;
    int block_ = 0;  // samples per 8000 Hz block
    bool started_ = false;
    SpeexResamplerState_* down_ = nullptr;  // card rate -> 8000
    SpeexResamplerState_* up_ = nullptr;    // 8000 -> card rate
    std::vector<int16_t> micFifo_;          // 8000 Hz microphone samples not yet processed
    std::vector<int16_t> speakerFifo_;      // card-rate loudspeaker samples not yet played
    std::vector<int16_t> mic_, speaker_, reference_;
    std::vector<int16_t> scratch_, upScratch_;  // conversion output, card rate -> 8000 and back
};
