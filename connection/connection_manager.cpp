/*
 * Turns the saved connections into one live link and keeps it up. Start picks a strategy, Run
 * takes its next candidate to the connection instance, and the instance answers through
 * OnConnectResult or OnConnectionLost. Failures and losses are not worked off in those callbacks:
 * they leave an action for the reconnect timer, and OnTimer goes on with the next candidate or a
 * fresh Run. SetStrategy must come before Run, which uses the strategy unchecked. The strategy,
 * the flags and the timer action are shared between threads under lock_; the instance is stopped
 * and connected only after that lock is released.
 */
#include "connection/connection_manager.h"

#include <algorithm>

#include "connection/wispr_info.h"
#include "foundation/strings.h"

CConnectionManager::CConnectionManager(IConnectionHost& host, IInternetConnectionCallback* owner,
                                       const ConnectionConfig& config)
    : host_(host), owner_(owner), config_(config) {
    adapter_ = std::make_unique<CWiFiAdapter>(host);
    wimax_ = std::make_unique<CWiMAXEngine>(host);
    adapter_->Power().SetWiMAXEngine(wimax_.get());
    // The roaming engine and the instance get references to the adapter and the WiMAX engine, so
    // those two must exist first and be destroyed last.
    autoroaming_ = std::make_unique<CAutoroamingEngine>(host, config_, *adapter_, *wimax_,
                                                        static_cast<IAutoroamingEngineNotifier*>(this));
    instance_ = std::make_unique<CConnectionInstance>(host, config_, *adapter_, *wimax_,
                                                      static_cast<IConnectionInstanceCallback*>(this));
}

CConnectionManager::~CConnectionManager() {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // Raised before the threads end, so a callback still on its way finds it: ArmReconnect
        // starts no timer, and OnConnectResult and OnBetterConnection return before they connect
        // anything.
        closing_ = true;
    }
    // Every thread that calls back into the manager ends first; the objects go afterwards.
    autoroaming_->Shutdown();
    instance_->Shutdown();
    std::unique_ptr<CTimerTask> timer;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // The timer is taken out under the lock but destroyed outside it. OnTimer needs lock_, so
        // waiting here for a running tick with the lock held would deadlock. From now on
        // ArmReconnect sees a null timer and returns.
        timer.swap(reconnectTimer_);
    }
    timer.reset();
    autoroaming_.reset();
    instance_.reset();
}

bool CConnectionManager::StartInstance() { return instance_->Start(); }

int CConnectionManager::Priority() {
    int priority = host_.ConnectionPriority();
    // A setting outside 0 to 6 falls back to asking: -1 and 7 both give STRATEGY_ALWAYS_ASK.
    return priority < 0 || priority > 6 ? STRATEGY_ALWAYS_ASK : priority;
}

StrategyInputs CConnectionManager::ReadInputs() {
    StrategyInputs in;
    in.saved = host_.SortedConnections();
    in.wimaxWindow = plat::device::net::WiMAXWindowExists();
    in.wimaxName = host_.LoadString(962);
    return in;
}

int CConnectionManager::GetStrategyIndex() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return index_;
}

std::vector<uint32_t> CConnectionManager::ReconnectDelays() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return delays_;
}

bool CConnectionManager::HasNoSavedConnections() {
    std::vector<TSavedConnection> saved = host_.SortedConnections();
    // While ActiveSync is allowed, a list of one still counts as nothing saved; a list of two does
    // not.
    return saved.empty() || (saved.size() == 1 && host_.ActiveSyncAllowed());
}

void CConnectionManager::Start() {
    SetStrategy(HasNoSavedConnections() ? STRATEGY_ALWAYS_ASK : Priority(), false);
    Run();
}

void CConnectionManager::Run() {
    TConnectionEntry candidate;
    bool found;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // Run plans anew from refreshed inputs, while the ActionFailed branch of OnTimer calls
        // GetNext without a refresh and so goes on from the last candidate.
        strategy_->Refresh();
        found = strategy_->GetNext(candidate);
    }
    if (!found) {
        ScheduleReconnect();
        return;
    }
    // Roaming and the timer are silenced before the old attempt is stopped, so neither can start a
    // rival connection while the new one is set up.
    StopAutoroaming();
    StopReconnectTimer();
    instance_->Stop();
    bool automatic;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        automatic = automatic_;
    }
    instance_->Connect(candidate, automatic, true);
}

