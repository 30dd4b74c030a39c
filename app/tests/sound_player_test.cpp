/*
 * Checks the sound player and the keyboard hook, each with a fixture of its own. Sounds go to two
 * recording sinks: one handed to the player for what it plays itself, the other installed as the
 * system sink, where the fallback wave arrives. Streams move on by themselves after Play()
 * returns, so the tests wait on a sink before they look at it. The hook tests send keys to a real
 * window of the simulated screen and compare what the hook saw with what the window got.
 */
#include "app/sound_player.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/keyboard_hook.h"
#include "platform/base/clock.h"
#include "platform/device/profile.h"
#include "platform/fs/device_path.h"
#include "platform/media/recording_sink.h"
#include "platform/media/tests/sound_files.h"
#include "platform/ui/screen.h"
#include "testing/support/temp_root.h"

namespace {

using plat::media::RecordingSink;

class SoundPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string install = plat::fs::ToRealPath(u"\\Program Files\\Velmo");
        std::filesystem::create_directories(install);
        ASSERT_TRUE(media_test::WriteWav(install + "/fallback.WAV", 100));
        ASSERT_TRUE(media_test::WriteSilentMp3(install + "/ring.mp3", 20));
        ASSERT_TRUE(media_test::WriteWav(install + "/beep.wav", 50));
        // Plain text under an mp3 name: the file exists and can be opened, but there is no sound
        // to play.
        std::ofstream(install + "/broken.mp3") << "no sound in here";
        // The system sink is global, so TearDown() takes it out again; otherwise later tests would
        // still write to this fixture's sink.
        plat::media::SetSystemSoundSink(system);
    }
    void TearDown() override { plat::media::SetSystemSoundSink(nullptr); }

    velmo::test::TempRoot root;
    const WString dir = u"\\Program Files\\Velmo\\";
    // The numbers are the frame counts at which the tests find a looped sound, 3000 here and 250
    // for the system sink. Both are longer than the files, so only a loop can reach them.
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>(3000);
    std::shared_ptr<RecordingSink> system = std::make_shared<RecordingSink>(250);
};

TEST_F(SoundPlayerTest, WithoutPlayerEveryPlayIsRefused) {
    ASSERT_TRUE(plat::device::SetProfileValue("media_player", "0"));
    CSoundPlayer player(dir, sink);
    EXPECT_EQ(player.Play(dir + u"ring.mp3", true, 100), -10);
    EXPECT_EQ(player.GetState(), CSoundPlayer::NotAvailable);
    // A stop with nothing playing must be harmless on a device without a player too.
    player.Stop();
    EXPECT_TRUE(sink->Streams().empty());
}

// A second play stops the first before it starts; a stop ends what plays.
TEST_F(SoundPlayerTest, NewPlayStopsThePreviousOne) {
    CSoundPlayer player(dir, sink);
    ASSERT_EQ(player.Play(dir + u"ring.mp3", true, 100), 0);
    // The looped ring has filled its 3000 frames but is still playing, so only the next Play() can
    // end it.
    ASSERT_TRUE(sink->WaitFor([](const auto& s) { return s.size() == 1 && s[0].frames == 3000; }));
    ASSERT_EQ(player.Play(dir + u"beep.wav", false, 100), 0);
    ASSERT_TRUE(sink->WaitFor([](const auto& s) { return s.size() == 2 && s[1].ended; }));
    const auto streams = sink->Streams();
    EXPECT_TRUE(streams[0].ended);  // ended before the second began
    EXPECT_NE(streams[0].source.find("ring.mp3"), std::string::npos);
    EXPECT_EQ(streams[1].frames, 50u);
    // The beep has run out, yet the state is still Playing: the end of a sound does not change it,
    // Stop() does.
    EXPECT_EQ(player.GetState(), CSoundPlayer::Playing);
    player.Stop();
    EXPECT_EQ(player.GetState(), CSoundPlayer::Idle);
}

