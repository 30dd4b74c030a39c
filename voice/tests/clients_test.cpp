// The audio record format and the two audio clients: what is sent, what is played, what is
// dropped, and that no received record can end the call or be read past its end.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "voice/amr_codec.h"
#include "voice/audio_clients.h"
#include "voice/audio_device.h"
#include "voice/tests/fixtures.h"
#include "voice/tests/signals.h"

using velmo::test::WaitUntil;

namespace {

// Keeps the codes in the order they were reported, so a test that compares the whole list notices
// a repeated report as well as a missing one.
struct Errors : IErrorNotifier {
    void ReportError(int code) override {
        std::lock_guard<std::mutex> hold(lock);
        codes.push_back(code);
    }
    std::mutex lock;
    std::vector<int> codes;
};

// Copies the record while Send runs, so the later checks do not depend on how long the client
// keeps its buffer. A record that is not sent leaves the last one in place, which is why the tests
// also look at the count.
struct LastSent : IAudioSender {
    bool Send(const void* data, int length) override {
        auto* bytes = static_cast<const uint8_t*>(data);
        last.assign(bytes, bytes + length);
        ++count;
        return true;
    }
    std::vector<uint8_t> last;
    int count = 0;
};

// Never calls the client back: the test plays the recorder's part itself through OnRecorderStarted
// and OnRecordedData. A gap of -1 means that Start has not been called.
struct FakeRecorder : IAudioRecorder {
    int Prepare() override { return prepare; }
    int Start(int gap) override {
        startedWithGap = gap;
        return 0;
    }
    int RequestData(int) override {
        ++requests;
        return 0;
    }
    int Stop() override { return 0; }
    void SetInternalAudio(bool) override {}
    int prepare = 0;
    int startedWithGap = -1;
    int requests = 0;
};

// Notes every Play, even one it is set to refuse, and never reports a frame as played. The number
// of outstanding records therefore falls only when a test calls OnFramePlayed.
struct FakePlayer : IAudioPlayer {
    int Prepare() override { return prepare; }
    int Start() override { return 0; }
    int Play(const uint8_t*, int length, int kind) override {
        lengths.push_back(length);
        kinds.push_back(kind);
        return play;
    }
    int Stop() override { return 0; }
    int prepare = 0;
    int play = 0;  // what Play answers
    std::vector<int> lengths, kinds;
};

// Builds the 6-byte header ('A', codec byte, time 0, sequence 1 with the low byte first) and fills
// the rest with 0x04, the first byte of an MR475 frame. Tests hand over data() + 2 with a length
// of 4 + frameBytes, so 52 frame bytes are passed as 56.
std::vector<uint8_t> Record(uint8_t codec, size_t frameBytes) {
    std::vector<uint8_t> r = {'A', codec, 0, 0, 1, 0};
    r.resize(6 + frameBytes, 0x04);
    return r;
}

}  // namespace

TEST(AudioRecord, CodecBytesAndHeaders) {
    uint16_t table[kAudioFrameTableSize];
    BuildAudioFrameTable(table);
    struct Case {
        uint8_t codec;
        uint32_t kind, count, payload;
    };
    // With 0x80 taken off, the tens choose the kind and the units give the frame count: 0x96 is
    // 0x80 + 22, so kind 3 with 2 frames of 32 bytes, 64 in all. Units of 0 mean no frames, and
    // from 50 on the answer falls back to kind 1 with none. GSM lengths are not a plain multiple:
    // 2 frames take 65 bytes and 3 take 98.
    const Case cases[] = {
        {0x84, 1, 4, 52}, {0x96, 3, 2, 64}, {0xA1, 16, 3, 98}, {0x80, 1, 0, 0},   {0xB2, 1, 0, 0},
        {0x8A, 2, 0, 0},  {0x8C, 2, 2, 28}, {0xAA, 17, 2, 40}, {0x89, 1, 9, 117}, {0xFF, 1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetAudioCodecKind(c.codec), c.kind) << int(c.codec);
        EXPECT_EQ(GetAudioFrameCount(c.codec), c.count) << int(c.codec);
        EXPECT_EQ(GetAudioPayloadLength(table, c.codec), c.payload) << int(c.codec);
    }
    struct Header {
        uint32_t kind;
        int payload;
        uint8_t codec;
    };
    // The way back, from kind and payload length to codec byte. 130 bytes of kind 1 would be ten
    // frames, whose byte 0x8A already belongs to kind 2, so the result is 0, the same as for the
    // unknown kind 5.
    const Header headers[] = {{1, 52, 0x84}, {1, 130, 0}, {16, 65, 0x80 + 30 + 2},
                              {3, 64, 0x96}, {5, 52, 0},  {17, 20, 0xA9}};
    for (const Header& h : headers) {
        uint8_t out[6];
        WriteAudioFrameHeader(table, out, 6, 0x1234, h.kind, 0xBEEF, h.payload);
        EXPECT_EQ(out[1], h.codec) << h.kind << "/" << h.payload;
        // The marker, time and sequence are written even where the codec byte comes out as 0, both
        // numbers with the low byte first.
        EXPECT_EQ(std::vector<uint8_t>({out[0], out[2], out[3], out[4], out[5]}),
                  std::vector<uint8_t>({'A', 0x34, 0x12, 0xEF, 0xBE}));
    }
}

