#include "voice/amr_codec.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <cstring>

namespace {

enum class Kind { Encoder, Decoder };

struct AmrState {
    Kind kind;
    void* state;
};

// Storage frame bytes by frame type, table of contents included; 9-14 carry no data.
constexpr uint8_t kFrameBytes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};

AmrState* As(void* handle, Kind kind) {
    auto* state = static_cast<AmrState*>(handle);
    return state && state->kind == kind && state->state ? state : nullptr;
}

}  // namespace

int AmrFrameBytes(uint8_t toc) { return kFrameBytes[(toc >> 3) & 0x0F]; }

void* AmrEncoderCreate(int) {
    void* state = Encoder_Interface_init(0);  // no discontinuous transmission
    if (!state) return nullptr;
    return new AmrState{Kind::Encoder, state};
}

int AmrEncodeFrame(void* handle, const int16_t* pcm, uint8_t* out, int mode) {
    AmrState* state = As(handle, Kind::Encoder);
    if (!state || !pcm || !out || mode < AMR_MR475 || mode > AMR_MR122) return -1;
    int16_t speech[kAmrFrameSamples];
    bool homing = true;
    for (int i = 0; i < kAmrFrameSamples; ++i) {
        homing = homing && pcm[i] == 0x0008;
        speech[i] = int16_t(pcm[i] & 0xFFF8);  // 13-bit input
    }
    uint8_t frame[64] = {};
    int n = Encoder_Interface_Encode(state->state, static_cast<Mode>(mode), speech, frame, 0);
    const int expected = kFrameBytes[mode];
    if (n != expected) return -1;
    frame[0] = uint8_t(mode * 8 + 4);  // F 0, FT, Q 1
    if (homing) {
        // The encoder homing frame resets the encoder after it has been coded.
        void* fresh = Encoder_Interface_init(0);
        if (!fresh) return -1;
        Encoder_Interface_exit(state->state);
        state->state = fresh;
    }
    std::memcpy(out, frame, size_t(expected));
    return expected;
}

void* AmrDecoderCreate() {
    void* state = Decoder_Interface_init();
    if (!state) return nullptr;
    return new AmrState{Kind::Decoder, state};
}

int AmrDecodeFrame(void* handle, const uint8_t* frame, int frameBytes, int16_t* pcm) {
    AmrState* state = As(handle, Kind::Decoder);
    if (!state || !pcm) return -1;
    if (!frame || frameBytes < 1) return -2;
    const int ft = (frame[0] >> 3) & 0x0F;
    const int need = kFrameBytes[ft];
    if (need > frameBytes) return -2;
    // The decoder reads by the frame type alone: hand it a copy of exactly the frame's bytes.
    uint8_t copy[kAmrMaxFrameBytes + 8] = {};
    std::memcpy(copy, frame, size_t(need));
    if (ft >= 9 && ft <= 14) copy[0] = 15 << 3;  // no data
    // The quality bit is not examined: every frame counts as good.
    copy[0] = uint8_t((copy[0] & 0x78) | 0x04);
    Decoder_Interface_Decode(state->state, copy, pcm, 0);
    return 0;
}

void AmrStateFree(void* handle) {
    auto* state = static_cast<AmrState*>(handle);
    if (!state) return;
    if (state->kind == Kind::Encoder)
        Encoder_Interface_exit(state->state);
    else
        Decoder_Interface_exit(state->state);
    delete state;
}
