#include "platform/device/network.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <mutex>
#include <thread>

#include "platform/base/clock.h"
#include "platform/device/network_internal.h"
#include "platform/device/network_scenario.h"
#include "platform/device/profile.h"

namespace plat::device::net {

class Connection {
public:
    EventRef event = CreateEvent(true, false);
    std::string link;
    bool dropped = false;
    bool released = false;
};

namespace {

struct Link {
    std::string name;
    LinkStatus status;
    bool wifi = false;
    uint64_t dropAt = 0;  // platform clock; 0 never
    std::vector<std::weak_ptr<Connection>> connections;
};

struct World {
    std::mutex lock;
    WorldConfig config;
    std::vector<bool> inRange;
    std::vector<bool> dropUsed;      // per access point: its drop fault has fired
    std::vector<bool> cellDropUsed;  // per cellular point
    std::vector<Link> links;
    std::string joined;
    std::vector<std::string> history;
    size_t openConnections = 0;
    bool host = false;
    // WiMAX program state.
    bool wimaxRunning = false;
    uint32_t iconState = 0, powerState = 0, wcmHandle = 0;
    std::vector<uint16_t> wimaxCommands;
    EventRef wimaxDisconnected = CreateEvent(false, false);
    // The thread that drops links at their time.
    std::thread dropper;
    EventRef dropperWake = CreateEvent(false, false);
    bool dropperStop = false;
    bool dropperRunning = false;
};

void ApplyConfigLocked(World& w, const WorldConfig& config) {
    w.links.clear();
    w.config = config;
    w.host = false;
    w.inRange.assign(config.accessPoints.size(), true);
    w.dropUsed.assign(config.accessPoints.size(), false);
    w.cellDropUsed.assign(config.cellularPoints.size(), false);
    w.joined.clear();
    w.history.clear();
    w.openConnections = 0;
    w.wimaxRunning = false;
    w.iconState = w.powerState = w.wcmHandle = 0;
    w.wimaxCommands.clear();
    if (config.activeSync) {
        Link link;
        link.name = "ActiveSync";
        link.status = {kPc, 1, kLinkConnected, u"ActiveSync", "169.254.2.2"};
        w.links.push_back(std::move(link));
    }
}

// The world a process starts with: the device profile's scenario file when it names one, else
// the machine's own network.
World& TheWorld() {
    static World* world = [] {
        auto* w = new World;
        if (std::optional<std::string> path = GetProfileValue(kNetworkScenarioKey)) {
            std::ifstream file(*path);
            std::stringstream text;
            text << file.rdbuf();
            WorldConfig config;
            std::string error;
            if (file && ParseScenario(text.str(), config, error)) {
                ApplyConfigLocked(*w, config);
                return w;
            }
        }
        w->host = true;
        ReadHostLinks([&](LinkStatus status) {
            Link link;
            link.name = "host";
            link.status = std::move(status);
            w->links.push_back(std::move(link));
        });
        w->config.wifiDevice = false;
        return w;
    }();
    return *world;
}

WString Widen(const std::string& text) {
    WString out;
    for (unsigned char c : text) out.push_back(static_cast<char16_t>(c));
    return out;
}

const uint8_t kMask[13] = {0x56, 0x09, 0x08, 0x98, 0x4D, 0x08, 0x11, 0x66, 0x42, 0x03, 0x01, 0x67, 0x66};

void SignalDropLocked(Link& link) {
    for (auto& weak : link.connections) {
        if (auto c = weak.lock()) {
            c->dropped = true;
            c->event->Set();
        }
    }
}

void TakeDownLocked(World& w, size_t index) {
    SignalDropLocked(w.links[index]);
    if (w.links[index].wifi) w.joined.clear();
    w.links.erase(w.links.begin() + static_cast<std::ptrdiff_t>(index));
}

int FindLinkLocked(const World& w, const std::string& name) {
    for (size_t i = 0; i < w.links.size(); ++i)
        if (w.links[i].name == name) return static_cast<int>(i);
    return -1;
}

void DropperLoop(World* w) {
    std::unique_lock<std::mutex> guard(w->lock);
    while (!w->dropperStop) {
        uint64_t next = 0;
        uint64_t now = NowMs();
        for (size_t i = 0; i < w->links.size();) {
            if (w->links[i].dropAt != 0 && w->links[i].dropAt <= now) {
                // A Wi-Fi network that drops has gone: it stays out of range.
                for (size_t a = 0; a < w->config.accessPoints.size(); ++a)
                    if (w->links[i].wifi && w->config.accessPoints[a].ssid == w->links[i].name) w->inRange[a] = false;
                TakeDownLocked(*w, i);
                continue;
            }
            if (w->links[i].dropAt != 0 && (next == 0 || w->links[i].dropAt < next)) next = w->links[i].dropAt;
            ++i;
        }
        if (next == 0) break;  // nothing pending: the thread ends; a new deadline starts another
        EventRef wake = w->dropperWake;
        guard.unlock();
        wake->Wait(static_cast<uint32_t>(std::min<uint64_t>(next - now, 0xFFFFFFF0u)));
        guard.lock();
    }
    w->dropperRunning = false;
}

void ScheduleDropLocked(World& w, Link& link, uint32_t afterMs) {
    if (afterMs == 0) return;
    link.dropAt = NowMs() + afterMs;
    if (w.dropperRunning) {
        w.dropperWake->Set();  // a running dropper recomputes its deadline
        return;
    }
    // A dropper that ended has left the lock for good: joining it here cannot block for long.
    if (w.dropper.joinable()) w.dropper.join();
    w.dropperStop = false;
    w.dropperRunning = true;
    w.dropper = std::thread(DropperLoop, &w);
}

void StopDropper(World& w, std::unique_lock<std::mutex>& guard) {
    if (!w.dropper.joinable()) return;
    w.dropperStop = true;
    w.dropperWake->Set();
    std::thread t = std::move(w.dropper);
    guard.unlock();
    t.join();
    guard.lock();
    w.dropperStop = false;
    w.dropperRunning = false;
}

ConnectionRef AttachLocked(World& w, Link& link) {
    auto c = std::make_shared<Connection>();
    c->link = link.name;
    link.connections.push_back(c);
    ++w.openConnections;
    return c;
}

int BestLinkLocked(const World& w) {
    int best = -1;
    for (size_t i = 0; i < w.links.size(); ++i) {
        const LinkStatus& s = w.links[i].status;
        if (s.status != kLinkConnected || s.type == kVpn || s.type == kProxy) continue;
        if (best < 0 || (s.type == kNic && w.links[static_cast<size_t>(best)].status.type != kNic))
            best = static_cast<int>(i);
    }
    return best;
}

Link& BringUpCellularLocked(World& w, size_t index) {
    const CellularPoint& p = w.config.cellularPoints[index];
    int existing = FindLinkLocked(w, p.name);
    w.history.push_back(p.name);
    if (existing >= 0) return w.links[static_cast<size_t>(existing)];
    Link link;
    link.name = p.name;
    link.status = {p.subtype == 0 ? uint32_t{kModem} : uint32_t{kCellular}, p.subtype == 0 ? 1u : p.subtype,
                   kLinkConnected, Widen(p.name), p.ipv4};
    w.links.push_back(std::move(link));
    Link& added = w.links.back();
    if (!w.cellDropUsed[index]) {
        w.cellDropUsed[index] = true;
        ScheduleDropLocked(w, added, p.dropAfterMs);
    }
    return added;
}

bool KeyMatches(const AccessPoint& ap, const WlanConfig& cfg) {
    uint32_t privacy = 0, keyLength = 0;
    std::memcpy(&privacy, cfg.data() + kCfgPrivacy, 4);
    std::memcpy(&keyLength, cfg.data() + kCfgKeyLength, 4);
    uint8_t material[32];
    for (size_t i = 0; i < 32; ++i) material[i] = cfg[kCfgKeyMaterial + i] ^ kMask[(7 * i) % 13];
    switch (ap.security) {
    case AccessPoint::Open: return true;
    case AccessPoint::Wep: return keyLength == ap.key.size() && std::memcmp(material, ap.key.data(), keyLength) == 0;
    case AccessPoint::WpaPsk:
    case AccessPoint::Wpa2Psk: {
        std::vector<uint8_t> psk = PasswordToKey(ap.ssid, ap.key);
        return keyLength == 32 && std::memcmp(material, psk.data(), 32) == 0;
    }
    }
    return false;
}

void JoinFirstPreferredLocked(World& w, std::unique_lock<std::mutex>& guard) {
    if (!w.config.radioOn || w.config.preferred.empty()) return;
    const WlanConfig& cfg = w.config.preferred.front();
    uint32_t ssidLength = 0;
    std::memcpy(&ssidLength, cfg.data() + kCfgSsid, 4);
    std::string ssid(reinterpret_cast<const char*>(cfg.data() + kCfgSsid + 4), std::min<uint32_t>(ssidLength, 32));
    if (ssid == w.joined) return;
    int old = FindLinkLocked(w, w.joined);
    if (old >= 0) TakeDownLocked(w, static_cast<size_t>(old));
    w.history.push_back(ssid);
    for (size_t i = 0; i < w.config.accessPoints.size(); ++i) {
        const AccessPoint& ap = w.config.accessPoints[i];
        if (ap.ssid != ssid || !w.inRange[i]) continue;
        if (ap.joinFails || !KeyMatches(ap, cfg)) return;
        Link link;
        link.name = ssid;
        link.wifi = true;
        link.status = {kNic, 2, kLinkConnected, Widen(ssid), ap.ipv4};
        w.links.push_back(std::move(link));
        w.joined = ssid;
        if (!w.dropUsed[i]) {
            w.dropUsed[i] = true;
            ScheduleDropLocked(w, w.links.back(), ap.dropAfterMs);
        }
        return;
    }
    (void)guard;
}

void AppendU32(std::vector<uint8_t>& out, size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); }

std::vector<uint8_t> SecurityElement(AccessPoint::Security security) {
    if (security == AccessPoint::WpaPsk)
        return {221,  22,   0x00, 0x50, 0xF2, 0x01, 0x01, 0x00, 0x00, 0x50, 0xF2, 0x02,
                0x01, 0x00, 0x00, 0x50, 0xF2, 0x02, 0x01, 0x00, 0x00, 0x50, 0xF2, 0x02};
    if (security == AccessPoint::Wpa2Psk)
        return {48,   20,   0x01, 0x00, 0x00, 0x0F, 0xAC, 0x04, 0x01, 0x00, 0x00,
                0x0F, 0xAC, 0x04, 0x01, 0x00, 0x00, 0x0F, 0xAC, 0x02, 0x00, 0x00};
    return {};
}

std::vector<uint8_t> BssidItem(const AccessPoint& ap) {
    std::vector<uint8_t> elements(12, 0);  // timestamp, beacon interval, capabilities
    elements.push_back(0);
    elements.push_back(static_cast<uint8_t>(std::min<size_t>(ap.ssid.size(), 32)));
    elements.insert(elements.end(), ap.ssid.begin(), ap.ssid.begin() + std::min<std::ptrdiff_t>(ap.ssid.size(), 32));
    std::vector<uint8_t> security = SecurityElement(ap.security);
    elements.insert(elements.end(), security.begin(), security.end());
    elements.insert(elements.end(), ap.extraElements.begin(), ap.extraElements.end());
    size_t length = (116 + elements.size() + 3) & ~size_t{3};
    std::vector<uint8_t> item(length, 0);
    AppendU32(item, 0, static_cast<uint32_t>(length));
    std::memcpy(item.data() + 4, ap.bssid, 6);
    uint32_t ssidLength = static_cast<uint32_t>(std::min<size_t>(ap.ssid.size(), 32));
    AppendU32(item, 12, ssidLength);
    std::memcpy(item.data() + 16, ap.ssid.data(), ssidLength);
    AppendU32(item, 48, ap.security == AccessPoint::Open ? 0 : 1);
    AppendU32(item, 52, static_cast<uint32_t>(ap.rssi));
    AppendU32(item, 92, 1);  // infrastructure
    AppendU32(item, 112, static_cast<uint32_t>(elements.size()));
    std::memcpy(item.data() + 116, elements.data(), elements.size());
    return item;
}

// Runs f on the world under its lock.
template <typename F>
auto Locked(F f) {
    World& w = TheWorld();
    std::lock_guard<std::mutex> guard(w.lock);
    return f(w);
}

// The WiMAX values' change notifications, run outside the world's lock.
struct WiMAXWatches {
    std::mutex lock;
    int next = 1;
    std::map<int, std::function<void(WiMAXValue, uint32_t)>> watches;
};
WiMAXWatches& Watches() {
    static WiMAXWatches* watches = new WiMAXWatches;
    return *watches;
}
using WiMAXChanges = std::vector<std::pair<WiMAXValue, uint32_t>>;
void NotifyWiMAX(const WiMAXChanges& changes) {
    WiMAXWatches& all = Watches();
    std::lock_guard<std::mutex> guard(all.lock);
    for (const auto& [which, value] : changes)
        for (auto& [id, fn] : all.watches) fn(which, value);
}

}  // namespace