// A looped sound the player cannot play turns into the looped fallback wave; a new play stops the
// fallback first; an error that arrives after a stop starts nothing.
TEST_F(SoundPlayerTest, PlayerErrorPlaysTheFallbackUntilStopped) {
    CSoundPlayer player(dir, sink);
    // Play() returns 0 even for a broken file, as the error turns up only later and then leads to
    // the fallback.
    ASSERT_EQ(player.Play(dir + u"broken.mp3", true, 100), 0);
    ASSERT_TRUE(system->WaitFor([](const auto& s) { return s.size() == 1 && s[0].frames == 250; }));
    EXPECT_NE(system->Streams()[0].source.find("fallback.WAV"), std::string::npos);
    EXPECT_EQ(player.GetState(), CSoundPlayer::Fallback);  // 250 frames of a 100-frame file: looped

    ASSERT_EQ(player.Play(dir + u"beep.wav", false, 100), 0);
    // Checked without waiting, so Play() must have ended the fallback before it returned.
    EXPECT_TRUE(system->Streams()[0].ended);
    ASSERT_TRUE(sink->WaitFor([](const auto& s) { return s.size() == 1 && s[0].ended; }));

    // Taken before the stop, so the call below carries the number of a play that is over. Without
    // that check a late error would start the fallback after the user had stopped the sound.
    const uint64_t stopped = player.GetPlayNumber();
    player.Stop();
    player.PlayFallback(stopped);  // the error of the stopped play, arriving late
    EXPECT_EQ(player.GetState(), CSoundPlayer::Idle);
    EXPECT_EQ(system->Streams().size(), 1u);
}

// The hook sees every key of the client's windows first; a consumed key never reaches the window.
class KeyboardHookTest : public ::testing::Test, public IKeyboardHookCallback {
protected:
    void SetUp() override {
        plat::UseManualClock();
        ASSERT_TRUE(wnd::StartScreen(wnd::ScreenOptions{}));
        wnd::WNDCLASS wc;
        // The window procedure is a plain function pointer and its lambda can capture nothing,
        // which is why the window's keys go into a static list.
        wc.lpfnWndProc = [](wnd::HWND hwnd, wnd::UINT msg, wnd::WPARAM w, wnd::LPARAM l) -> wnd::LRESULT {
            if (msg == wnd::WM_KEYDOWN || msg == wnd::WM_KEYUP)
                s_window.push_back({static_cast<uint32_t>(w), msg == wnd::WM_KEYDOWN});
            return wnd::DefWindowProc(hwnd, msg, w, l);
        };
        wc.lpszClassName = u"HookTarget";
        wnd::RegisterClass(wc);
        window_ = wnd::CreateWindowEx(0, u"HookTarget", u"", wnd::WS_VISIBLE, wnd::CW_USEDEFAULT, 0, wnd::CW_USEDEFAULT,
                                      0, nullptr, nullptr, nullptr, nullptr);
        // Keys go to the window with the focus; without it the window would see none.
        wnd::SetFocus(window_);
        // The list is static and may still hold keys from an earlier test.
        s_window.clear();
    }
    void TearDown() override {
        (void)RemoveKeyboardHook();  // the test may have removed it already
        wnd::StopScreen();
        plat::UseRealClock();
    }
    // A nonzero result consumes the key: F4 stops here, other keys go on to the window.
    int OnHookedKey(uint32_t vk, bool down) override {
        hooked_.push_back({vk, down});
        return vk == kConsumed ? 1 : 0;
    }

    using Keys = std::vector<std::pair<uint32_t, bool>>;
    static constexpr uint32_t kConsumed = 0x73;  // F4
    static inline Keys s_window;
    Keys hooked_;
    wnd::HWND window_ = nullptr;
};

TEST_F(KeyboardHookTest, KeysPassTheHookFirst) {
    int nextSaw = 0;
    // The second argument is a further message handler behind the hook. It returns false and so
    // lets the messages through, and it must see at least the down and up of the first key.
    ASSERT_TRUE(InstallKeyboardHook(this, [&](wnd::MSG&) {
        ++nextSaw;
        return false;
    }));
    // One call sends both the press and the release, so two keys make four hook entries. Only the
    // two of 0x41 reach the window.
    wnd::Key(0x41);
    wnd::Key(kConsumed);
    EXPECT_EQ(hooked_, (Keys{{0x41, true}, {0x41, false}, {kConsumed, true}, {kConsumed, false}}));
    EXPECT_EQ(s_window, (Keys{{0x41, true}, {0x41, false}}));
    EXPECT_GE(nextSaw, 2);

    EXPECT_TRUE(RemoveKeyboardHook());
    hooked_.clear();
    wnd::Key(kConsumed);
    EXPECT_TRUE(hooked_.empty());
    // Without the hook F4 gets through as well: two entries from before plus its down and up make
    // four.
    EXPECT_EQ(s_window.size(), 4u);
}

}  // namespace