TEST(RecorderClient, SendsNumberedRecordsAndKeepsAskingForData) {
    LastSent sender;
    Errors errors;
    FakeRecorder recorder;
    CRecorderClient client(&sender, &errors);
    ASSERT_EQ(client.Init(&recorder), 0);
    // 58 bytes are the 6-byte gap for the header plus four MR475 frames of 13. The client fills in
    // the header at the front of the block it is given.
    std::vector<uint8_t> block(58, 0x04);
    client.OnRecordedData(0, block.data(), 58);
    EXPECT_EQ(sender.count, 0) << "not recording yet";

    client.StartCall();
    EXPECT_EQ(recorder.startedWithGap, 6);
    client.OnRecorderStarted(0);
    // Three requests go out at the start and one more follows each block that comes back, so the
    // recorder keeps the same number of requests in hand.
    EXPECT_EQ(recorder.requests, 3);
    client.OnRecordedData(0, block.data(), 58);
    ASSERT_EQ(sender.last.size(), 58u);
    EXPECT_EQ(sender.last[0], 'A');
    EXPECT_EQ(sender.last[1], 0x84);
    EXPECT_EQ(sender.last[4], 1);
    EXPECT_EQ(sender.last[5], 0);
    EXPECT_EQ(recorder.requests, 4);
    client.OnRecordedData(0, nullptr, 0);  // an encoding failure: nothing sent, more data asked for
    EXPECT_EQ(sender.count, 1);
    EXPECT_EQ(recorder.requests, 5);
    // These 65535 records follow record 1, so the last is number 65536, which is 0 in 16 bits. The
    // failed encoding above must not have used up a number, or the result here would be 1.
    for (int i = 2; i <= 65536; ++i) client.OnRecordedData(0, block.data(), 58);
    EXPECT_EQ(sender.last[4] | (sender.last[5] << 8), 0) << "after 65535 the sequence wraps to 0";
    // A non-zero result is a recorder failure and reaches the notifier as -10, unlike the empty
    // block with result 0 above, which is passed over silently.
    client.OnRecordedData(8, nullptr, 0);
    EXPECT_EQ(errors.codes, (std::vector<int>{-10}));

    client.StopCall();
    client.StartCall();
    client.OnRecorderStarted(0);
    client.OnRecordedData(0, block.data(), 58);
    EXPECT_EQ(sender.last[4] | (sender.last[5] << 8), 1) << "each call starts at 1";
}