// ---- connection manager -------------------------------------------------------------------------

bool ConnectionManagerAvailable() {
    return Locked([](World& w) -> bool { return w.config.connectionManager; });
}

bool MapUrl(WStringView url, Destination& destination) {
    if (url.substr(0, 7) != u"http://" && url.substr(0, 8) != u"https://") return false;
    destination = kInternet;
    return ConnectionManagerAvailable();
}

bool MapConnectionName(WStringView name, Destination& destination) {
    World& w = TheWorld();
    std::lock_guard<std::mutex> guard(w.lock);
    for (size_t i = 0; i < w.config.cellularPoints.size(); ++i) {
        if (Widen(w.config.cellularPoints[i].name) == name) {
            destination = static_cast<Destination>(i + 1);
            return true;
        }
    }
    return false;
}

int32_t EstablishSync(Destination destination, uint32_t timeoutMs, Event* cancel, ConnectionRef& connection) {
    World& w = TheWorld();
    std::unique_lock<std::mutex> guard(w.lock);
    if (!w.config.connectionManager) return kFail;
    if (destination == kInternet) {
        int best = BestLinkLocked(w);
        if (best < 0 && w.config.cellular) {
            for (size_t i = 0; i < w.config.cellularPoints.size(); ++i) {
                if (w.config.cellularPoints[i].outcome != CellularPoint::Works) continue;
                BringUpCellularLocked(w, i);
                best = BestLinkLocked(w);
                break;
            }
        }
        if (best < 0) return kFail;
        connection = AttachLocked(w, w.links[static_cast<size_t>(best)]);
        return kOk;
    }
    size_t index = destination - 1;
    if (index >= w.config.cellularPoints.size() || !w.config.cellular) return kFail;
    CellularPoint::Outcome outcome = w.config.cellularPoints[index].outcome;
    if (outcome == CellularPoint::Fails) {
        w.history.push_back(w.config.cellularPoints[index].name);
        return kFail;
    }
    if (outcome == CellularPoint::Hangs) {
        w.history.push_back(w.config.cellularPoints[index].name);
        guard.unlock();
        if (cancel != nullptr && cancel->Wait(timeoutMs)) return kCancelled;
        if (cancel == nullptr) CreateEvent(true, false)->Wait(timeoutMs);
        return kTimeout;
    }
    connection = AttachLocked(w, BringUpCellularLocked(w, index));
    return kOk;
}