// Replaces the strategy and, with recheck set, drops a running connection that the new strategy
// does not permit. Call it without lock_ held, since a restart stops the instance and calls the
// owner.
void CConnectionManager::SetStrategy(int index, bool recheck) {
    bool restart = false;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (index < 0 || index > 6) index = STRATEGY_ALWAYS_ASK;
        strategy_ = CreateStrategy(index, [this] { return ReadInputs(); });
        strategy_->Refresh();
        index_ = index;
        uint32_t running = instance_->GetEntry().kind;
        // A restart needs a better choice to go to: with STRATEGY_CELLULAR_ONLY and Wi-Fi running,
        // the link is dropped only if the strategy has an access point. Otherwise the present link
        // stays, as it does while ActiveSync is connected.
        if (recheck && running != ENTRY_NONE && !CInternetConnection::IsActiveSyncConnected()) {
            if (index == STRATEGY_CELLULAR_ONLY)
                restart = strategy_->HasType(ENTRY_ACCESS_POINT) && running != ENTRY_ACCESS_POINT;
            if (index == STRATEGY_WIFI_ONLY)
                restart = (strategy_->HasType(ENTRY_WIFI) || strategy_->HasType(ENTRY_HOTSPOT)) &&
                          running != ENTRY_WIFI && running != ENTRY_HOTSPOT;
        }
    }
    if (restart) {
        StopAutoroaming();
        StopReconnectTimer();
        instance_->Stop();
        owner_->OnDisconnected();
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            automatic_ = true;
        }
        Run();
    }
    // Roaming was armed with the old strategy's list, so it is stopped and judged again by the new
    // one.
    if (instance_->GetStatus() == CConnectionInstance::Connected) {
        StopAutoroaming();
        StartAutoroaming();
    }
}

TConnectionEntry CConnectionManager::GetCurrentEntry() const { return instance_->GetEntry(); }

void CConnectionManager::ChangeConnection(const TConnectionEntry& entry) {
    TConnectionEntry current = instance_->GetEntry();
    // A Wi-Fi entry is compared by its name converted to narrow text, other kinds by their stored
    // SSID. Choosing the connection already in use therefore only shows it and does not reconnect.
    const std::string currentSsid = current.kind == ENTRY_WIFI ? WideToAnsi(current.name) : current.ssid;
    if (instance_->GetStatus() == CConnectionInstance::Connected && entry.kind == current.kind &&
        entry.name == current.name && entry.ssid == currentSsid) {
        OfferToAddToGroup();
        host_.ShowCurrentConnection();
        return;
    }
    owner_->OnDisconnected();
    // The user's pick must not be followed by other candidates: under STRATEGY_ALWAYS_ASK a
    // failure skips GetNext, and with automatic_ false it ends in a question. OnConnectResult puts
    // the configured strategy back after success.
    SetStrategy(STRATEGY_ALWAYS_ASK, false);
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        automatic_ = false;
    }
    StopAutoroaming();
    StopReconnectTimer();
    instance_->Stop();
    instance_->Connect(entry, false, true);
}

// Ends the current attempt, then lets ScheduleReconnect decide: an automatic run is retried later,
// a manual one leads to the questions.
void CConnectionManager::OnWaitCancelled() {
    SetStrategy(Priority(), false);
    StopAutoroaming();
    StopReconnectTimer();
    instance_->Stop();
    ScheduleReconnect();
}

void CConnectionManager::StopReconnectTimer() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (reconnectTimer_) reconnectTimer_->Stop();
    // Stopping alone would not be enough: a tick already on its way to OnTimer may take lock_
    // after this, and then finds ActionNone and does nothing.
    action_ = ActionNone;
}

// There is one timer and one pending action, so a later call replaces an earlier one. The lock is
// recursive because ScheduleReconnect calls this while holding it.
void CConnectionManager::ArmReconnect(uint32_t action, uint32_t delay) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (closing_ || !reconnectTimer_) return;
    action_ = action;
    delays_.push_back(delay);
    reconnectTimer_->Start(delay, this);
}

void CConnectionManager::ScheduleReconnect() {
    bool automatic;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        automatic = automatic_;
        if (automatic) {
            uint32_t n = attempts_++;
            // The first four attempts (n 0 to 3) go at once, then the delay grows: n = 4 gives
            // 30000, n = 5 gives 60000, n = 7 gives 120000, and it stays at 120000 from there.
            uint32_t delay = n < 4 ? 0 : n < 8 ? (n - 3) * 30000 : 120000;
            ArmReconnect(ActionRun, delay);
        }
    }
    if (automatic) return;
    host_.EndWait();
    PromptNoConnection();
}

