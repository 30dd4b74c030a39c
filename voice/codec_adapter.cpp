#include "voice/codec_adapter.h"

#include <cstring>

#include "voice/amr_codec.h"

namespace {
constexpr int kPcmFrameBytes = kAmrFrameSamples * 2;
}

CAMRDMOBase::CAMRDMOBase() {
    std::memset(m_frameSizes, 0, sizeof m_frameSizes);
    m_frameSizes[1] = 13;
    m_frameSizes[2] = 14;
    m_frameSizes[3] = 32;
}

CAMRConverter::CAMRConverter(int type) : m_mode(type == 2 ? AMR_MR515 : type == 3 ? AMR_MR122 : AMR_MR475) {}

CAMRConverter::~CAMRConverter() { Destroy(); }

int CAMRConverter::Create(int direction) {
    if (m_created) return 0;
    m_direction = direction;
    m_state = direction == 1 ? AmrDecoderCreate() : AmrEncoderCreate(m_mode);
    if (!m_state) return 7;
    m_created = true;
    return 0;
}

void CAMRConverter::Destroy() {
    AmrStateFree(m_state);
    m_state = nullptr;
    m_created = false;
}

int CAMRConverter::Process(const uint8_t* in, int inLength, uint8_t* out, int outCapacity, int kind) {
    if (!in || !out || inLength <= 0 || outCapacity <= 0) return 0;
    if (m_direction == 1) {
        if (kind < 0 || kind > 17 || m_frameSizes[kind] == 0) return 0;
        const int size = int(m_frameSizes[kind]);
        int count = inLength / size;
        if (count > outCapacity / kPcmFrameBytes) count = outCapacity / kPcmFrameBytes;
        int produced = 0;
        for (int i = 0; i < count; ++i) {
            // A frame whose type claims more than its slot holds is skipped, not over-read.
            int r = AmrDecodeFrame(m_state, in + i * size, size, reinterpret_cast<int16_t*>(out + produced));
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
        int n = AmrEncodeFrame(m_state, pcm, frame, m_mode);
        if (n < 0 || total + n > outCapacity) return 0;
        std::memcpy(out + total, frame, size_t(n));
        total += n;
    }
    return total;
}

CDSPAMRAudioCodec::CDSPAMRAudioCodec() : m_decoder(new CAMRConverter(1)), m_encoder(new CAMRConverter(1)) {}

CDSPAMRAudioCodec::~CDSPAMRAudioCodec() {
    m_decoder->Destroy();
    m_encoder->Destroy();
    delete m_decoder;
    delete m_encoder;
}

void CDSPAMRAudioCodec::Init(int direction) {
    // A state that cannot be created leaves the direction not ready, so its frames fail with 8.
    if (direction == 0) m_decoderReady = m_decoder->Create(1) == 0;
    if (direction == 1) m_encoderReady = m_encoder->Create(0) == 0;
}

void CDSPAMRAudioCodec::Reset(int direction) {
    if (direction == 0) {
        m_decoder->Destroy();
        m_decoderReady = false;
    } else if (direction == 1) {
        m_encoder->Destroy();
        m_encoderReady = false;
    }
}

int CDSPAMRAudioCodec::Encode(const uint8_t* pcm, int pcmLength, uint8_t* out, int* outLength, int headerGap) {
    if (!outLength) return AUDIO_CODEC_FAILED;
    int capacity = *outLength - headerGap;
    int n = (m_encoderReady && out && headerGap >= 0 && capacity > 0)
                ? m_encoder->Process(pcm, pcmLength, out + headerGap, capacity, 1)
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
    int n = m_decoderReady ? m_decoder->Process(frames, length, out, *outLength, kind) : 0;
    *outLength = n;
    return n > 0 ? AUDIO_OK : AUDIO_CODEC_FAILED;
}
