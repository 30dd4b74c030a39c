#pragma once
// The WiMAX bearer: the device's WiMAX program is started hidden, told to connect or disconnect
// through its window, and watched through the state values it keeps. Every wait here also ends
// when the engine is cancelled.
#include <atomic>
#include <functional>

#include "connection/connection_host.h"
#include "platform/base/event.h"

// The WiMAX program is installed or running.
bool IsWiMAXManagerPresent();

class CWiMAXEngine {
public:
    explicit CWiMAXEngine(IConnectionHost& host);

    // Finds or starts the program and waits until it is ready; false when it did not come up.
    [[nodiscard]] bool StartManager();
    // Sends the connect command unless WiMAX is connecting or connected, and waits for the link.
    [[nodiscard]] bool ConnectAndWait();
    // Offers (965) to drop a WiMAX link this program brought up; true when it was dropped.
    [[nodiscard]] bool Disconnect();
    // After the Wi-Fi radio came on: true when the WiMAX program gave way within 30 s.
    bool WaitForWiFiTakeover();

    void ClearCancel();
    void Cancel();
    // Set when the WiMAX link drops (the monitor's wait handle).
    plat::EventRef DisconnectedEvent() const;

private:
    // Waits up to ms for done(), waking at every state change; false on cancel or time-out.
    bool WaitFor(const std::function<bool()>& done, uint32_t ms);

    IConnectionHost& m_host;
    std::atomic<bool> m_broughtUp{false};
    plat::EventRef m_cancel;
};
