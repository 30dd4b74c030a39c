// The manager end to end on the simulated networks, with the broker and a hotspot gateway on
// loopback: for each scenario the order of attempts, what the user was asked, and the bearer
// reported to the program.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "connection/connection_manager.h"
#include "connection/wifi_adapter.h"
#include "connection_test_env.h"
#include "platform/base/clock.h"
#include "platform/device/network.h"
#include "platform/device/network_scenario.h"

namespace net = plat::device::net;
using conntest::World;
using Login = velmo::test::HotspotGateway::Login;

namespace {

void LoadScenario(const std::string& name) {
    std::string error;
    std::string root = std::getenv("VELMO_SOURCE_DIR") ? std::getenv("VELMO_SOURCE_DIR") : ".";
    ASSERT_TRUE(net::LoadScenarioFile(root + "/testing/scenarios/" + name + ".scenario", error)) << error;
}

// Moves the manual clock on in steps whenever some thread sits in a timed wait, until the log
// shows text. Only for phases with no network exchange in flight (a Wi-Fi association that never
// comes, a back-off): the clock would otherwise also run out the waits of real exchanges.
bool PumpUntil(const std::function<bool()>& done, uint32_t stepMs = 1000) {
    for (int round = 0; round < 3000; ++round) {
        // A short look between steps, not a wait that fails: it reports nothing when it ends.
        velmo::test::ChangeWait look(5);
        do {
            look.Look();
            if (done()) return true;
        } while (look.Sleep());
        if (plat::TimedWaitCount() > 0) plat::AdvanceClock(stepMs);
    }
    velmo::test::ReportTimeout("the pumped condition");
    return false;
}

bool PumpUntil(conntest::EventLog& log, const std::string& text) {
    return PumpUntil([&] { return log.Count(text) > 0; });
}

// Advances the clock once by ms, as soon as a thread waits on it.
bool AdvanceOnce(uint32_t ms) {
    if (!velmo::test::WaitUntil([] { return plat::TimedWaitCount() > 0; }, 10000)) return false;
    plat::AdvanceClock(ms);
    return true;
}

// The lines of the log that tell what the user saw and what the program was told.
std::string Story(const conntest::EventLog& log) {
    std::string out;
    for (const std::string& line : log.Lines()) {
        if (line.rfind("wait ", 0) == 0) continue;  // wait dialogs come and go with every step
        out += (out.empty() ? "" : "|") + line;
    }
    return out;
}

struct Row {
    const char* name;
    const char* scenario;
    Login login;
    std::vector<TSavedConnection> saved;
    std::function<void(World&)> setUp;                       // providers, answers, keys
    std::function<void(World&, CConnectionManager&)> drive;  // after Start: what happens to the phone
    const char* attempts;
    const char* story;
};

void Provider(World& w, const WString& user, const WString& password, const char* ssids = "CityZone,CafeNet") {
    w.AddProvider(10, ssids, u"City", user, password);
}

}  // namespace

class ScenarioTest : public ::testing::TestWithParam<Row> {};

