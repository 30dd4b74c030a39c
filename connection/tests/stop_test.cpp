// Stopping an attempt at any of its states returns at once, reports nothing, and leaves no
// thread of the attempt behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>

#include "connection/connection_instance.h"
#include "connection/connection_tester.h"
#include "connection/wifi_adapter.h"
#include "connection/wimax_engine.h"
#include "connection_test_env.h"
#include "platform/base/clock.h"
#include "platform/device/network.h"
#include "platform/device/network_scenario.h"

namespace net = plat::device::net;

namespace {

// Drives one connection attempt per table row into a chosen state, stops it there and checks what
// is left behind. Each row pairs a simulated network and a broker mode with a predicate that tells
// when the attempt has got that far. The test polls that predicate, times the stop on the real
// clock, then moves the manual clock on to draw out late reports. Owner tallies the callbacks, so
// a report after the stop shows up as a changed count.
class Owner : public IConnectionInstanceCallback {
public:
    void OnConnectResult(bool connected) override { (connected ? passed : failed)++; }
    void OnConnectionLost() override { lost++; }
    // Atomic because the test thread polls these counts while a callback may still be adding to
    // them from another thread.
    std::atomic<int> passed{0}, failed{0}, lost{0};
};

// One state to stop in. The scenario, held page and broker mode make the attempt stay there, and
// the predicate detects its arrival.
struct StopRow {
    const char* state;
    const char* scenario;
    TConnectionEntry entry;
    bool holdTestPage;  // the test page never answers
    velmo::service::Broker::Mode broker;
    // Polled from the test thread until true, so it has to read state that stays observable while
    // the attempt sits in the wanted state.
    std::function<bool(conntest::World&, Owner&)> reached;
};

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

class StopTest : public ::testing::TestWithParam<StopRow> {};

TEST_P(StopTest, StopEndsTheAttemptAtOnce) {
    const StopRow& row = GetParam();
    velmo::test::ManualClockScope clock;
    velmo::test::WaitPump scans(CWiFiAdapter::kScanWaitMs);
    conntest::World world;
    net::WorldConfig config;
    std::string error;
    ASSERT_TRUE(net::ParseScenario(row.scenario, config, error)) << error;
    net::ResetWorld(config);
    // The socket layer's event pump is one thread for the whole process: start it before counting.
    ASSERT_TRUE(CConnectionTester(world.config).Test());
    // Set only after the priming test above, which must pass; a silent broker is meant for the
    // attempt alone.
    world.broker.SetMode(row.broker);
    velmo::test::HttpTestServer heldPage([](const velmo::test::HttpRequest&) {
        velmo::test::HttpReply reply;
        reply.hold = true;
        return reply;
    });
    if (row.holdTestPage) {
        ASSERT_TRUE(heldPage.Start());
        // The config has to point at the held page before the instance is built from it.
        world.config.webHost = "127.0.0.1:" + std::to_string(heldPage.Port());
    }
    Owner owner;
    CWiFiAdapter adapter(world.host);
    CWiMAXEngine wimax(world.host);
    // Declared last so that it is destroyed first, while the adapter, the engine and the owner it
    // was given still exist.
    CConnectionInstance instance(world.host, world.config, adapter, wimax, &owner);
    ASSERT_TRUE(instance.Start());
    // Taken after Start and after the held page is up, so their threads belong to the baseline and
    // only those added by the attempt count as leftovers.
    const size_t threads = conntest::World::ThreadCount();

    instance.Connect(row.entry, true, true);
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return row.reached(world, owner); }, 10000))
        << row.state << " never reached; " << world.log.Dump();
    // The MonitorConnection row has already reported a success by now, so the later check compares
    // with this count instead of zero.
    const int passedBefore = owner.passed;

    // Real time, since the manual clock stands still during the stop and would hide a blocking
    // wait.
    auto start = std::chrono::steady_clock::now();
    instance.Stop();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1)) << row.state;
    EXPECT_EQ(CConnectionInstance::Idle, instance.GetStatus());

    // Nothing is reported after the stop, even once the world moves on.
    (void)net::DropLink("Internet");  // up in some of the states only
    // Two simulated minutes let a timed wait of up to that length run out, so an attempt that
    // survived the stop would get its chance to report.
    plat::AdvanceClock(120000);
    heldPage.Stop();
    // The page server has stopped by now, so the count may fall below the baseline; hence at most,
    // not equal.
    EXPECT_TRUE(velmo::test::WaitUntil([&] { return conntest::World::ThreadCount() <= threads; }, 5000))
        << row.state << ": " << conntest::World::ThreadCount() << " threads, " << threads << " before";
    EXPECT_EQ(passedBefore, owner.passed.load());
    EXPECT_EQ(0, owner.failed.load());
    EXPECT_EQ(0, owner.lost.load());
    EXPECT_EQ(0u, net::OpenConnectionCount()) << "the platform connection is released";
}

// The row names double as test name suffixes, so they must be unique and hold only letters, digits
// or underscores. In the SocketTest row, for example, the broker stays silent, so a recorded probe
// means the attempt is still waiting for its reply.
INSTANTIATE_TEST_SUITE_P(
    States, StopTest,
    ::testing::Values(
        StopRow{"LoadingWiFi",
                "wifi ssid=Far preferred=yes join=fails\n",
                {u"Far", 3, "Far", kNoProvider, nullptr},
                false,
                velmo::service::Broker::Mode::Answer,
                [](conntest::World&, Owner&) { return plat::TimedWaitCount() > 0; }},
        StopRow{"LoadingWiMAX",
                "wimax hangs\n",
                {u"WiMAX", 7, "", kNoProvider, nullptr},
                false,
                velmo::service::Broker::Mode::Answer,
                // Waiting for the started program to settle.
                [](conntest::World&, Owner&) { return net::WiMAXWindowExists() && plat::TimedWaitCount() > 0; }},
        StopRow{"ConnectingToAP",
                "cellular name=Slow outcome=hangs\n",
                {u"Slow", 4, "", kNoProvider, nullptr},
                false,
                velmo::service::Broker::Mode::Answer,
                [](conntest::World&, Owner&) { return Contains(net::JoinHistory(), "Slow"); }},
        StopRow{"WISPrTest",
                "cellular name=Internet\n",
                {u"Internet", 4, "", kNoProvider, nullptr},
                true,
                velmo::service::Broker::Mode::Answer,
                [](conntest::World&, Owner&) { return net::OpenConnectionCount() > 0 && plat::TimedWaitCount() > 0; }},
        StopRow{"SocketTest",
                "cellular name=Internet\n",
                {u"Internet", 4, "", kNoProvider, nullptr},
                false,
                velmo::service::Broker::Mode::Silent,
                [](conntest::World& w, Owner&) { return !w.broker.Probes().empty(); }},
        StopRow{"MonitorConnection",
                "cellular name=Internet\n",
                {u"Internet", 4, "", kNoProvider, nullptr},
                false,
                velmo::service::Broker::Mode::Answer,
                [](conntest::World&, Owner& o) { return o.passed > 0; }}),
    [](const ::testing::TestParamInfo<StopRow>& param) { return std::string(param.param.state); });
