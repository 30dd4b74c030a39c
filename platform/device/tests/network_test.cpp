/*
 * Checks the simulated network world: how scenario text is parsed, and how Wi-Fi joins, scans,
 * dropped links and cancelled connects behave. Most tests build a WorldConfig, directly or through
 * Parse, install it with ResetWorld and then query the process-wide state. Because that state is
 * shared, both suites use one fixture (NetworkWorld is an alias of NetworkScenario) whose TearDown
 * restores the host network. The drop test also takes over the clock, so that it can step to the
 * exact millisecond.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/clock.h"
#include "platform/device/network.h"
#include "platform/device/network_scenario.h"
#include "testing/support/temp_root.h"

namespace net = plat::device::net;

namespace {

net::WorldConfig Parse(const char* text) {
    net::WorldConfig config;
    std::string error;
    // Does not stop the test: a parse failure is reported with its message and the config is
    // returned as it stands.
    EXPECT_TRUE(net::ParseScenario(text, config, error)) << error;
    return config;
}

// Asks with a small buffer first; on result 122 it grows the buffer to the size reported in needed
// and asks again. The list starts with its 32-bit entry count, which is all that is read here.
uint32_t ScannedCount() {
    uint32_t needed = 0;
    std::vector<uint8_t> buffer(8);
    if (net::QueryBssidList(buffer.data(), static_cast<uint32_t>(buffer.size()), needed) == 122) {
        buffer.resize(needed);
        EXPECT_EQ(0u, net::QueryBssidList(buffer.data(), needed, needed));
    }
    uint32_t count = 0;
    // Copied out rather than read through a cast pointer, since a byte buffer promises no
    // alignment for uint32_t.
    std::memcpy(&count, buffer.data(), 4);
    return count;
}

// Loading a scenario replaces the process's world: each test puts back the machine's own network,
// the world the process started on.
class NetworkScenario : public ::testing::Test {
protected:
    // GoogleTest runs this after a failed ASSERT as well, so a broken test does not leave its
    // world to the next one.
    void TearDown() override { net::UseHostNetwork(); }
};
using NetworkWorld = NetworkScenario;

}  // namespace

TEST_F(NetworkScenario, RejectsMalformedLinesWithTheirNumber) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"wifi ssid=", "line 1: ssid must have 1 to 32 bytes"},
        {"\nwifi ssid=a security=wpa3", "line 2: unknown security"},
        {"wifi ssid=\"open", "line 1: unbalanced quote"},
        {"cellular subtype=gprs", "line 1: cellular needs a name"},
        {"cellular name=x drop_after=-1", "line 1: bad drop_after"},
        {"wifi ssid=a signal=12", "line 1: signal must be -120 to 0"},
        {"teleport", "line 1: unknown line"},
    };
    for (const Case& c : cases) {
        net::WorldConfig config;
        std::string error;
        EXPECT_FALSE(net::ParseScenario(c.text, config, error)) << c.text;
        EXPECT_EQ(c.error, error) << c.text;
    }
}

TEST_F(NetworkScenario, EveryShippedScenarioParses) {
    const char* names[] = {"cellular_only", "known_wifi", "wispr_hotspot", "form_hotspot",
                           "dropping_wifi", "roaming",    "nothing_works", "wimax"};
    // Without the variable the scenarios are looked up from the working directory, which then has
    // to be the source root.
    std::string root = std::getenv("VELMO_SOURCE_DIR") ? std::getenv("VELMO_SOURCE_DIR") : ".";
    for (const char* name : names) {
        std::string error;
        // EXPECT rather than ASSERT, so one bad scenario does not hide the result of those after
        // it.
        EXPECT_TRUE(net::LoadScenarioFile(root + "/testing/scenarios/" + name + ".scenario", error))
            << name << ": " << error;
    }
}

// Puts a single access point in range and offers a preferred entry for it with the given key. The
// wrong keys differ from the right ones in the last character only, once just by case ("secret"
// against "secreT"), so a partial or case-blind comparison would fail here.
TEST_F(NetworkWorld, JoinsOnlyWithTheRightKey) {
    struct Case {
        net::AccessPoint::Security security;
        const char* key;
        const char* given;
        bool joins;
    } cases[] = {
        {net::AccessPoint::Open, "", "", true},
        {net::AccessPoint::Wep, "abcde", "abcde", true},
        {net::AccessPoint::Wep, "abcde", "abcdf", false},
        {net::AccessPoint::Wpa2Psk, "long secret", "long secret", true},
        {net::AccessPoint::Wpa2Psk, "long secret", "long secreT", false},
        {net::AccessPoint::WpaPsk, "passphrase", "passphrase", true},
    };
    for (const Case& c : cases) {
        net::WorldConfig config;
        net::AccessPoint ap;
        ap.ssid = "Net";
        ap.security = c.security;
        ap.key = c.key;
        config.accessPoints.push_back(ap);
        // A new world for each case, so a join from the case before cannot pass for this one.
        net::ResetWorld(config);
        // Succeeds with a wrong key too: the list is accepted, and only the join fails to happen.
        ASSERT_TRUE(net::SetPreferredList({net::MakePreferredConfig("Net", c.security, c.given)}));
        EXPECT_EQ(c.joins ? "Net" : "", net::JoinedSsid()) << c.given;
        bool linkUp = false;
        // The join has to show in the link status as well, as a connected adapter described by the
        // network's name.
        for (const auto& link : net::QueryDetailedStatus())
            linkUp |= link.type == net::kNic && link.description == u"Net" && link.status == net::kLinkConnected;
        EXPECT_EQ(c.joins, linkUp);
    }
}

TEST_F(NetworkWorld, ScanShowsNetworksInRangeWhileTheRadioIsOn) {
    net::ResetWorld(Parse("wifi ssid=A\nwifi ssid=B security=wpa2 key=xxxxxxxx\n"));
    EXPECT_EQ(2u, ScannedCount());
    // A stays configured but leaves the scan, so the count falls from 2 to 1.
    net::SetInRange("A", false);
    EXPECT_EQ(1u, ScannedCount());
    ASSERT_TRUE(net::SetWiFiRadio(false));
    uint32_t needed = 0;
    uint8_t buffer[4];
    EXPECT_EQ(21u, net::QueryBssidList(buffer, 4, needed));
    // This world starts with the radio off and refuses to switch it on, so the call fails and the
    // state stays off.
    net::ResetWorld(Parse("wifi ssid=A\nradio off refuses\n"));
    EXPECT_FALSE(net::SetWiFiRadio(true));
    EXPECT_FALSE(net::WiFiRadioOn());
}

TEST_F(NetworkWorld, LinkDropsOnceAfterItsTimeAndSignalsItsConnection) {
    // In place before the world is reset and start is read, so the drop's deadline is counted on
    // the clock that the test moves.
    velmo::test::ManualClockScope clock;
    net::ResetWorld(Parse("cellular name=Internet drop_after=30\n"));
    const uint64_t start = plat::NowMs();
    net::Destination destination = 0;
    ASSERT_TRUE(net::MapConnectionName(u"Internet", destination));
    net::ConnectionRef connection;
    ASSERT_EQ(net::kOk, net::EstablishSync(destination, 60000, nullptr, connection));
    plat::EventRef dropped = net::ConnectionEvent(connection);
    EXPECT_FALSE(dropped->Wait(0));
    // The clock moves only once the dropper waits for the drop's time.
    ASSERT_TRUE(plat::AwaitDeadline(start + 30000));
    // drop_after=30 means 30000 ms: at 29999 the event must still be unset, and the one
    // millisecond added next reaches the deadline.
    plat::AdvanceClock(29999);
    EXPECT_FALSE(dropped->Wait(0));
    plat::AdvanceClock(1);
    // The dropper signals the event, so this allows it time to act instead of polling with 0 as
    // above.
    EXPECT_TRUE(dropped->Wait(5000));
    EXPECT_EQ(net::kLinkDisconnected, net::ConnectionStatus(connection));
    // The fault fires once: the next connection stays.
    net::ConnectionRef again;
    ASSERT_EQ(net::kOk, net::EstablishSync(destination, 60000, nullptr, again));
    // Twice the drop time, so a fault that fired again would have ended this connection.
    plat::AdvanceClock(60000);
    EXPECT_EQ(net::kLinkConnected, net::ConnectionStatus(again));
    net::ReleaseConnection(connection);
    net::ReleaseConnection(again);
    EXPECT_EQ(0u, net::OpenConnectionCount());
}

TEST_F(NetworkWorld, HangingAccessPointEndsOnCancel) {
    net::ResetWorld(Parse("cellular name=Slow outcome=hangs\n"));
    net::Destination destination = 0;
    ASSERT_TRUE(net::MapConnectionName(u"Slow", destination));
    // Nothing sets this event later, so it has to be set from the start for the hanging connect to
    // end as cancelled.
    plat::EventRef cancel = plat::CreateEvent(true, true);
    net::ConnectionRef connection;
    EXPECT_EQ(net::kCancelled, net::EstablishSync(destination, 60000, cancel.get(), connection));
    EXPECT_FALSE(net::MapConnectionName(u"Unknown", destination));
}

TEST_F(NetworkWorld, HostNetworkIsReadOnly) {
    net::UseHostNetwork();
    // Holds for a machine with no links too, since the loop then checks nothing.
    for (const auto& link : net::QueryDetailedStatus()) {
        EXPECT_EQ(net::kNic, link.type);
        EXPECT_FALSE(link.ipv4.empty());
    }
    EXPECT_FALSE(net::WiFiDriverPresent());
    EXPECT_FALSE(net::SetPreferredList({}));
}
