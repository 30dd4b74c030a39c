/*
 * Runs two-way mono speech at 8000 Hz through a sound card and cleans it with Speex. Each card
 * period brings captured samples in and takes playback out: the owner supplies a speaker block,
 * its level is adjusted, the microphone block is cleaned against the speaker block before it, and
 * the result goes to the owner. When the card runs at another rate, resamplers and two queues link
 * its periods to the fixed blocks. The canceller must be initialised with the same block length
 * before opening, and Start comes after a successful open.
 */
#include "platform/audio/full_duplex.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kTailSamples = 1024;  // 128 ms of echo path at 8000 Hz
// Levels use the positive range of an int, so 1073741823 is about one half.
constexpr double kFullLevel = 2147483647.0;

double Fraction(int level) { return std::clamp(level / kFullLevel, 0.0, 1.0); }

// dB of a level fraction, within [floor, -1].
int LevelDb(int level, int floor) {
    double f = Fraction(level);
    // The logarithm of zero has no finite value, so a zero or negative level goes straight to the
    // floor.
    if (f <= 0) return floor;
    // A half level gives 20 * log10(0.5), rounded to -6; full level gives 0 and is held at -1.
    return std::clamp(int(std::lround(20.0 * std::log10(f))), floor, -1);
}

int16_t Saturate(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

}  // namespace

SC_Canec::~SC_Canec() { Free(); }

// Clears the pointers as well, so it can run repeatedly and the processing methods can tell that
// there is no state.
void SC_Canec::Free() {
    if (echo_) speex_echo_state_destroy(echo_);
    if (micPre_) speex_preprocess_state_destroy(micPre_);
    if (speakerPre_) speex_preprocess_state_destroy(speakerPre_);
    echo_ = nullptr;
    micPre_ = speakerPre_ = nullptr;
}

// Returns 0 on success and 1 on failure. The states start with Speex defaults, so Configure has to
// follow before the chosen settings apply.
int SC_Canec::Init(short bufferLen, int rate, short blockLen, short bits) {
    Free();
    if (bufferLen <= 0 || rate <= 0 || bits != 16) return 1;
    // The sub-block must divide the block; fall back to 10 ms steps.
    if (blockLen <= 0 || blockLen > 1024 || bufferLen % blockLen != 0) blockLen = short(rate / 100);
    // At 8000 Hz the fallback is 80 samples: a buffer of 160 passes, one of 100 is refused.
    if (bufferLen % blockLen != 0) return 1;
    bufferLen_ = bufferLen;
    blockLen_ = blockLen;
    rate_ = rate;
    echo_ = speex_echo_state_init(blockLen_, kTailSamples);
    micPre_ = speex_preprocess_state_init(blockLen_, rate_);
    speakerPre_ = speex_preprocess_state_init(blockLen_, rate_);
    // All three states exist or none does; a partial set is released.
    if (!echo_ || !micPre_ || !speakerPre_) {
        Free();
        return 1;
    }
    speex_echo_ctl(echo_, SPEEX_ECHO_SET_SAMPLING_RATE, &rate_);
    // The DC filter must not carry history over from an earlier stream.
    dcIn_ = dcOut_ = 0;
    return 0;
}

int SC_Canec::SetSpkrProfile(int profile) {
    speakerProfile_ = profile;  // no loudspeaker equalisation on this platform
    return 0;
}

