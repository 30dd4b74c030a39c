#include "platform/media/media_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>

#include "platform/audio/virtual_card.h"
#include "platform/device/profile.h"
#include "platform/fs/device_path.h"
#include "platform/media/decoder.h"
#include "platform/media/recording_sink.h"
#include "platform/media/tests/sound_files.h"
#include "testing/support/temp_root.h"

namespace {

using plat::media::RecordingSink;

class MediaTest : public ::testing::Test {
protected:
    std::string Real(const char* name) { return plat::fs::DeviceRoot() + "/" + name; }
    velmo::test::TempRoot root;
};

TEST_F(MediaTest, DecodersReadWavAndMp3AndRefuseOtherFiles) {
    ASSERT_TRUE(media_test::WriteWav(Real("a.wav"), 300, 1234));
    ASSERT_TRUE(media_test::WriteSilentMp3(Real("a.mp3"), 10));
    std::ofstream(Real("text.mp3")) << "not a sound at all";
    std::string truncated = "RIFF....WAVEfmt ";
    std::ofstream(Real("bad.wav"), std::ios::binary) << truncated;

    auto wav = plat::media::OpenSoundFile(Real("a.wav"));
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->Rate(), 8000);
    std::vector<int16_t> samples(1000);
    EXPECT_EQ(wav->Read(samples.data(), 1000), 300u);
    EXPECT_EQ(samples[299], 1234);
    EXPECT_EQ(wav->Read(samples.data(), 1000), 0u);

    auto mp3 = plat::media::OpenSoundFile(Real("a.mp3"));
    ASSERT_TRUE(mp3);
    EXPECT_EQ(mp3->Rate(), 44100);
    size_t total = 0;
    while (size_t n = mp3->Read(samples.data(), 500)) total += n;
    EXPECT_GE(total, 1152u * 8);  // the decoder may hold back the first frame or two
    EXPECT_FALSE(mp3->Failed());

    EXPECT_FALSE(plat::media::OpenSoundFile(Real("text.mp3")));
    EXPECT_FALSE(plat::media::OpenSoundFile(Real("bad.wav")));
    EXPECT_FALSE(plat::media::OpenSoundFile(Real("missing.wav")));
}

// A file played once ends its stream; a looped one goes round until it is closed; a file that
// cannot be played raises the error event; mute and volume reach the samples.
TEST_F(MediaTest, PlayerPlaysOnceLoopsAndReportsErrors) {
    ASSERT_TRUE(media_test::WriteWav(Real("a.wav"), 300));
    std::ofstream(Real("text.mp3")) << "not a sound at all";
    auto sink = std::make_shared<RecordingSink>(1000);
    auto player = plat::media::MediaPlayer::Create(sink);
    ASSERT_TRUE(player);
    std::atomic<int> errors{0};
    player->SetErrorHandler([&] { ++errors; });

    ASSERT_TRUE(player->PutUrl(u"\\a.wav"));
    ASSERT_TRUE(sink->WaitFor([](const auto& s) { return s.size() == 1 && s[0].ended; }));
    EXPECT_EQ(sink->Streams()[0].frames, 300u);
    EXPECT_FALSE(sink->Streams()[0].silent);

    player->SetLoop(true);
    player->SetMute(true);
    ASSERT_TRUE(player->PutUrl(u"\\a.wav"));
    ASSERT_TRUE(sink->WaitFor([](const auto& s) { return s.size() == 2 && s[1].frames == 1000; }));
    player->Close();
    EXPECT_TRUE(sink->Streams()[1].ended);
    EXPECT_TRUE(sink->Streams()[1].silent);

    ASSERT_TRUE(player->PutUrl(u"\\text.mp3"));
    EXPECT_TRUE(velmo::test::WaitUntil([&] { return errors.load() == 1; }));
    player->Close();
    EXPECT_EQ(errors.load(), 1);
    EXPECT_EQ(sink->Streams().size(), 2u);
}

// Counts the samples within 3% of level.
size_t CountNear(const std::vector<int16_t>& samples, int level) {
    return size_t(
        std::count_if(samples.begin(), samples.end(), [&](int16_t v) { return std::abs(v - level) * 33 <= level; }));
}

// Without a sink of its own the player plays into the device's sound card: the file reaches the
// card's output resampled to the card's rate and at the player's volume, the card closes after a
// single play, and Close cuts a looped file off.
TEST_F(MediaTest, DefaultPlayerPlaysIntoTheSoundCard) {
    plat::audio::VirtualCardConfig config;
    config.nativeRate = 16000;
    auto card = std::make_shared<plat::audio::VirtualSoundCard>(config);
    plat::audio::UseVirtualSoundCard(card);
    ASSERT_TRUE(media_test::WriteWav(Real("ring.wav"), 800, 3000));  // 100 ms at 8000 Hz
    auto player = plat::media::MediaPlayer::Create();
    ASSERT_TRUE(player);
    std::atomic<int> errors{0};
    player->SetErrorHandler([&] { ++errors; });

    ASSERT_TRUE(player->PutUrl(u"\\ring.wav"));
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return CountNear(card->Played(), 3000) >= 1500 && !card->IsOpen(); }))
        << CountNear(card->Played(), 3000) << " samples played";
    const std::vector<int16_t> once = card->Played();
    EXPECT_LE(CountNear(once, 3000), 1620u);  // 1600 at the card's rate, the filter's edges aside
    EXPECT_EQ(std::count_if(once.begin(), once.end(), [](int16_t v) { return std::abs(v) > 3400; }),
              0);  // the filter rings a little at the edges

    player->SetLoop(true);
    player->SetVolume(50);
    ASSERT_TRUE(player->PutUrl(u"\\ring.wav"));
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return CountNear(card->Played(), 1500) >= 4000; }))
        << CountNear(card->Played(), 1500) << " samples played at half volume";
    player->Close();
    EXPECT_FALSE(card->IsOpen());
    EXPECT_EQ(errors.load(), 0);
    plat::audio::SetSoundCardFactory({});
}

TEST_F(MediaTest, MissingPlayerAndSystemSound) {
    ASSERT_TRUE(plat::device::SetProfileValue("media_player", "0"));
    EXPECT_FALSE(plat::media::MediaPlayer::Create());

    ASSERT_TRUE(media_test::WriteWav(Real("f.wav"), 200));
    ASSERT_TRUE(media_test::WriteSilentMp3(Real("a.mp3"), 3));
    auto sink = std::make_shared<RecordingSink>(500);
    plat::media::SetSystemSoundSink(sink);
    using plat::media::SND_ASYNC;
    using plat::media::SND_FILENAME;
    using plat::media::SND_LOOP;
    EXPECT_FALSE(plat::media::PlaySound(u"\\a.mp3", SND_FILENAME | SND_ASYNC));  // WAV only
    EXPECT_FALSE(plat::media::PlaySound(u"\\missing.wav", SND_FILENAME | SND_ASYNC));
    ASSERT_TRUE(plat::media::PlaySound(u"\\f.wav", SND_FILENAME | SND_ASYNC | SND_LOOP));
    ASSERT_TRUE(sink->WaitFor([](const auto& s) { return s.size() == 1 && s[0].frames == 500; }));
    EXPECT_TRUE(plat::media::PlaySound(u"", 0));
    EXPECT_TRUE(sink->Streams()[0].ended);
    plat::media::SetSystemSoundSink(nullptr);
}

}  // namespace