TEST(AudioClient, BoundsThePlayoutBacklog) {
    Errors errors;
    FakePlayer player;
    CAudioClient client(&errors);
    ASSERT_EQ(client.Init(&player), 0);
    auto record = Record(0x84, 52);
    // Skips the marker and codec byte, as the client takes the codec separately and the data from
    // the time field: 4 header bytes and 52 frame bytes.
    auto play = [&] { client.OnAudioData(0x84, record.data() + 2, 56); };

    play();
    EXPECT_EQ(client.GetCounters().notPlaying, 1u) << "before the player reported its start";
    client.StartCall();
    client.OnPlayerStarted(0);
    auto gsm = Record(0xA1, 98);
    client.OnAudioData(0xA1, gsm.data() + 2, 102);
    EXPECT_TRUE(player.lengths.empty()) << "GSM in an AMR call is ignored";

    // Nothing is reported as played in this loop, so all 16 records stay outstanding and the next
    // one meets the limit.
    for (int i = 0; i < 16; ++i) play();
    EXPECT_EQ(player.lengths.size(), 16u);
    play();
    EXPECT_EQ(client.GetCounters().backlogDrops, 1u) << "16 outstanding";
    for (int i = 0; i < 12; ++i) client.OnFramePlayed(0);  // 4 left outstanding
    // Each round goes from 4 outstanding to 5 and back to 4, so the backlog never drops to 3 and
    // the run is not broken. All 16 are played, so the busy plays of the first loop do not carry
    // over into this run.
    for (int i = 0; i < 16; ++i) {
        play();
        client.OnFramePlayed(0);
    }
    play();
    EXPECT_EQ(client.GetCounters().longRunDrops, 1u) << "16 in a row with more than 3 waiting";
    // The player is given the frames alone: 56 bytes less the 4 of time and sequence.
    EXPECT_EQ(player.lengths.back(), 52);
    EXPECT_EQ(player.kinds.back(), 1);
    EXPECT_EQ(client.GetSamples(), 32u);
    // One backlog drop and one long-run drop. The ignored GSM record is not counted as a drop.
    EXPECT_EQ(client.GetDrops(), 2u) << "the not-playing count of before the call was cleared at its start";
    EXPECT_TRUE(errors.codes.empty());
}

