// The virtual sound card: pacing by the platform clock, the echo path, injected faults, and the
// WAV files it reads and writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>

#include "platform/audio/virtual_card.h"
#include "platform/audio/wav_file.h"
#include "testing/support/temp_root.h"

using namespace plat::audio;

namespace {

// Plays a fixed value and remembers what the microphone delivered.
struct Client : IDuplexClient {
    void OnPeriod(const int16_t* captured, int16_t* playback, int frames) override {
        std::lock_guard<std::mutex> hold(lock);
        heard.insert(heard.end(), captured, captured + frames);
        for (int i = 0; i < frames; ++i) playback[i] = value;
        ++periods;
    }
    void OnDeviceLost() override {
        std::lock_guard<std::mutex> hold(lock);
        lostAfter.push_back(periods);
    }
    std::mutex lock;
    std::vector<int16_t> heard;
    int16_t value = 1000;
    int periods = 0;
    std::vector<int> lostAfter;  // the periods handed over before each loss was told
};

}  // namespace

TEST(VirtualCard, EchoPathAndFaults) {
    velmo::test::TempRoot root;
    velmo::test::ManualClockScope clock;
    VirtualCardConfig config;
    config.source.assign(8000, 100);
    config.echo = EchoPath{true, 20, 0.5};
    config.injections = {{200, 80, Fault::Silence}, {320, 80, Fault::Clip}, {480, 80, Fault::Dropout}};
    config.sinkPath = root.Path() + "/played.wav";
    VirtualSoundCard card(config);
    Client client;
    ASSERT_TRUE(card.Open(StreamFormat{8000, 160}, &client));  // 20 ms periods
    EXPECT_FALSE(card.Open(StreamFormat{8000, 160}, &client)) << "opened once at a time";
    EXPECT_EQ(client.periods, 0) << "nothing before the clock moves";
    ASSERT_TRUE(card.RunPeriods(30));
    card.Close();

    std::vector<int16_t> heard = client.heard;
    ASSERT_EQ(heard.size(), 26u * 160) << "80 ms of periods dropped";
    // What is played now was handed over one period earlier; its echo arrives 20 ms after that.
    EXPECT_EQ(heard[0], 100);
    EXPECT_EQ(heard[2 * 160 - 1], 100);
    EXPECT_EQ(heard[2 * 160], 600);
    EXPECT_EQ(heard[10 * 160], 0) << "silence injected at 200 ms";
    EXPECT_EQ(heard[16 * 160], 4800) << "clipping: eight times louder";
    EXPECT_EQ(heard[20 * 160], 600);

    WavData played;
    ASSERT_TRUE(ReadWav(config.sinkPath, played));
    EXPECT_EQ(played.rate, 8000);
    ASSERT_EQ(played.samples.size(), 30u * 160);
    EXPECT_EQ(played.samples[0], 1000);
    EXPECT_EQ(played.samples[24 * 160], 0) << "nothing played in a dropped period";
}

// Without recording the card keeps only what the echo path can still reach: far into a run, past
// many trims of that history, the echo is still the right sample at the right delay.
TEST(VirtualCard, EchoStaysExactWhenTheCardDoesNotRecord) {
    velmo::test::ManualClockScope clock;
    VirtualCardConfig config;
    config.echo = EchoPath{true, 20, 0.5};
    config.record = false;
    VirtualSoundCard card(config);
    // Plays the period's number, so each echo tells which period it came from.
    struct Counting : IDuplexClient {
        void OnPeriod(const int16_t* captured, int16_t* playback, int frames) override {
            std::lock_guard<std::mutex> hold(lock);
            last.assign(captured, captured + frames);
            for (int i = 0; i < frames; ++i) playback[i] = int16_t(2 * periods);
            ++periods;
        }
        std::mutex lock;
        std::vector<int16_t> last;
        int periods = 0;
    } client;
    ASSERT_TRUE(card.Open(StreamFormat{8000, 160}, &client));  // 20 ms periods: 50 a second
    ASSERT_TRUE(card.RunPeriods(400));
    card.Close();
    ASSERT_EQ(client.periods, 400);
    // Period 399 hears, at half strength, what was handed over one period and 20 ms (one more
    // period) before it.
    EXPECT_EQ(client.last.front(), 397);
    EXPECT_EQ(client.last.back(), 397);
    EXPECT_TRUE(card.Played().empty());
    EXPECT_TRUE(card.Captured().empty());
}

// A lost device, at its injected time or when the test says so, is told once and then hands over
// nothing while the clock goes on; the next opening has its device back (until an injected loss
// comes round again).
TEST(VirtualCard, LostDeviceIsToldOnceAndFallsSilent) {
    velmo::test::ManualClockScope clock;
    for (bool injected : {true, false}) {
        SCOPED_TRACE(injected ? "injected at 100 ms" : "lost on request after 100 ms");
        VirtualCardConfig config;
        if (injected) config.injections = {{100, 20, Fault::DeviceLost}};
        VirtualSoundCard card(config);
        Client client;
        for (int opening = 1; opening <= 2; ++opening) {
            ASSERT_TRUE(card.Open(StreamFormat{8000, 160}, &client));  // 20 ms periods
            ASSERT_TRUE(card.RunPeriods(5));
            if (!injected && opening == 1) card.LoseDevice();
            ASSERT_TRUE(card.RunPeriods(7)) << "the card's clock runs on after the loss";
            card.Close();
            card.LoseDevice();  // a closed card has no device to lose
        }
        std::lock_guard<std::mutex> hold(client.lock);
        // Nothing reaches the client once its device is gone, whatever the fault's duration.
        EXPECT_EQ(client.periods, injected ? 10 : 17);
        EXPECT_EQ(client.lostAfter, (injected ? std::vector<int>{5, 10} : std::vector<int>{5}));
        EXPECT_EQ(card.Played().size(), 24u * 160) << "a lost period plays silence";
    }
}

TEST(WavFile, RejectsWhatIsNotSixteenBitPcm) {
    velmo::test::TempRoot root;
    std::string path = root.Path() + "/x.wav";
    WavData data;
    data.rate = 16000;
    data.samples = {1, -2, 32767, -32768};
    ASSERT_TRUE(WriteWav(path, data));
    WavData back;
    ASSERT_TRUE(ReadWav(path, back));
    EXPECT_EQ(back.rate, 16000);
    EXPECT_EQ(back.samples, data.samples);

    const std::string bad[] = {"", "RIFF", std::string("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\3\0\1\0", 24)};
    for (const std::string& bytes : bad) {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        EXPECT_FALSE(ReadWav(path, back)) << bytes.size();
    }
}