EventRef ConnectionEvent(const ConnectionRef& connection) { return connection ? connection->event : nullptr; }

uint32_t ConnectionStatus(const ConnectionRef& connection) {
    World& w = TheWorld();
    std::lock_guard<std::mutex> guard(w.lock);
    return !connection || connection->dropped ? kLinkDisconnected : kLinkConnected;
}

void ReleaseConnection(const ConnectionRef& connection) {
    World& w = TheWorld();
    std::lock_guard<std::mutex> guard(w.lock);
    if (!connection || connection->released) return;
    connection->released = true;
    --w.openConnections;
}

std::vector<LinkStatus> QueryDetailedStatus() {
    World& w = TheWorld();
    std::lock_guard<std::mutex> guard(w.lock);
    std::vector<LinkStatus> out;
    for (const Link& link : w.links) out.push_back(link.status);
    // Access points that are down are listed too, as the platform knows them by name.
    if (w.config.cellular) {
        for (const CellularPoint& p : w.config.cellularPoints) {
            if (FindLinkLocked(w, p.name) >= 0) continue;
            out.push_back({p.subtype == 0 ? uint32_t{kModem} : uint32_t{kCellular}, p.subtype == 0 ? 1u : p.subtype,
                           kLinkDisconnected, Widen(p.name), ""});
        }
    }
    return out;
}

