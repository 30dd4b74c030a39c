#include "platform/base/clock.h"

#include <atomic>
#include <chrono>
#include <set>

#include "platform/base/wait.h"

namespace plat {

namespace {
enum class Mode { Real, Scaled, Manual };

using Steady = std::chrono::steady_clock;

struct ClockState {
    Mode mode = Mode::Real;
    double speedup = 1.0;
    Steady::time_point origin = Steady::now();
    uint64_t base = 0;  // clock value at origin
    uint64_t manualNow = 0;
    std::set<detail::Waiter*> timedWaiters;
};

ClockState& State() {
    static ClockState state;
    return state;
}

uint64_t RealElapsedMs(const ClockState& s) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - s.origin).count() / 1000);
}

uint64_t ClockValue(const ClockState& s) {
    switch (s.mode) {
        case Mode::Manual:
            return s.manualNow;
        case Mode::Scaled:
            return s.base + static_cast<uint64_t>(static_cast<double>(RealElapsedMs(s)) * s.speedup);
        case Mode::Real:
        default:
            return s.base + RealElapsedMs(s);
    }
}

void WakeTimedWaiters(ClockState& s) {
    for (detail::Waiter* w : s.timedWaiters) w->cv.notify_all();
}

void SwitchMode(Mode mode, double speedup) {
    std::lock_guard<std::mutex> lock(detail::WaitMutex());
    ClockState& s = State();
    const uint64_t now = ClockValue(s);
    s.mode = mode;
    s.speedup = speedup;
    s.origin = Steady::now();
    s.base = now;
    s.manualNow = now;
    WakeTimedWaiters(s);
}
}  // namespace

namespace detail {

std::mutex& WaitMutex() {
    static std::mutex mutex;
    return mutex;
}

uint64_t NowLocked() { return ClockValue(State()); }

void SleepUntil(std::unique_lock<std::mutex>& lock, Waiter& waiter, uint64_t deadlineMs) {
    ClockState& s = State();
    if (deadlineMs == kNoDeadline) {
        waiter.cv.wait(lock);
        return;
    }
    s.timedWaiters.insert(&waiter);
    const uint64_t now = ClockValue(s);
    if (now < deadlineMs) {
        if (s.mode == Mode::Manual) {
            waiter.cv.wait(lock);
        } else {
            const double realMs = static_cast<double>(deadlineMs - now) / s.speedup;
            waiter.cv.wait_for(lock, std::chrono::microseconds(static_cast<int64_t>(realMs * 1000.0) + 1));
        }
    }
    s.timedWaiters.erase(&waiter);
}

}  // namespace detail

uint64_t NowMs() {
    std::lock_guard<std::mutex> lock(detail::WaitMutex());
    return ClockValue(State());
}

uint32_t GetTickCount() { return static_cast<uint32_t>(NowMs()); }

void UseRealClock() { SwitchMode(Mode::Real, 1.0); }
void UseScaledClock(double speedup) { SwitchMode(Mode::Scaled, speedup > 0 ? speedup : 1.0); }
void UseManualClock() { SwitchMode(Mode::Manual, 1.0); }

bool IsManualClock() {
    std::lock_guard<std::mutex> lock(detail::WaitMutex());
    return State().mode == Mode::Manual;
}

size_t TimedWaitCount() {
    std::lock_guard<std::mutex> lock(detail::WaitMutex());
    return State().timedWaiters.size();
}

void AdvanceClock(uint64_t ms) {
    std::lock_guard<std::mutex> lock(detail::WaitMutex());
    ClockState& s = State();
    if (s.mode != Mode::Manual) return;
    s.manualNow += ms;
    WakeTimedWaiters(s);
}

}  // namespace plat
