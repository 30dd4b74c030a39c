/*
 * Switches the Wi-Fi radio, scans for networks, reads and writes the system's preferred list, and
 * answers questions about hotspots. CWiFiPowerControl changes the radio and remembers whether this
 * program turned it on. CWiFiAdapter caches its latest scan in scanList_; NeedsNetworkKey and
 * ConnectWiFi decide from that cache and fill it by scanning when needed. Each class has its own
 * non-recursive lock_, held briefly and released before a scan or a power change. Connecting means
 * putting the network at the head of the preferred list, not waiting for a link.
 */
#include "connection/wifi_adapter.h"

#include <algorithm>
#include <cstring>

#include "connection/bssid_parser.h"
#include "connection/wimax_engine.h"
#include "connection/wispr_info.h"
#include "foundation/strings.h"
#include "platform/base/event.h"
#include "platform/device/network.h"

namespace net = plat::device::net;

namespace {

constexpr uint32_t kQuirkNoWiFiPower = 0x200;

// Copies bytes because a field's offset need not be aligned. The caller must make sure that at + 4
// stays inside the buffer.
void PutU32(std::vector<uint8_t>& cfg, size_t at, uint32_t v) { std::memcpy(cfg.data() + at, &v, 4); }

uint32_t GetU32(const std::vector<uint8_t>& cfg, size_t at) {
    uint32_t v;
    std::memcpy(&v, cfg.data() + at, 4);
    return v;
}

std::string ConfigSsid(const net::WlanConfig& cfg) {
    // The SSID field is a 4-byte length followed by up to 32 bytes. The limit keeps a bad length
    // from reading past them.
    uint32_t length = std::min<uint32_t>(GetU32(cfg, net::kCfgSsid), 32);
    return std::string(reinterpret_cast<const char*>(cfg.data() + net::kCfgSsid + 4), length);
}

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Stores the key length in clear and the key masked: byte i is XORed with mask byte (7 * i) % 13,
// so i = 2 uses 14 % 13 = 1. All 32 bytes are written, with zeros masked in after a shorter key;
// longer material is cut at 32.
void SetKeyMaterial(std::vector<uint8_t>& cfg, const std::vector<uint8_t>& material) {
    const uint8_t* mask = net::KeyMask();
    size_t length = std::min<size_t>(material.size(), 32);
    PutU32(cfg, net::kCfgKeyLength, static_cast<uint32_t>(length));
    for (size_t i = 0; i < 32; ++i) cfg[net::kCfgKeyMaterial + i] = (i < length ? material[i] : 0) ^ mask[(7 * i) % 13];
}

// WEP: 5 or 13 characters as bytes, 10 or 26 hex digits decoded; other lengths leave it unset.
bool SetWepKey(std::vector<uint8_t>& cfg, const WString& key) {
    std::vector<uint8_t> bytes;
    if (key.size() == 5 || key.size() == 13) {
        for (char16_t c : key) bytes.push_back(static_cast<uint8_t>(c));
    } else if (key.size() == 10 || key.size() == 26) {
        for (size_t i = 0; i < key.size(); i += 2) {
            int hi = HexValue(key[i]), lo = HexValue(key[i + 1]);
            // A bad digit ends the function before cfg is touched. For good ones, "1A" becomes 1 *
            // 16 + 10 = 26.
            if (hi < 0 || lo < 0) return false;
            bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
        }
    } else {
        return false;
    }
    SetKeyMaterial(cfg, bytes);
    // Adds its bit and keeps the flags already set.
    PutU32(cfg, net::kCfgCtlFlags, GetU32(cfg, net::kCfgCtlFlags) | 1);
    return true;
}

}  // namespace

// ---- power --------------------------------------------------------------------------------------

CWiFiPowerControl::CWiFiPowerControl(IConnectionHost& host) : host_(host), deviceName_(net::WiFiDeviceName()) {}

bool CWiFiPowerControl::IsPowerOn(bool deviceOnly) const {
    (void)deviceOnly;
    // Without a device name the power counts as off, whatever the radio reports.
    return !deviceName_.empty() && net::WiFiRadioOn();
}

