#pragma once
// Internal: the one lock behind every event and the timed sleep that honours the platform clock.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace plat::detail {

inline constexpr uint64_t kNoDeadline = UINT64_MAX;

struct Waiter {
    std::condition_variable cv;
    // The event that released this waiter by a Set while it waited, if any: a set releases the
    // threads waiting at that moment even when another thread resets the event right after.
    const void* releasedBy = nullptr;
};

std::mutex& WaitMutex();

// The clock's value; WaitMutex() must be held.
uint64_t NowLocked();

// Sleeps on the waiter until it is notified or the clock reaches deadlineMs (kNoDeadline: no limit).
// May return early; callers re-check their condition and the clock. lock holds WaitMutex().
void SleepUntil(std::unique_lock<std::mutex>& lock, Waiter& waiter, uint64_t deadlineMs);

}  // namespace plat::detail
