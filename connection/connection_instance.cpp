#include "connection/connection_instance.h"

#include "connection/connection_states.h"
#include "connection/wifi_adapter.h"
#include "connection/wimax_engine.h"
#include "connection/wispr_info.h"

CConnectionInstance::CConnectionInstance(IConnectionHost& host, const ConnectionConfig& config, CWiFiAdapter& adapter,
                                         CWiMAXEngine& wimax, IConnectionInstanceCallback* owner)
    : m_host(host), m_config(config), m_adapter(adapter), m_wimax(wimax), m_owner(owner) {}

CConnectionInstance::~CConnectionInstance() {
    Shutdown();
    Stop();  // states created after the task ended are freed here
    // The bearer (a member) goes last, after the task that used it has ended.
}

void CConnectionInstance::Shutdown() {
    Stop();
    if (m_started) m_task.Stop();
    m_started = false;
}

bool CConnectionInstance::Start() {
    if (!m_bearer.MapHomePage(m_config.homePageUrl)) return false;
    m_started = m_task.Start(this);
    return m_started;
}

TConnectionEntry CConnectionInstance::GetEntry() const {
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_entry;
}

WString CConnectionInstance::GetEntryName() const {
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_entry.name;
}

void CConnectionInstance::SetEntry(const TConnectionEntry& entry) {
    std::lock_guard<std::mutex> guard(m_dataLock);
    m_entry = entry;
}

bool CConnectionInstance::HasNoAccessPoints() {
    std::vector<TConnectionEntry> preferred;
    m_adapter.GetPreferredNetworks(preferred);
    return preferred.empty() && CInternetConnection::GetCellularAccessPoints().empty() &&
           m_adapter.Power().GetDeviceName().empty();
}

void CConnectionInstance::Connect(const TConnectionEntry& entry, bool silent, bool allowPowerOn) {
    Stop();
    std::vector<Report> reports;
    {
        CScopedLock guard(m_lock);
        ConnectLocked(entry, silent, allowPowerOn);
        reports.swap(m_reports);
    }
    Deliver(reports);
}

void CConnectionInstance::Stop() {
    IConnectionManagerState* current;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_status = Closed;
        ++m_attempt;  // reports of the attempt being stopped are dropped
        current = m_current;
        if (current) ++m_cancelling;
    }
    // Without the instance's lock, so that a state blocked in Run can return. A stop on another
    // thread may be dropping the state meanwhile: it waits for this cancel before deleting it.
    if (current) {
        current->Cancel();
        std::lock_guard<std::mutex> guard(m_stateLock);
        --m_cancelling;
        m_cancelled.notify_all();
    }
    CScopedLock guard(m_lock);
    DropStatesLocked();
    m_bearer.Reset();
    {
        std::lock_guard<std::mutex> data(m_dataLock);
        m_entry = TConnectionEntry();
    }
    m_hotspotCandidates.clear();
    m_hotspotCursor = 0;
    m_failPending = false;
    m_reports.clear();
    m_status = Idle;
}

void CConnectionInstance::DropStatesLocked() {
    IConnectionManagerState* current;
    IConnectionManagerState* previous;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        current = m_current;
        previous = m_previous;
        m_current = m_previous = nullptr;
    }
    if (current) current->Cancel();
    {
        std::unique_lock<std::mutex> guard(m_stateLock);
        m_cancelled.wait(guard, [&] { return m_cancelling == 0; });
    }
    delete previous;
    delete current;  // joins any thread the state started (hotspot test, timers)
}

void CConnectionInstance::SetState(IConnectionManagerState* next) {
    IConnectionManagerState* dropped = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        if (m_status == Closed) {
            dropped = next;
        } else {
            dropped = m_previous;
            m_previous = m_current;
            m_current = next;
        }
    }
    delete dropped;
    m_runPending = true;
    m_task.Signal();
}

void CConnectionInstance::PostRun() {
    m_runPending = true;
    m_task.Signal();
}

void CConnectionInstance::Fail() { m_failPending = true; }

void CConnectionInstance::Succeed() {
    int expected = Connecting;
    if (!m_status.compare_exchange_strong(expected, Connected)) return;  // being stopped
    SetState(new CConnectionManagerMonitorConnectionState(*this));
    TConnectionEntry entry = GetEntry();
    if ((entry.kind == ENTRY_WIFI || entry.kind == ENTRY_HOTSPOT) && IsHotspotNetwork(m_host, entry.ssid, &m_adapter)) {
        TWISPrProvider provider;
        bool found = m_host.HotspotProviders().FindProviderBySSID(entry.ssid, provider);
        entry.name = provider.name;
        entry.providerId = found ? provider.id : kNoProvider;
        entry.ssid.clear();
        entry.kind = ENTRY_HOTSPOT;
    } else if (entry.kind == ENTRY_WIMAX) {
        entry.name = m_host.LoadString(962);
    }
    SetEntry(entry);
    AddReport(Report::Of(Report::Result, true));
}

