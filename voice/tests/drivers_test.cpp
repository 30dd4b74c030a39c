// The kit driver (settings, start counting, loudspeaker and microphone hand-over) and the wave
// driver (devices opened and closed per call), on the virtual sound card.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/registry.h"
#include "platform/audio/sound_card.h"
#include "platform/audio/wave.h"
#include "voice/audio_device.h"
#include "voice/full_duplex_audio.h"
#include "voice/wave_audio_driver.h"
#include "voice/tests/fixtures.h"

using voice_test::AudioScope;

namespace {

constexpr char16_t kCanec[] = u"\\SOFTWARE\\Velmo\\CANEC";

struct DriverEvents : IAudioDriverCallback {
    void OnDriverStarted(int result) override { started.push_back(result); }
    void OnDataRecorded() override { ++recorded; }
    void OnFramePlayed() override { ++played; }
    void OnPlaybackFailed(int result) override { playbackFailed.push_back(result); }
    void OnCaptureFailed(int result) override { captureFailed.push_back(result); }
    std::vector<int> started;
    std::vector<int> playbackFailed;  // written on the card's thread, read once it is closed
    std::vector<int> captureFailed;
    std::atomic<int> recorded{0};
    std::atomic<int> played{0};
};

// Reaches the kit's two hand-over calls as the kit's thread would make them.
struct KitDriver : CFullDuplexAudio {
    using CFullDuplexAudio::CFullDuplexAudio;
    int In(uint8_t* data, int n) { return procWaveInData(data, n); }
    int Out(uint8_t* buffer, int n) { return procWaveOutData(buffer, n); }
};

void PutFrame(CAudioFrameQueue& q, int bytes, uint8_t value) {
    std::vector<uint8_t> data(static_cast<size_t>(bytes), value);
    ASSERT_EQ(q.Put(AudioBuffer{data.data(), bytes}), bytes);
}

}  // namespace

