#include "connection/wimax_engine.h"

#include "connection/wifi_adapter.h"

namespace net = plat::device::net;

namespace {
constexpr uint32_t kStepMs = 30000;
constexpr int kStartRounds = 100;
constexpr uint32_t kStartRoundMs = 100;
constexpr uint32_t kSettleMs = 1000;
constexpr uint32_t kDogPollMs = 100;
}  // namespace

bool IsWiMAXManagerPresent() { return net::WiMAXWindowExists() || net::WiMAXInstalled(); }

// ---- watcher ------------------------------------------------------------------------------------

CWiMAXWatcher::CWiMAXWatcher()
    : m_disconnected(plat::CreateEvent(false, false)),
      m_connected(plat::CreateEvent(false, false)),
      m_poweredOn(plat::CreateEvent(false, false)),
      m_poweredOff(plat::CreateEvent(false, false)),
      m_managerEnded(plat::CreateEvent(false, false)),
      m_wifiOff(plat::CreateEvent(false, false)) {}

CWiMAXWatcher::~CWiMAXWatcher() {
    if (m_watch != 0) net::RemoveWiMAXWatch(m_watch);
}

void CWiMAXWatcher::StartNotifications() {
    if (m_watch != 0) return;
    m_lastIcon = net::WiMAXIconState();
    m_lastPower = net::WiMAXPowerState();
    m_lastHandle = net::WiMAXHandle();
    m_watch = net::AddWiMAXWatch([this](net::WiMAXValue which, uint32_t value) { OnChange(which, value); });
}

void CWiMAXWatcher::OnChange(net::WiMAXValue which, uint32_t value) {
    switch (which) {
    case net::WiMAXValue::IconState:
        if (value == 3)
            m_connected->Set();
        else if (m_lastIcon == 3)
            m_disconnected->Set();
        m_lastIcon = value;
        break;
    case net::WiMAXValue::PowerState:
        if (value == 2) {
            m_poweredOn->Reset();
            m_poweredOff->Set();
        } else if (value == 1) {
            m_poweredOff->Reset();
            m_poweredOn->Set();
        }
        m_lastPower = value;
        break;
    case net::WiMAXValue::WCMHandle:
        if (value == 0) m_managerEnded->Set();
        m_lastHandle = value;
        break;
    }
}

uint32_t CWiMAXWatcher::GetIconState() { return m_lastIcon = net::WiMAXIconState(); }
uint32_t CWiMAXWatcher::GetPowerState() { return m_lastPower = net::WiMAXPowerState(); }
uint32_t CWiMAXWatcher::GetWCMHandle() { return m_lastHandle = net::WiMAXHandle(); }

void CWiMAXWatcher::ClearCancel() {
    m_cancelled = false;
    m_cancel->Reset();
}

void CWiMAXWatcher::Prepare() {
    ClearCancel();
    for (const plat::EventRef& e : {m_disconnected, m_connected, m_poweredOn, m_poweredOff, m_managerEnded}) e->Reset();
}

void CWiMAXWatcher::Cancel() {
    m_cancelled = true;
    m_cancel->Set();
    m_connected->Set();
}

bool CWiMAXWatcher::WaitManagerReady() {
    if (GetPowerState() == 2) return true;
    m_waitingForManager = true;
    const int which = plat::WaitForAny({m_poweredOff.get(), m_managerEnded.get(), m_cancel.get()}, kStepMs);
    m_waitingForManager = false;
    return which == 0;
}

bool CWiMAXWatcher::WaitConnected() {
    if (GetIconState() == 3) return true;
    if (plat::WaitForAny({m_poweredOn.get(), m_cancel.get()}, kStepMs) != 0 || Cancelled() || GetPowerState() != 1)
        return false;
    m_waitingForLink = true;
    const int which = plat::WaitForAny({m_connected.get(), m_poweredOff.get()}, kStepMs);
    m_waitingForLink = false;
    return which == 0 && !Cancelled() && GetIconState() == 3;
}

bool CWiMAXWatcher::WaitForWiFiTakeover(const CWiFiPowerControl& power) {
    CWiFiDog dog(power, m_wifiOff);
    const bool dogRuns = dog.Start();
    m_wifiOff->Reset();
    m_managerEnded->Reset();
    bool ended;
    if (net::WiFiDevicePowerValue() == 1 && GetWCMHandle() == 0)
        ended = true;
    else
        ended = plat::WaitForAny({m_wifiOff.get(), m_managerEnded.get(), m_cancel.get()}, kStepMs) == 1;
    if (dogRuns) {
        dog.Stop();
        (void)dog.Wait(plat::kInfinite);
    }
    return ended;
}

// ---- Wi-Fi dog ----------------------------------------------------------------------------------

CWiFiDog::CWiFiDog(const CWiFiPowerControl& power, plat::EventRef event) : m_power(power), m_event(std::move(event)) {}

CWiFiDog::~CWiFiDog() {
    Stop();
    if (IsRunning()) (void)Wait(plat::kInfinite);
}

void CWiFiDog::Run() {
    while (m_power.IsPowerOn(true)) {
        if (m_stop->Wait(kDogPollMs)) return;
    }
    m_event->Set();
}

void CWiFiDog::Stop() { m_stop->Set(); }

// ---- engine -------------------------------------------------------------------------------------

CWiMAXEngine::CWiMAXEngine(IConnectionHost& host) : m_host(host) {
    m_watcher.StartNotifications();
    // WiMAX that was not up when the client started is ours to offer to drop again.
    m_broughtUp = m_watcher.GetIconState() != 3;
}

void CWiMAXEngine::ClearCancel() { m_watcher.ClearCancel(); }

void CWiMAXEngine::PrepareConnection() { m_watcher.Prepare(); }

void CWiMAXEngine::Cancel() { m_watcher.Cancel(); }

bool CWiMAXEngine::StartManager() {
    if (net::WiMAXWindowExists()) return true;
    if (!net::StartWiMAXProgram(u"-hide")) return false;
    plat::Event& cancel = m_watcher.CancelEvent();
    for (int round = 0; round < kStartRounds && !Cancelled(); ++round) {
        if (net::WiMAXWindowExists()) break;
        if (cancel.Wait(kStartRoundMs)) break;
    }
    if (!net::WiMAXWindowExists()) return false;
    if (!m_watcher.WaitManagerReady() || Cancelled()) return false;
    // The program takes commands a moment after its radio reports off.
    return !cancel.Wait(kSettleMs);
}

bool CWiMAXEngine::ConnectAndWait(bool window) {
    const uint32_t icon = m_watcher.GetIconState();
    if (icon != 2 && icon != 3) {
        m_broughtUp = true;
        if (!window) return false;
        net::SendWiMAXCommand(1);
    }
    return m_watcher.WaitConnected() && !Cancelled();
}

bool CWiMAXEngine::Disconnect() {
    if (!m_broughtUp || m_watcher.GetIconState() != 3) return false;
    if (!m_host.AskYesNo(965)) return false;
    m_broughtUp = false;
    if (net::WiMAXWindowExists()) net::SendWiMAXCommand(2);
    return true;
}

bool CWiMAXEngine::WaitForWiFiTakeover(const CWiFiPowerControl& power) {
    if (Cancelled()) return false;
    return m_watcher.WaitForWiFiTakeover(power);
}
