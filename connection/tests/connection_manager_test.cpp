// The manager's decisions: which question when nothing works, saving a new connection, and the
// Wi-Fi radio after a success on another bearer.
#include "connection/connection_manager.h"
#include "connection/wifi_adapter.h"

#include <thread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>

#include "connection/wimax_engine.h"
#include "connection_test_env.h"
#include "platform/base/clock.h"
#include "platform/device/network.h"
#include "platform/device/network_scenario.h"

namespace net = plat::device::net;

namespace {

void Scenario(const char* text) {
    net::WorldConfig config;
    std::string error;
    ASSERT_TRUE(net::ParseScenario(text, config, error)) << error;
    net::ResetWorld(config);
}

}  // namespace

TEST(ConnectionManager, AsksTheQuestionThatFitsWhenNothingWorks) {
    const TConnectionEntry failing{u"X", 4, "", kNoProvider, nullptr};
    const struct {
        const char* name;
        const char* scenario;
        int priority;
        std::vector<TSavedConnection> saved;
        bool viaWaitCancel;  // the user cancelled the wait instead of a first run
        const char* first;   // the first thing the user sees
    } cases[] = {
        {"always ask", "cellular name=X outcome=fails\n", 4, {{u"X", 4, kNoProvider}}, false, "ask 783"},
        {"Wi-Fi only without Wi-Fi entries", "cellular name=X\n", 1, {{u"X", 4, kNoProvider}}, false, "ask 839"},
        {"cellular only without cellular entries",
         "no-wifi\ncellular name=X\n",
         3,
         {{u"W", 3, kNoProvider}},
         false,
         "ask 840"},
        {"nothing saved", "cellular name=X outcome=fails\n", 0, {}, true, "ask 882"},
        {"saved entry fails",
         "no-wifi\ncellular name=X outcome=fails\n",
         0,
         {{u"X", 4, kNoProvider}},
         false,
         "ask 783"},
        {"no access point at all", "no-wifi\n", 6, {{u"X", 4, kNoProvider}}, false, "error 764"},
    };
    for (const auto& c : cases) {
        conntest::World world;
        Scenario(c.scenario);
        world.host.priority = c.priority;
        world.host.saved = c.saved;
        world.host.choices = {failing};
        CConnectionManager manager(world.host, &world.sink, world.config);
        ASSERT_TRUE(manager.StartInstance());
        if (c.viaWaitCancel)
            manager.OnWaitCancelled();
        else
            manager.Start();
        ASSERT_TRUE(world.log.WaitFor("exit")) << c.name << ": " << world.log.Dump();
        std::string first;
        for (const std::string& line : world.log.Lines())
            if (line.rfind("ask", 0) == 0 || line.rfind("error", 0) == 0) {
                first = line;
                break;
            }
        EXPECT_EQ(c.first, first) << c.name << ": " << world.log.Dump();
    }
}

TEST(ConnectionManager, OffersToSaveANewConnection) {
    const struct {
        const char* name;
        std::vector<TSavedConnection> saved;
        bool answer;
        const char* story;
    } cases[] = {
        {"first connection is saved without a question", {}, false, "saved Internet|connected 2"},
        {"otherwise asked, yes saves",
         {{u"Other", 4, kNoProvider}},
         true,
         "ask 715 Internet|saved Internet|connected 2"},
        {"otherwise asked, no does not", {{u"Other", 4, kNoProvider}}, false, "ask 715 Internet|connected 2"},
    };
    for (const auto& c : cases) {
        conntest::World world;
        Scenario("no-wifi\ncellular name=Internet subtype=umts\ncellular name=Other outcome=fails\n");
        world.host.saved = c.saved;
        world.host.answers[715] = {c.answer};
        CConnectionManager manager(world.host, &world.sink, world.config);
        ASSERT_TRUE(manager.StartInstance());
        manager.ChangeConnection({u"Internet", 4, "", kNoProvider, nullptr});
        ASSERT_TRUE(world.log.WaitFor("connected 2")) << world.log.Dump();
        std::string story;
        for (const std::string& line : world.log.Lines())
            if (line.rfind("wait", 0) != 0 && line != "disconnected") story += (story.empty() ? "" : "|") + line;
        EXPECT_EQ(c.story, story) << c.name;
        // Choosing the connection in use again only shows it.
        manager.ChangeConnection(manager.GetCurrentEntry());
        EXPECT_TRUE(world.log.WaitFor("show current")) << world.log.Dump();
        EXPECT_EQ(1u, world.log.Count("connected 2"));
    }
}

