/*
 * Turns power notifications and window visibility into idle and active callbacks from one
 * background thread. Start requests the notifications and launches Run, which on each wake-up
 * first reads any pending transitions and then lets DecideIdle compare the result with what was
 * last reported. deviceOn_ and reportedIdle_ are used by that thread alone, while the keep-awake
 * count and the keep-alive times reach it from other threads through atomics.
 */
#include "app/module/device_power_manager.h"

#include "foundation/date_time.h"
#include "platform/base/clock.h"
#include "platform/device/power.h"

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kFail = 0x80004005u;

bool EqualsNoCase(WStringView a, WStringView b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, 'A' (65) to 'a' (97); other characters must match exactly.
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

CDevicePowerManager::CDevicePowerManager(IDevicePowerManagerCallback* callback, bool pocketPC,
                                         std::function<bool()> windowSeen)
    : callback_(callback), windowSeen_(std::move(windowSeen)), hasKeepAlive_(pocketPC), pocketPC_(pocketPC) {}

CDevicePowerManager::~CDevicePowerManager() {
    Stop();
    if (hasKeepAlive_) ClearKeepAliveWakeups();
}

bool CDevicePowerManager::IsIdlePowerState(WStringView name, bool pocketPC) {
    return EqualsNoCase(name, u"useridle") || EqualsNoCase(name, u"suspend") ||
           (pocketPC && EqualsNoCase(name, u"unattended"));
}

bool CDevicePowerManager::Start() {
    if (thread_.IsStarted()) return true;
    // Requested before the thread starts, because Run takes Ready() from it at once.
    notifications_ = plat::device::PowerNotifications::Request();
    if (!notifications_) return false;
    stop_.Reset();
    if (thread_.Start([this] { Run(); }, 0)) return true;
    notifications_.reset();
    return false;
}

void CDevicePowerManager::Stop() {
    if (!thread_.IsStarted()) return;
    stop_.Set();
    thread_.Join(plat::kInfinite);
    // Only after the join, since the thread uses notifications_ until it ends.
    notifications_.reset();
}

void CDevicePowerManager::Run() {
    const std::vector<plat::Event*> handles = {&notifications_->Ready(), &stop_};
    for (;;) {
        // The result is a position in handles; a timeout gives neither 0 nor 1, and it lets
        // DecideIdle notice window changes, which signal no event here.
        const int which = plat::WaitForAny(handles, kPollMs);
        if (which == 1) return;
        if (which == 0) {
            ReadTransitions();
        } else if (keepAwake_.load() != 0) {
            plat::device::SystemIdleTimerReset();
        }
        DecideIdle();
    }
}

void CDevicePowerManager::ReadTransitions() {
    uint32_t kind = 0;
    while (notifications_->Read(kind)) {
        if (kind != plat::device::kPowerTransition) continue;
        WString state;
        if (!plat::device::GetSystemPowerState(state)) continue;
        // A state that matches no branch leaves deviceOn_ as it was.
        if (IsIdlePowerState(state, pocketPC_)) {
            deviceOn_ = false;
        } else if (EqualsNoCase(state, u"on")) {
            deviceOn_ = true;
        } else if (EqualsNoCase(state, u"resuming") && keepAliveSeconds_.load() != 0) {
            // Woken by our own notification: the keep-alive goes out now.
            const uint64_t interval = keepAliveSeconds_.load();
            const uint64_t elapsed = (plat::NowMs() - scheduledAtMs_.load()) / 1000;
            // With an interval of 600 s, 594 to 606 elapsed seconds count as our wake-up. Adding
            // the tolerance on the left avoids an unsigned underflow for intervals under 6 s.
            if (elapsed + kWakeToleranceSeconds >= interval && elapsed <= interval + kWakeToleranceSeconds) {
                keepAliveSeconds_ = 0;
                if (plat::EventRef event = plat::CreateEvent(false, false, kKeepAliveEventName)) event->Set();
            }
        }
    }
}

void CDevicePowerManager::DecideIdle() {
    const bool seen = windowSeen_ && windowSeen_();
    if (!reportedIdle_) {
        // One failed condition is enough for idle, while active needs both; with no windowSeen_
        // the window counts as unseen.
        if (!deviceOn_ || !seen) {
            reportedIdle_ = true;
            callback_->OnDeviceIdle();
        }
    } else if (deviceOn_ && seen) {
        reportedIdle_ = false;
        callback_->OnDeviceActive();
    }
}

void CDevicePowerManager::OnKeepAliveInterval(uint32_t intervalMs) {
    if (!hasKeepAlive_) return;
    ScheduleKeepAliveWakeup(intervalMs);
    // Stored before the interval, so a reader that sees the new interval also finds its start
    // time.
    scheduledAtMs_ = plat::NowMs();
    keepAliveSeconds_ = intervalMs / 1000;
}

uint32_t CDevicePowerManager::ScheduleKeepAliveWakeup(uint32_t intervalMs) {
    ClearKeepAliveWakeups();
    const uint64_t start = CDateTime::Now().ToEpochSeconds() + intervalMs / 1000;
    return plat::device::SetTimeNotification(kKeepAliveEventName, start) != 0 ? kOk : kFail;
}

void CDevicePowerManager::ClearKeepAliveWakeups() {
    // Only our own notifications; other programs' stay.
    for (const plat::device::TimeNotification& n : plat::device::TimeNotifications())
        if (EqualsNoCase(n.application, kKeepAliveEventName)) plat::device::ClearTimeNotification(n.handle);
}

void CDevicePowerManager::RaiseKeepAwake() { ++keepAwake_; }

void CDevicePowerManager::LowerKeepAwake() {
    int now = keepAwake_.load();
    // A failed exchange reloads now, so the test against 0 is repeated before each try.
    while (now > 0 && !keepAwake_.compare_exchange_weak(now, now - 1)) {
    }
}
