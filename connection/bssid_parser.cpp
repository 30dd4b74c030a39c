/*
 * Turns the driver's packed BSSID records into network entries with name, signal quality,
 * authentication and cipher. ParseBssidList steps from item to item by each item's own length and
 * passes it to ParseBssidItem, which reads the fixed fields and then walks the information
 * elements. The last matching RSN element decides the security values, a WPA element only when
 * there is no RSN. Each length is compared with the bytes left before it is used.
 */
#include "connection/bssid_parser.h"

#include <algorithm>
#include <cstring>

#include "foundation/strings.h"

namespace {

constexpr size_t kFixedPart = 116;  // up to and including IELength
constexpr size_t kFixedElements = 12;

// Copied bytewise because item offsets follow the item lengths and need not be aligned.
uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool Suite(const uint8_t* p, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return p[0] == a && p[1] == b && p[2] == c && p[3] == d;
}

// body/length: the element's contents after its id and length bytes.
void ReadRsn(const uint8_t* body, size_t length, TWLANNetwork& n) {
    size_t pairwise = length > 9 ? U16(body + 6) : 0;
    // With one pairwise suite the first AKM suite starts at 14 and needs a length of 18; with two
    // it starts at 18 and needs 22. Only that first AKM suite is looked at, and an unknown one
    // leaves the caller's value.
    size_t akm = 10 + 4 * pairwise;  // version, group, count, pairwise list, AKM count
    if (akm + 4 <= length) {
        if (Suite(body + akm, 0x00, 0x0F, 0xAC, 0x01)) n.authentication = 4;
        if (Suite(body + akm, 0x00, 0x0F, 0xAC, 0x02)) n.authentication = 5;
    }
    if (length >= 8) {
        // The cipher comes from the group suite at offset 2, not from the pairwise list.
        if (Suite(body + 2, 0x00, 0x0F, 0xAC, 0x02)) n.cipher = 2;
        if (Suite(body + 2, 0x00, 0x0F, 0xAC, 0x04)) n.cipher = 3;
    }
}

void ReadWpa(const uint8_t* body, size_t length, TWLANNetwork& n) {
    size_t unicast = length > 11 ? U16(body + 10) : 0;
    size_t akm = 14 + 4 * unicast;  // OUI+type, version, multicast, count, unicast list, AKM count
    if (akm + 4 <= length) {
        if (Suite(body + akm, 0x00, 0x50, 0xF2, 0x01)) n.authentication = 2;
        if (Suite(body + akm, 0x00, 0x50, 0xF2, 0x02)) n.authentication = 3;
    }
    if (length >= 10) {
        if (Suite(body + 6, 0x00, 0x50, 0xF2, 0x02)) n.cipher = 2;
        if (Suite(body + 6, 0x00, 0x50, 0xF2, 0x04)) n.cipher = 3;
    }
}

}  // namespace

uint16_t QualityFromRssi(int32_t rssi) {
    int64_t r = rssi;
    // A value whose low half is zero carries the signal in its high half: 0x003C0000 gives 60,
    // then -60, then 40 * 100 / 55 = 72. From -45 upwards the result is capped at 100.
    if ((static_cast<uint32_t>(rssi) & 0xFFFF) == 0 && rssi != 0) r = static_cast<uint32_t>(rssi) >> 16;
    if (r > 0) r = -r;
    int64_t q = std::max<int64_t>(1, r + 100);
    q = q * 100 / 55;
    return static_cast<uint16_t>(std::clamp<int64_t>(q, 1, 100));
}

bool ParseBssidItem(const uint8_t* item, size_t size, TWLANNetwork& n) {
    if (size < kFixedPart) return false;
    uint32_t ssidLength = std::min<uint32_t>(U32(item + 12), 32);
    n.entry.ssid.assign(reinterpret_cast<const char*>(item + 16), ssidLength);
    n.entry.name = AnsiToWide(n.entry.ssid);
    n.entry.kind = ENTRY_WIFI;
    n.entry.providerId = kNoProvider;
    n.quality = QualityFromRssi(static_cast<int32_t>(U32(item + 52)));
    bool privacy = U32(item + 48) != 0;
    // Provisional values from the privacy flag; a recognised suite below replaces them.
    n.authentication = privacy ? 1 : 0;
    n.cipher = privacy ? 1 : 0;
    n.infrastructure = U32(item + 92) != 0 ? 1 : 0;
    uint32_t ieLength = U32(item + 112);
    // The minimum of 12 keeps the walk's start from passing its end.
    if (size < 120 || ieLength == 0 || ieLength > size - kFixedPart || ieLength < kFixedElements) return false;
    const uint8_t* p = item + kFixedPart + kFixedElements;
    const uint8_t* end = item + kFixedPart + ieLength;
    const uint8_t* wpa = nullptr;
    const uint8_t* rsn = nullptr;
    size_t wpaLength = 0, rsnLength = 0;
    while (end - p >= 2) {
        size_t length = p[1];
        if (static_cast<size_t>(end - p - 2) < length) break;  // an element that overruns its block ends the walk
        const uint8_t* body = p + 2;
        if (p[0] == 221 && length > 5 && Suite(body, 0x00, 0x50, 0xF2, 0x01) && U16(body + 4) == 1 && rsn == nullptr) {
            wpa = body;
            wpaLength = length;
        } else if (p[0] == 48 && length > 3 && U16(body) == 1) {
            rsn = body;
            rsnLength = length;
        }
        p = body + length;
    }
    if (rsn != nullptr)
        ReadRsn(rsn, rsnLength, n);
    else if (wpa != nullptr)
        ReadWpa(wpa, wpaLength, n);
    return true;
}

std::vector<TWLANNetwork> ParseBssidList(const uint8_t* data, size_t size) {
    std::vector<TWLANNetwork> out;
    if (size < 4) return out;
    uint32_t count = U32(data);
    size_t offset = 4;
    for (uint32_t i = 0; i < count && size - offset >= 4; ++i) {
        uint32_t length = U32(data + offset);
        // A bad length hides where the next item begins, so the list ends here, while a hidden
        // network is merely skipped. The minimum also makes the SSID fields below readable.
        if (length < kFixedPart || length > size - offset) break;
        const uint8_t* item = data + offset;
        offset += length;
        uint32_t ssidLength = U32(item + 12);
        if (ssidLength == 0 || item[16] == 0) continue;
        TWLANNetwork network;
        if (ParseBssidItem(item, length, network) && !network.entry.ssid.empty()) out.push_back(std::move(network));
    }
    return out;
}
