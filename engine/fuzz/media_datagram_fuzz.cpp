// Media datagrams of any shape through the audio splitter: every record it hands over is read
// whole, so a record reaching past the datagram shows up under the sanitizer.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/audio_splitter.h"
#include "voice/audio_record.h"

namespace {

struct ReadingSink : IAudioDataCallback {
    void OnAudioData(int codec, const uint8_t* record, int length) override {
        for (int i = 0; i < length; ++i) sum += record[i];
        sum += uint32_t(codec);
    }
    uint32_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint16_t table[kAudioFrameTableSize];
    static const bool built = (BuildAudioFrameTable(table), true);
    (void)built;
    // A copy of exactly the datagram's size, as the socket's buffer would hold it.
    std::vector<uint8_t> datagram(data, data + size);
    ReadingSink sink;
    CAudioSplitter(&sink, table).Split(datagram.data(), uint32_t(datagram.size()));
    return 0;
}