// Asks what to do next, outside lock_ because a question can stay up for long. The saved setting
// and the strategy in use can differ, for instance after a search was accepted here, so both are
// looked at.
void CConnectionManager::PromptNoConnection() {
    int setting = Priority();
    int index;
    bool emptyOrActiveSyncOnly;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        index = index_;
        emptyOrActiveSyncOnly =
            strategy_->GetCount() == 0 || (strategy_->GetCount() == 1 && strategy_->HasType(ENTRY_ACTIVESYNC));
    }
    // The branches choose only the question's text, except the one for a system search without
    // access points, which shows an error and exits. The order matters: a setting of
    // STRATEGY_ALWAYS_ASK wins over all later cases.
    int question = 783;
    if (setting == STRATEGY_ALWAYS_ASK) {
        question = 783;
    } else if (HasNoSavedConnections() && index != STRATEGY_SYSTEM_SEARCH && index != STRATEGY_ALWAYS_ASK) {
        question = 882;
    } else if (index == STRATEGY_SYSTEM_SEARCH && instance_->HasNoAccessPoints()) {
        host_.ShowError(764, WString());
        host_.ExitProgram();
        return;
    } else if (emptyOrActiveSyncOnly && setting == STRATEGY_WIFI_ONLY && index != STRATEGY_ALWAYS_ASK) {
        question = 839;
    } else if (emptyOrActiveSyncOnly && setting == STRATEGY_CELLULAR_ONLY && index != STRATEGY_ALWAYS_ASK) {
        question = 840;
    }
    // Yes searches the system's connections; no leads to a second question, where yes falls back
    // to STRATEGY_ALWAYS_ASK and no ends the program.
    if (host_.AskYesNo(question)) {
        SetStrategy(STRATEGY_SYSTEM_SEARCH, false);
        Run();
    } else if (host_.AskYesNo(784)) {
        SetStrategy(STRATEGY_ALWAYS_ASK, false);
        Run();
    } else {
        host_.ExitProgram();
    }
}

void CConnectionManager::OfferToAddToGroup() {
    TConnectionEntry entry = instance_->GetEntry();
    if (entry.kind == ENTRY_NONE || entry.name.empty() || host_.FindConnectionEntry(entry.name)) return;
    // The very first connection is saved without a question; once the list has an entry, the user
    // decides.
    if (host_.SortedConnections().empty()) {
        host_.AddConnectionEntry(entry.name, entry.kind, kNoProvider);
        return;
    }
    WString text = entry.name;
    if (host_.AskYesNoText(715, text)) host_.AddConnectionEntry(entry.name, entry.kind, entry.providerId);
}

void CConnectionManager::StartAutoroaming() {
    if (instance_->GetStatus() != CConnectionInstance::Connected) return;
    uint32_t kind = instance_->GetEntry().kind;
    std::vector<TConnectionEntry> list;
    int index;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        strategy_->GetFiltered(list);
        index = index_;
    }
    // Roaming makes sense only on the less preferred bearer: Wi-Fi under STRATEGY_CELLULAR_FIRST
    // arms it, Wi-Fi under STRATEGY_WIFI_FIRST does not.
    bool lower = (index == STRATEGY_CELLULAR_FIRST && (kind == ENTRY_WIFI || kind == ENTRY_HOTSPOT)) ||
                 (index == STRATEGY_WIFI_FIRST && kind == ENTRY_ACCESS_POINT);
    if (!list.empty() && lower) autoroaming_->Start(list);
}

void CConnectionManager::StopAutoroaming() { autoroaming_->Stop(); }

void CConnectionManager::OnConnectResult(bool connected) {
    if (!connected) {
        // With delay 0 the next candidate is tried from the timer's callback, so the instance is
        // not stopped and reconnected from inside its own report.
        ArmReconnect(ActionFailed, 0);
        return;
    }
    bool automatic;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (closing_) return;
        automatic = automatic_;
    }
    if (!automatic) host_.EndWait();
    int priority = Priority();
    if (priority != STRATEGY_ALWAYS_ASK) OfferToAddToGroup();
    // The question may have been up for long: the connection may be gone by now.
    if (instance_->GetStatus() != CConnectionInstance::Connected) return;
    owner_->OnConnected(instance_->GetBearerKind());
    SetStrategy(priority, false);
    uint32_t kind = instance_->GetEntry().kind;
    // The radio goes off again only when we switched it on and the connection in use is not Wi-Fi.
    CWiFiPowerControl& power = adapter_->Power();
    if (kind != ENTRY_WIFI && kind != ENTRY_HOTSPOT && power.SwitchedOnByUs()) {
        (void)power.SetPower(false, false);  // a radio that stays on costs power, nothing else
    }
    if (kind != ENTRY_WIMAX) {
        StartAutoroaming();
        (void)wimax_->Disconnect();  // false when WiMAX was not ours or the user keeps it
    }
}

