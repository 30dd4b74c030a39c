/*
 * Starts and commands the WiMAX program through its window and turns its published state values
 * into events that a connection attempt can wait on. Change notifications reach the watcher by
 * callback, which sets events and keeps the last values; the engine sends a command and then
 * blocks in one of the watcher's waits. PrepareConnection belongs before an attempt, since an
 * event left set by an earlier one would end a wait at once. Cancel is meant to come from another
 * thread while a wait is running.
 */
#include "connection/wimax_engine.h"

#include "connection/wifi_adapter.h"

namespace net = plat::device::net;

namespace {
constexpr uint32_t kStepMs = 30000;
// 100 rounds of 100 ms give the program about 10 s to show its window.
constexpr int kStartRounds = 100;
constexpr uint32_t kStartRoundMs = 100;
constexpr uint32_t kSettleMs = 1000;
constexpr uint32_t kDogPollMs = 100;
}  // namespace

bool IsWiMAXManagerPresent() { return net::WiMAXWindowExists() || net::WiMAXInstalled(); }

// ---- watcher ------------------------------------------------------------------------------------

CWiMAXWatcher::CWiMAXWatcher()
    : disconnected_(plat::CreateEvent(false, false)),
      connected_(plat::CreateEvent(false, false)),
      poweredOn_(plat::CreateEvent(false, false)),
      poweredOff_(plat::CreateEvent(false, false)),
      managerEnded_(plat::CreateEvent(false, false)),
      wifiOff_(plat::CreateEvent(false, false)) {}

CWiMAXWatcher::~CWiMAXWatcher() {
    // The callback holds this object's pointer, so the watch is removed before the members go.
    if (watch_ != 0) net::RemoveWiMAXWatch(watch_);
}

void CWiMAXWatcher::StartNotifications() {
    // A second call keeps the existing watch, so no change is handled twice.
    if (watch_ != 0) return;
    // The last values are read before the watch starts, so that a first notification has something
    // real to compare with: an icon going from 3 to 0 counts as a lost link only if the 3 is
    // known.
    lastIcon_ = net::WiMAXIconState();
    lastPower_ = net::WiMAXPowerState();
    lastHandle_ = net::WiMAXHandle();
    watch_ = net::AddWiMAXWatch([this](net::WiMAXValue which, uint32_t value) { OnChange(which, value); });
}

void CWiMAXWatcher::OnChange(net::WiMAXValue which, uint32_t value) {
    switch (which) {
    case net::WiMAXValue::IconState:
        // Only leaving 3 counts as a disconnect: 3 to 0 sets the event, 2 to 0 does not.
        if (value == 3)
            connected_->Set();
        else if (lastIcon_ == 3)
            disconnected_->Set();
        lastIcon_ = value;
        break;
    case net::WiMAXValue::PowerState:
        // The two power events exclude each other, so an old power-on cannot satisfy a wait after
        // the radio went off.
        if (value == 2) {
            poweredOn_->Reset();
            poweredOff_->Set();
        } else if (value == 1) {
            poweredOff_->Reset();
            poweredOn_->Set();
        }
        lastPower_ = value;
        break;
    case net::WiMAXValue::WCMHandle:
        if (value == 0) managerEnded_->Set();
        lastHandle_ = value;
        break;
    }
}

uint32_t CWiMAXWatcher::GetIconState() { return lastIcon_ = net::WiMAXIconState(); }
uint32_t CWiMAXWatcher::GetPowerState() { return lastPower_ = net::WiMAXPowerState(); }
uint32_t CWiMAXWatcher::GetWCMHandle() { return lastHandle_ = net::WiMAXHandle(); }

void CWiMAXWatcher::ClearCancel() {
    cancelled_ = false;
    cancel_->Reset();
}

void CWiMAXWatcher::Prepare() {
    ClearCancel();
    // The Wi-Fi event is not in this list because WaitForWiFiTakeover resets it itself.
    for (const plat::EventRef& e : {disconnected_, connected_, poweredOn_, poweredOff_, managerEnded_}) e->Reset();
}

void CWiMAXWatcher::Cancel() {
    // The flag is set before the events, so a wait they wake already sees the cancel. The
    // connected event is set too because the second wait in WaitConnected does not listen to the
    // cancel event.
    cancelled_ = true;
    cancel_->Set();
    connected_->Set();
}

bool CWiMAXWatcher::WaitManagerReady() {
    if (GetPowerState() == 2) return true;
    waitingForManager_ = true;
    const int which = plat::WaitForAny({poweredOff_.get(), managerEnded_.get(), cancel_.get()}, kStepMs);
    waitingForManager_ = false;
    // The result is the index in the list, so only the power-off event (0) is success; program
    // end, cancel and timeout all fail.
    return which == 0;
}

