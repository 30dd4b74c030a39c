#pragma once
// The tests' one wait for a condition: it looks again whenever something that may change the
// condition happens (plat::ChangeCount moves), and gives up after a time in real time, never a
// count of turns, printing what it saw.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/base/clock.h"
#include "testing/support/threads.h"

namespace velmo::test {

// Generous: it only ends a failing test, a passing one never waits for it.
inline constexpr int kWaitMs = 20000;

// One wait's deadline in real time and its sleeps between looks at the condition.
class ChangeWait {
public:
    explicit ChangeWait(int timeoutMs);
    // Before each look at the condition: a change from here on ends the next sleep at once.
    void Look() { seen_ = plat::ChangeCount(); }
    // Sleeps until a change since Look, until the platform clock reaches wakeAtMs, or at most
    // kRecheckMs; false once the deadline has passed.
    bool Sleep(uint64_t wakeAtMs = UINT64_MAX);

    // A change that no notice reports (another process's output, a thread of the kernel's) is
    // seen within this much real time.
    static constexpr uint32_t kRecheckMs = 20;

private:
    std::chrono::steady_clock::time_point deadline_;
    uint32_t seen_ = 0;
};

// Waits until cond holds or timeoutMs of real time pass; a time-out prints `what`, the
// platform's waits and the recent debug log.
template <typename Cond>
bool WaitUntil(Cond cond, int timeoutMs = kWaitMs, const char* what = "a condition") {
    ChangeWait wait(timeoutMs);
    do {
        wait.Look();
        if (cond()) return true;
    } while (wait.Sleep());
    if (cond()) return true;
    ReportTimeout(what);
    return false;
}

// The same for a thread that serves a queue of its own (the GUI thread: wnd::PumpMessages and
// wnd::NextTimerDueMs): serve() runs before each look, and a sleep ends by nextDueMs(), the
// platform clock's time when the queue's next timer is due. Its messages wake it, for posting one
// is a change.
template <typename Serve, typename NextDue, typename Cond>
bool ServeUntil(Serve serve, NextDue nextDueMs, Cond cond, int timeoutMs = kWaitMs, const char* what = "a condition") {
    ChangeWait wait(timeoutMs);
    do {
        wait.Look();
        serve();
        if (cond()) return true;
    } while (wait.Sleep(nextDueMs()));
    serve();
    if (cond()) return true;
    ReportTimeout(what);
    return false;
}

// For its scope, on the manual clock, lets every timed wait of exactly ms pass as soon as a thread
// sleeps in it (plat::PassWaitOf): a short pause the code makes on its own, such as a Wi-Fi scan's,
// so that a test that drives other timers need not step through each one. A wait of another
// length, or one whose clock has moved since it began, stays the test's to pass.
class WaitPump {
public:
    explicit WaitPump(uint32_t ms);
    ~WaitPump();
    WaitPump(const WaitPump&) = delete;
    WaitPump& operator=(const WaitPump&) = delete;

    // How many waits it has passed.
    uint32_t Passed() const { return passed_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> passed_{0};
    std::thread thread_;
};

}  // namespace velmo::test
