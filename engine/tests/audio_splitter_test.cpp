// Splitting media datagrams into audio records: whole records reach the sink, a datagram whose
// records claim more bytes than it has reaches it not at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio_splitter.h"

namespace {

struct Sink : IAudioDataCallback {
    void OnAudioData(int codec, const uint8_t* record, int length) override {
        seen.push_back(std::to_string(codec) + ":" + std::to_string(length) + ":" + std::to_string(record[0]));
    }
    std::vector<std::string> seen;
};

// 'A', codec byte, time (the low byte tells records apart), sequence, frames of 13 bytes (4.75).
std::string Record(uint8_t codec, uint8_t time, size_t frameBytes) {
    return std::string{'A', char(codec), char(time), 0, 0, 0} + std::string(frameBytes, '\x04');
}

TEST(AudioSplitter, HandsOverWholeRecordsOrNothing) {
    uint16_t table[18] = {};
    table[1] = 13;  // AMR 4.75
    table[3] = 32;  // AMR 12.2
    struct Case {
        const char* what;
        std::string datagram;
        bool ok;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"empty", "", true, {}},
        {"header alone", Record(0x81, 1, 0), true, {}},
        {"one record", Record(0x82, 7, 26), true, {"130:30:7"}},
        {"two records of two kinds", Record(0x81, 1, 13) + Record(0x95, 2, 32), true, {"129:17:1", "149:36:2"}},
        {"no frames", Record(0x80, 3, 0) + "x", true, {"128:4:3"}},
        {"frames cut short", Record(0x84, 1, 51), false, {}},
        {"second record cut short", Record(0x81, 1, 13) + Record(0x81, 2, 12), false, {}},
        {"second record not audio", Record(0x81, 1, 13) + "B\x81\x00\x00\x00\x00" + std::string(13, '\x04'), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sink sink;
        CAudioSplitter splitter(&sink, table);
        EXPECT_EQ(splitter.Split(reinterpret_cast<const uint8_t*>(c.datagram.data()), uint32_t(c.datagram.size())),
                  c.ok);
        EXPECT_EQ(sink.seen, c.seen);
    }
}

}  // namespace