TEST(ConnectionManager, SwitchesTheRadioOffOnlyWhenItSwitchedItOn) {
    const struct {
        const char* radio;
        bool onAfter;
    } cases[] = {{"radio off\n", false}, {"", true}};
    for (const auto& c : cases) {
        velmo::test::ManualClockScope clock;
        conntest::World world;
        Scenario((std::string(c.radio) + "wifi ssid=Far preferred=yes join=fails\ncellular name=Internet\n").c_str());
        world.host.saved = {{u"Far", 3, kNoProvider}, {u"Internet", 4, kNoProvider}};
        CConnectionManager manager(world.host, &world.sink, world.config);
        ASSERT_TRUE(manager.StartInstance());
        manager.Start();
        // Far never associates: its 30 s wait runs out, then cellular connects.
        for (int i = 0; i < 100 && world.log.Count("disconnected") == 0; ++i) {
            velmo::test::WaitUntil([] { return plat::TimedWaitCount() > 0; }, 1000);
            if (world.log.Count("disconnected") == 0) plat::AdvanceClock(1000);
        }
        ASSERT_TRUE(world.log.WaitFor("connected 0")) << world.log.Dump();
        EXPECT_TRUE(velmo::test::WaitUntil([&] { return net::WiFiRadioOn() == c.onAfter; }, 5000)) << c.radio;
    }
}

TEST(ConnectionManager, StopWhileTheSuccessQuestionIsUpDoesNotWaitForIt) {
    conntest::World world;
    Scenario("no-wifi\ncellular name=Internet\n");
    world.host.saved = {{u"Other", 4, kNoProvider}};
    CConnectionManager manager(world.host, &world.sink, world.config);
    ASSERT_TRUE(manager.StartInstance());
    std::atomic<bool> stoppedInTime{false};
    world.host.whileAsking = [&](int textId) {
        if (textId != 715) return;
        // The question blocks the instance's thread; the GUI thread stops the instance meanwhile.
        auto stop = std::async(std::launch::async, [&] { manager.Instance().Stop(); });
        stoppedInTime = stop.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    };
    manager.ChangeConnection({u"Internet", 4, "", kNoProvider, nullptr});
    ASSERT_TRUE(world.log.WaitFor("ask 715 Internet")) << world.log.Dump();
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return stoppedInTime.load(); }, 5000));
    EXPECT_EQ(CConnectionInstance::Idle, manager.Instance().GetStatus());
    // A connection stopped while its question was up is not reported as made.
    for (const std::string& line : world.log.Lines()) EXPECT_NE(0u, line.rfind("connected", 0)) << line;
}

TEST(Autoroaming, StopRacingTheProbesReportNeverDeadlocks) {
    velmo::test::ManualClockScope clock;
    velmo::test::WaitPump scans(CWiFiAdapter::kScanWaitMs);  // each probe scans before it joins
    conntest::World world;
    Scenario("wifi ssid=Office preferred=yes\ncellular name=Internet\n");
    CWiFiAdapter adapter(world.host);
    CWiMAXEngine wimax(world.host);
    struct Notifier : IAutoroamingEngineNotifier {
        void OnBetterConnection(const TConnectionEntry&) override {
            found++;
            engine->Stop();  // as the manager does, from the probe's own thread
        }
        std::atomic<int> found{0};
        CAutoroamingEngine* engine = nullptr;
    } notifier;
    CAutoroamingEngine engine(world.host, world.config, adapter, wimax, &notifier);
    notifier.engine = &engine;
    for (int round = 0; round < 6; ++round) {
        engine.Start({{u"Office", 3, "Office", kNoProvider, nullptr}});
        ASSERT_TRUE(velmo::test::WaitUntil([] { return plat::TimedWaitCount() > 0; }, 10000));
        plat::AdvanceClock(CAutoroamingEngine::kRoundMs);
        // Rounds alternate between a stop while the probe runs and a stop after it reported.
        if (round % 2 == 1) velmo::test::WaitUntil([&] { return notifier.found > round / 2; }, 10000);
        std::thread stopper([&] { engine.Stop(); });
        stopper.join();
        EXPECT_FALSE(engine.IsArmed());
    }
    EXPECT_GE(notifier.found.load(), 3);
}

// The client's instance and the roaming probe, each with an engine of its own, can wait on the WiMAX
// program at the same time: the one change they both wait for wakes both, with no time passing.
TEST(WiMAXEngine, EveryWaiterWakesAtTheChangeItWaitsFor) {
    velmo::test::ManualClockScope clock;
    conntest::World world;
    Scenario("wimax hangs\n");
    CWiMAXEngine wimax(world.host), probe(world.host);
    // The program is ready a second after its radio reads off.
    bool started = false;
    std::thread starter([&] { started = wimax.StartManager(); });
    const bool ready = plat::AwaitDeadline(plat::NowMs() + 1000);
    if (ready) plat::AdvanceClock(1000);
    starter.join();
    ASSERT_TRUE(ready);
    ASSERT_TRUE(started);
    std::atomic<int> connected{0}, ended{0};
    auto connect = [&](CWiMAXEngine& engine) {
        if (engine.ConnectAndWait(true)) ++connected;
        ++ended;
    };
    std::thread first(connect, std::ref(wimax)), second(connect, std::ref(probe));
    const bool bothWaiting = velmo::test::WaitUntil([] { return plat::TimedWaitCount() >= 2; }, 10000);
    if (bothWaiting) net::SetWiMAXIconState(3);
    EXPECT_TRUE(bothWaiting);
    EXPECT_TRUE(velmo::test::WaitUntil([&] { return ended == 2; }, 5000)) << ended << " of 2 waits ended";
    plat::AdvanceClock(60000);  // ends a wait that missed its wake, so that the threads can be joined
    first.join();
    second.join();
    EXPECT_EQ(connected, 2);
}