TEST_P(ScenarioTest, AttemptsQuestionsAndBearer) {
    const Row& row = GetParam();
    velmo::test::ManualClockScope clock;
    velmo::test::WaitPump scans(CWiFiAdapter::kScanWaitMs);
    World world(row.login);
    LoadScenario(row.scenario);
    world.host.saved = row.saved;
    if (row.setUp) row.setUp(world);
    {
        CConnectionManager manager(world.host, &world.sink, world.config);
        ASSERT_TRUE(manager.StartInstance());
        manager.Start();
        if (row.drive) row.drive(world, manager);
        EXPECT_EQ(row.attempts, World::Attempts()) << world.log.Dump();
        EXPECT_EQ(row.story, Story(world.log)) << world.log.Dump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ScenarioTest,
    ::testing::Values(Row{"CellularOnly",
                          "cellular_only",
                          Login::Wispr,
                          {{u"Internet", 4, kNoProvider}},
                          nullptr,
                          [](World& w, CConnectionManager&) { ASSERT_TRUE(w.log.WaitFor("connected 2")); },
                          "Internet",
                          "connected 2"},
                      Row{"KnownWiFiPreferred",
                          "known_wifi",
                          Login::Wispr,
                          {{u"Internet", 4, kNoProvider}, {u"Home", 3, kNoProvider}},
                          nullptr,
                          [](World& w, CConnectionManager&) { ASSERT_TRUE(w.log.WaitFor("connected 4")); },
                          "Home",
                          "connected 4"},
                      Row{"UnknownKeyAskedOnce",
                          "known_wifi",
                          Login::Wispr,
                          {{u"Neighbour", 3, kNoProvider}},
                          [](World& w) { w.host.networkKeys["Neighbour"] = u"unknown123"; },
                          [](World& w, CConnectionManager&) { ASSERT_TRUE(w.log.WaitFor("connected 4")); },
                          "Neighbour",
                          "key? Neighbour|connected 4"},
                      Row{"WiMAXStartsItsProgram",
                          "wimax",
                          Login::Wispr,
                          {{u"WiMAX", 7, kNoProvider}},
                          nullptr,
                          [](World& w, CConnectionManager& m) {
                              // The started program takes commands a second after its radio reports off.
                              ASSERT_TRUE(plat::AwaitDeadline(plat::NowMs() + 1000));
                              plat::AdvanceClock(1000);
                              ASSERT_TRUE(w.log.WaitFor("connected 8")) << w.log.Dump();
                              EXPECT_EQ(std::vector<uint16_t>{1}, net::WiMAXCommands());
                              EXPECT_EQ(m.GetCurrentEntry().name, u"WiMAX connection");
                          },
                          "WiMAX",
                          "ask 715 WiMAX connection|connected 8"},
                      Row{"OpenHotspotWithWISPrLogin",
                          "wispr_hotspot",
                          Login::Wispr,
                          {{u"City", 6, kNoProvider}},
                          [](World& w) { Provider(w, u"guest", u"letmein"); },
                          [](World& w, CConnectionManager& m) {
                              ASSERT_TRUE(w.log.WaitFor("connected 4"));
                              EXPECT_TRUE(w.gateway->LoggedIn());
                              EXPECT_EQ(m.GetCurrentEntry().name, u"City");
                              EXPECT_EQ(m.GetCurrentEntry().kind, uint32_t{ENTRY_HOTSPOT});
                          },
                          "CityZone",
                          "credentials stored CityZone|connected 4"},
                      Row{"HotspotWithFormLogin",
                          "form_hotspot",
                          Login::Form,
                          {{u"City", 6, kNoProvider}},
                          [](World& w) { Provider(w, u"guest", u"letmein"); },
                          [](World& w, CConnectionManager&) {
                              ASSERT_TRUE(w.log.WaitFor("connected 4"));
                              EXPECT_EQ(std::vector<std::string>{"guest#fon"}, w.gateway->LoginAttempts());
                          },
                          "CafeNet",
                          "credentials stored CafeNet|connected 4"},
                      Row{"WrongHotspotPasswordAsksAndTriesNothingElseWithIt",
                          "wispr_hotspot",
                          Login::Wispr,
                          {{u"City", 6, kNoProvider}, {u"Internet", 4, kNoProvider}},
                          [](World& w) { Provider(w, u"guest", u"wrong"); },
                          [](World& w, CConnectionManager&) {
                              ASSERT_TRUE(w.log.WaitFor("exit"));
                              EXPECT_EQ(std::vector<std::string>{"guest"}, w.gateway->LoginAttempts());
                              EXPECT_EQ(1u, w.gateway->PortalRequests().size() - 1);  // the welcome page, one login
                          },
                          "CityZone,Internet",
                          "error 869 Invalid user name or password|credentials? CityZone|disconnected|disconnected|ask "
                          "783|ask 784|exit"},
                      Row{"DropReconnectsThroughTheNextCandidate",
                          "dropping_wifi",
                          Login::Wispr,
                          {{u"Flaky", 3, kNoProvider}, {u"Internet", 4, kNoProvider}},
                          nullptr,
                          [](World& w, CConnectionManager&) {
                              ASSERT_TRUE(w.log.WaitFor("connected 4"));
                              ASSERT_TRUE(AdvanceOnce(30000));  // the network drops
                              ASSERT_TRUE(w.log.WaitFor("disconnected")) << w.log.Dump();
                              // The lost network is tried first again and never associates.
                              ASSERT_TRUE(PumpUntil([&] { return w.log.Count("disconnected") == 2; })) << w.log.Dump();
                              ASSERT_TRUE(w.log.WaitFor("connected 1")) << w.log.Dump();
                          },
                          "Flaky,Flaky,Internet",
                          "connected 4|disconnected|disconnected|connected 1"},
                      Row{"RoamsFromCellularBackToWiFi",
                          "roaming",
                          Login::Wispr,
                          {{u"Office", 3, kNoProvider}, {u"Internet", 4, kNoProvider}},
                          [](World&) { net::SetInRange("Office", false); },
                          [](World& w, CConnectionManager& m) {
                              ASSERT_TRUE(PumpUntil(w.log, "disconnected")) << w.log.Dump();  // Office not in range
                              ASSERT_TRUE(w.log.WaitFor("connected 2")) << w.log.Dump();
                              // Taking the connection in, the manager arms the round twice (the
                              // strategy's refresh, then the connect's end) and each arming starts
                              // the 60 s again: the clock may move only after the last, once the
                              // manager is done and every thread sleeps.
                              ASSERT_TRUE(plat::AwaitIdle()) << w.log.Dump();
                              ASSERT_TRUE(m.IsAutoroaming()) << w.log.Dump();
                              net::SetInRange("Office", true);
                              // One roaming round: the round's timer takes its deadline when its
                              // thread begins the wait, so the clock moves only once that wait is in.
                              ASSERT_TRUE(plat::AwaitDeadline(plat::NowMs() + 60000)) << w.log.Dump();
                              plat::AdvanceClock(60000);
                              ASSERT_TRUE(w.log.WaitFor("connected 4")) << w.log.Dump() << plat::DescribeWaits();
                              EXPECT_EQ(net::JoinedSsid(), "Office");
                          },
                          "Office,Internet,Office",
                          "disconnected|connected 2|connected 4"},
                      Row{"NothingWorksAsksThenEnds",
                          "nothing_works",
                          Login::Wispr,
                          {{u"Broken", 3, kNoProvider}, {u"Internet", 4, kNoProvider}},
                          [](World& w) {
                              w.host.answers[783] = {true, false};
                          },
                          [](World& w, CConnectionManager&) {
                              ASSERT_TRUE(PumpUntil(w.log, "disconnected")) << w.log.Dump();  // the join never comes
                              ASSERT_TRUE(w.log.WaitFor("exit")) << w.log.Dump();
                          },
                          "Broken,Internet",
                          "disconnected|disconnected|ask 783|disconnected|ask 783|ask 784|exit"}),
    [](const ::testing::TestParamInfo<Row>& param) { return param.param.name; });

TEST(ScenarioBackOff, RetriesAfterALossWaitTheGrowingDelays) {
    velmo::test::ManualClockScope clock;
    velmo::test::WaitPump scans(CWiFiAdapter::kScanWaitMs);
    World world;
    net::WorldConfig config;
    std::string error;
    ASSERT_TRUE(net::ParseScenario("wifi ssid=Flaky preferred=yes drop_after=5\n", config, error)) << error;
    net::ResetWorld(config);
    world.host.saved = {{u"Flaky", 3, kNoProvider}};
    CConnectionManager manager(world.host, &world.sink, world.config);
    ASSERT_TRUE(manager.StartInstance());
    manager.Start();
    ASSERT_TRUE(world.log.WaitFor("connected 4")) << world.log.Dump();
    const std::vector<uint32_t> expected = {0, 0, 0, 0, 30000, 60000, 90000, 120000, 120000};
    // From here on only failed associations and back-off waits run: the clock may be pumped.
    PumpUntil([&] { return manager.ReconnectDelays().size() >= 2 * expected.size() + 1; }, 5000);
    std::vector<uint32_t> delays = manager.ReconnectDelays();
    ASSERT_GE(delays.size(), expected.size() + 1) << world.log.Dump();
    // The loss arms the timer at once; the retries then back off.
    EXPECT_EQ(0u, delays[0]);
    std::vector<uint32_t> retries;
    for (size_t i = 1; i < delays.size(); ++i)
        if (i % 2 == 0) retries.push_back(delays[i]);  // every failed attempt arms at 0 first
    EXPECT_EQ(std::vector<uint32_t>(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(retries.size())),
              retries);
    EXPECT_EQ(0u, world.log.Count("ask 783"));  // automatic mode never asks
}

// A scan gives the card half a second to gather beacons before it reads the list: a hotspot that
// comes into range meanwhile is among the candidates, and nothing is joined before the time is up.
TEST(ScenarioScan, HotspotCandidatesAreChosenOnceTheScanHasWaited) {
    velmo::test::ManualClockScope clock;
    World world;
    LoadScenario("wispr_hotspot");
    net::SetInRange("CityZone", false);
    Provider(world, u"guest", u"letmein");
    world.host.saved = {{u"City", 6, kNoProvider}};
    CConnectionManager manager(world.host, &world.sink, world.config);
    ASSERT_TRUE(manager.StartInstance());
    // The first attempt scans on the caller's thread, as the GUI thread does in the program.
    std::thread starter([&] { manager.Start(); });
    const uint64_t due = plat::NowMs() + CWiFiAdapter::kScanWaitMs;
    const bool scanning = plat::AwaitDeadline(due);
    net::SetInRange("CityZone", true);
    plat::AdvanceClock(CWiFiAdapter::kScanWaitMs - 1);
    // Still inside the same wait: nothing is joined or chosen yet.
    const bool stillScanning = scanning && plat::AwaitDeadline(due);
    const std::string early = World::Attempts() + "|" + manager.GetCurrentEntry().ssid;
    plat::AdvanceClock(1);
    starter.join();
    ASSERT_TRUE(stillScanning) << world.log.Dump();
    EXPECT_EQ("|", early);
    ASSERT_TRUE(world.log.WaitFor("connected 4")) << world.log.Dump();
    EXPECT_EQ("CityZone", World::Attempts());
    EXPECT_EQ(u"City", manager.GetCurrentEntry().name);
}
