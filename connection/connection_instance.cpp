/*
 * Carries one connection attempt through a chain of state objects that run on the instance's own
 * task. Connect stops the previous attempt and picks the first state by entry kind; SetState
 * installs a state and wakes OnTask, which runs it. Outcomes are queued as reports while lock_ is
 * held and delivered after it is released. lock_ is held during a state's whole Run, so Stop has
 * to cancel the state before it can take that lock. stateLock_ guards the state pointers,
 * dataLock_ the entry.
 */
#include "connection/connection_instance.h"

#include "connection/connection_states.h"
#include "connection/wifi_adapter.h"
#include "connection/wimax_engine.h"
#include "connection/wispr_info.h"

CConnectionInstance::CConnectionInstance(IConnectionHost& host, const ConnectionConfig& config, CWiFiAdapter& adapter,
                                         CWiMAXEngine& wimax, IConnectionInstanceCallback* owner)
    : host_(host), config_(config), adapter_(adapter), wimax_(wimax), owner_(owner) {}

CConnectionInstance::~CConnectionInstance() {
    Shutdown();
    Stop();  // states created after the task ended are freed here
    // The bearer (a member) goes last, after the task that used it has ended.
}

void CConnectionInstance::Shutdown() {
    // Comes before the task's stop, so that a state blocked in Run returns and lets the task end.
    Stop();
    if (started_) task_.Stop();
    started_ = false;
}

bool CConnectionInstance::Start() {
    if (!bearer_.MapHomePage(config_.homePageUrl)) return false;
    started_ = task_.Start(this);
    return started_;
}

TConnectionEntry CConnectionInstance::GetEntry() const {
    std::lock_guard<std::mutex> guard(dataLock_);
    return entry_;
}

WString CConnectionInstance::GetEntryName() const {
    std::lock_guard<std::mutex> guard(dataLock_);
    return entry_.name;
}

void CConnectionInstance::SetEntry(const TConnectionEntry& entry) {
    std::lock_guard<std::mutex> guard(dataLock_);
    entry_ = entry;
}

// True when there is nothing to offer the user: no preferred Wi-Fi network, no cellular access
// point and no Wi-Fi device. An ENTRY_ASK attempt then fails instead of showing the choice.
bool CConnectionInstance::HasNoAccessPoints() {
    std::vector<TConnectionEntry> preferred;
    adapter_.GetPreferredNetworks(preferred);
    return preferred.empty() && CInternetConnection::GetCellularAccessPoints().empty() &&
           adapter_.Power().GetDeviceName().empty();
}

void CConnectionInstance::Connect(const TConnectionEntry& entry, bool silent, bool allowPowerOn) {
    Stop();
    std::vector<Report> reports;
    {
        CScopedLock guard(lock_);
        ConnectLocked(entry, silent, allowPowerOn);
        reports.swap(reports_);
    }
    // Without the lock, since the owner may call Connect again from its callback, as the roaming
    // engine does after a failed probe.
    Deliver(reports);
}

void CConnectionInstance::Stop() {
    IConnectionManagerState* current;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        // Set under stateLock_, so a concurrent SetState either has its state installed already
        // and cancelled below, or sees Closed and deletes it.
        status_ = Closed;
        ++attempt_;  // reports of the attempt being stopped are dropped
        current = current_;
        if (current) ++cancelling_;
    }
    // Without the instance's lock, so that a state blocked in Run can return. A stop on another
    // thread may be dropping the state meanwhile: it waits for this cancel before deleting it.
    if (current) {
        current->Cancel();
        std::lock_guard<std::mutex> guard(stateLock_);
        --cancelling_;
        cancelled_.notify_all();
    }
    // Waits here for a Run in progress to return.
    CScopedLock guard(lock_);
    DropStatesLocked();
    bearer_.Reset();
    {
        std::lock_guard<std::mutex> data(dataLock_);
        entry_ = TConnectionEntry();
    }
    hotspotCandidates_.clear();
    hotspotCursor_ = 0;
    failPending_ = false;
    reports_.clear();
    status_ = Idle;
}

void CConnectionInstance::DropStatesLocked() {
    IConnectionManagerState* current;
    IConnectionManagerState* previous;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        current = current_;
        previous = previous_;
        // Cleared before the wait, so that no further Stop can pick up a pointer that is about to
        // be deleted. On the way through Stop the same state may get Cancel twice, so Cancel must
        // bear repetition.
        current_ = previous_ = nullptr;
    }
    if (current) current->Cancel();
    {
        std::unique_lock<std::mutex> guard(stateLock_);
        cancelled_.wait(guard, [&] { return cancelling_ == 0; });
    }
    delete previous;
    delete current;  // joins any thread the state started (hotspot test, timers)
}

