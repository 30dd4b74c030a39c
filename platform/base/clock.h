#pragma once
// The one clock behind every tick, wait and timer.
//
// By default it is the monotonic real-time clock. Tests may switch the process to a scaled clock
// (time runs N times faster, so minute-long timeouts pass in milliseconds) or to a manual clock that
// only moves when the test advances it. Every timed wait in platform/ honours the current clock.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace plat {

// Milliseconds since the clock's start, on the current clock.
uint64_t NowMs();
// Milliseconds as a 32-bit tick count that wraps, like a device's tick counter.
uint32_t GetTickCount();

// Test clock controls. Switch modes only while no timed wait is in progress.
void UseRealClock();
void UseScaledClock(double speedup);  // speedup > 1 runs time faster
void UseManualClock();
// Moves the manual clock forward and wakes every timed wait whose deadline has come.
void AdvanceClock(uint64_t ms);
bool IsManualClock();
// Moves the clock forward by ms at once, whatever its mode, and wakes every timed wait to look at
// it again: the time passes without anyone waiting for it.
void SkipClock(uint64_t ms);
// Real milliseconds until the clock reaches deadlineMs, rounded up (0 once it has). UINT64_MAX with
// the manual clock, which moves only when a test advances it.
uint64_t RealMsUntil(uint64_t deadlineMs);
// How many threads sleep in a timed wait right now (a wait that an advance or a set has woken no
// longer counts, though its thread may not have run yet).
size_t TimedWaitCount();

namespace detail {
struct Waiter;
}

// Marks the calling thread, for its scope, as waiting outside platform/base (in a poll of its own)
// until deadlineMs (UINT64_MAX: none). AwaitDeadline and TimedWaitCount see the wait; AwaitIdle does
// not count the thread as idle, for it waits on the outside world.
// The poll sleeps at most RealMsUntil(deadlineMs); wake (if given) ends it early when the clock
// reaches the deadline by other means (a test's advance, a change of clock mode). wake runs under
// the clock's lock, at once when the deadline has already come: it must be quick and must not use
// the clock.
class OutsideWait {
public:
    explicit OutsideWait(uint64_t deadlineMs, std::function<void()> wake = {});
    ~OutsideWait();
    OutsideWait(const OutsideWait&) = delete;
    OutsideWait& operator=(const OutsideWait&) = delete;

private:
    detail::Waiter* waiter_;
};

// Calls wake once the clock reaches deadlineMs by a test's advance or a change of clock mode, for
// the object's scope (at once when the deadline has already come). For waits outside platform/base
// that tests do not wait for (the window system's queue); like OutsideWait's, wake runs under the
// clock's lock and must not use the clock.
class ClockAlarm {
public:
    ClockAlarm(uint64_t deadlineMs, std::function<void()> wake);
    ~ClockAlarm();
    ClockAlarm(const ClockAlarm&) = delete;
    ClockAlarm& operator=(const ClockAlarm&) = delete;

private:
    detail::Waiter* waiter_;
};

// Test synchronisation: each blocks in real time until its condition holds and returns true, or
// returns false after timeoutMs and prints the waits it saw. A test advances the manual clock once
// the code it drives is known to wait, and proves that nothing happened by the same waits.
inline constexpr uint32_t kTestWaitMs = 30000;
// Until at least count threads sleep in timed waits.
[[nodiscard]] bool AwaitTimedWaits(size_t count, uint32_t timeoutMs = kTestWaitMs);
// Until a thread sleeps in a timed wait that ends exactly at deadlineMs on the clock: with the
// manual clock, NowMs() + interval for a timer armed now.
[[nodiscard]] bool AwaitDeadline(uint64_t deadlineMs, uint32_t timeoutMs = kTestWaitMs);
// With the manual clock: when a thread sleeps in a timed wait that ends exactly ms from now (one
// begun for ms since the clock last moved), moves the clock on by ms, which ends it; false when
// there is none. For tests that let a short wait of a known length pass whenever it comes.
bool PassWaitOf(uint64_t ms);
// Until every thread started by plat::Thread sleeps in a wait of platform/base (timed or not):
// whatever the clock or a set made them do is done.
[[nodiscard]] bool AwaitIdle(uint32_t timeoutMs = kTestWaitMs);
// Wakes for test waits that look at a condition again whenever it may have changed. The count
// moves when a thread goes to sleep in a wait of platform/base or in an outside wait (whatever it
// did before is done), when a platform thread ends, when the clock is advanced or switched, and
// on NotifyChange: the window system's queue when it gets work, a test's own server
// after it has handled what came.
uint32_t ChangeCount();
void NotifyChange();
// Blocks until ChangeCount() differs from seen or realMs of real time pass; may return early.
void AwaitChange(uint32_t seen, uint32_t realMs);
// How many threads started by plat::Thread have not ended yet (a joined thread has ended).
size_t PlatformThreadCount();
// The clock and every wait in progress, one entry each, for a failing test's report.
std::string DescribeWaits();

}  // namespace plat
