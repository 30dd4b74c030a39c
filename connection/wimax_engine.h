#pragma once
// The WiMAX bearer: the device's WiMAX program is started hidden, told to connect or disconnect
// through its window, and watched through the state values it keeps. Every wait here also ends
// when the engine is cancelled.
#include <atomic>

#include "connection/connection_host.h"
#include "foundation/thread.h"
#include "platform/base/event.h"
#include "platform/device/network.h"

class CWiFiPowerControl;

// The WiMAX program is installed or running.
bool IsWiMAXManagerPresent();

// Turns the WiMAX program's state values into events, from their change notifications.
class CWiMAXWatcher {
public:
    CWiMAXWatcher();
    ~CWiMAXWatcher();
    CWiMAXWatcher(const CWiMAXWatcher&) = delete;
    CWiMAXWatcher& operator=(const CWiMAXWatcher&) = delete;

    void StartNotifications();
    // Read the value and remember it as the last one.
    uint32_t GetIconState();
    uint32_t GetPowerState();
    uint32_t GetWCMHandle();

    // Before a WiMAX connection: not cancelled, the five state events reset.
    void Prepare();
    void ClearCancel();
    // Ends a running wait with failure.
    void Cancel();
    // Set while cancelled (manual reset).
    plat::Event& CancelEvent() const { return *cancel_; }

    // PowerState off (2) now or within 30 s; false when the program ends first.
    [[nodiscard]] bool WaitManagerReady();
    // IconState connected (3), after the radio came on, each step within 30 s; a power-off fails.
    [[nodiscard]] bool WaitConnected();
    // After the Wi-Fi radio came on: true when the WiMAX program ends within 30 s, false when the
    // Wi-Fi card powers down first (or nothing happens).
    [[nodiscard]] bool WaitForWiFiTakeover(const CWiFiPowerControl& power);

    // Set when the link leaves connected: the monitor's wait handle.
    plat::EventRef Disconnected() const { return disconnected_; }
    // A wait for the link (after the radio came on) is running; for diagnostics.
    bool IsWaitingForLink() const { return waitingForLink_; }
    bool IsWaitingForManager() const { return waitingForManager_; }

private:
    void OnChange(plat::device::net::WiMAXValue which, uint32_t value);
    bool Cancelled() const { return cancelled_; }

    int watch_ = 0;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> waitingForLink_{false};
    std::atomic<bool> waitingForManager_{false};
    plat::EventRef cancel_ = plat::CreateEvent(true, false);
    plat::EventRef disconnected_, connected_, poweredOn_, poweredOff_, managerEnded_, wifiOff_;
    std::atomic<uint32_t> lastIcon_{0}, lastPower_{0}, lastHandle_{0};
};

// Signals its event once the Wi-Fi card is no longer powered (polled every 100 ms).
class CWiFiDog : public CThread {
public:
    CWiFiDog(const CWiFiPowerControl& power, plat::EventRef event);
    ~CWiFiDog() override;
    void Run() override;
    void Stop();

private:
    const CWiFiPowerControl& power_;
    plat::EventRef event_;
    plat::EventRef stop_ = plat::CreateEvent(true, false);
};

class CWiMAXEngine {
public:
    explicit CWiMAXEngine(IConnectionHost& host);

    // Finds or starts the program and waits until it is ready; false when it has no window.
    [[nodiscard]] bool StartManager();
    // Sends the connect command unless WiMAX is connecting or connected (that needs the window),
    // and waits for the link.
    [[nodiscard]] bool ConnectAndWait(bool window);
    // Offers (965) to drop a WiMAX link this program brought up; true when it was dropped.
    [[nodiscard]] bool Disconnect();
    // After the Wi-Fi radio came on: true when the WiMAX program gave way within 30 s.
    [[nodiscard]] bool WaitForWiFiTakeover(const CWiFiPowerControl& power);

    // Before a WiMAX connection: the cancel cleared and the watcher's state events reset.
    void PrepareConnection();
    void ClearCancel();
    void Cancel();
    // Set when the WiMAX link drops (the monitor's wait handle).
    plat::EventRef DisconnectedEvent() const { return watcher_.Disconnected(); }
    CWiMAXWatcher& Watcher() { return watcher_; }

private:
    bool Cancelled() const { return watcher_.CancelEvent().Wait(0); }

    IConnectionHost& host_;
    CWiMAXWatcher watcher_;
    std::atomic<bool> broughtUp_{false};
};
