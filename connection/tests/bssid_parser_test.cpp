/*
 * Tests the BSSID list parser on buffers built by hand. Item lays out one network and can put
 * false values in its length fields, and List joins the items behind a count that can be false as
 * well. The tests go from the signal scale through the security settings to lists with wrong
 * lengths or a missing end, where the parser must drop or limit what it cannot trust.
 */
#include "connection/bssid_parser.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One NDIS_WLAN_BSSID_EX item as a driver lays it out, built here independently of the simulator.
struct Item {
    std::string ssid = "Net";
    uint32_t ssidLength = 0xFFFFFFFF;  // default: the SSID's size
    uint32_t privacy = 0;
    int32_t rssi = -50;
    std::vector<uint8_t> elements;  // after the 12 fixed bytes
    int32_t lengthDelta = 0;        // added to the item's Length
    int32_t ieLengthDelta = 0;      // added to IELength

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> ies(12, 0);
        ies.insert(ies.end(), elements.begin(), elements.end());
        // Rounds up to a multiple of 4: three element bytes make 15 with the fixed ones, and 116 +
        // 15 = 131 becomes 132.
        size_t length = (116 + ies.size() + 3) & ~size_t{3};
        std::vector<uint8_t> out(length, 0);
        auto put = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
        // The delta changes only the number written; the buffer keeps its true size. That is how a
        // test makes an item claim more or less than it holds.
        put(0, static_cast<uint32_t>(static_cast<int32_t>(length) + lengthDelta));
        put(12, ssidLength == 0xFFFFFFFF ? static_cast<uint32_t>(ssid.size()) : ssidLength);
        // The field runs from offset 16 to 48, so a longer SSID is cut at 32 bytes to keep it off
        // the next field. ssidLength can still claim more.
        std::memcpy(out.data() + 16, ssid.data(), std::min<size_t>(ssid.size(), 32));
        put(48, privacy);
        put(52, static_cast<uint32_t>(rssi));
        put(92, 1);
        put(112, static_cast<uint32_t>(static_cast<int32_t>(ies.size()) + ieLengthDelta));
        std::memcpy(out.data() + 116, ies.data(), ies.size());
        return out;
    }
};