bool CWiFiPowerControl::SetPower(bool on, bool silent) {
    bool wasOn = IsPowerOn(true);
    // Asks the user just when the radio is really going from off to on and the caller did not ask
    // for silence. A refusal returns false with nothing changed.
    if (on && !silent && !wasOn && !host_.AskYesNo(873)) return false;
    if ((host_.DeviceQuirks() & kQuirkNoWiFiPower) != 0 || deviceName_.empty()) return false;
    bool ok = false;
    // Tries up to ten times in a row and stops at the first success.
    for (int attempt = 0; attempt < 10 && !ok; ++attempt) ok = net::SetWiFiRadio(on);
    if (!ok) return false;
    {
        // The flag means that this program turned the radio on. Finding it already on leaves the
        // flag alone, and switching off clears it. The lock ends with this block, because the
        // WiMAX wait below receives this object and may call back into it.
        std::lock_guard<std::mutex> guard(lock_);
        if (!on)
            switchedOn_ = false;
        else if (!wasOn)
            switchedOn_ = true;
    }
    // Applies to a real change from off to on while WiMAX is present and powered; the result of
    // the wait then becomes the result of the whole call.
    if (on && !wasOn && wimax_ != nullptr && IsWiMAXManagerPresent() && net::WiMAXPowerState() != 0)
        return wimax_->WaitForWiFiTakeover(*this);
    return true;
}

bool CWiFiPowerControl::SwitchedOnByUs() const {
    std::lock_guard<std::mutex> guard(lock_);
    return switchedOn_;
}

// ---- adapter ------------------------------------------------------------------------------------

CWiFiAdapter::CWiFiAdapter(IConnectionHost& host) : host_(host), power_(host) {
    // Keeps what follows the first backslash, so "A\B1" gives "B1"; a name without one is used
    // whole.
    const WString& device = power_.GetDeviceName();
    size_t slash = device.find(u'\\');
    adapterName_ = slash == WString::npos ? device : device.substr(slash + 1);
}

// Tells just whether the driver is there; no handle is opened, so there is nothing to close.
bool CWiFiAdapter::Open() { return net::WiFiDriverPresent(); }

// Appends the networks found to out and leaves it unchanged on failure. Blocks the caller for at
// least kScanWaitMs once the driver is present.
bool CWiFiAdapter::Scan(std::vector<TWLANNetwork>& out, bool powerCycleOnError) {
    if (!Open()) return false;
    net::TriggerScan();
    // Nothing signals this event, so the wait runs its full time and serves as a pause.
    plat::Event never(false, false);
    (void)never.Wait(kScanWaitMs);  // the card collects beacons meanwhile
    std::vector<uint8_t> buffer(1212);
    uint32_t result = 0;
    for (int round = 0; round < 16; ++round) {
        std::fill(buffer.begin(), buffer.end(), 0);
        uint32_t needed = 0;
        result = net::QueryBssidList(buffer.data(), static_cast<uint32_t>(buffer.size()), needed);
        // These two results lead to another try with a larger buffer; any other one, success
        // included, ends the loop.
        if (result != 122 && result != 1784) break;
        // Grow to what the driver asks for (at least by 120 bytes), within a sane bound.
        size_t next = std::max<size_t>(buffer.size() + 120, needed);
        // From 1212 bytes the next size is at least 1332, or 5000 if the driver asks for 5000.
        // Past 1 MiB the loop stops with the error still in result, so the call goes on to the
        // failure path.
        if (next > 1u << 20) break;
        buffer.resize(next);
    }
    if (result == 0) {
        std::vector<TWLANNetwork> found = ParseBssidList(buffer.data(), buffer.size());
        out.insert(out.end(), found.begin(), found.end());
        return true;
    }
    if (powerCycleOnError && power_.IsPowerOn(true)) {
        // Only the power coming back on matters: a radio that would not go off is simply still on.
        (void)power_.SetPower(false, true);
        // Passing false limits the recursion to one power cycle.
        if (power_.SetPower(true, true)) return Scan(out, false);
    }
    return false;
}

bool CWiFiAdapter::GetScanList(std::vector<TWLANNetwork>& out) {
    std::vector<TWLANNetwork> list;
    bool ok = Scan(list, true);
    // An empty list is scanned again up to ten times while the radio is on, so this call can block
    // for long. ok reflects the last scan.
    for (int again = 0; again < 10 && list.empty() && power_.IsPowerOn(false); ++again) ok = Scan(list, true);
    {
        // The lock is taken after scanning, so readers do not wait for the radio. The cache is
        // replaced even by an empty list.
        std::lock_guard<std::mutex> guard(lock_);
        scanList_ = list;
    }
    out.insert(out.end(), list.begin(), list.end());
    return ok;
}