// Takes ownership of the new state. The replaced one is kept as previous_ because it may be the
// caller, still inside its Run: going from A to B to C, A is deleted only when C arrives. A second
// SetState within one Run would therefore delete the running state.
void CConnectionInstance::SetState(IConnectionManagerState* next) {
    IConnectionManagerState* dropped = nullptr;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        if (status_ == Closed) {
            dropped = next;
        } else {
            dropped = previous_;
            previous_ = current_;
            current_ = next;
        }
    }
    delete dropped;
    runPending_ = true;
    task_.Signal();
}

// Asks for another Run of the current state.
void CConnectionInstance::PostRun() {
    runPending_ = true;
    task_.Signal();
}

// Only leaves a mark for OnTask: handling the failure can delete the states, so it has to wait
// until Run has returned.
void CConnectionInstance::Fail() { failPending_ = true; }

void CConnectionInstance::Succeed() {
    int expected = Connecting;
    // Only an attempt still in Connecting can succeed, so a Stop that has already set Closed wins.
    if (!status_.compare_exchange_strong(expected, Connected)) return;  // being stopped
    SetState(new CConnectionManagerMonitorConnectionState(*this));
    TConnectionEntry entry = GetEntry();
    if ((entry.kind == ENTRY_WIFI || entry.kind == ENTRY_HOTSPOT) && IsHotspotNetwork(host_, entry.ssid, &adapter_)) {
        TWISPrProvider provider;
        // The provider is looked up before the SSID is cleared. From here on the entry stands for
        // the provider and not for one access point.
        bool found = host_.HotspotProviders().FindProviderBySSID(entry.ssid, provider);
        entry.name = provider.name;
        entry.providerId = found ? provider.id : kNoProvider;
        entry.ssid.clear();
        entry.kind = ENTRY_HOTSPOT;
    } else if (entry.kind == ENTRY_WIMAX) {
        entry.name = host_.LoadString(962);
    }
    SetEntry(entry);
    AddReport(Report::Of(Report::Result, true));
}

void CConnectionInstance::Lost() {
    int expected = Connected;
    // Also makes a repeated call harmless, as the status is then Idle.
    if (!status_.compare_exchange_strong(expected, Idle)) return;  // a drop while stopping is no loss
    AddReport(Report::Of(Report::LostLink));
}

void CConnectionInstance::ReportWait(int textId, int kind) {
    if (!silent_) AddReport(Report::Of(Report::Wait, false, textId, kind));
}

void CConnectionInstance::ReportEndWait() {
    if (!silent_) AddReport(Report::Of(Report::EndWait));
}

void CConnectionInstance::AddReport(Report report) {
    // Deliver compares this stamp: a report stamped 5 is dropped once a Stop has raised the
    // counter to 6.
    report.attempt = attempt_;
    reports_.push_back(std::move(report));
}

uint32_t CConnectionInstance::OnTask() {
    std::vector<Report> reports;
    {
        CScopedLock guard(lock_);
        IConnectionManagerState* current;
        {
            std::lock_guard<std::mutex> state(stateLock_);
            current = current_;
        }
        // The flag is cleared before Run, so a SetState or PostRun made during it stays pending
        // for the next pass.
        if (current && runPending_.exchange(false)) {
            current->Run();
            if (failPending_) {
                failPending_ = false;
                OnConnectFailedLocked();
            }
        }
        reports.swap(reports_);
    }
    Deliver(reports);
    return plat::kInfinite;
}