// Before Init only the on/off flag is stored. Afterwards all settings are applied again, so a
// changed setting needs another call.
void SC_Canec::Configure(bool canecOn) {
    canec_ = canecOn;
    if (!micPre_) return;
    int on = noiseCanceller_ ? 1 : 0;
    speex_preprocess_ctl(micPre_, SPEEX_PREPROCESS_SET_DENOISE, &on);
    int suppress = LevelDb(noiseReductionLevel_, -40);
    speex_preprocess_ctl(micPre_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
    // With the echo state attached, the preprocessor can also reduce what the canceller leaves
    // behind; null detaches it.
    speex_preprocess_ctl(micPre_, SPEEX_PREPROCESS_SET_ECHO_STATE, echoCanceller_ ? echo_ : nullptr);
    // Suppression of residual echo while the near end talks. The processor's residual estimate
    // is generous, so a sixth of the level in dB (0.17 -> -3 dB) leaves near-end speech intact.
    int active = std::min(-1, int(std::lround(LevelDb(dtEchoReductionLevel_, -60) / 6.0)));
    // The value stays between -10 and -1: the floor of -60 gives -10, and a level of -1 dB would
    // round to 0 without the upper limit.
    speex_preprocess_ctl(micPre_, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS_ACTIVE, &active);
    on = resAgc_ ? 1 : 0;
    speex_preprocess_ctl(micPre_, SPEEX_PREPROCESS_SET_AGC, &on);
    // A level is a fraction of a target near the processor's own default (8000 at 0.89).
    float target = float(Fraction(resAgcLevel_) * 9000.0);
    // A zero level leaves the processor's current target alone.
    if (target > 0) speex_preprocess_ctl(micPre_, SPEEX_PREPROCESS_SET_AGC_LEVEL, &target);
    int maxGain = 12;
    speex_preprocess_ctl(micPre_, SPEEX_PREPROCESS_SET_AGC_MAX_GAIN, &maxGain);

    int off = 0;
    speex_preprocess_ctl(speakerPre_, SPEEX_PREPROCESS_SET_DENOISE, &off);
    on = fesAgc_ ? 1 : 0;
    speex_preprocess_ctl(speakerPre_, SPEEX_PREPROCESS_SET_AGC, &on);
    // Scaled so that a level of 0.89 gives a target of 9000, where the same microphone level gives
    // 8010.
    target = float(Fraction(fesAgcLevel_) * 9000.0 / 0.89);
    if (target > 0) speex_preprocess_ctl(speakerPre_, SPEEX_PREPROCESS_SET_AGC_LEVEL, &target);
    speex_preprocess_ctl(speakerPre_, SPEEX_PREPROCESS_SET_AGC_MAX_GAIN, &maxGain);
    // Drops the learned echo path, so the canceller adapts afresh after each call.
    speex_echo_state_reset(echo_);
}

// Levels the block in place. Gain control is the only processing on this side, so nothing runs
// when it is off.
void SC_Canec::ProcessSpeaker(int16_t* speaker) {
    if (!canec_ || !fesAgc_ || !speakerPre_) return;
    for (int at = 0; at < bufferLen_; at += blockLen_) speex_preprocess_run(speakerPre_, speaker + at);
}

// Cleans the block in place: DC removal first, then echo, noise and gain, and comfort noise last.
// The reference must hold as many samples as the microphone block.
void SC_Canec::ProcessMicrophone(int16_t* mic, const int16_t* reference) {
    if (!canec_ || !echo_) return;
    if (dcFilter_) {
        // One-pole DC blocker.
        for (int i = 0; i < bufferLen_; ++i) {
            int32_t x = mic[i];
            // Passes changes and lets a constant offset fade: a steady 1000 comes out as 1000,
            // 996, 992 and so on. The state keeps the unclipped value; only the stored sample is
            // limited.
            dcOut_ = x - dcIn_ + (dcOut_ * 255) / 256;
            dcIn_ = x;
            mic[i] = Saturate(dcOut_);
        }
    }
    int16_t out[1024];
    for (int at = 0; at < bufferLen_; at += blockLen_) {
        int16_t* block = mic + at;
        if (echoCanceller_) {
            speex_echo_cancellation(echo_, block, reference + at, out);
            std::memcpy(block, out, size_t(blockLen_) * 2);
        }
        // Runs after the canceller, because its residual echo estimate comes from the echo state's
        // latest block.
        speex_preprocess_run(micPre_, block);
        if (cng_ && cngLevel_ > 0) {
            // Comfort noise fills a block that processing left (almost) silent.
            double energy = 0;
            for (int i = 0; i < blockLen_; ++i) energy += double(block[i]) * block[i];
            double peak = Fraction(cngLevel_) * 32767.0;
            // Compares the block's RMS with the noise peak: at a level of 0.01 the peak is about
            // 328, so a block at 200 gets noise and one at 400 does not.
            if (std::sqrt(energy / blockLen_) < peak) {
                for (int i = 0; i < blockLen_; ++i) {
                    noiseSeed_ = noiseSeed_ * 1664525u + 1013904223u;
                    // Dropping 8 bits and dividing by 2^24 maps a 32-bit seed to 0..1, which is
                    // then stretched to -1..1: a quotient of 0.75 gives half the peak.
                    double noise = (double(noiseSeed_ >> 8) / double(1u << 24) * 2.0 - 1.0) * peak;
                    block[i] = Saturate(block[i] + int32_t(noise));
                }
            }
        }
    }
}

CFullDuplex::CFullDuplex() = default;

CFullDuplex::~CFullDuplex() { Close(); }

int CFullDuplex::OpenPlayRecord(int, int, int blockBytes, int rate, int channels, int bits) {
    if (channels != 1 || bits != 16) return 1;
    return Open(blockBytes, rate, false);
}

int CFullDuplex::OpenPlayRecordWithSsm(int, int, int blockBytes, int rate, int channels, int bits, int) {
    if (channels != 1 || bits != 16) return 1;
    return Open(blockBytes, rate, true);
}

// Closes whatever was open, then builds the card, converters and buffers; audio flows only after
// Start. Returns 0 on success, 1 on failure.
int CFullDuplex::Open(int blockBytes, int rate, bool convert) {
    Close();
    if (blockBytes <= 0 || blockBytes % 2 != 0 || rate != 8000 || blockBytes / 2 > 1024 * 8) return 1;
    block_ = blockBytes / 2;
    if (canec_.BufferLen() != block_) return 1;  // Init first, with the same block
    card_ = plat::audio::CreateSoundCard();
    if (!card_) return 1;
    int cardRate = convert ? card_->NativeRate() : rate;
    // The period lasts as long as a block: 160 samples at 8000 Hz become 960 frames on a 48000 Hz
    // card.
    cardFormat_ = plat::audio::StreamFormat{cardRate, int(int64_t(block_) * cardRate / rate)};
    if (cardRate != rate) {
        int error = 0;
        // Converters exist only when the rates differ, and OnPeriod picks its path by testing
        // down_.
        down_ = speex_resampler_init(1, uint32_t(cardRate), uint32_t(rate), 5, &error);
        up_ = speex_resampler_init(1, uint32_t(rate), uint32_t(cardRate), 5, &error);
        if (!down_ || !up_) {
            Close();
            return 1;
        }
    }
    mic_.assign(size_t(block_), 0);
    speaker_.assign(size_t(block_), 0);
    reference_.assign(size_t(block_), 0);
    micFifo_.clear();
    // With conversion, one period of silence is queued ahead, so a period that yields too few new
    // samples still has something to play, at the cost of that much delay.
    speakerFifo_.assign(convert && cardRate != rate ? size_t(cardFormat_.periodFrames) : 0, 0);
    if (down_) {
        // Room for what a period's conversions and queues hold at most, so that none grows later.
        scratch_.assign(size_t(cardFormat_.periodFrames) * 2 + 64, 0);
        upScratch_.assign(size_t(cardFormat_.periodFrames) * 2 + 64, 0);
        micFifo_.reserve(size_t(block_) * 2 + scratch_.size());
        speakerFifo_.reserve(size_t(cardFormat_.periodFrames) * 2 + upScratch_.size());
    }
    canec_.Configure(canecOn_);
    return 0;
}

int CFullDuplex::Start() {
    // Starting twice counts as success; starting without an open card fails.
    if (!card_ || started_) return card_ ? 0 : 1;
    if (!card_->Open(cardFormat_, this)) return 1;
    started_ = true;
    return 0;
}

void CFullDuplex::SetWaveInVolume(uint32_t volume) { plat::audio::SetInputVolume(volume); }
void CFullDuplex::SetMasterVolume(uint32_t volume) { plat::audio::SetOutputVolume(volume); }

bool CFullDuplex::GetMasterVolume(uint32_t* volume) {
    if (!volume) return false;
    *volume = plat::audio::GetOutputVolume();
    return true;
}

void CFullDuplex::Close() {
    // The card is closed before the resamplers that OnPeriod uses are destroyed.
    if (card_) card_->Close();
    card_.reset();
    started_ = false;
    if (down_) speex_resampler_destroy(down_);
    if (up_) speex_resampler_destroy(up_);
    down_ = up_ = nullptr;
}

void CFullDuplex::FillSpeaker(int16_t* speaker) {
    // The owner may supply less than asked: ask again for the rest of the block.
    auto* bytes = reinterpret_cast<uint8_t*>(speaker);
    int want = block_ * 2, have = 0;
    // Stops after 64 requests, so an owner that returns tiny pieces cannot hold up the audio for
    // long.
    for (int guard = 0; have < want && guard < 64; ++guard) {
        int got = procWaveOutData(bytes + have, want - have);
        if (got <= 0) break;
        // Limited to the space asked for, so an oversized answer cannot push the position past the
        // block.
        have += std::min(got, want - have);
    }
    // Whatever the owner did not supply is played as silence.
    if (have < want) std::memset(bytes + have, 0, size_t(want - have));
}

void CFullDuplex::ProcessBlock() {
    FillSpeaker(speaker_.data());
    canec_.ProcessSpeaker(speaker_.data());
    // The microphone heard what was handed to the card one block earlier.
    canec_.ProcessMicrophone(mic_.data(), reference_.data());
    procWaveInData(reinterpret_cast<uint8_t*>(mic_.data()), block_ * 2);
    // Copied after levelling, so that it matches what is played, and after the microphone step,
    // which still needs the previous block. For the first block the reference is silence.
    reference_ = speaker_;
}

void CFullDuplex::OnPeriod(const int16_t* captured, int16_t* playback, int frames) {
    if (!down_) {
        std::memcpy(mic_.data(), captured, size_t(std::min(frames, block_)) * 2);
        ProcessBlock();
        std::memcpy(playback, speaker_.data(), size_t(std::min(frames, block_)) * 2);
        return;
    }
    // Convert the capture to 8000 Hz, process every whole block, convert the result back. The
    // conversion buffers are sized at opening: a period allocates nothing.
    std::vector<int16_t>& in = scratch_;
    if (in.size() < size_t(frames) * 2 + 64) in.resize(size_t(frames) * 2 + 64);
    uint32_t inLen = uint32_t(frames), outLen = uint32_t(in.size());
    // The lengths go in as available input and room, and come back as samples consumed and
    // produced.
    speex_resampler_process_int(down_, 0, captured, &inLen, in.data(), &outLen);
    micFifo_.insert(micFifo_.end(), in.begin(), in.begin() + outLen);
    std::vector<int16_t>& up = upScratch_;
    // A period may complete no block, one or several; a remainder shorter than a block waits in
    // the queue for the next period.
    while (micFifo_.size() >= size_t(block_)) {
        std::copy(micFifo_.begin(), micFifo_.begin() + block_, mic_.begin());
        micFifo_.erase(micFifo_.begin(), micFifo_.begin() + block_);
        ProcessBlock();
        uint32_t sLen = uint32_t(block_), uLen = uint32_t(up.size());
        speex_resampler_process_int(up_, 0, speaker_.data(), &sLen, up.data(), &uLen);
        speakerFifo_.insert(speakerFifo_.end(), up.begin(), up.begin() + uLen);
    }
    // Takes at most one period; any surplus stays queued for the next call.
    size_t n = std::min(speakerFifo_.size(), size_t(frames));
    std::copy(speakerFifo_.begin(), speakerFifo_.begin() + long(n), playback);
    speakerFifo_.erase(speakerFifo_.begin(), speakerFifo_.begin() + long(n));
}
