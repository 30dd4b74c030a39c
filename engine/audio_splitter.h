#pragma once
// Splits a media datagram into its 'A' audio records and hands each to the call's media sink:
// 'A', codec byte, u16 time, u16 sequence, then the frames whose size the codec byte gives.
#include <cstdint>

#include "engine/audio_device.h"

class CAudioSplitter {
public:
    static constexpr uint32_t kHeaderBytes = 6;

    // frameSizes: the voice engine's frame-size table by codec kind (18 entries), not owned.
    CAudioSplitter(IAudioDataCallback* sink, const uint16_t* frameSizes) : sink_(sink), frameSizes_(frameSizes) {}

    // Hands every whole record to the sink. False, with nothing handed over, when a record's
    // codec byte claims more bytes than the datagram has or names no known codec. Up to 6
    // bytes of header alone are no record and no failure.
    bool Split(const uint8_t* data, uint32_t length) const;

    // Bytes of frames that a record with this codec byte carries; 0 for an unknown kind.
    static uint32_t FrameBytes(const uint16_t* frameSizes, uint8_t codec);

private:
    IAudioDataCallback* sink_;
    const uint16_t* frameSizes_;
};
