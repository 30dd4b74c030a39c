#pragma once
// Internal: the one lock behind every event and the timed sleep that honours the platform clock.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace plat::detail {

inline constexpr uint64_t kNoDeadline = UINT64_MAX;

struct Waiter {
    std::condition_variable cv;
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

// Wakes a sleeping waiter (runs its wake once); WaitMutex() must be held.
void Wake(Waiter& waiter);

// A thread started by plat::Thread is about to start, or has ended its body; WaitMutex() must not
// be held. MarkPlatformThread runs first on the new thread.
void PlatformThreadBegins();
void PlatformThreadEnds();
void MarkPlatformThread();

}  // namespace plat::detail