TEST(KitDriver, SettingsComeFromTheRegistryWithDefaultsWrittenBack) {
    struct Case {
        const char* name;
        uint32_t firstRun;  // 0xFFFFFFFF: missing
        bool stored;        // ResAgcLevel "0.5" and EnableCNG 0 stored before
        uint16_t quirks;
        double resAgc;
        int cng, canec;
    };
    const Case cases[] = {
        {"fresh device", 0xFFFFFFFF, false, 0, 0.89, 1, 1},
        {"stored values kept", 0, true, 0, 0.5, 0, 1},
        {"missing FirstRun is not set", 0xFFFFFFFF, true, 0, 0.5, 0, 1},
        {"first run rewrites", 1, true, 0, 0.89, 1, 1},
        {"any FirstRun but 0 rewrites", 2, true, 0, 0.89, 1, 1},
        {"echo canceller off by quirk", 0xFFFFFFFF, false, QUIRK_NO_ECHO_CANCELLER, 0.89, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioScope scope;
        if (c.firstRun != 0xFFFFFFFF) {
            EXPECT_TRUE(WriteRegistryDWORD(u"\\SOFTWARE\\Velmo", u"FirstRun", c.firstRun));
        }
        if (c.stored) {
            EXPECT_TRUE(WriteRegistryString(kCanec, u"ResAgcLevel", u"0.5 (quieter)"));
            EXPECT_TRUE(WriteRegistryDWORD(kCanec, u"EnableCNG", 0));
        }
        CFullDuplexAudio driver(c.quirks);
        EXPECT_DOUBLE_EQ(driver.Settings().ResAgcLevel, c.resAgc);
        EXPECT_EQ(driver.Settings().EnableCNG, c.cng);
        EXPECT_EQ(driver.Settings().EnableCanec, c.canec);
        EXPECT_EQ(GetRegistryDWORD(kCanec, u"EnableCanec"), uint32_t(c.canec));
        EXPECT_EQ(GetRegistryDWORD(kCanec, u"InitBlkLen"), 64u);
        EXPECT_EQ(GetRegistryStringA(kCanec, u"CNGLevel"), "0.001");
        EXPECT_EQ(GetRegistryStringA(kCanec, u"ResAgcLevel"), c.resAgc == 0.5 ? "0.5 (quieter)" : "0.89");
    }
    // Levels as the kit takes them, with texts out of range clamped.
    EXPECT_EQ(KitLevel(0.001), 2147483);
    EXPECT_EQ(KitLevel(0.01), 21474836);
    EXPECT_EQ(KitLevel(0.17), 365072219);
    EXPECT_EQ(KitLevel(0.89), 1911260445);
    EXPECT_EQ(KitLevel(7.5), 2147483647);
    EXPECT_EQ(KitLevel(-1), 0);
    EXPECT_EQ(KitLevel(std::nan("")), 0);
}

TEST(KitDriver, PlayerAndRecorderShareOneOpening) {
    plat::audio::VirtualCardConfig config;
    config.nativeRate = 16000;
    AudioScope scope(config);
    CAudioFrameQueue record(20, 3200), play(20, 3200);
    DriverEvents events;
    CFullDuplexAudio driver(0);
    ASSERT_EQ(driver.Init(&record, &play, &events), 0);

    EXPECT_EQ(driver.Start(), 0);
    EXPECT_EQ(driver.Start(), 0);
    EXPECT_EQ(events.started, (std::vector<int>{0}));
    // With rate conversion the card runs at its own rate and blocks still come at 8000 Hz.
    ASSERT_TRUE(scope.card->RunPeriods(3));
    EXPECT_GE(events.recorded, 2);
    PutFrame(play, 1280, 1);
    driver.Stop();
    EXPECT_TRUE(scope.card->IsOpen());
    driver.Stop();
    EXPECT_FALSE(scope.card->IsOpen());
    AudioBuffer out = play.AllocBuffer();
    EXPECT_EQ(play.GetFilled(out), 0) << "closing clears the queues";
    CAudioFrameQueue::FreeBuffer(out);

    // Bluetooth reopens the kit without conversion.
    EXPECT_EQ(driver.Start(), 0);
    driver.BeginBluetoothSwitch(true);
    EXPECT_FALSE(scope.card->IsOpen());
    driver.EndBluetoothSwitch(true);
    EXPECT_TRUE(scope.card->IsOpen());
    driver.Stop();
    // A card that will not open fails the first start, which still counts: the second start of
    // that call opens nothing, and once both have stopped the next call's first start tries again.
    scope.card->SetFailOpen(true);
    EXPECT_EQ(driver.Start(), AUDIO_KIT_FAILED);
    scope.card->SetFailOpen(false);
    EXPECT_EQ(driver.Start(), 0);
    EXPECT_FALSE(scope.card->IsOpen());
    driver.Stop();
    driver.Stop();
    EXPECT_EQ(driver.Start(), 0);
    EXPECT_TRUE(scope.card->IsOpen());
    driver.Stop();
    EXPECT_FALSE(scope.card->IsOpen());
    EXPECT_EQ(events.started, (std::vector<int>{0, 0, 0, AUDIO_KIT_FAILED, 0}));
}

TEST(KitDriver, LoudspeakerGetsEntriesWholeAndSilenceWhenIdle) {
    AudioScope scope;
    CAudioFrameQueue record(20, 3200), play(20, 3200);
    DriverEvents events;
    KitDriver driver(0);
    ASSERT_EQ(driver.Init(&record, &play, &events), 0);
    ASSERT_EQ(driver.Start(), 0);
    uint8_t buffer[1280];

    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(driver.Out(buffer, 1280), 320) << "nothing queued: 320 bytes of silence";
    EXPECT_TRUE(std::all_of(buffer, buffer + 320, [](uint8_t b) { return b == 0; }));

    // A short entry hands over only its own bytes; a long one keeps its tail for the next request.
    PutFrame(play, 640, 1);
    PutFrame(play, 2560, 2);
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(driver.Out(buffer, 1280), 640);
    EXPECT_EQ(buffer[639], 1);
    EXPECT_EQ(buffer[640], 0xEE) << "no stale bytes behind a short entry";
    EXPECT_EQ(events.played, 0);
    EXPECT_EQ(driver.Out(buffer, 1280), 1280);
    EXPECT_EQ(events.played, 1) << "the first entry counts as played at the next request";
    EXPECT_EQ(driver.Out(buffer, 1280), 1280);
    EXPECT_EQ(buffer[1279], 2) << "the tail is played, not lost";
    EXPECT_EQ(events.played, 1);
    EXPECT_EQ(driver.Out(buffer, 1280), 320);
    EXPECT_EQ(events.played, 2);

    // Microphone blocks of the configured size reach the record queue; others are dropped.
    std::vector<uint8_t> block(1280, 7);
    EXPECT_EQ(driver.In(block.data(), 1280), 1280);
    EXPECT_EQ(driver.In(block.data(), 1000), 1000);
    EXPECT_EQ(events.recorded, 1);
    AudioBuffer out = record.AllocBuffer();
    EXPECT_EQ(record.GetFilled(out), 1280);
    EXPECT_EQ(record.GetFilled(out), 0);
    CAudioFrameQueue::FreeBuffer(out);
    driver.Stop();
}

TEST(WaveDriver, OpensPerCallAndRecyclesBuffers) {
    AudioScope scope;
    CAudioFrameQueue record(20, 3200), play(20, 3200);
    DriverEvents events;
    CWaveAudioDriver driver;
    ASSERT_EQ(driver.Init(&record, &play, &events), 0);
    EXPECT_EQ(driver.PlayNext(), 0) << "nothing queued, nothing written";
    ASSERT_EQ(driver.Start(), 0);
    EXPECT_EQ(driver.Start(), 0);
    EXPECT_TRUE(scope.card->IsOpen());
    EXPECT_TRUE(events.started.empty()) << "this driver does not report its start";
    driver.SetVolume(1);
    EXPECT_EQ(plat::audio::GetOutputVolume(), 0x028F028Fu) << "truncating";
    EXPECT_TRUE(driver.DriverMessage(4));
    EXPECT_EQ(plat::audio::sim::Calls().back(), "waveOutMessage(1024,4,100)");

    PutFrame(play, 1280, 3);
    EXPECT_EQ(driver.PlayNext(), 0);
    driver.RequestData(1);
    ASSERT_TRUE(scope.card->RunPeriods(2));
    EXPECT_EQ(events.played, 1);
    EXPECT_EQ(events.recorded, 1) << "one buffer asked for, one filled";
    driver.Stop();
    driver.Stop();
    EXPECT_FALSE(scope.card->IsOpen());

    // The next call's first request starts the input again.
    ASSERT_EQ(driver.Start(), 0);
    driver.RequestData(1);
    ASSERT_TRUE(scope.card->RunPeriods(1));
    EXPECT_EQ(events.recorded, 2);
    driver.Stop();

    // An input that cannot be opened closes the output again.
    plat::audio::WaveInDevice* taken = nullptr;
    const plat::audio::WaveFormat pcm = {1, 1, 8000, 16000, 2, 16, 0};
    ASSERT_EQ(plat::audio::WaveInOpen(&taken, pcm, [](uint32_t, plat::audio::WaveHeader*) {}), 0);
    EXPECT_EQ(driver.Start(), AUDIO_WAVE_OPEN_FAILED);
    EXPECT_EQ(driver.LastError(), AUDIO_WAVE_OPEN_FAILED);
    plat::audio::WaveInClose(taken);
    EXPECT_FALSE(scope.card->IsOpen());
}

// The card goes away mid-call: each side is told once with its own result, the capture stops,
// and the driver still stops cleanly and opens the next call's card.
TEST(WaveDriver, LostDeviceIsReportedOnceForEachSide) {
    plat::audio::VirtualCardConfig config;
    config.injections = {{80, 1, plat::audio::Fault::DeviceLost}};  // from the second 80 ms period
    AudioScope scope(config);
    CAudioFrameQueue record(20, 3200), play(20, 3200);
    DriverEvents events;
    CWaveAudioDriver driver;
    ASSERT_EQ(driver.Init(&record, &play, &events), 0);
    ASSERT_EQ(driver.Start(), 0);
    driver.RequestData(1);
    ASSERT_TRUE(scope.card->RunPeriods(1));
    ASSERT_EQ(events.recorded, 1);
    PutFrame(play, 1280, 3);
    EXPECT_EQ(driver.PlayNext(), 0);
    driver.RequestData(1);
    ASSERT_TRUE(scope.card->RunPeriods(3));
    driver.Stop();
    EXPECT_FALSE(scope.card->IsOpen());
    EXPECT_EQ(events.playbackFailed, std::vector<int>{AUDIO_DEVICE_LOST});
    EXPECT_EQ(events.captureFailed, std::vector<int>{AUDIO_DEVICE_LOST});
    EXPECT_EQ(events.recorded, 1) << "nothing captured after the loss";
    EXPECT_EQ(events.played, 0) << "nothing played after the loss";
    EXPECT_EQ(driver.LastError(), AUDIO_DEVICE_LOST);

    // The next call opens the card again and captures.
    ASSERT_EQ(driver.Start(), 0);
    driver.RequestData(1);
    ASSERT_TRUE(scope.card->RunPeriods(1));
    EXPECT_EQ(events.recorded, 2);
    driver.Stop();
}

TEST(AudioDeviceVolume, PercentToBothChannels) {
    AudioScope scope;
    voice_test::RouteListener listener;
    std::unique_ptr<IAudioDevice> device(CreateAudioDevice(&listener, 0));
    EXPECT_EQ(device->SetVolume(1), 0);
    EXPECT_EQ(plat::audio::GetOutputVolume(), 0x02900290u) << "656, rounded up";
    EXPECT_EQ(device->GetVolume(), 1);
    device->SetVolume(100);
    EXPECT_EQ(device->GetVolume(), 100);
    plat::audio::SetOutputVolume(0x0000FFFF);
    EXPECT_EQ(device->GetVolume(), 100) << "the left half counts";
}
