// The headset and Bluetooth watch on the simulated registry and audio gateway.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "foundation/registry.h"
#include "platform/base/clock.h"
#include "voice/headset_checker.h"
#include "voice/tests/fixtures.h"

using velmo::test::WaitUntil;
using voice_test::AudioScope;

namespace {

struct Reports : IHeadsetCheckerCallback {
    void OnHeadsetChanged(bool present) override { Add(present ? "headset" : "no headset"); }
    void OnBluetoothChanged(bool b1, bool b10, bool b20) override {
        Add("bt " + std::to_string(b1) + std::to_string(b10) + std::to_string(b20));
    }
    void Add(std::string s) {
        std::lock_guard<std::mutex> hold(lock);
        seen.push_back(std::move(s));
    }
    std::vector<std::string> Seen() {
        std::lock_guard<std::mutex> hold(lock);
        return seen;
    }
    // Waits for a report of this text, bounded; dumps what was seen on failure.
    void Expect(const std::string& s) {
        EXPECT_TRUE(WaitUntil([&] {
            auto all = Seen();
            return !all.empty() && all.back() == s;
        })) << "waiting for "
            << s << ", last " << (Seen().empty() ? "none" : Seen().back());
    }
    std::mutex lock;
    std::vector<std::string> seen;
};

void SetHardware(const char16_t* name, uint32_t value) {
    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, kHardwareKey));
    EXPECT_TRUE(key.SetDWORD(name, value));
}

WString Path() { return GetRegistryString(kVoiceCommandKey, u"Path"); }

}  // namespace

TEST(HeadsetChecker, ReportsStartStateAndMaskedChanges) {
    AudioScope scope;
    SetHardware(u"Headset", 2);  // at start only exactly 1 counts as present
    SetHardware(u"Bluetooth", 0x01);
    Reports reports;
    CHeadsetChecker checker;
    checker.Start(&reports);
    EXPECT_EQ(reports.Seen(), (std::vector<std::string>{"no headset", "bt 100"}));
    SetHardware(u"Headset", 2);  // unchanged: no report
    SetHardware(u"Headset", 0x102);
    reports.Expect("headset");        // later, any low byte but 0 is present
    SetHardware(u"Bluetooth", 0x03);  // outside the mask
    SetHardware(u"Headset", 0);
    reports.Expect("no headset");
    SetHardware(u"Bluetooth", 0x33);
    reports.Expect("bt 111");
    auto all = reports.Seen();
    EXPECT_EQ(std::count(all.begin(), all.end(), "bt 100") + std::count(all.begin(), all.end(), "bt 111"), 2)
        << "a change of bit 0x2 alone is not reported";
    checker.StopWatching();
}

TEST(HeadsetChecker, MotorolaReportsHandsfree) {
    AudioScope scope;
    SetHardware(u"Bluetooth", 0x01);
    Reports reports;
    CMotoHeadsetChecker checker;
    checker.Start(&reports);
    EXPECT_EQ(reports.Seen(), (std::vector<std::string>{"bt 111"})) << "a missing Handsfree counts as connected";
    SetHardware(u"Handsfree", 0);
    reports.Expect("bt 100");
    checker.StopWatching();
}

