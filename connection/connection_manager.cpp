#include "connection/connection_manager.h"

#include <algorithm>

#include "connection/wispr_info.h"
#include "foundation/strings.h"

CConnectionManager::CConnectionManager(IConnectionHost& host, IInternetConnectionCallback* owner,
                                       const ConnectionConfig& config)
    : m_host(host), m_owner(owner), m_config(config) {
    m_adapter = std::make_unique<CWiFiAdapter>(host);
    m_wimax = std::make_unique<CWiMAXEngine>(host);
    m_adapter->Power().SetWiMAXEngine(m_wimax.get());
    m_autoroaming = std::make_unique<CAutoroamingEngine>(host, m_config, *m_adapter, *m_wimax,
                                                         static_cast<IAutoroamingEngineNotifier*>(this));
    m_instance = std::make_unique<CConnectionInstance>(host, m_config, *m_adapter, *m_wimax,
                                                       static_cast<IConnectionInstanceCallback*>(this));
}

CConnectionManager::~CConnectionManager() {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_closing = true;
    }
    // Every thread that calls back into the manager ends first; the objects go afterwards.
    m_autoroaming->Shutdown();
    m_instance->Shutdown();
    std::unique_ptr<CTimerTask> timer;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        timer.swap(m_reconnectTimer);
    }
    timer.reset();
    m_autoroaming.reset();
    m_instance.reset();
}

bool CConnectionManager::StartInstance() { return m_instance->Start(); }

int CConnectionManager::Priority() {
    int priority = m_host.ConnectionPriority();
    return priority < 0 || priority > 6 ? STRATEGY_ALWAYS_ASK : priority;
}

StrategyInputs CConnectionManager::ReadInputs() {
    StrategyInputs in;
    in.saved = m_host.SortedConnections();
    in.wimaxWindow = plat::device::net::WiMAXWindowExists();
    in.wimaxName = m_host.LoadString(962);
    return in;
}

int CConnectionManager::GetStrategyIndex() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_index;
}

std::vector<uint32_t> CConnectionManager::ReconnectDelays() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_delays;
}

bool CConnectionManager::HasNoSavedConnections() {
    std::vector<TSavedConnection> saved = m_host.SortedConnections();
    return saved.empty() || (saved.size() == 1 && m_host.ActiveSyncAllowed());
}

void CConnectionManager::Start() {
    SetStrategy(HasNoSavedConnections() ? STRATEGY_ALWAYS_ASK : Priority(), false);
    Run();
}

void CConnectionManager::Run() {
    TConnectionEntry candidate;
    bool found;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_strategy->Refresh();
        found = m_strategy->GetNext(candidate);
    }
    if (!found) {
        ScheduleReconnect();
        return;
    }
    StopAutoroaming();
    StopReconnectTimer();
    m_instance->Stop();
    bool automatic;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        automatic = m_automatic;
    }
    m_instance->Connect(candidate, automatic, true);
}

void CConnectionManager::SetStrategy(int index, bool recheck) {
    bool restart = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (index < 0 || index > 6) index = STRATEGY_ALWAYS_ASK;
        m_strategy = CreateStrategy(index, [this] { return ReadInputs(); });
        m_strategy->Refresh();
        m_index = index;
        uint32_t running = m_instance->GetEntry().kind;
        if (recheck && running != ENTRY_NONE && !CInternetConnection::IsActiveSyncConnected()) {
            if (index == STRATEGY_CELLULAR_ONLY)
                restart = m_strategy->HasType(ENTRY_ACCESS_POINT) && running != ENTRY_ACCESS_POINT;
            if (index == STRATEGY_WIFI_ONLY)
                restart = (m_strategy->HasType(ENTRY_WIFI) || m_strategy->HasType(ENTRY_HOTSPOT)) &&
                          running != ENTRY_WIFI && running != ENTRY_HOTSPOT;
        }
    }
    if (restart) {
        StopAutoroaming();
        StopReconnectTimer();
        m_instance->Stop();
        m_owner->OnDisconnected();
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            m_automatic = true;
        }
        Run();
    }
    if (m_instance->GetStatus() == CConnectionInstance::Connected) {
        StopAutoroaming();
        StartAutoroaming();
    }
}

TConnectionEntry CConnectionManager::GetCurrentEntry() const { return m_instance->GetEntry(); }

