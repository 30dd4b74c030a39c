// The smaller pieces: strategies, link classification and bearer choice, and the broker test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "connection/connection_tester.h"
#include "connection/internet_connection.h"
#include "connection/strategy.h"
#include "connection_test_env.h"
#include "platform/base/clock.h"
#include "platform/device/network.h"

namespace net = plat::device::net;

namespace {

// Walks the strategy to its end with GetNext, so it is used up afterwards and needs a Refresh
// before the next walk. An entry without a name is shown by its kind, so W followed by a nameless
// entry of kind 2 reads "W,2".
std::string Names(IStrategy& strategy) {
    std::string out;
    TConnectionEntry e;
    while (strategy.GetNext(e))
        out += (out.empty() ? "" : ",") + std::string(e.name.begin(), e.name.end()) +
               (e.name.empty() ? std::to_string(e.kind) : "");
    return out;
}

// GetFiltered is const and leaves the walk where it is, so this can run before Names on the same
// strategy.
std::string Filtered(const IStrategy& strategy) {
    std::vector<TConnectionEntry> list;
    strategy.GetFiltered(list);
    std::string out;
    for (const auto& e : list) out += (out.empty() ? "" : ",") + std::string(e.name.begin(), e.name.end());
    return out;
}

}  // namespace

TEST(Strategy, EveryIndexOrdersAndFiltersTheSavedList) {
    // Saved, in priority order: cellular A, Wi-Fi B, WiMAX C, Wi-Fi D, ActiveSync E, hotspot F.
    StrategyInputs in;
    in.saved = {{u"A", 4, kNoProvider}, {u"B", 3, kNoProvider}, {u"C", 7, kNoProvider},
                {u"D", 3, kNoProvider}, {u"E", 1, kNoProvider}, {u"F", 6, 12}};
    in.wimaxName = u"W";
    const struct {
        int index;
        // Index 0 puts WiMAX C first, then hotspot F, then the Wi-Fi entries B and D in their
        // saved order, then A and E. Index 1 keeps the saved order and drops only the cellular A.
        const char* order;
        const char* filtered;
    } cases[] = {
        {0, "C,F,B,D,A,E", "B,C,D,E,F"},
        {1, "B,C,D,E,F", ""},
        {2, "A,B,C,D,E,F", "A"},
        {3, "A,E", ""},
        {4, "5", ""},
        {5, "A,B,C,D,E,F", ""},
        {6, "2", ""},
        {9, "5", ""},  // a stored value out of range asks every time
    };
    for (const auto& c : cases) {
        auto strategy = CreateStrategy(c.index, [&] { return in; });
        strategy->Refresh();
        EXPECT_EQ(c.filtered, Filtered(*strategy)) << c.index;
        EXPECT_EQ(c.order, Names(*strategy)) << c.index;
        TConnectionEntry e;
        EXPECT_FALSE(strategy->GetNext(e)) << "stays exhausted until Refresh";
        strategy->Refresh();
        EXPECT_TRUE(strategy->GetNext(e));
    }
    in.wimaxWindow = true;
    auto search = CreateStrategy(6, [&] { return in; });
    search->Refresh();
    EXPECT_EQ("W,2", Names(*search));

    auto wifiFirst = CreateStrategy(0, [&] { return in; });
    wifiFirst->Refresh();
    TConnectionEntry e;
    // The name is compared only after a successful GetNext, so the loop stops with e still holding
    // F. The saved F carries provider 12, yet the walk must hand it out with kNoProvider.
    while (wifiFirst->GetNext(e) && e.name != u"F") {
    }
    EXPECT_EQ(kNoProvider, e.providerId) << "a saved hotspot is found again by its name";
    EXPECT_EQ("", e.ssid);
    wifiFirst->Refresh();
    // A saved entry has no SSID of its own, so the strategy has to fill it in from the name.
    while (wifiFirst->GetNext(e) && e.name != u"B") {
    }
    EXPECT_EQ("B", e.ssid);
}

// Type and subtype alone are not enough for the pair 1/2: the description "GPRS" gives BEARER_GPRS
// and "UMTS 3G" gives BEARER_3G. Subtypes without a meaning here, such as 1/99 or 2/9, fall to
// BEARER_OTHER, while types 5 and 6 give BEARER_NONE.
TEST(InternetConnection, ClassifiesLinks) {
    const struct {
        uint32_t type, subtype;
        const char16_t* description;
        EBearerKind kind;
    } cases[] = {
        {1, 1, u"CSD", BEARER_GPRS},   {1, 2, u"GPRS", BEARER_GPRS}, {1, 2, u"UMTS 3G", BEARER_3G},
        {1, 6, u"", BEARER_EDGE},      {1, 7, u"", BEARER_3G},       {1, 10, u"", BEARER_3G},
        {1, 99, u"", BEARER_OTHER},    {2, 2, u"", BEARER_NIC},      {2, 9, u"", BEARER_OTHER},
        {3, 0, u"", BEARER_BLUETOOTH}, {4, 1, u"", BEARER_3G},       {5, 0, u"", BEARER_NONE},
        {6, 0, u"", BEARER_NONE},      {7, 1, u"", BEARER_DESKTOP},  {7, 2, u"", BEARER_OTHER},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.kind, CInternetConnection::ClassifyLink(c.type, c.subtype, c.description))
            << c.type << "/" << c.subtype;
}