bool CellularAvailable() {
    return Locked([](World& w) -> bool { return w.config.cellular; });
}

// ---- Wi-Fi --------------------------------------------------------------------------------------

WString WiFiDeviceName() {
    return Locked([](World& w) -> WString {
        return w.config.wifiDevice ? WString(u"{98C5250D-C29A-4985-AE5F-AFE5367E5006}\\WLAN1") : WString();
    });
}

bool WiFiDriverPresent() {
    return Locked([](World& w) -> bool { return w.config.wifiDevice; });
}

bool WiFiRadioOn() {
    return Locked([](World& w) -> bool { return w.config.wifiDevice && w.config.radioOn; });
}

bool SetWiFiRadio(bool on) {
    World& w = TheWorld();
    std::unique_lock<std::mutex> guard(w.lock);
    if (!w.config.wifiDevice || w.config.radioRefuses) return false;
    if (w.config.radioOn == on) return true;
    w.config.radioOn = on;
    if (!on) {
        int link = FindLinkLocked(w, w.joined);
        if (link >= 0) TakeDownLocked(w, static_cast<size_t>(link));
        w.joined.clear();
    } else if (w.wimaxRunning) {
        // The WiMAX program gives way to Wi-Fi.
        w.wimaxRunning = false;
        w.wcmHandle = 0;
        guard.unlock();
        NotifyWiMAX({{WiMAXValue::WCMHandle, 0}});
    }
    return true;
}

