#include "platform/base/clock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <set>
#include <string>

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
    std::set<detail::Waiter*> waiters;  // every thread in SleepUntil, timed or not
    std::set<detail::Waiter*> alarms;   // ClockAlarms: woken like timed waits, seen by no test wait
    size_t platformThreads = 0;         // threads of plat::Thread that have not ended yet
    std::condition_variable changed;    // a waiter went to sleep or a thread ended: for test waits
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
    case Mode::Manual: return s.manualNow;
    case Mode::Scaled: return s.base + static_cast<uint64_t>(static_cast<double>(RealElapsedMs(s)) * s.speedup);
    case Mode::Real:
    default: return s.base + RealElapsedMs(s);
    }
}

// Wakes the timed waits whose deadline has come (all of them when the clock changes its mode).
void WakeTimedWaiters(ClockState& s, bool all, detail::Wakeups& wakeups) {
    const uint64_t now = ClockValue(s);
    for (auto* set : {&s.waiters, &s.alarms}) {
        for (detail::Waiter* w : *set) {
            if (w->deadline != detail::kNoDeadline && (all || w->deadline <= now)) detail::Wake(*w, wakeups);
        }
    }
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

uint32_t* Word(std::atomic<uint32_t>& signal) { return reinterpret_cast<uint32_t*>(&signal); }

// Sleeps while signal holds 0, at most timeoutUs (negative: no limit); may return early.
void SleepOn(std::atomic<uint32_t>& signal, int64_t timeoutUs) {
    timespec limit{};
    if (timeoutUs >= 0) {
        limit.tv_sec = static_cast<time_t>(timeoutUs / 1000000);
        limit.tv_nsec = static_cast<long>(timeoutUs % 1000000) * 1000;
    }
    (void)syscall(SYS_futex, Word(signal), FUTEX_WAIT_PRIVATE, 0u, timeoutUs >= 0 ? &limit : nullptr, nullptr, 0);
}

// A waiter is woken (its wake runs once); the thread that sleeps on it is told separately.
void MarkWoken(detail::Waiter& waiter) {
    const bool first = !waiter.woken;
    waiter.woken = true;
    waiter.signal.store(1, std::memory_order_relaxed);
    if (first && waiter.wake) waiter.wake();
}

// The waiter may have left its sleep and gone since: waking a word nobody sleeps on does nothing,
// and a thread that sleeps on the same address again only wakes early and looks again.
void Tell(std::atomic<uint32_t>* signal) {
    (void)syscall(SYS_futex, Word(*signal), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// The change count of test waits, and how many threads sleep on it (a notify without any skips
// the system call).
std::atomic<uint32_t> g_changes{0};
std::atomic<uint32_t> g_changeWaiters{0};

bool Asleep(const detail::Waiter* w) { return !w->woken; }

size_t AsleepTimed(const ClockState& s) {
    size_t n = 0;
    for (const detail::Waiter* w : s.waiters) n += Asleep(w) && w->deadline != detail::kNoDeadline;
    return n;
}

bool HasDeadline(const ClockState& s, uint64_t deadlineMs) {
    for (const detail::Waiter* w : s.waiters) {
        if (Asleep(w) && w->deadline == deadlineMs) return true;
    }
    return false;
}

bool AllPlatformThreadsAsleep(const ClockState& s) {
    size_t n = 0;
    for (const detail::Waiter* w : s.waiters) n += Asleep(w) && w->onPlatformThread;
    return n >= s.platformThreads;
}

std::string DescribeLocked(const ClockState& s) {
    std::string text = "clock " + std::to_string(ClockValue(s)) + (s.mode == Mode::Manual ? " (manual)" : "") +
                       ", platform threads " + std::to_string(s.platformThreads) + ", waits:";
    if (s.waiters.empty()) text += " none";
    for (const detail::Waiter* w : s.waiters) {
        text += w->deadline == detail::kNoDeadline ? " [no deadline" : " [until " + std::to_string(w->deadline);
        if (w->woken) text += ", woken";
        if (!w->onPlatformThread) text += ", other thread";
        text += "]";
    }
    return text;
}

// Blocks the test in real time until cond holds; on time-out prints what the waits were.
template <typename Cond>
bool AwaitLocked(const char* what, uint32_t timeoutMs, Cond cond) {
    std::unique_lock<std::mutex> lock(detail::WaitMutex());
    ClockState& s = State();
    if (s.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return cond(s); })) return true;
    std::fprintf(stderr, "timed out waiting for %s: %s\n", what, DescribeLocked(s).c_str());
    return false;
}

thread_local bool t_platformThread = false;

void SwitchMode(Mode mode, double speedup) {
    detail::Wakeups wakeups;
    std::lock_guard<std::mutex> lock(detail::WaitMutex());
    ClockState& s = State();
    const uint64_t now = ClockValue(s);
    s.mode = mode;
    s.speedup = speedup;
    s.origin = Steady::now();
    s.base = now;
    s.manualNow = now;
    WakeTimedWaiters(s, true, wakeups);
    NotifyChange();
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
    const uint64_t now = ClockValue(s);
    if (waiter.releasedBy || now >= deadlineMs) return;
    waiter.deadline = deadlineMs;
    waiter.woken = false;
    waiter.signal.store(0, std::memory_order_relaxed);
    waiter.onPlatformThread = t_platformThread;
    s.waiters.insert(&waiter);
    s.changed.notify_all();
    NotifyChange();
    int64_t timeoutUs = -1;
    if (deadlineMs != kNoDeadline && s.mode != Mode::Manual) {
        const double realMs = static_cast<double>(deadlineMs - now) / s.speedup;
        timeoutUs = static_cast<int64_t>(realMs * 1000.0) + 1;
    }
    // The lock is free while the thread sleeps; a wake that comes before the sleep begins finds
    // the signal set and the sleep ends at once.
    lock.unlock();
    SleepOn(waiter.signal, timeoutUs);
    lock.lock();
    s.waiters.erase(&waiter);
    waiter.woken = true;
}

Wakeups::~Wakeups() {
    for (size_t i = 0; i < count_; ++i) Tell(signals_[i]);
}

void Wakeups::Add(Waiter& waiter) {
    if (count_ < kMax) {
        signals_[count_++] = &waiter.signal;
    } else {
        Tell(&waiter.signal);
    }
}

void Wake(Waiter& waiter, Wakeups& wakeups) {
    MarkWoken(waiter);
    wakeups.Add(waiter);
}

void PlatformThreadBegins() {
    std::lock_guard<std::mutex> lock(WaitMutex());
    ++State().platformThreads;
}

void PlatformThreadEnds() {
    std::lock_guard<std::mutex> lock(WaitMutex());
    ClockState& s = State();
    --s.platformThreads;
    s.changed.notify_all();
    NotifyChange();
}

void MarkPlatformThread() { t_platformThread = true; }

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

uint64_t RealMsUntil(uint64_t deadlineMs) {
    std::lock_guard<std::mutex> lock(detail::WaitMutex());
    const ClockState& s = State();
    const uint64_t now = ClockValue(s);
    if (now >= deadlineMs) return 0;
    if (s.mode == Mode::Manual) return UINT64_MAX;
    if (deadlineMs == UINT64_MAX) return UINT64_MAX;
    return static_cast<uint64_t>(static_cast<double>(deadlineMs - now) / s.speedup) + 1;
}

size_t TimedWaitCount() {
    std::lock_guard<std::mutex> lock(detail::WaitMutex());
    return AsleepTimed(State());
}

void AdvanceClock(uint64_t ms) {
    detail::Wakeups wakeups;
    std::lock_guard<std::mutex> lock(detail::WaitMutex());
    ClockState& s = State();
    if (s.mode != Mode::Manual) return;
    s.manualNow += ms;
    WakeTimedWaiters(s, false, wakeups);
    NotifyChange();
}

void SkipClock(uint64_t ms) {
    detail::Wakeups wakeups;
    std::lock_guard<std::mutex> lock(detail::WaitMutex());
    ClockState& s = State();
    if (s.mode == Mode::Manual) {
        s.manualNow += ms;
    } else {
        s.base += ms;
    }
    // Every timed wait, not only those now due: a real-time sleep was measured to the old time.
    WakeTimedWaiters(s, true, wakeups);
    NotifyChange();
}

bool AwaitTimedWaits(size_t count, uint32_t timeoutMs) {
    const std::string what = std::to_string(count) + " timed waits";
    return AwaitLocked(what.c_str(), timeoutMs, [&](const ClockState& s) { return AsleepTimed(s) >= count; });
}

bool AwaitDeadline(uint64_t deadlineMs, uint32_t timeoutMs) {
    const std::string what = "a wait until " + std::to_string(deadlineMs);
    return AwaitLocked(what.c_str(), timeoutMs, [&](const ClockState& s) { return HasDeadline(s, deadlineMs); });
}

bool PassWaitOf(uint64_t ms) {
    detail::Wakeups wakeups;
    std::lock_guard<std::mutex> lock(detail::WaitMutex());
    ClockState& s = State();
    if (s.mode != Mode::Manual || !HasDeadline(s, s.manualNow + ms)) return false;
    s.manualNow += ms;
    WakeTimedWaiters(s, false, wakeups);
    NotifyChange();
    return true;
}

bool AwaitIdle(uint32_t timeoutMs) {
    return AwaitLocked("idle platform threads", timeoutMs,
                       [](const ClockState& s) { return AllPlatformThreadsAsleep(s); });
}

namespace {
detail::Waiter* AddOutsideWaiter(std::set<detail::Waiter*>& set, uint64_t deadlineMs, std::function<void()> wake) {
    auto* waiter = new detail::Waiter;
    waiter->deadline = deadlineMs;
    waiter->wake = std::move(wake);
    // The thread waits on the outside world (a peer's answer), so it is never idle.
    waiter->onPlatformThread = false;
    set.insert(waiter);
    if (deadlineMs <= ClockValue(State())) MarkWoken(*waiter);  // no thread sleeps on it
    return waiter;
}
}  // namespace

OutsideWait::OutsideWait(uint64_t deadlineMs, std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(detail::WaitMutex());
    ClockState& s = State();
    waiter_ = AddOutsideWaiter(s.waiters, deadlineMs, std::move(wake));
    s.changed.notify_all();
    NotifyChange();
}

OutsideWait::~OutsideWait() {
    {
        std::lock_guard<std::mutex> lock(detail::WaitMutex());
        State().waiters.erase(waiter_);
    }
    delete waiter_;
}

ClockAlarm::ClockAlarm(uint64_t deadlineMs, std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(detail::WaitMutex());
    waiter_ = AddOutsideWaiter(State().alarms, deadlineMs, std::move(wake));
}

ClockAlarm::~ClockAlarm() {
    {
        std::lock_guard<std::mutex> lock(detail::WaitMutex());
        State().alarms.erase(waiter_);
    }
    delete waiter_;
}

uint32_t ChangeCount() { return g_changes.load(); }

void NotifyChange() {
    // Sequentially consistent with AwaitChange: a waiter that this load misses has not yet begun
    // its sleep, and the sleep then finds the count moved and returns at once.
    g_changes.fetch_add(1);
    if (g_changeWaiters.load() > 0)
        (void)syscall(SYS_futex, Word(g_changes), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void AwaitChange(uint32_t seen, uint32_t realMs) {
    g_changeWaiters.fetch_add(1);
    const timespec limit{static_cast<time_t>(realMs / 1000), static_cast<long>(realMs % 1000) * 1000000L};
    if (g_changes.load() == seen)
        (void)syscall(SYS_futex, Word(g_changes), FUTEX_WAIT_PRIVATE, seen, &limit, nullptr, 0);
    g_changeWaiters.fetch_sub(1);
}

size_t PlatformThreadCount() {
    std::lock_guard<std::mutex> lock(detail::WaitMutex());
    return State().platformThreads;
}

std::string DescribeWaits() {
    std::lock_guard<std::mutex> lock(detail::WaitMutex());
    return DescribeLocked(State());
}

}  // namespace plat