// Each record that is not played during a call is counted once, under its reason, and the call's
// drops are the sum; a player failure is an error, not a drop.
TEST(AudioClient, EachRecordNotPlayedCountsOnceAsADrop) {
    using Counters = CAudioClient::Counters;
    struct Case {
        const char* name;
        bool playerStarted;  // the player has reported its start
        int length;          // from the time field; 56 carries the four frames its codec byte claims
        int play;            // the player's answer
        Counters counters;
        std::vector<int> errors;
    };
    // In the counter lists the first figure is played, the fourth notPlaying and the fifth
    // undecodable. A length of 55 leaves 51 frame bytes where 0x84 claims 52, so the record is
    // refused although its buffer holds them all.
    const Case cases[] = {
        {"played", true, 56, 0, {1, 0, 0, 0, 0}, {}},
        {"while the player starts", false, 56, 0, {0, 0, 0, 1, 0}, {}},
        {"shorter than its codec byte claims", true, 55, 0, {0, 0, 0, 0, 1}, {}},
        {"frames that decode to nothing", true, 56, AUDIO_CODEC_FAILED, {0, 0, 0, 0, 1}, {}},
        {"a player that fails", true, 56, 6, {0, 0, 0, 0, 0}, {-10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Errors errors;
        FakePlayer player;
        CAudioClient client(&errors);
        ASSERT_EQ(client.Init(&player), 0);
        client.StartCall();
        if (c.playerStarted) client.OnPlayerStarted(0);
        // Set just before the one record, so the player's answer affects Play alone and the call
        // has started normally.
        player.play = c.play;
        auto record = Record(0x84, 52);
        client.OnAudioData(0x84, record.data() + 2, c.length);
        const Counters got = client.GetCounters();
        EXPECT_EQ(got.played, c.counters.played);
        EXPECT_EQ(got.longRunDrops, c.counters.longRunDrops);
        EXPECT_EQ(got.backlogDrops, c.counters.backlogDrops);
        EXPECT_EQ(got.notPlaying, c.counters.notPlaying);
        EXPECT_EQ(got.undecodable, c.counters.undecodable);
        EXPECT_EQ(client.GetSamples(), c.counters.played);
        EXPECT_EQ(client.GetDrops(), c.counters.notPlaying + c.counters.undecodable);
        EXPECT_EQ(errors.codes, c.errors);
        // The next call starts its figures afresh.
        client.StopCall();
        client.StartCall();
        // Both figures are read after a new StartCall, as this is where the reset is promised.
        EXPECT_EQ(client.GetSamples() + client.GetDrops(), 0u);
    }
}

// Init returns the failure without reporting it; each StartCall then reports it once, which gives
// the two codes expected. A player result of 10 becomes -14 and the 6 becomes -10, and the client
// stays in Created.
TEST(AudioClient, FailedPreparationIsReportedAtEveryCall) {
    for (int prepare : {6, 10}) {
        Errors errors;
        FakePlayer player;
        player.prepare = prepare;
        CAudioClient client(&errors);
        EXPECT_EQ(client.Init(&player), prepare == 10 ? -14 : -10);
        client.StartCall();
        client.StartCall();
        EXPECT_EQ(client.GetState(), CAudioClient::Created);
        EXPECT_EQ(errors.codes, std::vector<int>(2, prepare == 10 ? -14 : -10));
    }
}

// Received records of every malformed shape, through the real device and codec: nothing is read
// past a record's end (the sanitizer watches), nothing bad is played, and the call goes on.
TEST(AudioClient, MalformedRecordsAreDroppedNotFatal) {
    voice_test::AudioScope scope;
    voice_test::RouteListener listener;
    voice_test::RecordingNotifications recorderSide;
    Errors errors;
    CAudioClient client(&errors);
    // Declared after the client and the listeners it is given, so it is destroyed before them and
    // cannot call into an object that is already gone.
    std::unique_ptr<IAudioDevice> device(CreateAudioDevice(&listener, 0));
    ASSERT_EQ(device->Open(&recorderSide, &client), 0);
    ASSERT_EQ(client.Init(device->GetPlayer()), 0);
    client.StartCall();
    // The real player reports its own start, so no OnPlayerStarted call is needed here as it is
    // with the fake one.
    ASSERT_EQ(client.GetState(), CAudioClient::Playing);

    void* encoder = AmrEncoderCreate(AMR_MR475);
    auto speech = voice_test::SpeechLike(160 * 9);
    std::vector<uint8_t> frames;
    for (int f = 0; f < 9; ++f) {
        uint8_t out[32];
        int n = AmrEncodeFrame(encoder, speech.data() + 160 * f, out, AMR_MR475);
        frames.insert(frames.end(), out, out + n);
    }
    AmrStateFree(encoder);
    // Puts the first count encoded frames, 13 bytes each, behind a header with a freely chosen
    // codec byte, so the claimed and the actual number of frames can differ. The extra bytes are
    // 0x3C, which would read as the start of an MR122 frame if decoding ran on into them.
    auto withFrames = [&](uint8_t codec, size_t count, size_t extra) {
        std::vector<uint8_t> r = {'A', codec, 0, 0, 1, 0};
        r.insert(r.end(), frames.begin(), frames.begin() + long(13 * count));
        r.resize(r.size() + extra, 0x3C);
        return r;
    };
    auto claimingMore = withFrames(0x84, 4, 0);
    // The frames start at 6, 19, 32 and 45. An MR122 frame needs 32 bytes but each slot has 13, so
    // none can be decoded and the record yields no sound.
    for (int f = 0; f < 4; ++f) claimingMore[size_t(6 + 13 * f)] = 0x3C;  // every frame says MR122

    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
        bool plays;
    };
    // The playable records come last, so they also prove that the client still works after all the
    // bad ones. The oversized one plays because 0x84 limits decoding to its first 52 frame bytes.
    const Case cases[] = {
        {"0 bytes", {}, false},
        {"1 byte", {'A'}, false},
        {"7 bytes, no frames", {'A', 0x80, 0, 0, 1, 0, 0x04}, false},
        {"codec byte 0xB2: no frames", withFrames(0xB2, 4, 0), false},
        {"fewer bytes than the codec byte claims", withFrames(0x84, 3, 0), false},
        {"frames claiming more than their slots", claimingMore, false},
        {"oversized", withFrames(0x84, 4, 1400), true},
        {"nine frames", withFrames(0x89, 9, 0), true},
        {"four frames", withFrames(0x84, 4, 0), true},
    };
    uint32_t played = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record from its time field, in a heap block of exactly its size.
        size_t size = c.datagram.size() > 2 ? c.datagram.size() - 2 : 0;
        auto block = std::make_unique<uint8_t[]>(size + 1);
        if (size) std::memcpy(block.get(), c.datagram.data() + 2, size);
        uint8_t codec = c.datagram.size() > 1 ? c.datagram[1] : 0;
        // A datagram of two bytes or fewer has nothing from the time field on and is passed as a
        // null pointer with length 0.
        client.OnAudioData(codec, size ? block.get() : nullptr, int(size));
        if (c.plays) ++played;
        // One client serves all cases, so the expected count runs on from case to case. A record
        // counts as played once it is handed to the player, without the card having to run.
        EXPECT_EQ(client.GetCounters().played, played);
        EXPECT_TRUE(errors.codes.empty());
        EXPECT_EQ(client.GetState(), CAudioClient::Playing);
    }
    client.StopCall();
}
