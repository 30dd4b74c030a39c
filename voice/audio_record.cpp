/*
 * Translates between an audio record's codec byte and the kind, count and byte length of its
 * frames. The writer adds the count to a kind's base and the readers split it by decade, so the
 * bases on both sides must agree. BuildAudioFrameTable must have filled the table before lengths
 * are computed.
 */
#include "voice/audio_record.h"

namespace {
uint32_t Base(uint32_t kind) {
    switch (kind) {
    case AUDIO_AMR515: return 10;
    case AUDIO_AMR122: return 20;
    case AUDIO_GSM610: return 30;
    case AUDIO_AMR74: return 40;
    default: return 0;
    }
}
}  // namespace

void BuildAudioFrameTable(uint16_t table[kAudioFrameTableSize]) {
    for (int i = 0; i < kAudioFrameTableSize; ++i) table[i] = 0;
    table[AUDIO_AMR475] = 13;
    table[AUDIO_AMR515] = 14;
    table[AUDIO_AMR122] = 32;
    table[AUDIO_GSM610] = 33;
    table[AUDIO_AMR74] = 20;
}

// With the top bit dropped, 0x98 gives 24: kind 3 with 4 frames.
uint32_t GetAudioCodecKind(uint8_t codecByte) {
    uint32_t c = codecByte & 0x7F;
    if (c >= 10 && c <= 19) return AUDIO_AMR515;
    if (c >= 20 && c <= 29) return AUDIO_AMR122;
    if (c >= 30 && c <= 39) return AUDIO_GSM610;
    if (c >= 40 && c <= 49) return AUDIO_AMR74;
    return AUDIO_AMR475;
}

uint32_t GetAudioFrameCount(uint8_t codecByte) {
    uint32_t c = codecByte & 0x7F;
    if (c <= 9) return c;
    if (c <= 49) return c % 10;
    return 0;
}

uint32_t GetAudioPayloadLength(const uint16_t table[kAudioFrameTableSize], uint8_t codecByte) {
    uint32_t kind = GetAudioCodecKind(codecByte), n = GetAudioFrameCount(codecByte);
    uint32_t length = n * table[kind];
    // Each pair of GSM frames takes 65 bytes instead of 66, so 3 frames need 99 - 1 = 98.
    return kind == AUDIO_GSM610 ? length - n / 2 : length;
}

void WriteAudioFrameHeader(const uint16_t table[kAudioFrameTableSize], uint8_t* buffer, int headerBytes, uint16_t time,
                           uint32_t kind, uint16_t sequence, int payloadLength) {
    if (headerBytes < kAudioHeaderBytes) return;
    uint32_t size = kind < uint32_t(kAudioFrameTableSize) ? table[kind] : 0;
    uint32_t n = 0;
    // Undoes the pair packing: 98 * 2 / 65 gives 3 again.
    if (size) n = kind == AUDIO_GSM610 ? uint32_t(payloadLength * 2 / 65) : uint32_t(payloadLength) / size;
    bool known = size != 0 && (kind == AUDIO_AMR475 || kind == AUDIO_AMR515 || kind == AUDIO_AMR122 ||
                               kind == AUDIO_GSM610 || kind == AUDIO_AMR74);
    buffer[0] = 'A';
    // A count above 9 would run into the next kind's decade, so it gets codec byte 0, as an
    // unknown kind does.
    buffer[1] = uint8_t(known && n <= 9 ? 0x80 + Base(kind) + n : 0);
    buffer[2] = uint8_t(time & 0xFF);
    buffer[3] = uint8_t(time >> 8);
    buffer[4] = uint8_t(sequence & 0xFF);
    buffer[5] = uint8_t(sequence >> 8);
}