void TriggerScan() {}

uint32_t QueryBssidList(uint8_t* buffer, uint32_t size, uint32_t& needed) {
    World& w = TheWorld();
    std::lock_guard<std::mutex> guard(w.lock);
    if (!w.config.wifiDevice || !w.config.radioOn) return 21;
    std::vector<uint8_t> list(4, 0);
    uint32_t count = 0;
    for (size_t i = 0; i < w.config.accessPoints.size(); ++i) {
        if (!w.inRange[i]) continue;
        std::vector<uint8_t> item = BssidItem(w.config.accessPoints[i]);
        list.insert(list.end(), item.begin(), item.end());
        ++count;
    }
    std::memcpy(list.data(), &count, 4);
    needed = static_cast<uint32_t>(list.size());
    if (size < list.size()) return 122;
    std::memcpy(buffer, list.data(), list.size());
    return 0;
}

std::vector<WlanConfig> GetPreferredList() {
    return Locked([](World& w) -> std::vector<WlanConfig> { return w.config.preferred; });
}

bool SetPreferredList(const std::vector<WlanConfig>& list) {
    for (const WlanConfig& cfg : list)
        if (cfg.size() != kWlanConfigSize) return false;
    World& w = TheWorld();
    std::unique_lock<std::mutex> guard(w.lock);
    if (!w.config.wifiDevice) return false;
    w.config.preferred = list;
    JoinFirstPreferredLocked(w, guard);
    return true;
}

std::vector<uint8_t> PasswordToKey(const std::string& ssid, const std::string& passphrase) {
    std::vector<uint8_t> key(32, 0);
    PKCS5_PBKDF2_HMAC_SHA1(passphrase.data(), static_cast<int>(passphrase.size()),
                           reinterpret_cast<const unsigned char*>(ssid.data()), static_cast<int>(ssid.size()), 4096, 32,
                           key.data());
    return key;
}

