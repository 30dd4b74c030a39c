#include "connection/connection_states.h"

#include "connection/wifi_adapter.h"
#include "connection/wimax_engine.h"
#include "platform/base/clock.h"

namespace {
constexpr uint32_t kAssociationLimitMs = 30000;
constexpr uint32_t kAssociationPollMs = 1000;
}  // namespace

// ---- Wi-Fi --------------------------------------------------------------------------------------

CConnectionManagerLoadingWiFiState::CConnectionManagerLoadingWiFiState(CConnectionInstance& instance,
                                                                       TConnectionEntry entry, WString key)
    : m_instance(instance),
      m_entry(std::move(entry)),
      m_key(std::move(key)),
      m_watcher(plat::CreateEvent(true, false)) {}

uint32_t CConnectionManagerLoadingWiFiState::Run() {
    if (m_cancelled) return plat::kInfinite;
    // Switching the radio on may wait for the WiMAX program to give way: a cancel ends that too.
    m_instance.WiMAX().ClearCancel();
    if (m_cancelled) return plat::kInfinite;
    if (!m_instance.Adapter().ConnectWiFi(m_entry.ssid, m_key, m_instance.AllowPowerOn())) {
        m_instance.ReportEndWait();
        m_instance.Fail();
        return plat::kInfinite;
    }
    uint64_t start = plat::NowMs();
    bool connected = IsWiFiConnected(m_entry.ssid);
    while (!connected && !m_cancelled) {
        if (m_watcher->Wait(kAssociationPollMs) || plat::NowMs() - start > kAssociationLimitMs) break;
        connected = IsWiFiConnected(m_entry.ssid);
    }
    m_instance.ReportEndWait();
    if (m_cancelled) return plat::kInfinite;
    if (connected)
        m_instance.SetState(new CConnectionManagerConnectingToAPState(m_instance, m_entry));
    else
        m_instance.Fail();
    return plat::kInfinite;
}

void CConnectionManagerLoadingWiFiState::Cancel() {
    m_cancelled = true;
    m_instance.WiMAX().Cancel();
    m_watcher->Set();
}

// ---- WiMAX --------------------------------------------------------------------------------------

CConnectionManagerLoadingWiMAXState::CConnectionManagerLoadingWiMAXState(CConnectionInstance& instance,
                                                                         TConnectionEntry entry)
    : m_instance(instance), m_entry(std::move(entry)) {}

uint32_t CConnectionManagerLoadingWiMAXState::Run() {
    if (m_cancelled) return plat::kInfinite;
    CWiMAXEngine& wimax = m_instance.WiMAX();
    const bool window = wimax.StartManager();
    bool connected = wimax.ConnectAndWait(window);
    m_instance.ReportEndWait();
    if (m_cancelled) return plat::kInfinite;
    if (connected)
        m_instance.SetState(new CConnectionManagerConnectingToAPState(m_instance, m_entry));
    else
        m_instance.Fail();
    return plat::kInfinite;
}

void CConnectionManagerLoadingWiMAXState::Cancel() {
    m_cancelled = true;
    m_instance.WiMAX().Cancel();
}

// ---- access point -------------------------------------------------------------------------------

CConnectionManagerConnectingToAPState::CConnectionManagerConnectingToAPState(CConnectionInstance& instance,
                                                                             TConnectionEntry entry)
    : m_instance(instance), m_entry(std::move(entry)) {}

uint32_t CConnectionManagerConnectingToAPState::Run() {
    if (m_cancelled) return plat::kInfinite;
    m_instance.Bearer().Rearm();
    // A cancel between the check above and the re-arm would be lost without this second look.
    if (m_cancelled) return plat::kInfinite;
    if (!m_waitShown) {
        // The establishing below blocks; the wait (and its Cancel) must be up while it does.
        m_waitShown = true;
        m_instance.ReportWait(757, 8);
        m_instance.PostRun();
        return plat::kInfinite;
    }
    IConnectionHost& host = m_instance.Host();
    if (!m_instance.Bearer().Establish(m_entry, host.ActiveSyncAllowed(), host.LoadString(871))) {
        if (!m_cancelled) m_instance.Fail();
        return plat::kInfinite;
    }
    TConnectionEntry entry = m_entry;
    entry.ssid = m_instance.Bearer().GetSSID();
    entry.name = m_instance.Bearer().GetName();
    entry.kind = m_instance.Bearer().GetEntryKind();
    m_instance.SetEntry(entry);
    m_instance.SetState(new CConnectionManagerWISPrTestState(m_instance, entry.ssid));
    return plat::kInfinite;
}

void CConnectionManagerConnectingToAPState::Cancel() {
    m_cancelled = true;
    m_instance.Bearer().Reset();
}

// ---- hotspot test -------------------------------------------------------------------------------

CConnectionManagerWISPrTestState::CConnectionManagerWISPrTestState(CConnectionInstance& instance, std::string ssid)
    : m_instance(instance), m_ssid(std::move(ssid)) {}

CConnectionManagerWISPrTestState::~CConnectionManagerWISPrTestState() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_waiting = false;
    }
    m_test.reset();
}

uint32_t CConnectionManagerWISPrTestState::Run() {
    int result;
    bool start = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_started) {
            m_started = start = m_waiting = true;
            m_test = std::make_unique<CTestWISPrConnection>(m_instance.Host(), m_instance.Config());
        }
        result = m_result;
    }
    if (start) m_test->Start(m_ssid, this, m_instance.IsSilent());  // the result may come at once
    if (result < 0) return plat::kInfinite;
    if (result == 1)
        m_instance.SetState(new CConnectionManagerSocketTestState(m_instance));
    else
        m_instance.Fail();
    return plat::kInfinite;
}

void CConnectionManagerWISPrTestState::Cancel() {
    CTestWISPrConnection* test;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_waiting = false;
        m_started = true;  // a Run after the cancel starts nothing
        test = m_test.get();
    }
    if (test) test->Cancel();  // the state outlives this call: it is deleted under the instance's lock
}

void CConnectionManagerWISPrTestState::OnTestResult(bool passed) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_waiting) return;
        m_waiting = false;
        m_result = passed ? 1 : 0;
    }
    m_instance.PostRun();
}

// ---- broker test --------------------------------------------------------------------------------

CConnectionManagerSocketTestState::CConnectionManagerSocketTestState(CConnectionInstance& instance)
    : m_instance(instance), m_tester(instance.Config()) {}

uint32_t CConnectionManagerSocketTestState::Run() {
    if (m_tester.Test())
        m_instance.Succeed();
    else
        m_instance.Fail();
    return plat::kInfinite;
}

void CConnectionManagerSocketTestState::Cancel() { m_tester.Cancel(); }

// ---- monitor ------------------------------------------------------------------------------------

CConnectionManagerMonitorConnectionState::CConnectionManagerMonitorConnectionState(CConnectionInstance& instance)
    : m_instance(instance) {}

uint32_t CConnectionManagerMonitorConnectionState::Run() {
    if (m_done) return plat::kInfinite;
    m_done = true;
    if (m_instance.Bearer().WaitForDrop(m_instance.GetEntry())) m_instance.Lost();
    return plat::kInfinite;
}

void CConnectionManagerMonitorConnectionState::Cancel() { m_instance.Bearer().Reset(); }