void CConnectionInstance::ConnectLocked(const TConnectionEntry& entry, bool silent, bool allowPowerOn) {
    status_ = Connecting;
    silent_ = silent;
    allowPowerOn_ = allowPowerOn;
    SetEntry(entry);
    switch (entry.kind) {
    case ENTRY_WIFI:
        hotspotCandidates_.clear();  // candidates belong to the hotspot entry they came from
        hotspotCursor_ = 0;
        if (!adapter_.NeedsNetworkKey(entry.ssid)) {
            LoadWiFiLocked(entry.ssid, WString());
        } else if (silent) {
            OnConnectFailedLocked();
        } else {
            // No state is installed: the attempt stays in Connecting until OnNetworkKeyEntered
            // brings the answer.
            AddReport(Report::Of(Report::AskKey, false, 0, 0, entry.ssid));
        }
        return;
    case ENTRY_ASK:
        if (HasNoAccessPoints())
            OnConnectFailedLocked();
        else
            AddReport(Report::Of(Report::AskChoice));
        return;
    case ENTRY_HOTSPOT: {
        std::vector<TWLANNetwork> scan;
        // Scans only when no candidates are left from an earlier try; a retry goes on at the
        // cursor.
        if (hotspotCandidates_.empty() && adapter_.GetScanList(scan)) {
            hotspotCandidates_ = GetHotspotCandidates(entry, scan, adapter_);
            hotspotCursor_ = 0;
        }
        if (hotspotCursor_ >= hotspotCandidates_.size()) {
            hotspotCandidates_.clear();
            hotspotCursor_ = 0;
            OnConnectFailedLocked();
            return;
        }
        // The cursor moves on before the try, so every failure uses up one candidate and the
        // retries end. With three candidates the third failure finds the cursor at 3 and is
        // reported. A candidate that needs a key is passed over without asking.
        TConnectionEntry candidate = hotspotCandidates_[hotspotCursor_++];
        SetEntry(candidate);
        if (adapter_.NeedsNetworkKey(candidate.ssid))
            OnConnectFailedLocked();
        else
            LoadWiFiLocked(candidate.ssid, WString());
        return;
    }
    case ENTRY_WIMAX: {
        // Cleared first, or a failure below would go on to a leftover hotspot candidate.
        hotspotCandidates_.clear();
        ReportWait(963, 9);
        if (!IsWiMAXManagerPresent()) {
            OnConnectFailedLocked();
            return;
        }
        wimax_.PrepareConnection();
        TConnectionEntry wimaxEntry = entry;
        wimaxEntry.waitHandle = wimax_.DisconnectedEvent();
        SetEntry(wimaxEntry);
        SetState(new CConnectionManagerLoadingWiMAXState(*this, wimaxEntry));
        return;
    }
    default:
        hotspotCandidates_.clear();
        SetState(new CConnectionManagerConnectingToAPState(*this, entry));
        return;
    }
}

void CConnectionInstance::LoadWiFiLocked(const std::string& ssid, const WString& key) {
    ReportWait(787, 9);
    TConnectionEntry entry = GetEntry();
    entry.ssid = ssid;
    SetState(new CConnectionManagerLoadingWiFiState(*this, entry, key));
}

void CConnectionInstance::OnConnectFailedLocked() {
    // A Stop is under way, so there is nothing to retry or report.
    if (status_ == Closed) return;
    if (hotspotCursor_ < hotspotCandidates_.size()) {
        // The next access point of the same hotspot provider; the hotspot entry itself keeps the
        // candidate list.
        TConnectionEntry hotspot;
        hotspot.kind = ENTRY_HOTSPOT;
        DropStatesLocked();
        status_ = Connecting;
        ConnectLocked(hotspot, silent_, true);
        return;
    }
    hotspotCandidates_.clear();
    hotspotCursor_ = 0;
    status_ = Idle;
    AddReport(Report::Of(Report::Result, false));
}

void CConnectionInstance::OnNetworkKeyEntered(const std::string& ssid, const WString& key) {
    if (status_ != Connecting) return;  // never wait for a running state here
    std::vector<Report> reports;
    {
        // The status is tested again under the lock, since a Stop may have come between. An empty
        // key counts as a failed attempt.
        CScopedLock guard(lock_);
        TConnectionEntry entry = GetEntry();
        if (status_ != Connecting || entry.ssid != ssid) return;  // an answer for an attempt that ended
        if (key.empty())
            OnConnectFailedLocked();
        else
            LoadWiFiLocked(ssid, key);
        reports.swap(reports_);
    }
    Deliver(reports);
}

void CConnectionInstance::OnConnectionChosen(const TConnectionEntry& entry) { Connect(entry, false, true); }

void CConnectionInstance::Deliver(std::vector<Report>& reports) {
    for (const Report& r : reports) {
        // Tested for each report, because a callback earlier in this loop may itself have stopped
        // or restarted the attempt.
        if (r.attempt != attempt_) continue;  // the attempt was stopped meanwhile
        switch (r.kind) {
        case Report::Result: owner_->OnConnectResult(r.ok); break;
        case Report::LostLink: owner_->OnConnectionLost(); break;
        case Report::AskKey: host_.AskNetworkKey(r.ssid, this); break;
        case Report::AskChoice: host_.ShowConnectionChoice(this); break;
        case Report::Wait: host_.ShowWait(r.textId, r.waitKind); break;
        case Report::EndWait: host_.EndWait(); break;
        }
    }
}
