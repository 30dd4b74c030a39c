#pragma once
// Internal: the one lock behind every event and the timed sleep that honours the platform clock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace plat::detail {

inline constexpr uint64_t kNoDeadline = UINT64_MAX;

struct Waiter {
    // What the thread sleeps on outside the lock: 0 while it sleeps, 1 once it is woken.
    std::atomic<uint32_t> signal{0};
    // The event that released this waiter by a Set while it waited, if any: a set releases the
    // threads waiting at that moment even when another thread resets the event right after.
    const void* releasedBy = nullptr;
    // While in SleepUntil: its deadline, and whether a set or the clock woke it since it went to
    // sleep (a woken waiter is no longer idle, though its thread may not have run yet).
    uint64_t deadline = UINT64_MAX;
    bool woken = false;
    bool onPlatformThread = false;
    // A wait outside platform/base: how the clock wakes it (empty: it looks at the clock itself).
    std::function<void()> wake;
};

std::mutex& WaitMutex();

// The clock's value; WaitMutex() must be held.
uint64_t NowLocked();

// Sleeps on the waiter until it is notified or the clock reaches deadlineMs (kNoDeadline: no limit).
// May return early; callers re-check their condition and the clock. lock holds WaitMutex().
void SleepUntil(std::unique_lock<std::mutex>& lock, Waiter& waiter, uint64_t deadlineMs);

// The threads woken while WaitMutex() is held, told to run once it is released: a thread told
// under the lock would only wake to block on it. Declare it before the lock it outlives.
class Wakeups {
public:
    Wakeups() = default;
    // Tells every thread added; WaitMutex() must not be held.
    ~Wakeups();
    Wakeups(const Wakeups&) = delete;
    Wakeups& operator=(const Wakeups&) = delete;

    // WaitMutex() must be held.
    void Add(Waiter& waiter);

private:
    static constexpr size_t kMax = 8;  // more are told at once, under the lock
    std::atomic<uint32_t>* signals_[kMax] = {};
    size_t count_ = 0;
};

// Wakes a sleeping waiter (runs its wake once); WaitMutex() must be held. Its thread runs once
// wakeups is destroyed.
void Wake(Waiter& waiter, Wakeups& wakeups);

// A thread started by plat::Thread is about to start, or has ended its body; WaitMutex() must not
// be held. MarkPlatformThread runs first on the new thread.
void PlatformThreadBegins();
void PlatformThreadEnds();
void MarkPlatformThread();

}  // namespace plat::detail
