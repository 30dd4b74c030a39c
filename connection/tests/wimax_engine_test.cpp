// The WiMAX engine against the device's WiMAX program, on the manual clock: when the program is
// ready, which waits end how, and when the client offers to drop the link it brought up.
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "connection/wifi_adapter.h"
#include "connection/wimax_engine.h"
#include "connection_test_env.h"
#include "platform/base/clock.h"
#include "platform/device/network.h"
#include "testing/support/temp_root.h"

namespace {

namespace net = plat::device::net;

class WiMAXEngineTest : public ::testing::Test {
protected:
    void UseWorld(bool hangs, bool wifiDevice = false) {
        net::WorldConfig config;
        config.wimax = true;
        config.wimaxHangs = hangs;
        config.wifiDevice = wifiDevice;
        net::ResetWorld(config);
    }
    // Runs fn on its own thread (the connection instance's, in the program).
    std::future<bool> Async(std::function<bool()> fn) { return std::async(std::launch::async, std::move(fn)); }
    static bool Done(std::future<bool>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

    velmo::test::ManualClockScope clock;
    conntest::World world;
};

// The program is started hidden and takes the connect command only once its radio reads off and
// one more second has passed.
TEST_F(WiMAXEngineTest, StartedProgramGetsTheCommandASecondAfterItIsReady) {
    UseWorld(false);
    CWiMAXEngine engine(world.host);
    engine.PrepareConnection();
    auto connected = Async([&] { return engine.ConnectAndWait(engine.StartManager()); });
    ASSERT_TRUE(plat::AwaitDeadline(plat::NowMs() + 1000));
    EXPECT_TRUE(net::WiMAXWindowExists());
    EXPECT_TRUE(net::WiMAXCommands().empty());
    plat::AdvanceClock(999);
    ASSERT_TRUE(plat::AwaitDeadline(plat::NowMs() + 1));
    EXPECT_TRUE(net::WiMAXCommands().empty());
    plat::AdvanceClock(1);
    EXPECT_TRUE(connected.get());
    EXPECT_EQ(net::WiMAXCommands(), std::vector<uint16_t>{1});
}

// The link waits: each step is bounded by 30 s; the radio going off while the link is awaited
// fails at once; a cancel ends every wait.
struct WaitRow {
    const char* name;
    std::function<void()> during;  // while the link is awaited
    bool connected;
};

class WiMAXWaitTest : public WiMAXEngineTest, public ::testing::WithParamInterface<WaitRow> {};

TEST_P(WiMAXWaitTest, TheLinkWaitEndsAsTheProgramSays) {
    const WaitRow& row = GetParam();
    UseWorld(true);
    CWiMAXEngine engine(world.host);
    ASSERT_TRUE(net::StartWiMAXProgram(u"-hide"));  // running and ready already
    engine.PrepareConnection();
    auto connected = Async([&] { return engine.ConnectAndWait(engine.StartManager()); });
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return engine.Watcher().IsWaitingForLink(); }, 10000));
    row.during();
    if (row.name == std::string("TimesOut")) {
        ASSERT_TRUE(plat::AwaitDeadline(plat::NowMs() + 30000));
        plat::AdvanceClock(29999);
        ASSERT_TRUE(plat::AwaitDeadline(plat::NowMs() + 1));
        EXPECT_FALSE(Done(connected));
        plat::AdvanceClock(1);
    }
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return Done(connected); }, 10000)) << row.name;
    EXPECT_EQ(connected.get(), row.connected);
}

INSTANTIATE_TEST_SUITE_P(Waits, WiMAXWaitTest,
                         ::testing::Values(WaitRow{"Connects", [] { net::SetWiMAXIconState(3); }, true},
                                           WaitRow{"RadioGoesOff", [] { net::SetWiMAXPowerState(2); }, false},
                                           WaitRow{"TimesOut", [] {}, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(WiMAXEngineTest, CancelEndsTheLinkWait) {
    UseWorld(true);
    CWiMAXEngine engine(world.host);
    engine.PrepareConnection();
    ASSERT_TRUE(net::StartWiMAXProgram(u"-hide"));
    auto connected = Async([&] { return engine.ConnectAndWait(engine.StartManager()); });
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return engine.Watcher().IsWaitingForLink(); }, 10000));
    engine.Cancel();
    EXPECT_FALSE(connected.get());
}

// Leaving the connected state signals disconnected once; later changes signal nothing.
TEST_F(WiMAXEngineTest, DisconnectedIsSignalledOnceWhenTheLinkLeavesConnected) {
    UseWorld(false);
    CWiMAXEngine engine(world.host);
    engine.PrepareConnection();
    net::SetWiMAXIconState(3);
    net::SetWiMAXIconState(2);
    EXPECT_TRUE(engine.DisconnectedEvent()->Wait(0));
    net::SetWiMAXIconState(0);
    EXPECT_FALSE(engine.DisconnectedEvent()->Wait(0));
}