void CConnectionManager::OnConnectionLost() { ArmReconnect(ActionLost, 0); }

void CConnectionManager::OnBetterConnection(const TConnectionEntry& entry) {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (closing_) return;
        automatic_ = true;
    }
    StopAutoroaming();
    StopReconnectTimer();
    instance_->Stop();
    instance_->Connect(entry, true, true);
}

void CConnectionManager::OnTimer() {
    uint32_t action;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // Taking and clearing the action in one locked step means each armed action is carried out
        // at most once.
        action = action_;
        action_ = ActionNone;
    }
    switch (action) {
    case ActionRun: Run(); break;
    case ActionFailed: {
        owner_->OnDisconnected();
        TConnectionEntry next;
        bool found;
        bool automatic;
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            found = index_ != STRATEGY_ALWAYS_ASK && strategy_->GetNext(next);
            automatic = automatic_;
        }
        if (!found) {
            ScheduleReconnect();
            break;
        }
        StopAutoroaming();
        StopReconnectTimer();
        instance_->Stop();
        instance_->Connect(next, automatic, true);
        break;
    }
    case ActionLost:
        StopAutoroaming();
        owner_->OnDisconnected();
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            // After a loss the manager retries by itself, even if the lost link was a manual pick,
            // unless the setting is to ask.
            automatic_ = Priority() != STRATEGY_ALWAYS_ASK;
        }
        Run();
        break;
    default: break;
    }
}

// Appends the preferred networks that the scan also sees. False means the preferred list could not
// be read; an empty scan still returns true and adds nothing.
bool CConnectionManager::GetAvailableWiFiEntries(std::vector<TConnectionEntry>& out) {
    std::vector<TConnectionEntry> preferred;
    if (!adapter_->GetPreferredNetworks(preferred)) return false;
    std::vector<TWLANNetwork> scan;
    adapter_->GetScanList(scan);
    std::vector<TConnectionEntry> available;
    for (const TConnectionEntry& p : preferred) {
        if (std::any_of(scan.begin(), scan.end(), [&](const TWLANNetwork& n) { return n.entry.ssid == p.ssid; }))
            available.push_back(p);
    }
    MergeHotspotEntries(available, out);
    return true;
}

// Folds the networks of one hotspot provider into a single row under the provider's name: two
// SSIDs of the same provider give one row, while ordinary networks pass through unchanged.
void CConnectionManager::MergeHotspotEntries(const std::vector<TConnectionEntry>& in,
                                             std::vector<TConnectionEntry>& out) {
    for (const TConnectionEntry& e : in) {
        if (!IsHotspotNetwork(host_, e.ssid, adapter_.get())) {
            out.push_back(e);
            continue;
        }
        TWISPrProvider provider;
        bool found = host_.HotspotProviders().FindProviderBySSID(e.ssid, provider);
        TConnectionEntry row;
        row.name = provider.name;
        row.kind = ENTRY_HOTSPOT;
        row.ssid = WideToAnsi(provider.name);
        row.providerId = found ? provider.id : kNoProvider;
        // The provider's name stands in for the SSID, so this test also catches a row that was in
        // out before the call.
        if (std::none_of(out.begin(), out.end(), [&](const TConnectionEntry& o) { return o.ssid == row.ssid; }))
            out.push_back(row);
    }
}

void CConnectionManager::MergeHotspotNetworks(const std::vector<TWLANNetwork>& in, std::vector<TWLANNetwork>& out) {
    for (const TWLANNetwork& n : in) {
        if (!IsHotspotNetwork(host_, n.entry.ssid, adapter_.get())) {
            out.push_back(n);
            continue;
        }
        TWISPrProvider provider;
        bool found = host_.HotspotProviders().FindProviderBySSID(n.entry.ssid, provider);
        const std::string ssid = WideToAnsi(provider.name);
        auto existing =
            std::find_if(out.begin(), out.end(), [&](const TWLANNetwork& o) { return o.entry.ssid == ssid; });
        if (existing != out.end()) {
            // The shared row shows the best signal: qualities 40 and 70 end as 70, in either
            // order.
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
