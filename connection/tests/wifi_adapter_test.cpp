// Joining a Wi-Fi network through the preferred list: the configuration built from the scan
// record and the key, where it goes in the list, and whether the simulated card then joins (it
// checks the masked key material as the service would).
#include <gtest/gtest.h>

#include <cstring>

#include "connection/wifi_adapter.h"
#include "connection_test_env.h"
#include "platform/device/network.h"

namespace {

namespace net = plat::device::net;
using Security = net::AccessPoint::Security;

// Checks the configuration that joining a network puts into the preferred list, and which scanned
// networks count as a hotspot provider's candidates. Each join row resets the simulated world,
// makes one join through the adapter, then reads back the list and the joined network. The
// configurations are raw byte records, so small helpers pick numbers and the SSID out by offset.
uint32_t Field(const net::WlanConfig& cfg, size_t offset) {
    uint32_t value = 0;
    // Copied bytewise because the record is a byte buffer, and reading it through a cast pointer
    // could break alignment and aliasing rules.
    std::memcpy(&value, cfg.data() + offset, 4);
    return value;
}

std::string Ssid(const net::WlanConfig& cfg) {
    // The SSID is stored as a four-byte length followed by its characters, so "Open" is a 4 and
    // then four bytes. The length decides where the text ends, not a terminator.
    return std::string(reinterpret_cast<const char*>(cfg.data() + net::kCfgSsid + 4), Field(cfg, net::kCfgSsid));
}

// One join attempt and its expected outcome. The result of the call and the actual join are
// separate: a wrong WEP key of valid length is still accepted and listed first, but the card
// doesn't join.
struct JoinRow {
    const char* name;
    const char* ssid;
    const char16_t* key;
    bool ok;
    const char* order;  // SSIDs of the preferred list afterwards
    // Compared only when the call succeeds and the network is newly added; the zeros in the other
    // rows are placeholders.
    uint32_t privacy, authMode, keyLength, ctlFlags, eapol;
    bool joined;
};

class ConnectWiFiTest : public ::testing::TestWithParam<JoinRow> {};

TEST_P(ConnectWiFiTest, BuildsTheConfigurationAndPutsItFirst) {
    const JoinRow& row = GetParam();
    conntest::World world;
    net::WorldConfig config;
    auto ap = [](const char* ssid, Security security, const char* key) {
        net::AccessPoint p;
        p.ssid = ssid;
        p.security = security;
        p.key = key;
        return p;
    };
    config.accessPoints = {ap("Open", Security::Open, ""), ap("Wep", Security::Wep, "abcde"),
                           ap("Wpa", Security::WpaPsk, "passphrase1"), ap("Second", Security::Open, "")};
    // Two known networks; the first is out of reach.
    config.preferred = {net::MakePreferredConfig("First", Security::Open, ""),
                        net::MakePreferredConfig("Second", Security::Open, "")};
    // The world must hold the access points and the known networks before the adapter works with
    // it.
    net::ResetWorld(config);
    CWiFiAdapter adapter(world.host);

    EXPECT_EQ(adapter.ConnectWiFi(row.ssid, row.key, false), row.ok);
    const std::vector<net::WlanConfig> list = net::GetPreferredList();
    std::string order;
    // Joins the SSIDs with commas, giving for instance "Open,First,Second", so one comparison
    // covers both content and order.
    for (const net::WlanConfig& cfg : list) order += (order.empty() ? "" : ",") + Ssid(cfg);
    EXPECT_EQ(order, row.order);
    // Stops here on an empty list, as the next step reads its first element.
    ASSERT_FALSE(list.empty());
    // "Second" is left out because its record came from the test's own setup, so the row has no
    // field values for it.
    if (row.ok && Ssid(list[0]) == row.ssid && std::string(row.ssid) != "Second") {
        const net::WlanConfig& cfg = list[0];
        EXPECT_EQ(Field(cfg, net::kCfgLength), net::kWlanConfigSize);
        EXPECT_EQ(Field(cfg, net::kCfgPrivacy), row.privacy);
        EXPECT_EQ(Field(cfg, net::kCfgAuthMode), row.authMode);
        EXPECT_EQ(Field(cfg, net::kCfgKeyLength), row.keyLength);
        EXPECT_EQ(Field(cfg, net::kCfgCtlFlags), row.ctlFlags);
        EXPECT_EQ(Field(cfg, net::kCfgEapol), row.eapol);
    }
    EXPECT_EQ(net::JoinedSsid() == row.ssid, row.joined);
}

// WepText and WepHex give the same key, since 6162636465 is "abcde" in hex, and both expect a key
// length of 5. The WPA passphrase has 11 characters but expects 32, the size of the key derived
// from it.
INSTANTIATE_TEST_SUITE_P(
    Networks, ConnectWiFiTest,
    ::testing::Values(JoinRow{"Open", "Open", u"", true, "Open,First,Second", 1, 0, 0, 0, 0, true},
                      JoinRow{"WepText", "Wep", u"abcde", true, "Wep,First,Second", 0, 0, 5, 1, 0, true},
                      JoinRow{"WepHex", "Wep", u"6162636465", true, "Wep,First,Second", 0, 0, 5, 1, 0, true},
                      JoinRow{"WepWrongKey", "Wep", u"vwxyz", true, "Wep,First,Second", 0, 0, 5, 1, 0, false},
                      JoinRow{"WepWithoutKey", "Wep", u"", false, "First,Second", 0, 0, 0, 0, 0, false},
                      JoinRow{"WpaPsk", "Wpa", u"passphrase1", true, "Wpa,First,Second", 4, 4, 32, 0x13, 1, true},
                      JoinRow{"WpaWithoutKey", "Wpa", u"", false, "First,Second", 0, 0, 0, 0, 0, false},
                      // A known network further down the list swaps places with the first.
                      JoinRow{"KnownSwapsToTheTop", "Second", u"", true, "Second,First", 0, 0, 0, 0, 0, true}),
    [](const auto& p) { return std::string(p.param.name); });

// A hotspot provider's candidates are its scanned networks that need no key: open ones, and
// keyed ones the system already knows.
TEST(HotspotCandidates, AreTheProvidersNetworksThatNeedNoKey) {
    conntest::World world;
    world.AddProvider(10, "CityZone,CityKeyed,CityKnown", u"City", u"user", u"secret");
    net::WorldConfig config;
    auto ap = [](const char* ssid, Security security) {
        net::AccessPoint p;
        p.ssid = ssid;
        p.security = security;
        p.key = security == Security::Open ? "" : "passphrase1";
        return p;
    };
    config.accessPoints = {ap("CityKeyed", Security::WpaPsk), ap("CityZone", Security::Open),
                           ap("CityKnown", Security::WpaPsk), ap("Other", Security::Open)};
    // CityKnown is keyed like CityKeyed; being in the preferred list is the only thing that sets
    // it apart.
    config.preferred = {net::MakePreferredConfig("CityKnown", Security::WpaPsk, "passphrase1")};
    net::ResetWorld(config);
    CWiFiAdapter adapter(world.host);
    std::vector<TWLANNetwork> scan;
    ASSERT_TRUE(adapter.GetScanList(scan));
    // The 10 ties this entry to the provider added above, whose SSID list selects the networks.
    TConnectionEntry city{u"City", ENTRY_HOTSPOT, "", 10, nullptr};
    std::string ssids;
    for (const TConnectionEntry& e : GetHotspotCandidates(city, scan, adapter))
        ssids += (ssids.empty() ? "" : ",") + e.ssid;
    // CityKeyed drops out for needing a key the system doesn't have, and Other, though open, for
    // not being on the provider's list.
    EXPECT_EQ(ssids, "CityZone,CityKnown");
}

}  // namespace