bool CWiMAXWatcher::WaitConnected() {
    if (GetIconState() == 3) return true;
    // The event alone is not enough: the power value is read again, in case the radio has gone off
    // since. With 30 s here and 30 s below, the call can take about a minute.
    if (plat::WaitForAny({poweredOn_.get(), cancel_.get()}, kStepMs) != 0 || Cancelled() || GetPowerState() != 1)
        return false;
    waitingForLink_ = true;
    const int which = plat::WaitForAny({connected_.get(), poweredOff_.get()}, kStepMs);
    waitingForLink_ = false;
    // Cancel also sets the connected event, and the link may have dropped again, so both are
    // checked after waking.
    return which == 0 && !Cancelled() && GetIconState() == 3;
}

bool CWiMAXWatcher::WaitForWiFiTakeover(const CWiFiPowerControl& power) {
    CWiFiDog dog(power, wifiOff_);
    const bool dogRuns = dog.Start();
    wifiOff_->Reset();
    managerEnded_->Reset();
    bool ended;
    // A program that had already ended gives no new notification, and its event was just reset, so
    // the handle is read directly.
    if (net::WiFiDevicePowerValue() == 1 && GetWCMHandle() == 0)
        ended = true;
    else
        ended = plat::WaitForAny({wifiOff_.get(), managerEnded_.get(), cancel_.get()}, kStepMs) == 1;
    // Joining the dog here keeps it from setting the Wi-Fi event after this wait is over.
    if (dogRuns) {
        dog.Stop();
        (void)dog.Wait(plat::kInfinite);
    }
    return ended;
}

// ---- Wi-Fi dog ----------------------------------------------------------------------------------

CWiFiDog::CWiFiDog(const CWiFiPowerControl& power, plat::EventRef event) : power_(power), event_(std::move(event)) {}

CWiFiDog::~CWiFiDog() {
    Stop();
    // The thread uses this class's members, so it has to end before they are destroyed.
    if (IsRunning()) (void)Wait(plat::kInfinite);
}

void CWiFiDog::Run() {
    while (power_.IsPowerOn(true)) {
        // The wait on the stop event is also the polling pause; a stopped dog leaves without
        // setting its event.
        if (stop_->Wait(kDogPollMs)) return;
    }
    event_->Set();
}

void CWiFiDog::Stop() { stop_->Set(); }

// ---- engine -------------------------------------------------------------------------------------

CWiMAXEngine::CWiMAXEngine(IConnectionHost& host) : host_(host) {
    watcher_.StartNotifications();
    // WiMAX that was not up when the client started is ours to offer to drop again.
    broughtUp_ = watcher_.GetIconState() != 3;
}

void CWiMAXEngine::ClearCancel() { watcher_.ClearCancel(); }

void CWiMAXEngine::PrepareConnection() { watcher_.Prepare(); }

void CWiMAXEngine::Cancel() { watcher_.Cancel(); }

bool CWiMAXEngine::StartManager() {
    if (net::WiMAXWindowExists()) return true;
    if (!net::StartWiMAXProgram(u"-hide")) return false;
    plat::Event& cancel = watcher_.CancelEvent();
    for (int round = 0; round < kStartRounds && !Cancelled(); ++round) {
        if (net::WiMAXWindowExists()) break;
        // Waiting on the cancel event serves as the pause between looks, so a cancel ends the loop
        // at once.
        if (cancel.Wait(kStartRoundMs)) break;
    }
    // The loop also ends on a cancel or when the rounds run out, so the window is looked for once
    // more.
    if (!net::WiMAXWindowExists()) return false;
    if (!watcher_.WaitManagerReady() || Cancelled()) return false;
    // The program takes commands a moment after its radio reports off.
    return !cancel.Wait(kSettleMs);
}

bool CWiMAXEngine::ConnectAndWait(bool window) {
    const uint32_t icon = watcher_.GetIconState();
    // Icon 2 or 3 means a link is under way or up: no command is sent, and the call only waits.
    if (icon != 2 && icon != 3) {
        broughtUp_ = true;
        if (!window) return false;
        net::SendWiMAXCommand(1);
    }
    return watcher_.WaitConnected() && !Cancelled();
}

bool CWiMAXEngine::Disconnect() {
    if (!broughtUp_ || watcher_.GetIconState() != 3) return false;
    if (!host_.AskYesNo(965)) return false;
    broughtUp_ = false;
    if (net::WiMAXWindowExists()) net::SendWiMAXCommand(2);
    return true;
}

bool CWiMAXEngine::WaitForWiFiTakeover(const CWiFiPowerControl& power) {
    if (Cancelled()) return false;
    return watcher_.WaitForWiFiTakeover(power);
}