const uint8_t* KeyMask() { return kMask; }

// ---- WiMAX --------------------------------------------------------------------------------------

bool WiMAXInstalled() {
    return Locked([](World& w) -> bool { return w.config.wimax; });
}

bool WiMAXWindowExists() {
    return Locked([](World& w) -> bool { return w.wimaxRunning; });
}

bool StartWiMAXProgram(WStringView commandLine) {
    (void)commandLine;
    World& w = TheWorld();
    WiMAXChanges changes;
    {
        std::lock_guard<std::mutex> guard(w.lock);
        if (!w.config.wimax) return false;
        w.wimaxRunning = true;
        w.wcmHandle = 1;
        if (w.config.wimaxSlowStart) {
            changes.push_back({WiMAXValue::WCMHandle, 1});
        } else {
            w.powerState = 2;
            changes = {{WiMAXValue::PowerState, 2}, {WiMAXValue::WCMHandle, 1}};
        }
    }
    NotifyWiMAX(changes);
    return true;
}

void EndWiMAXProgram() {
    World& w = TheWorld();
    {
        std::lock_guard<std::mutex> guard(w.lock);
        if (!w.wimaxRunning) return;
        w.wimaxRunning = false;
        w.wcmHandle = 0;
    }
    NotifyWiMAX({{WiMAXValue::WCMHandle, 0}});
}

void SetWiMAXInstalled(bool installed) {
    Locked([installed](World& w) { w.config.wimax = installed; });
}

uint32_t WiMAXIconState() {
    return Locked([](World& w) -> uint32_t { return w.iconState; });
}

uint32_t WiMAXPowerState() {
    return Locked([](World& w) -> uint32_t { return w.powerState; });
}

uint32_t WiMAXHandle() {
    return Locked([](World& w) -> uint32_t { return w.wcmHandle; });
}

EventRef WiMAXDisconnectedEvent() {
    return Locked([](World& w) -> EventRef { return w.wimaxDisconnected; });
}

void SetWiMAXIconState(uint32_t state) {
    World& w = TheWorld();
    {
        std::lock_guard<std::mutex> guard(w.lock);
        if (w.iconState == state) return;
        if (w.iconState == 3) w.wimaxDisconnected->Set();
        w.iconState = state;
    }
    NotifyWiMAX({{WiMAXValue::IconState, state}});
}

void SetWiMAXPowerState(uint32_t state) {
    World& w = TheWorld();
    {
        std::lock_guard<std::mutex> guard(w.lock);
        if (w.powerState == state) return;
        w.powerState = state;
    }
    NotifyWiMAX({{WiMAXValue::PowerState, state}});
}

int AddWiMAXWatch(std::function<void(WiMAXValue, uint32_t)> fn) {
    WiMAXWatches& all = Watches();
    std::lock_guard<std::mutex> guard(all.lock);
    const int id = all.next++;
    all.watches.emplace(id, std::move(fn));
    return id;
}

void RemoveWiMAXWatch(int id) {
    WiMAXWatches& all = Watches();
    std::lock_guard<std::mutex> guard(all.lock);
    all.watches.erase(id);
}

uint32_t WiFiDevicePowerValue() {
    return Locked([](World& w) -> uint32_t { return w.config.wifiDevice && w.config.radioOn ? 1 : 0; });
}

void SendWiMAXCommand(uint16_t command) {
    World& w = TheWorld();
    WiMAXChanges changes;
    {
        std::lock_guard<std::mutex> guard(w.lock);
        if (!w.wimaxRunning) return;
        w.wimaxCommands.push_back(command);
        const uint32_t power = w.powerState, icon = w.iconState;
        if (command == 1) {
            w.powerState = 1;
            w.iconState = w.config.wimaxHangs ? 2 : 3;
            w.history.push_back("WiMAX");
        } else if (command == 2) {
            if (w.iconState == 3) w.wimaxDisconnected->Set();
            w.iconState = 0;
        }
        if (w.powerState != power) changes.push_back({WiMAXValue::PowerState, w.powerState});
        if (w.iconState != icon) changes.push_back({WiMAXValue::IconState, w.iconState});
    }
    NotifyWiMAX(changes);
}