TEST(InternetConnection, ChoosesTheCarryingLink) {
    const net::LinkStatus wifi{2, 2, net::kLinkConnected, u"Home", "10.0.0.2"};
    const net::LinkStatus gprs{1, 2, net::kLinkConnected, u"GPRS", "10.64.0.2"};
    const net::LinkStatus desktop{7, 1, net::kLinkConnected, u"PC", "169.254.2.2"};
    const net::LinkStatus vpn{5, 0, net::kLinkConnected, u"VPN", "10.9.0.1"};
    const net::LinkStatus down{2, 2, net::kLinkDisconnected, u"Old", ""};
    const struct {
        const char* name;
        std::vector<net::LinkStatus> links;
        uint32_t entry;
        bool activeSync;
        EBearerKind bearer;
        const char* ip;
        // A desktop link is reported under the name passed to ChooseBearer, "ActiveSync", and not
        // under its own "PC".
        const char16_t* description;
    } cases[] = {
        {"cellular entry takes GPRS over Wi-Fi", {wifi, gprs}, 4, false, BEARER_GPRS, "10.64.0.2", u"GPRS"},
        {"Wi-Fi entry takes Wi-Fi", {gprs, wifi}, 3, false, BEARER_NIC, "10.0.0.2", u"Home"},
        {"desktop wins for Wi-Fi entry", {wifi, desktop}, 3, true, BEARER_DESKTOP, "169.254.2.2", u"ActiveSync"},
        {"desktop wins in either order", {desktop, wifi}, 3, true, BEARER_DESKTOP, "169.254.2.2", u"ActiveSync"},
        {"a search takes the desktop by its name",
         {gprs, desktop},
         2,
         true,
         BEARER_DESKTOP,
         "169.254.2.2",
         u"ActiveSync"},
        {"a cellular entry passes the desktop by", {desktop, gprs}, 4, true, BEARER_GPRS, "10.64.0.2", u"GPRS"},
        {"only a VPN", {vpn}, 3, false, BEARER_NONE, "", u""},
        {"links that are down do not count", {down, gprs}, 3, false, BEARER_GPRS, "10.64.0.2", u"GPRS"},
    };
    for (const auto& c : cases) {
        auto choice = CInternetConnection::ChooseBearer(c.links, c.entry, c.activeSync, u"ActiveSync");
        EXPECT_EQ(c.bearer, choice.bearer) << c.name;
        EXPECT_EQ(c.ip, choice.ip) << c.name;
        EXPECT_EQ(WString(c.description), choice.description) << c.name;
    }
}

TEST(ConnectionTester, PassesOnlyOnAnAnswerWord) {
    using Mode = velmo::service::Broker::Mode;
    const struct {
        Mode mode;
        bool passed;
    } cases[] = {
        {Mode::Answer, true}, {Mode::Embedded, true}, {Mode::NoWord, false}, {Mode::Split, false}, {Mode::Close, false},
    };
    conntest::World world;
    for (const auto& c : cases) {
        world.broker.SetMode(c.mode);
        CConnectionTester tester(world.config);
        EXPECT_EQ(c.passed, tester.Test()) << static_cast<int>(c.mode);
    }
    // World leaves brokerProbe at its default, so this pins the 26 digits that reach the broker.
    EXPECT_EQ(std::string("31415926535897932384626433"), world.broker.Probes().back());
    // A probe the broker does not know is refused, and a refusal still proves the route.
    world.broker.SetMode(Mode::Answer);
    ConnectionConfig other = world.config;
    other.brokerProbe = "00000000000000000000000000";
    EXPECT_TRUE(CConnectionTester(other).Test());
    // Nobody listening.
    other = world.config;
    other.brokerPort = 1;
    EXPECT_FALSE(CConnectionTester(other).Test());
}

TEST(ConnectionTester, SilentBrokerFailsAfterTenSecondsOrOnCancel) {
    // With the clock moved by hand, the ten seconds pass in a single step in the first half and do
    // not pass at all in the second, where only Cancel can end the run.
    velmo::test::ManualClockScope clock;
    conntest::World world;
    world.broker.SetMode(velmo::service::Broker::Mode::Silent);
    {
        CConnectionTester tester(world.config);
        std::atomic<int> result{-1};
        std::thread run([&] { result = tester.Test() ? 1 : 0; });
        // The tester must be inside its timed wait before the clock moves: a deadline taken after
        // the step would lie ten seconds ahead of a clock that no longer advances.
        ASSERT_TRUE(velmo::test::WaitUntil([&] { return plat::TimedWaitCount() > 0; }, 10000));
        plat::AdvanceClock(10000);
        ASSERT_TRUE(velmo::test::WaitUntil([&] { return result >= 0; }, 10000));
        run.join();
        EXPECT_EQ(0, result.load());
    }
    CConnectionTester tester(world.config);
    std::atomic<int> result{-1};
    std::thread run([&] { result = tester.Test() ? 1 : 0; });
    // The first run left one probe in the broker's list, so two means that the second tester has
    // sent its own and Cancel reaches it while no answer is coming.
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return world.broker.Probes().size() == 2; }, 10000));
    auto start = std::chrono::steady_clock::now();
    tester.Cancel();
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return result >= 0; }, 2000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    run.join();
    EXPECT_EQ(0, result.load());
}