// The offer to drop WiMAX (965): only for a link this client brought up and that is connected;
// no keeps it and the offer comes again; yes sends the disconnect command once.
TEST_F(WiMAXEngineTest, OffersToDropOnlyTheLinkItBroughtUp) {
    UseWorld(false);
    ASSERT_TRUE(net::StartWiMAXProgram(u"-hide"));
    net::SendWiMAXCommand(1);  // connected before the client started
    {
        CWiMAXEngine engine(world.host);
        EXPECT_FALSE(engine.Disconnect());
        EXPECT_EQ(world.log.Count("ask 965"), 0u);
    }
    net::SendWiMAXCommand(2);
    net::SetWiMAXPowerState(2);  // the program switched its radio off with the link
    CWiMAXEngine engine(world.host);
    EXPECT_FALSE(engine.Disconnect());  // not connected: nothing to drop
    engine.PrepareConnection();
    ASSERT_TRUE(engine.ConnectAndWait(engine.StartManager()));
    world.host.answers[965] = {false, true};
    EXPECT_FALSE(engine.Disconnect());
    EXPECT_TRUE(engine.Disconnect());
    EXPECT_FALSE(engine.Disconnect());
    EXPECT_EQ(world.log.Count("ask 965"), 2u);
    EXPECT_EQ(net::WiMAXCommands(), (std::vector<uint16_t>{1, 2, 1, 2}));
}

// WiMAX down when the client starts is the client's to drop, even when the link then comes up
// without its connect command (the program was already connecting).
TEST_F(WiMAXEngineTest, ALinkDownAtStartCountsAsBroughtUp) {
    UseWorld(false);
    ASSERT_TRUE(net::StartWiMAXProgram(u"-hide"));
    CWiMAXEngine engine(world.host);
    net::SetWiMAXIconState(2);
    engine.PrepareConnection();
    auto connected = Async([&] { return engine.ConnectAndWait(engine.StartManager()); });
    net::SetWiMAXPowerState(1);
    net::SetWiMAXIconState(3);
    EXPECT_TRUE(connected.get());
    EXPECT_TRUE(net::WiMAXCommands().empty());
    world.host.answers[965] = {true};
    EXPECT_TRUE(engine.Disconnect());
    EXPECT_EQ(world.log.Count("ask 965"), 1u);
    EXPECT_EQ(net::WiMAXCommands(), std::vector<uint16_t>{2});
}

// A program slow to get ready: the wait ends when its radio reads off, fails when it quits, and
// gives up after 30 s.
struct ReadyRow {
    const char* name;
    std::function<void()> meanwhile;
    bool ready;
};

class WiMAXReadyTest : public WiMAXEngineTest, public ::testing::WithParamInterface<ReadyRow> {};

TEST_P(WiMAXReadyTest, TheManagerWaitEndsAsTheProgramSays) {
    const ReadyRow& row = GetParam();
    net::WorldConfig config;
    config.wimax = true;
    config.wimaxSlowStart = true;
    net::ResetWorld(config);
    CWiMAXEngine engine(world.host);
    engine.PrepareConnection();
    auto started = Async([&] { return engine.StartManager(); });
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return engine.Watcher().IsWaitingForManager(); }, 10000));
    row.meanwhile();
    if (row.name == std::string("TimesOut")) {
        ASSERT_TRUE(plat::AwaitDeadline(plat::NowMs() + 30000));
        plat::AdvanceClock(29999);
        ASSERT_TRUE(plat::AwaitDeadline(plat::NowMs() + 1));
        EXPECT_FALSE(Done(started));
        plat::AdvanceClock(1);
    } else if (row.ready) {
        // Then one more second before the program takes commands.
        ASSERT_TRUE(plat::AwaitDeadline(plat::NowMs() + 1000));
        EXPECT_FALSE(Done(started));
        plat::AdvanceClock(1000);
    }
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return Done(started); }, 10000)) << row.name;
    EXPECT_EQ(started.get(), row.ready);
}

INSTANTIATE_TEST_SUITE_P(Waits, WiMAXReadyTest,
                         ::testing::Values(ReadyRow{"RadioReadsOff", [] { net::SetWiMAXPowerState(2); }, true},
                                           ReadyRow{"ProgramQuits", [] { net::EndWiMAXProgram(); }, false},
                                           ReadyRow{"TimesOut", [] {}, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// Switching the Wi-Fi radio on while the WiMAX program runs: the program gives way.
TEST_F(WiMAXEngineTest, WiFiTakesOverFromTheRunningProgram) {
    UseWorld(false, true);
    ASSERT_TRUE(net::SetWiFiRadio(false));
    ASSERT_TRUE(net::StartWiMAXProgram(u"-hide"));
    CWiFiAdapter adapter(world.host);
    CWiMAXEngine engine(world.host);
    adapter.Power().SetWiMAXEngine(&engine);
    EXPECT_TRUE(adapter.Power().SetPower(true, true));
    EXPECT_EQ(net::WiMAXHandle(), 0u);
}

}  // namespace
