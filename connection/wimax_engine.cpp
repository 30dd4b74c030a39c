#include "connection/wimax_engine.h"

#include "platform/base/clock.h"
#include "platform/device/network.h"

namespace net = plat::device::net;

bool IsWiMAXManagerPresent() { return net::WiMAXWindowExists() || net::WiMAXInstalled(); }

CWiMAXEngine::CWiMAXEngine(IConnectionHost& host) : m_host(host), m_cancel(plat::CreateEvent(true, false)) {}

void CWiMAXEngine::ClearCancel() { m_cancel->Reset(); }

void CWiMAXEngine::Cancel() { m_cancel->Set(); }

plat::EventRef CWiMAXEngine::DisconnectedEvent() const { return net::WiMAXDisconnectedEvent(); }

bool CWiMAXEngine::WaitFor(const std::function<bool()>& done, uint32_t ms) {
    uint64_t deadline = plat::NowMs() + ms;
    plat::EventRef changed = net::WiMAXChangeEvent();
    for (;;) {
        if (m_cancel->Wait(0)) return false;
        if (done()) return true;
        uint64_t now = plat::NowMs();
        if (now >= deadline) return false;
        if (plat::WaitForAny({m_cancel.get(), changed.get()}, static_cast<uint32_t>(deadline - now)) == 0) return false;
    }
}

bool CWiMAXEngine::StartManager() {
    if (!net::WiMAXWindowExists() && !net::StartWiMAXProgram(u"-hide")) return false;
    if (!WaitFor([] { return net::WiMAXWindowExists(); }, 10000)) return false;
    // Ready once the program reports its radio state.
    return WaitFor([] { return net::WiMAXPowerState() != 0 || net::WiMAXHandle() == 0; }, 30000) &&
           net::WiMAXHandle() != 0;
}

bool CWiMAXEngine::ConnectAndWait() {
    uint32_t icon = net::WiMAXIconState();
    if (icon != 2 && icon != 3) {
        m_broughtUp = true;
        if (!net::WiMAXWindowExists()) return false;
        net::WiMAXDisconnectedEvent()->Reset();
        net::SendWiMAXCommand(1);
    }
    // Waits for the connected state itself, not for an edge that may have passed already.
    return WaitFor([] { return net::WiMAXIconState() == 3; }, 60000) && !m_cancel->Wait(0);
}

bool CWiMAXEngine::Disconnect() {
    if (!m_broughtUp || net::WiMAXIconState() != 3) return false;
    if (!m_host.AskYesNo(965)) return false;
    m_broughtUp = false;
    if (net::WiMAXWindowExists()) net::SendWiMAXCommand(2);
    return true;
}

bool CWiMAXEngine::WaitForWiFiTakeover() {
    if (net::WiMAXHandle() == 0) return true;
    bool ended = WaitFor([] { return net::WiMAXHandle() == 0 || !net::WiFiRadioOn(); }, 30000);
    return ended && net::WiMAXHandle() == 0;
}