// ---- control ------------------------------------------------------------------------------------

void ResetWorld(const WorldConfig& config) {
    World& w = TheWorld();
    std::unique_lock<std::mutex> guard(w.lock);
    StopDropper(w, guard);
    for (Link& link : w.links) SignalDropLocked(link);
    ApplyConfigLocked(w, config);
}

void UseHostNetwork() {
    WorldConfig config;
    config.wifiDevice = false;
    std::vector<LinkStatus> found;
    ReadHostLinks([&](LinkStatus status) { found.push_back(std::move(status)); });
    ResetWorld(config);
    World& w = TheWorld();
    std::lock_guard<std::mutex> guard(w.lock);
    w.host = true;
    for (LinkStatus& status : found) {
        Link link;
        link.name = "host";
        link.status = std::move(status);
        w.links.push_back(std::move(link));
    }
}

WlanConfig MakePreferredConfig(const std::string& ssid, AccessPoint::Security security, const std::string& key) {
    WlanConfig cfg(kWlanConfigSize, 0);
    AppendU32(cfg, kCfgLength, kWlanConfigSize);
    uint32_t length = static_cast<uint32_t>(std::min<size_t>(ssid.size(), 32));
    AppendU32(cfg, kCfgSsid, length);
    std::memcpy(cfg.data() + kCfgSsid + 4, ssid.data(), length);
    AppendU32(cfg, kCfgInfrastructure, 1);
    std::vector<uint8_t> material;
    if (security == AccessPoint::Open) {
        AppendU32(cfg, kCfgPrivacy, 1);
    } else if (security == AccessPoint::Wep) {
        material.assign(key.begin(), key.end());
    } else {
        material = PasswordToKey(ssid, key);
        AppendU32(cfg, kCfgAuthMode, security == AccessPoint::WpaPsk ? 4 : 6);
    }
    material.resize(std::min<size_t>(material.size(), 32));
    AppendU32(cfg, kCfgKeyLength, static_cast<uint32_t>(material.size()));
    for (size_t i = 0; i < 32; ++i)
        cfg[kCfgKeyMaterial + i] = (i < material.size() ? material[i] : 0) ^ kMask[(7 * i) % 13];
    return cfg;
}

bool DropLink(const std::string& name) {
    World& w = TheWorld();
    std::lock_guard<std::mutex> guard(w.lock);
    int link = FindLinkLocked(w, name);
    if (link < 0) return false;
    TakeDownLocked(w, static_cast<size_t>(link));
    return true;
}

void SetInRange(const std::string& ssid, bool inRange) {
    World& w = TheWorld();
    std::lock_guard<std::mutex> guard(w.lock);
    for (size_t i = 0; i < w.config.accessPoints.size(); ++i)
        if (w.config.accessPoints[i].ssid == ssid) w.inRange[i] = inRange;
    if (!inRange && w.joined == ssid) {
        int link = FindLinkLocked(w, ssid);
        if (link >= 0) TakeDownLocked(w, static_cast<size_t>(link));
    }
}

std::string JoinedSsid() {
    return Locked([](World& w) -> std::string { return w.joined; });
}

std::string JoinedGateway() {
    World& w = TheWorld();
    std::lock_guard<std::mutex> guard(w.lock);
    for (const AccessPoint& ap : w.config.accessPoints)
        if (ap.ssid == w.joined && !w.joined.empty()) return ap.gateway;
    return {};
}

std::vector<std::string> JoinHistory() {
    return Locked([](World& w) -> std::vector<std::string> { return w.history; });
}

size_t OpenConnectionCount() {
    return Locked([](World& w) -> size_t { return w.openConnections; });
}

std::vector<uint16_t> WiMAXCommands() {
    return Locked([](World& w) -> std::vector<uint16_t> { return w.wimaxCommands; });
}

}  // namespace plat::device::net