void CConnectionManager::ChangeConnection(const TConnectionEntry& entry) {
    TConnectionEntry current = m_instance->GetEntry();
    const std::string currentSsid = current.kind == ENTRY_WIFI ? WideToAnsi(current.name) : current.ssid;
    if (m_instance->GetStatus() == CConnectionInstance::Connected && entry.kind == current.kind &&
        entry.name == current.name && entry.ssid == currentSsid) {
        OfferToAddToGroup();
        m_host.ShowCurrentConnection();
        return;
    }
    m_owner->OnDisconnected();
    SetStrategy(STRATEGY_ALWAYS_ASK, false);
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_automatic = false;
    }
    StopAutoroaming();
    StopReconnectTimer();
    m_instance->Stop();
    m_instance->Connect(entry, false, true);
}

void CConnectionManager::OnWaitCancelled() {
    SetStrategy(Priority(), false);
    StopAutoroaming();
    StopReconnectTimer();
    m_instance->Stop();
    ScheduleReconnect();
}

void CConnectionManager::StopReconnectTimer() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_reconnectTimer) m_reconnectTimer->Stop();
    m_action = ActionNone;
}

void CConnectionManager::ArmReconnect(uint32_t action, uint32_t delay) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_closing || !m_reconnectTimer) return;
    m_action = action;
    m_delays.push_back(delay);
    m_reconnectTimer->Start(delay, this);
}

void CConnectionManager::ScheduleReconnect() {
    bool automatic;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        automatic = m_automatic;
        if (automatic) {
            uint32_t n = m_attempts++;
            uint32_t delay = n < 4 ? 0 : n < 8 ? (n - 3) * 30000 : 120000;
            ArmReconnect(ActionRun, delay);
        }
    }
    if (automatic) return;
    m_host.EndWait();
    PromptNoConnection();
}

void CConnectionManager::PromptNoConnection() {
    int setting = Priority();
    int index;
    bool emptyOrActiveSyncOnly;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        index = m_index;
        emptyOrActiveSyncOnly =
            m_strategy->GetCount() == 0 || (m_strategy->GetCount() == 1 && m_strategy->HasType(ENTRY_ACTIVESYNC));
    }
    int question = 783;
    if (setting == STRATEGY_ALWAYS_ASK) {
        question = 783;
    } else if (HasNoSavedConnections() && index != STRATEGY_SYSTEM_SEARCH && index != STRATEGY_ALWAYS_ASK) {
        question = 882;
    } else if (index == STRATEGY_SYSTEM_SEARCH && m_instance->HasNoAccessPoints()) {
        m_host.ShowError(764, WString());
        m_host.ExitProgram();
        return;
    } else if (emptyOrActiveSyncOnly && setting == STRATEGY_WIFI_ONLY && index != STRATEGY_ALWAYS_ASK) {
        question = 839;
    } else if (emptyOrActiveSyncOnly && setting == STRATEGY_CELLULAR_ONLY && index != STRATEGY_ALWAYS_ASK) {
        question = 840;
    }
    if (m_host.AskYesNo(question)) {
        SetStrategy(STRATEGY_SYSTEM_SEARCH, false);
        Run();
    } else if (m_host.AskYesNo(784)) {
        SetStrategy(STRATEGY_ALWAYS_ASK, false);
        Run();
    } else {
        m_host.ExitProgram();
    }
}

void CConnectionManager::OfferToAddToGroup() {
    TConnectionEntry entry = m_instance->GetEntry();
    if (entry.kind == ENTRY_NONE || entry.name.empty() || m_host.FindConnectionEntry(entry.name)) return;
    if (m_host.SortedConnections().empty()) {
        m_host.AddConnectionEntry(entry.name, entry.kind, kNoProvider);
        return;
    }
    WString text = entry.name;
    if (m_host.AskYesNoText(715, text)) m_host.AddConnectionEntry(entry.name, entry.kind, entry.providerId);
}

void CConnectionManager::StartAutoroaming() {
    if (m_instance->GetStatus() != CConnectionInstance::Connected) return;
    uint32_t kind = m_instance->GetEntry().kind;
    std::vector<TConnectionEntry> list;
    int index;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_strategy->GetFiltered(list);
        index = m_index;
    }
    bool lower = (index == STRATEGY_CELLULAR_FIRST && (kind == ENTRY_WIFI || kind == ENTRY_HOTSPOT)) ||
                 (index == STRATEGY_WIFI_FIRST && kind == ENTRY_ACCESS_POINT);
    if (!list.empty() && lower) m_autoroaming->Start(list);
}

void CConnectionManager::StopAutoroaming() { m_autoroaming->Stop(); }