void CConnectionInstance::Lost() {
    int expected = Connected;
    if (!m_status.compare_exchange_strong(expected, Idle)) return;  // a drop while stopping is no loss
    AddReport(Report::Of(Report::LostLink));
}

void CConnectionInstance::ReportWait(int textId, int kind) {
    if (!m_silent) AddReport(Report::Of(Report::Wait, false, textId, kind));
}

void CConnectionInstance::ReportEndWait() {
    if (!m_silent) AddReport(Report::Of(Report::EndWait));
}

void CConnectionInstance::AddReport(Report report) {
    report.attempt = m_attempt;
    m_reports.push_back(std::move(report));
}

uint32_t CConnectionInstance::OnTask() {
    std::vector<Report> reports;
    {
        CScopedLock guard(m_lock);
        IConnectionManagerState* current;
        {
            std::lock_guard<std::mutex> state(m_stateLock);
            current = m_current;
        }
        if (current && m_runPending.exchange(false)) {
            current->Run();
            if (m_failPending) {
                m_failPending = false;
                OnConnectFailedLocked();
            }
        }
        reports.swap(m_reports);
    }
    Deliver(reports);
    return plat::kInfinite;
}

void CConnectionInstance::ConnectLocked(const TConnectionEntry& entry, bool silent, bool allowPowerOn) {
    m_status = Connecting;
    m_silent = silent;
    m_allowPowerOn = allowPowerOn;
    SetEntry(entry);
    switch (entry.kind) {
    case ENTRY_WIFI:
        m_hotspotCandidates.clear();  // candidates belong to the hotspot entry they came from
        m_hotspotCursor = 0;
        if (!m_adapter.NeedsNetworkKey(entry.ssid)) {
            LoadWiFiLocked(entry.ssid, WString());
        } else if (silent) {
            OnConnectFailedLocked();
        } else {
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
        if (m_hotspotCandidates.empty() && m_adapter.GetScanList(scan)) {
            m_hotspotCandidates = GetHotspotCandidates(entry, scan, m_adapter);
            m_hotspotCursor = 0;
        }
        if (m_hotspotCursor >= m_hotspotCandidates.size()) {
            m_hotspotCandidates.clear();
            m_hotspotCursor = 0;
            OnConnectFailedLocked();
            return;
        }
        TConnectionEntry candidate = m_hotspotCandidates[m_hotspotCursor++];
        SetEntry(candidate);
        if (m_adapter.NeedsNetworkKey(candidate.ssid))
            OnConnectFailedLocked();
        else
            LoadWiFiLocked(candidate.ssid, WString());
        return;
    }
    case ENTRY_WIMAX: {
        m_hotspotCandidates.clear();
        ReportWait(963, 9);
        if (!IsWiMAXManagerPresent()) {
            OnConnectFailedLocked();
            return;
        }
        m_wimax.PrepareConnection();
        TConnectionEntry wimaxEntry = entry;
        wimaxEntry.waitHandle = m_wimax.DisconnectedEvent();
        SetEntry(wimaxEntry);
        SetState(new CConnectionManagerLoadingWiMAXState(*this, wimaxEntry));
        return;
    }
    default:
        m_hotspotCandidates.clear();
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
    if (m_status == Closed) return;
    if (m_hotspotCursor < m_hotspotCandidates.size()) {
        // The next access point of the same hotspot provider; the hotspot entry itself keeps the
        // candidate list.
        TConnectionEntry hotspot;
        hotspot.kind = ENTRY_HOTSPOT;
        DropStatesLocked();
        m_status = Connecting;
        ConnectLocked(hotspot, m_silent, true);
        return;
    }
    m_hotspotCandidates.clear();
    m_hotspotCursor = 0;
    m_status = Idle;
    AddReport(Report::Of(Report::Result, false));
}

void CConnectionInstance::OnNetworkKeyEntered(const std::string& ssid, const WString& key) {
    if (m_status != Connecting) return;  // never wait for a running state here
    std::vector<Report> reports;
    {
        CScopedLock guard(m_lock);
        TConnectionEntry entry = GetEntry();
        if (m_status != Connecting || entry.ssid != ssid) return;  // an answer for an attempt that ended
        if (key.empty())
            OnConnectFailedLocked();
        else
            LoadWiFiLocked(ssid, key);
        reports.swap(m_reports);
    }
    Deliver(reports);
}

void CConnectionInstance::OnConnectionChosen(const TConnectionEntry& entry) { Connect(entry, false, true); }

void CConnectionInstance::Deliver(std::vector<Report>& reports) {
    for (const Report& r : reports) {
        if (r.attempt != m_attempt) continue;  // the attempt was stopped meanwhile
        switch (r.kind) {
        case Report::Result: m_owner->OnConnectResult(r.ok); break;
        case Report::LostLink: m_owner->OnConnectionLost(); break;
        case Report::AskKey: m_host.AskNetworkKey(r.ssid, this); break;
        case Report::AskChoice: m_host.ShowConnectionChoice(this); break;
        case Report::Wait: m_host.ShowWait(r.textId, r.waitKind); break;
        case Report::EndWait: m_host.EndWait(); break;
        }
    }
}
