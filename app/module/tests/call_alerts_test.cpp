// How a call that rings makes itself felt in vibrate mode, and how a missed call reaches the user
// through a locked keypad.
#include "app/device_utils.h"
#include "app/module/call_view.h"
#include "app/module/history_views.h"
#include "app/module/tests/editions.h"
#include "app/module/tests/signed_in_fixture.h"
#include "platform/device/alerts.h"
#include "platform/device/input.h"
#include "platform/device/profile.h"

namespace {

using namespace program_test;

class CallAlertsTest : public SignedInTest, public ::testing::WithParamInterface<Edition> {
protected:
    void SetUp() override {
        SignedInTest::SetUp();
        ASSERT_TRUE(plat::device::SetProfileValue(plat::device::kPlatformTypeKey,
                                                  GetParam().pocketPC ? "PocketPC" : "SmartPhone"));
        (void)QueryPlatformType();
        plat::device::ResetAlertsStandIn();
    }
    void TearDown() override {
        plat::device::ResetAlertsStandIn();
        SignedInTest::TearDown();
    }
    void SignIn(engine_test::PeerProcess& bob) {
        ModuleOptions options;
        options.pocketPC = GetParam().pocketPC;
        wnd::ScreenOptions screen;
        screen.width = GetParam().width;
        screen.height = GetParam().height;
        SignInWithBob(bob, std::move(options), screen);
    }
    static void SetDword(plat::reg::HKEY root, const char16_t* path, const char16_t* name, uint32_t value) {
        CRegistryKey key;
        ASSERT_TRUE(key.Create(root, path));
        ASSERT_TRUE(key.SetDWORD(name, value));
        ASSERT_TRUE(key.Flush());
    }
    // Vibrate mode as each edition keeps it.
    void SetVibrate() {
        if (GetParam().pocketPC)
            SetDword(HKEY_CURRENT_USER, u"\\ControlPanel\\Notifications\\ShellOverrides", u"Mode", 1);
        else
            SetDword(HKEY_LOCAL_MACHINE, u"System\\State\\Phone", u"Extended Status", 1);
    }
    // Whether the call's alert is on: the LED blinking on a Pocket PC, the vibrator on a Smartphone.
    bool Alerting() {
        if (!GetParam().pocketPC) return plat::device::IsVibrating();
        const auto led = plat::device::LedState(8);
        return led && led->blinkMode == 2;
    }
    void BobCallsAndHangsUp(engine_test::PeerProcess& bob, const std::function<void()>& whileRinging) {
        ASSERT_TRUE(bob.Send("dial " + kind + " alice"));
        CCallProgresView* call = Module().CallView();
        ASSERT_TRUE(PumpUntil([&] { return Showing(call) && call->StatusText() == u"Ringing..."; }, "ringing"));
        whileRinging();
        ASSERT_TRUE(bob.Send("hangup"));
        ASSERT_TRUE(CallEndedPasses());
    }
};

// In vibrate mode the ringing call blinks the LED (a full two-second cycle, on and off a second
// each, for ever) or vibrates; the end of the call stops it. Out of vibrate mode neither happens.
TEST_P(CallAlertsTest, ARingingCallBlinksOrVibratesOnlyInVibrateModeUntilItEnds) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignIn(bob);
    BobCallsAndHangsUp(bob, [&] { EXPECT_FALSE(Alerting()) << "not in vibrate mode"; });
    EXPECT_FALSE(plat::device::LedState(8).has_value());

    SetVibrate();
    BobCallsAndHangsUp(bob, [&] {
        EXPECT_TRUE(Alerting());
        if (GetParam().pocketPC) {
            plat::device::LedSettings blinking;
            blinking.led = 8;
            blinking.blinkMode = 2;
            blinking.totalCycleUs = 2000000;
            blinking.onTimeUs = 1000000;
            blinking.offTimeUs = 1000000;
            blinking.metaCycleOn = -1;
            blinking.metaCycleOff = -1;
            EXPECT_EQ(plat::device::LedState(8), blinking);
        }
    });
    EXPECT_FALSE(Alerting());
    if (GetParam().pocketPC) {
        EXPECT_EQ(plat::device::LedState(8)->blinkMode, 0);
    }
    ExitAndStop();
}

class LockedKeypadTest : public CallAlertsTest {};

// A call missed on a Smartphone whose keypad is locked: the keys open, the history comes up once
// the keypad had its moment, and the keys lock again.
TEST_P(LockedKeypadTest, AMissedCallOpensTheLockedKeypadForTheHistoryAndLocksItAgain) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignIn(bob);
    SetDword(HKEY_LOCAL_MACHINE, u"System\\State", u"Lock", 1);
    (void)plat::device::TakeInputRecords();
    BobCallsAndHangsUp(bob, [] {});
    EXPECT_TRUE(AreDeviceKeysUnlocked());
    CHistoryView* history = Module().HistoryView();
    EXPECT_FALSE(Showing(history)) << "the keypad opens first";
    ASSERT_TRUE(PassTimer(Module().MainWindow()->Handle(), kDelayedWorkTimer));
    ASSERT_TRUE(PumpUntil([&] { return Showing(history); }, "the history"));
    EXPECT_FALSE(AreDeviceKeysUnlocked());
    const auto input = plat::device::TakeInputRecords();
    using plat::device::InputRecord;
    const std::vector<InputRecord> expected = {
        {u"Tray", plat::device::kInputHotKey, 0, 0x700000}, {u"Tray", plat::device::kInputHotKey, 0, 0x701000},
        {u"Unlock", plat::device::kInputKeyDown, 0x77, 1},  {u"Unlock", plat::device::kInputKeyUp, 0x77, 1},
        {u"", plat::device::kInputKeyDown, 0xC6, 0},        {u"", plat::device::kInputKeyUp, 0xC6, 0},
    };
    EXPECT_EQ(input, expected);
    ExitAndStop();
}

INSTANTIATE_TEST_SUITE_P(Editions, CallAlertsTest, ::testing::ValuesIn(kEditions), EditionName);
INSTANTIATE_TEST_SUITE_P(Smartphone, LockedKeypadTest, ::testing::Values(kEditions[1]), EditionName);

}  // namespace
