#include "engine/audio_splitter.h"

#include "engine/message_parser.h"

uint32_t CAudioSplitter::FrameBytes(const uint16_t* frameSizes, uint8_t codec) {
    // The parser's length counts from the time field: 4 header bytes and the frames.
    return CMessageParser::AudioRecordLength(codec, frameSizes) - 4;
}

bool CAudioSplitter::Split(const uint8_t* data, uint32_t length) const {
    // Checked whole first, so that a datagram with a bad record plays nothing of it.
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t i = 0;
        while (length - i > kHeaderBytes) {
            const uint8_t codec = data[i + 1];
            const uint32_t record = kHeaderBytes + FrameBytes(frameSizes_, codec);
            if (data[i] != 'A' || record > length - i) return false;
            if (pass == 1 && sink_) sink_->OnAudioData(codec, data + i + 2, static_cast<int>(record - 2));
            i += record;
        }
    }
    return true;
}