bool CWiFiAdapter::GetPreferredNetworks(std::vector<TConnectionEntry>& out) {
    if (!Open()) return false;
    for (const net::WlanConfig& cfg : net::GetPreferredList()) {
        // Entries with an impossible SSID length are skipped; ConfigSsid would otherwise cut them
        // to 32 bytes and list a wrong name.
        if (GetU32(cfg, net::kCfgSsid) > 32) continue;
        TConnectionEntry entry;
        entry.ssid = ConfigSsid(cfg);
        entry.name = AnsiToWide(entry.ssid);
        entry.kind = ENTRY_WIFI;
        out.push_back(std::move(entry));
    }
    return true;
}

bool CWiFiAdapter::IsPreferredNetwork(const std::string& ssid) {
    std::vector<TConnectionEntry> preferred;
    // If the driver is absent the list stays empty, and the answer is false.
    GetPreferredNetworks(preferred);
    for (const TConnectionEntry& e : preferred)
        if (e.ssid == ssid) return true;
    return false;
}

bool CWiFiAdapter::NeedsNetworkKey(const std::string& ssid) {
    // A preferred network already has its settings stored in the system, so no key is asked for.
    if (IsPreferredNetwork(ssid)) return false;
    bool unknown;
    {
        std::lock_guard<std::mutex> guard(lock_);
        unknown = std::none_of(scanList_.begin(), scanList_.end(),
                               [&](const TWLANNetwork& n) { return n.entry.ssid == ssid; });
    }
    if (unknown) {
        // Not seen yet: look before deciding, or a keyed network would be joined without its key.
        std::vector<TWLANNetwork> ignored;
        // Must run outside the lock, since GetScanList takes the same mutex.
        GetScanList(ignored);
    }
    std::lock_guard<std::mutex> guard(lock_);
    for (const TWLANNetwork& n : scanList_)
        if (n.entry.ssid == ssid) return !(n.authentication == 0 && n.cipher == 0);
    // Still not found after the scan: no key is asked for.
    return false;
}