void CConnectionManager::OnConnectResult(bool connected) {
    if (!connected) {
        ArmReconnect(ActionFailed, 0);
        return;
    }
    bool automatic;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_closing) return;
        automatic = m_automatic;
    }
    if (!automatic) m_host.EndWait();
    int priority = Priority();
    if (priority != STRATEGY_ALWAYS_ASK) OfferToAddToGroup();
    // The question may have been up for long: the connection may be gone by now.
    if (m_instance->GetStatus() != CConnectionInstance::Connected) return;
    m_owner->OnConnected(m_instance->GetBearerKind());
    SetStrategy(priority, false);
    uint32_t kind = m_instance->GetEntry().kind;
    // The radio goes off again only when we switched it on and the connection in use is not Wi-Fi.
    CWiFiPowerControl& power = m_adapter->Power();
    if (kind != ENTRY_WIFI && kind != ENTRY_HOTSPOT && power.SwitchedOnByUs()) {
        (void)power.SetPower(false, false);  // a radio that stays on costs power, nothing else
    }
    if (kind != ENTRY_WIMAX) {
        StartAutoroaming();
        (void)m_wimax->Disconnect();  // false when WiMAX was not ours or the user keeps it
    }
}

void CConnectionManager::OnConnectionLost() { ArmReconnect(ActionLost, 0); }

void CConnectionManager::OnBetterConnection(const TConnectionEntry& entry) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_closing) return;
        m_automatic = true;
    }
    StopAutoroaming();
    StopReconnectTimer();
    m_instance->Stop();
    m_instance->Connect(entry, true, true);
}

void CConnectionManager::OnTimer() {
    uint32_t action;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        action = m_action;
        m_action = ActionNone;
    }
    switch (action) {
    case ActionRun: Run(); break;
    case ActionFailed: {
        m_owner->OnDisconnected();
        TConnectionEntry next;
        bool found;
        bool automatic;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            found = m_index != STRATEGY_ALWAYS_ASK && m_strategy->GetNext(next);
            automatic = m_automatic;
        }
        if (!found) {
            ScheduleReconnect();
            break;
        }
        StopAutoroaming();
        StopReconnectTimer();
        m_instance->Stop();
        m_instance->Connect(next, automatic, true);
        break;
    }
    case ActionLost:
        StopAutoroaming();
        m_owner->OnDisconnected();
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            m_automatic = Priority() != STRATEGY_ALWAYS_ASK;
        }
        Run();
        break;
    default: break;
    }
}

bool CConnectionManager::GetAvailableWiFiEntries(std::vector<TConnectionEntry>& out) {
    std::vector<TConnectionEntry> preferred;
    if (!m_adapter->GetPreferredNetworks(preferred)) return false;
    std::vector<TWLANNetwork> scan;
    m_adapter->GetScanList(scan);
    std::vector<TConnectionEntry> available;
    for (const TConnectionEntry& p : preferred) {
        if (std::any_of(scan.begin(), scan.end(), [&](const TWLANNetwork& n) { return n.entry.ssid == p.ssid; }))
            available.push_back(p);
    }
    MergeHotspotEntries(available, out);
    return true;
}

void CConnectionManager::MergeHotspotEntries(const std::vector<TConnectionEntry>& in,
                                             std::vector<TConnectionEntry>& out) {
    for (const TConnectionEntry& e : in) {
        if (!IsHotspotNetwork(m_host, e.ssid, m_adapter.get())) {
            out.push_back(e);
            continue;
        }
        TWISPrProvider provider;
        bool found = m_host.HotspotProviders().FindProviderBySSID(e.ssid, provider);
        TConnectionEntry row;
        row.name = provider.name;
        row.kind = ENTRY_HOTSPOT;
        row.ssid = WideToAnsi(provider.name);
        row.providerId = found ? provider.id : kNoProvider;
        if (std::none_of(out.begin(), out.end(), [&](const TConnectionEntry& o) { return o.ssid == row.ssid; }))
            out.push_back(row);
    }
}

void CConnectionManager::MergeHotspotNetworks(const std::vector<TWLANNetwork>& in, std::vector<TWLANNetwork>& out) {
    for (const TWLANNetwork& n : in) {
        if (!IsHotspotNetwork(m_host, n.entry.ssid, m_adapter.get())) {
            out.push_back(n);
            continue;
        }
        TWISPrProvider provider;
        bool found = m_host.HotspotProviders().FindProviderBySSID(n.entry.ssid, provider);
        const std::string ssid = WideToAnsi(provider.name);
        auto existing =
            std::find_if(out.begin(), out.end(), [&](const TWLANNetwork& o) { return o.entry.ssid == ssid; });
        if (existing != out.end()) {
            existing->quality = std::max(existing->quality, n.quality);
            continue;
        }
        TWLANNetwork row = n;
        row.entry.name = provider.name;
        row.entry.kind = ENTRY_HOTSPOT;
        row.entry.ssid = ssid;
        row.entry.providerId = found ? provider.id : kNoProvider;
        row.authentication = row.cipher = 0;
        out.push_back(row);
    }
}