TEST(HeadsetChecker, LinkSwitchKeepsTheVoiceCommandPath) {
    AudioScope scope;
    SetHardware(u"Bluetooth", 0x11);
    EXPECT_TRUE(WriteRegistryString(kVoiceCommandKey, u"Path", u"\\Windows\\voice.exe"));
    Reports reports;
    CHeadsetChecker checker;
    checker.Start(&reports);

    EXPECT_TRUE(checker.SetBluetoothLink(true));
    EXPECT_EQ(Path(), u"");
    EXPECT_FALSE(checker.SetBluetoothLink(true)) << "already open";
    EXPECT_TRUE(checker.SetBluetoothLink(false));
    EXPECT_EQ(Path(), u"\\Windows\\voice.exe");
    EXPECT_EQ(plat::audio::sim::Calls(), (std::vector<std::string>{"BAG0:1", "BAG0:2"}));

    // No gateway: the path is back at once and the link can be tried again.
    plat::audio::sim::Config config;
    config.bluetoothGateway = false;
    plat::audio::sim::Configure(config);
    EXPECT_FALSE(checker.SetBluetoothLink(true));
    EXPECT_EQ(Path(), u"\\Windows\\voice.exe");
    plat::audio::sim::Configure(plat::audio::sim::Config{});
    EXPECT_TRUE(checker.SetBluetoothLink(true));

    // A gateway that opens but refuses the control: the link counts as open all the same, so the
    // path stays cleared, a second opening does nothing and closing it is tried.
    EXPECT_TRUE(checker.SetBluetoothLink(false));
    config = plat::audio::sim::Config{};
    config.gatewayAccepts = false;
    plat::audio::sim::Configure(config);
    plat::audio::sim::ClearCalls();
    EXPECT_FALSE(checker.SetBluetoothLink(true));
    EXPECT_EQ(Path(), u"");
    EXPECT_FALSE(checker.SetBluetoothLink(true)) << "already open";
    EXPECT_FALSE(checker.SetBluetoothLink(false));
    EXPECT_EQ(Path(), u"\\Windows\\voice.exe");
    EXPECT_EQ(plat::audio::sim::Calls(), (std::vector<std::string>{"BAG0:1", "BAG0:2"}));
    plat::audio::sim::Configure(plat::audio::sim::Config{});
    EXPECT_TRUE(checker.SetBluetoothLink(true));

    // A run that ends with the link open: the next start puts the path back.
    EXPECT_EQ(Path(), u"");
    { CHeadsetChecker nextRun; }
    EXPECT_EQ(Path(), u"\\Windows\\voice.exe");
    checker.StopWatching();
}

TEST(HeadsetChecker, EmptyPathIsNeverWrittenAndClosingNeedsBluetoothAudio) {
    AudioScope scope;
    SetHardware(u"Bluetooth", 0x01);  // no hands-free: the link cannot be closed by us
    Reports reports;
    CHeadsetChecker checker;
    checker.Start(&reports);
    EXPECT_TRUE(checker.SetBluetoothLink(true));
    EXPECT_FALSE(CRegistryKey::KeyExists(HKEY_LOCAL_MACHINE, kVoiceCommandKey));
    EXPECT_FALSE(checker.SetBluetoothLink(false));
    EXPECT_FALSE(CRegistryKey::KeyExists(HKEY_LOCAL_MACHINE, kVoiceCommandKey));
    EXPECT_EQ(plat::audio::sim::Calls(), (std::vector<std::string>{"BAG0:1"}));
    checker.StopWatching();
}

TEST(HeadsetChecker, EnsureLinkReopensAfterASecond) {
    AudioScope scope;
    SetHardware(u"Bluetooth", 0x11);
    Reports reports;
    CHeadsetChecker checker;
    checker.Start(&reports);
    EXPECT_TRUE(checker.EnsureBluetoothLink()) << "not wanted: at once, without waiting";
    EXPECT_TRUE(plat::audio::sim::Calls().empty());

    ASSERT_TRUE(checker.SetBluetoothLink(true));
    plat::audio::sim::ClearCalls();
    bool result = false;
    std::thread ensure([&] { result = checker.EnsureBluetoothLink(); });
    ASSERT_TRUE(WaitUntil([] { return plat::TimedWaitCount() > 0; }));
    EXPECT_EQ(plat::audio::sim::Calls(), (std::vector<std::string>{"BAG0:2"}));
    plat::AdvanceClock(999);
    EXPECT_EQ(plat::audio::sim::Calls().size(), 1u);
    plat::AdvanceClock(1);
    ensure.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(plat::audio::sim::Calls(), (std::vector<std::string>{"BAG0:2", "BAG0:1"}));
    checker.StopWatching();
}
