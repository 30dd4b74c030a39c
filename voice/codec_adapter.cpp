/*
 * Turns PCM into AMR frames and back by cutting the input into whole frames and passing each
 * through a codec state. Init creates the state of one direction; before that, and again after
 * Reset, Encode or Decode fails with AUDIO_CODEC_FAILED. The converters report failure as 0 bytes,
 * which the codec class turns into a result code.
 */
#include "voice/codec_adapter.h"

#include <cstring>

#include "voice/amr_codec.h"

namespace {
constexpr int kPcmFrameBytes = kAmrFrameSamples * 2;
}

CAMRDMOBase::CAMRDMOBase() {
    std::memset(frameSizes_, 0, sizeof frameSizes_);
    frameSizes_[1] = 13;
    frameSizes_[2] = 14;
    frameSizes_[3] = 32;
}

CAMRConverter::CAMRConverter(int type) : mode_(type == 2 ? AMR_MR515 : type == 3 ? AMR_MR122 : AMR_MR475) {}

CAMRConverter::~CAMRConverter() { Destroy(); }

int CAMRConverter::Create(int direction) {
    // A repeated Create keeps the running state, whose history the following frames build on.
    if (created_) return 0;
    direction_ = direction;
    state_ = direction == 1 ? AmrDecoderCreate() : AmrEncoderCreate(mode_);
    if (!state_) return 7;
    created_ = true;
    return 0;
}

void CAMRConverter::Destroy() {
    AmrStateFree(state_);
    state_ = nullptr;
    created_ = false;
}

int CAMRConverter::Process(const uint8_t* in, int inLength, uint8_t* out, int outCapacity, int kind) {
    if (!in || !out || inLength <= 0 || outCapacity <= 0) return 0;
    if (direction_ == 1) {
        // Kinds 16 and 17 pass the range check but have no size here, so they are refused before
        // the division below.
        if (kind < 0 || kind > 17 || frameSizes_[kind] == 0) return 0;
        const int size = int(frameSizes_[kind]);
        // Only whole frames count: 70 bytes of kind 3 hold 70 / 32 = 2 frames, and the last 6
        // bytes are ignored.
        int count = inLength / size;
        if (count > outCapacity / kPcmFrameBytes) count = outCapacity / kPcmFrameBytes;
        int produced = 0;
        for (int i = 0; i < count; ++i) {
            // A frame whose type claims more than its slot holds is skipped, not over-read.
            int r = AmrDecodeFrame(state_, in + i * size, size, reinterpret_cast<int16_t*>(out + produced));
            if (r == -1) return 0;
            if (r == 0) produced += kPcmFrameBytes;
        }
        return produced;
    }
    const int count = inLength / kPcmFrameBytes;
    int total = 0;
    uint8_t frame[kAmrMaxFrameBytes];
    int16_t pcm[kAmrFrameSamples];
    for (int i = 0; i < count; ++i) {
        std::memcpy(pcm, in + i * kPcmFrameBytes, sizeof pcm);
        int n = AmrEncodeFrame(state_, pcm, frame, mode_);
        // Frames already written are given up too, so the caller gets 0 bytes rather than a cut
        // block.
        if (n < 0 || total + n > outCapacity) return 0;
        std::memcpy(out + total, frame, size_t(n));
        total += n;
    }
    return total;
}

CDSPAMRAudioCodec::CDSPAMRAudioCodec() : decoder_(new CAMRConverter(1)), encoder_(new CAMRConverter(1)) {}

CDSPAMRAudioCodec::~CDSPAMRAudioCodec() {
    decoder_->Destroy();
    encoder_->Destroy();
    delete decoder_;
    delete encoder_;
}

// Direction numbers differ by layer: 0 is the decoder here but the encoder in a converter, hence
// Create(1) for 0.
void CDSPAMRAudioCodec::Init(int direction) {
    // A state that cannot be created leaves the direction not ready, so its frames fail with 8.
    if (direction == 0) decoderReady_ = decoder_->Create(1) == 0;
    if (direction == 1) encoderReady_ = encoder_->Create(0) == 0;
}

void CDSPAMRAudioCodec::Reset(int direction) {
    if (direction == 0) {
        decoder_->Destroy();
        decoderReady_ = false;
    } else if (direction == 1) {
        encoder_->Destroy();
        encoderReady_ = false;
    }
}

int CDSPAMRAudioCodec::Encode(const uint8_t* pcm, int pcmLength, uint8_t* out, int* outLength, int headerGap) {
    if (!outLength) return AUDIO_CODEC_FAILED;
    // On entry outLength is the size of the whole buffer, on success the gap plus the frames: with
    // 100 and a gap of 6, 94 bytes are free, and 52 coded bytes report 58.
    int capacity = *outLength - headerGap;
    int n = (encoderReady_ && out && headerGap >= 0 && capacity > 0)
                ? encoder_->Process(pcm, pcmLength, out + headerGap, capacity, 1)
                : 0;
    if (n == 0) {
        *outLength = 0;
        return AUDIO_CODEC_FAILED;
    }
    *outLength = headerGap + n;
    return AUDIO_OK;
}

int CDSPAMRAudioCodec::Decode(const uint8_t* frames, int length, uint8_t* out, int* outLength, int kind) {
    if (!outLength) return AUDIO_CODEC_FAILED;
    int n = decoderReady_ ? decoder_->Process(frames, length, out, *outLength, kind) : 0;
    *outLength = n;
    return n > 0 ? AUDIO_OK : AUDIO_CODEC_FAILED;
}