// Returns true when the system accepts the new preferred list, which does not yet mean a
// connection; IsWiFiConnected tells that. A network needing a key fails here if the key has the
// wrong form.
bool CWiFiAdapter::ConnectWiFi(const std::string& ssid, const WString& key, bool allowPowerOn) {
    if (ssid.empty()) return false;
    // Switches on silently, so the user is not asked. Without allowPowerOn the radio must already
    // be on.
    if (allowPowerOn && !power_.SetPower(true, true)) return false;
    if (!power_.IsPowerOn(false)) return false;
    if (!Open()) return false;
    bool emptyList;
    {
        std::lock_guard<std::mutex> guard(lock_);
        emptyList = scanList_.empty();
    }
    // An empty cache would hide the network's security settings that are needed below.
    if (emptyList) {
        std::vector<TWLANNetwork> ignored;
        GetScanList(ignored);
    }
    // Starts from zeros, so the unused SSID bytes are zero too; the comparison with the saved
    // entries below depends on that.
    std::vector<uint8_t> cfg(net::kWlanConfigSize, 0);
    PutU32(cfg, net::kCfgLength, net::kWlanConfigSize);
    PutU32(cfg, net::kCfgSsid, static_cast<uint32_t>(std::min<size_t>(ssid.size(), 32)));
    std::memcpy(cfg.data() + net::kCfgSsid + 4, ssid.data(), std::min<size_t>(ssid.size(), 32));
    bool preferred = IsPreferredNetwork(ssid);
    bool usable = true;
    // The settings are worked out just for networks that are not saved yet; a saved entry is
    // reused as it stands.
    if (!preferred) {
        TWLANNetwork found;
        bool inScan = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            for (const TWLANNetwork& n : scanList_)
                if (n.entry.ssid == ssid) {
                    // There is no break, so with several access points of one SSID the last one in
                    // the scan decides.
                    found = n;
                    inScan = true;
                }
        }
        if (inScan) {
            PutU32(cfg, net::kCfgInfrastructure, found.infrastructure);
            switch (found.authentication) {
            case 0: PutU32(cfg, net::kCfgPrivacy, found.cipher == 0 ? 1 : 0); break;
            // An empty key, a wrong length or a bad hex digit makes the configuration unusable.
            case 1: usable = !key.empty() && SetWepKey(cfg, key); break;
            case 2:
                PutU32(cfg, net::kCfgPrivacy, 4);
                PutU32(cfg, net::kCfgAuthMode, 3);
                break;
            case 3:
            case 5:
                // WPA2-PSK takes its key the same way as WPA-PSK.
                PutU32(cfg, net::kCfgAuthMode, found.authentication == 3 ? 4 : 6);
                PutU32(cfg, net::kCfgPrivacy, found.cipher == 2 ? 4 : 6);
                // Passphrases have 8 to 63 characters; 7 or 64 are refused.
                usable = key.size() >= 8 && key.size() <= 63;
                if (usable) {
                    PutU32(cfg, net::kCfgEapol, 1);
                    PutU32(cfg, net::kCfgEapol + 4, 0x80000000u);
                    PutU32(cfg, net::kCfgEapol + 8, 13);
                    // The key is derived from the SSID and the passphrase together, so it fits
                    // this network name alone.
                    SetKeyMaterial(cfg, net::PasswordToKey(ssid, WideToAnsi(key)));
                    PutU32(cfg, net::kCfgCtlFlags, GetU32(cfg, net::kCfgCtlFlags) | 0x13);
                }
                break;
            default: break;
            }
        }
    }
    if (!usable && !preferred) return false;
    std::vector<net::WlanConfig> list = net::GetPreferredList();
    size_t at = list.size();
    // Compares 36 bytes, the 4-byte length and all 32 SSID bytes, so "Net" does not match "Net2".
    // at stays at list.size() if nothing matches.
    for (size_t i = 0; i < list.size(); ++i)
        if (std::memcmp(list[i].data() + net::kCfgSsid, cfg.data() + net::kCfgSsid, 36) == 0) at = i;
    // A new network goes in at the front. A saved one is swapped to the front with its stored
    // settings, and cfg is then not used. One already at the front leaves the order as it was, but
    // the list is still written back.
    if (list.empty())
        list = {cfg};
    else if (at == list.size())
        list.insert(list.begin(), cfg);
    else if (at > 0)
        std::swap(list[0], list[at]);
    return net::SetPreferredList(list);
}

// ---- hotspots -----------------------------------------------------------------------------------

WString GetHotspotProviderName(IConnectionHost& host, const std::string& ssid) {
    TWISPrProvider provider;
    // An SSID without a known provider gives an empty name.
    return host.HotspotProviders().FindProviderBySSID(ssid, provider) ? provider.name : WString();
}

// A hotspot needs a provider with a name and an id, and must be joinable without a key. A null
// adapter skips the key test; otherwise that test comes last, because it may start a scan.
bool IsHotspotNetwork(IConnectionHost& host, const std::string& ssid, CWiFiAdapter* adapter) {
    TWISPrProvider provider;
    if (!host.HotspotProviders().FindProviderBySSID(ssid, provider) || provider.name.empty()) return false;
    if (provider.id == kNoProvider) return false;
    return adapter == nullptr || !adapter->NeedsNetworkKey(ssid);
}

std::vector<TConnectionEntry> GetHotspotCandidates(const TConnectionEntry& entry, const std::vector<TWLANNetwork>& scan,
                                                   CWiFiAdapter& adapter) {
    std::vector<TConnectionEntry> out;
    for (const TWLANNetwork& n : scan) {
        // Collects the networks behind one merged provider row: entry.name is the provider's name
        // here, not an SSID. Networks that need a key are left out, and an SSID missing from the
        // adapter's cache can cause a new scan.
        if (GetHotspotProviderName(adapter.Host(), n.entry.ssid) != entry.name) continue;
        if (adapter.NeedsNetworkKey(n.entry.ssid)) continue;
        out.push_back(n.entry);
    }
    return out;
}

bool IsWiFiConnected(const std::string& ssid) {
    // The link is recognised by its description, which must equal the widened SSID exactly; a
    // network card that is linked to another network does not count.
    const WString description = AnsiToWide(ssid);
    for (const net::LinkStatus& link : net::QueryDetailedStatus())
        if (link.status == net::kLinkConnected && link.type == net::kNic && link.description == description)
            return true;
    return false;
}
