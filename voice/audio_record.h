#pragma once
// The 'A' audio record shared by the sender, the media transports and the receiver:
// 'A', codec byte (0x80 + base of the kind + frame count), u16 time, u16 sequence, frames.
#include <cstdint>

enum AudioCodecKind : uint32_t {
    AUDIO_AMR475 = 1,
    AUDIO_AMR515 = 2,
    AUDIO_AMR122 = 3,
    AUDIO_GSM610 = 16,
    AUDIO_AMR74 = 17,
};

inline constexpr int kAudioHeaderBytes = 6;
inline constexpr int kAudioFrameTableSize = 18;

// Frame bytes by kind: 1 -> 13, 2 -> 14, 3 -> 32, 16 -> 33, 17 -> 20, all others 0.
void BuildAudioFrameTable(uint16_t table[kAudioFrameTableSize]);
uint32_t GetAudioCodecKind(uint8_t codecByte);
uint32_t GetAudioFrameCount(uint8_t codecByte);
// Bytes of frames that a record with this codec byte carries (0 for an unknown kind).
uint32_t GetAudioPayloadLength(const uint16_t table[kAudioFrameTableSize], uint8_t codecByte);
// Writes the 6 header bytes for payloadLength bytes of frames of kind.
void WriteAudioFrameHeader(const uint16_t table[kAudioFrameTableSize], uint8_t* buffer, int headerBytes, uint16_t time,
                           uint32_t kind, uint16_t sequence, int payloadLength);