std::vector<uint8_t> List(const std::vector<Item>& items, uint32_t count = 0xFFFFFFFF) {
    std::vector<uint8_t> out(4, 0);
    // The default stands for the true number of items; another value makes the header disagree
    // with what follows.
    uint32_t n = count == 0xFFFFFFFF ? static_cast<uint32_t>(items.size()) : count;
    std::memcpy(out.data(), &n, 4);
    for (const Item& item : items) {
        std::vector<uint8_t> bytes = item.Bytes();
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

const std::vector<uint8_t> kWpaPskTkip = {221,  22,   0x00, 0x50, 0xF2, 0x01, 0x01, 0x00, 0x00, 0x50, 0xF2, 0x02,
                                          0x01, 0x00, 0x00, 0x50, 0xF2, 0x02, 0x01, 0x00, 0x00, 0x50, 0xF2, 0x02};
const std::vector<uint8_t> kRsnPskCcmp = {48,   20,   0x01, 0x00, 0x00, 0x0F, 0xAC, 0x04, 0x01, 0x00, 0x00,
                                          0x0F, 0xAC, 0x04, 0x01, 0x00, 0x00, 0x0F, 0xAC, 0x02, 0x00, 0x00};
const std::vector<uint8_t> kRsnEapTkip = {48,   20,   0x01, 0x00, 0x00, 0x0F, 0xAC, 0x02, 0x01, 0x00, 0x00,
                                          0x0F, 0xAC, 0x02, 0x01, 0x00, 0x00, 0x0F, 0xAC, 0x01, 0x00, 0x00};

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(BssidParser, QualityFromRssi) {
    // The values lie on a line from 1 at -99 to 100 at -45, held at both ends: -70 gives 1 + 29 *
    // 99 / 54, which is 54 in whole numbers. 45 gives the same as -45, and 75 << 16 gives 45, the
    // line's value at -75.
    const struct {
        int32_t rssi;
        uint16_t quality;
    } cases[] = {
        {-45, 100}, {-70, 54}, {-99, 1}, {-120, 1}, {75 << 16, 45}, {45, 100}, {0, 100},
    };
    for (const auto& c : cases) EXPECT_EQ(c.quality, QualityFromRssi(c.rssi)) << c.rssi;
}

TEST(BssidParser, SecurityFromPrivacyAndElements) {
    // The last two numbers are the codes of TWLANNetwork, so 5, 3 means WPA2-PSK with AES. RSN
    // must win over WPA in either order, and an element that is cut short or of the wrong version
    // must fall back to what the privacy flag alone gives, 1, 1 for WEP.
    const struct {
        const char* name;
        uint32_t privacy;
        std::vector<uint8_t> elements;
        uint32_t authentication, cipher;
    } cases[] = {
        {"open", 0, {1, 1, 0x82}, 0, 0},
        {"wep", 1, {1, 1, 0x82}, 1, 1},
        {"wpa-psk tkip", 1, kWpaPskTkip, 3, 2},
        {"wpa2-psk ccmp", 1, kRsnPskCcmp, 5, 3},
        {"wpa2 802.1x tkip", 1, kRsnEapTkip, 4, 2},
        {"wpa then rsn", 1, Join(kWpaPskTkip, kRsnPskCcmp), 5, 3},
        {"rsn then wpa", 1, Join(kRsnPskCcmp, kWpaPskTkip), 5, 3},
        {"wpa version 2 ignored", 1, {221, 6, 0x00, 0x50, 0xF2, 0x01, 0x02, 0x00}, 1, 1},
        {"rsn cut before its suites", 1, {48, 4, 0x01, 0x00, 0x00, 0x0F}, 1, 1},
    };
    for (const auto& c : cases) {
        Item item;
        item.privacy = c.privacy;
        item.elements = c.elements;
        // List builds the same bytes both times, so the size fits the data, and both temporaries
        // live until the call has returned.
        std::vector<TWLANNetwork> found = ParseBssidList(List({item}).data(), List({item}).size());
        // An ASSERT, because found[0] is read next and must exist.
        ASSERT_EQ(1u, found.size()) << c.name;
        EXPECT_EQ(c.authentication, found[0].authentication) << c.name;
        EXPECT_EQ(c.cipher, found[0].cipher) << c.name;
        EXPECT_EQ("Net", found[0].entry.ssid);
        EXPECT_EQ(uint32_t{ENTRY_WIFI}, found[0].entry.kind);
    }
}

TEST(BssidParser, SkipsHiddenAndBareItemsAndSurvivesHostileLengths) {
    Item good;
    good.elements = {1, 1, 0x82};
    Item hidden = good;
    // The length is given because a string made from the literal alone would stop at the leading
    // zero byte and come out empty.
    hidden.ssid = std::string("\0abc", 4);
    Item empty = good;
    empty.ssid = "";
    Item noElements = good;
    // Takes away all 3 + 12 = 15 bytes, so the written IELength is 0 although the bytes are still
    // there.
    noElements.ieLengthDelta = -static_cast<int32_t>(good.elements.size() + 12);
    Item overlongIe = good;
    overlongIe.ieLengthDelta = 4000;
    Item elementOverruns = good;
    // The element claims 200 bytes and only 6 follow.
    elementOverruns.elements = {221, 200, 0x00, 0x50, 0xF2, 0x01, 0x01, 0x00};
    Item longSsid = good;
    longSsid.ssid = std::string(32, 'x');
    // Claims 65535 bytes for a 32-byte field; the parser is expected to return the 32 that fit.
    longSsid.ssidLength = 0xFFFF;
    // Hidden, empty and element-less networks are left out; the others parse within bounds.
    std::vector<uint8_t> list = List({hidden, empty, noElements, overlongIe, elementOverruns, longSsid, good});
    std::vector<TWLANNetwork> found = ParseBssidList(list.data(), list.size());
    // Seven items go in and three come out: longSsid, good, and before them just one of overlongIe
    // and elementOverruns.
    ASSERT_EQ(3u, found.size());
    EXPECT_EQ(0u, found[0].authentication);  // the element running past its block was not taken
    EXPECT_EQ(std::string(32, 'x'), found[1].entry.ssid);
    EXPECT_EQ("Net", found[2].entry.ssid);

    // An item whose Length points past the buffer, a count larger than the items, a cut buffer.
    Item tooLong = good;
    tooLong.lengthDelta = 100000;
    for (const std::vector<uint8_t>& bytes : {List({tooLong, good}), List({good}, 50), List({good})}) {
        // Tries every cut, from no bytes at all to the whole list, so the end falls once inside
        // each field.
        for (size_t cut = 0; cut <= bytes.size(); ++cut) {
            // A separate copy of just the kept bytes, so that a read past the cut leaves the
            // vector instead of finding the rest of the list, and a memory checker can notice it.
            std::vector<uint8_t> copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            // How many networks survive a cut is left open; any that is returned must have its
            // whole name.
            for (const TWLANNetwork& n : ParseBssidList(copy.data(), copy.size())) EXPECT_EQ("Net", n.entry.ssid);
        }
    }
}
