/*
 * Tests the timer, task, thread and sync classes. The timer tests share one pattern on a manual
 * clock: start the timer, wait until its thread is asleep in a timed wait, advance the clock, then
 * let the thread go back to sleep before the firing count is read. The remaining tests use no such
 * clock and steer their threads with events and signals. Counters and flags that a second thread
 * writes while the test reads them are atomic.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/sync.h"
#include "foundation/thread.h"
#include "platform/base/clock.h"
#include "testing/support/temp_root.h"

using velmo::test::ManualClockScope;
using velmo::test::WaitUntil;

namespace {

// Timer and test each build an event from this name, so a Set through the test's object wakes the
// timer's thread.
const char16_t kKeepAliveEvent[] = u"\\\\.\\Notifications\\NamedEvents\\KeepAlive";

struct CountingTimer : ITimerTaskCallback {
    std::atomic<int> fired{0};
    void OnTimer() override { ++fired; }
};

// Timer tests run on the manual clock: the timer's thread must be in its timed wait before the
// clock moves, or the advance would be counted from the wrong start.
void AwaitTimedWait() {
    ASSERT_TRUE(plat::AwaitIdle());
    // A thread in an unlimited wait is idle too, so idleness alone would not show that the timer
    // is armed.
    ASSERT_GE(plat::TimedWaitCount(), 1u) << plat::DescribeWaits();
}

// Once the timer's thread sleeps again, whatever the last advance or signal made it do is done.
void ExpectFired(const CountingTimer& client, int times) {
    ASSERT_TRUE(plat::AwaitIdle());
    EXPECT_EQ(client.fired, times);
}
void ExpectNoFire(const CountingTimer& client) { ExpectFired(client, 0); }

// The clock is a fixture member, so it outlives the locals of each test body: a timer is
// destroyed, and its thread joined, while the manual clock is still in place.
class TimerTest : public ::testing::Test {
protected:
    ManualClockScope clock;
};

}  // namespace

TEST_F(TimerTest, FiresOnceAfterTheInterval) {
    CountingTimer client;
    // Declared after its client and so destroyed first: the destructor joins the timer's thread
    // before the client it calls goes away.
    CTimerTask timer;
    timer.Start(100, &client);
    AwaitTimedWait();
    plat::AdvanceClock(99);
    ExpectNoFire(client);
    plat::AdvanceClock(1);
    ASSERT_TRUE(WaitUntil([&] { return client.fired == 1; }));
    // After firing, OnTask asks for an unlimited wait, so no amount of time brings a second call.
    plat::AdvanceClock(1000);
    ExpectFired(client, 1);
    EXPECT_EQ(timer.GetState(), CTimerTask::Idle);
}

TEST_F(TimerTest, RestartWhileArmedFiresOnceAtTheNewTime) {
    CountingTimer client;
    CTimerTask timer;
    timer.Start(100, &client);
    AwaitTimedWait();
    plat::AdvanceClock(50);
    timer.Start(100, &client);
    // Start leaves the state Armed and only the timer's thread turns it into Waiting, so this
    // shows that the restart was taken and not just that the old wait is still there.
    ASSERT_TRUE(WaitUntil([&] { return timer.GetState() == CTimerTask::Waiting && plat::TimedWaitCount() == 1; }));
    // The restart at 50 moved the deadline from 100 to 150. This step reaches 149, well past the
    // old deadline and 1 ms short of the new one.
    plat::AdvanceClock(99);
    ExpectNoFire(client);
    plat::AdvanceClock(1);
    ExpectFired(client, 1);
    plat::AdvanceClock(1000);
    ExpectFired(client, 1);
}

TEST_F(TimerTest, StopBeforeExpiryNeverFiresAndALaterStartWins) {
    CountingTimer client;
    CTimerTask timer;
    timer.Start(100, &client);
    AwaitTimedWait();
    timer.Stop();
    // Stop only marks the timer Cancelled; Idle appears once its thread has woken and handled
    // that.
    ASSERT_TRUE(WaitUntil([&] { return timer.GetState() == CTimerTask::Idle; }));
    plat::AdvanceClock(1000);
    ExpectNoFire(client);

    timer.Stop();
    timer.Start(100, &client);  // before the task woke: the later call wins
    AwaitTimedWait();
    plat::AdvanceClock(100);
    EXPECT_TRUE(WaitUntil([&] { return client.fired == 1; }));
}

TEST_F(TimerTest, BackToBackStartsAndStopsNeverFireEarly) {
    CountingTimer client;
    CTimerTask timer;
    // A second Start or Stop+Start landing while the timer thread takes the first leaves its wake
    // signal behind; that signal must not count as an expiry.
    for (int round = 0; round < 50; ++round) {
        // Even rounds restart the timer directly, odd rounds cancel it in between.
        timer.Start(100, &client);
        if (round % 2) timer.Stop();
        timer.Start(100, &client);
    }
    ASSERT_TRUE(WaitUntil([&] { return timer.GetState() == CTimerTask::Waiting && plat::TimedWaitCount() == 1; }));
    ExpectNoFire(client);
    // The clock stood still through all rounds, so the last deadline is exactly 100 ms away
    // however often the thread woke.
    plat::AdvanceClock(100);
    EXPECT_TRUE(WaitUntil([&] { return client.fired == 1; }));
}

TEST_F(TimerTest, NamedEventFiresAWaitingTimerAtOnceAndLeavesAnIdleOneAlone) {
    CountingTimer client;
    CTimerTask timer(kKeepAliveEvent);
    CSyncEvent notification(false, false, kKeepAliveEvent);

    notification.Set();  // idle timer: nothing happens
    ExpectNoFire(client);
    EXPECT_EQ(timer.GetState(), CTimerTask::Idle);

    // The clock is not advanced after this, so the 600000 ms cannot run out and only the named
    // event can cause the call.
    timer.Start(600000, &client);
    AwaitTimedWait();
    notification.Set();
    EXPECT_TRUE(WaitUntil([&] { return client.fired == 1; }));
}

TEST_F(TimerTest, RestartDuringFiringIsNotLost) {
    struct BlockingTimer : ITimerTaskCallback {
        CSyncEvent entered{false, false};
        CSyncEvent release{false, false};
        std::atomic<int> fired{0};
        void OnTimer() override {
            // Only the first call blocks; the second must return by itself so that the timer can
            // be joined at the end.
            if (++fired == 1) {
                entered.Set();
                release.Wait(plat::kInfinite);
            }
        }
    } client;
    CTimerTask timer;
    timer.Start(100, &client);
    AwaitTimedWait();
    plat::AdvanceClock(100);
    ASSERT_TRUE(client.entered.Wait(5000));
    // The timer went Idle and released its lock before calling OnTimer, so this Start gets through
    // and leaves the wake event set. Joining before the release ensures that it lands during the
    // callback.
    std::thread other([&] { timer.Start(100, &client); });  // lands while OnTimer runs
    other.join();
    client.release.Set();
    AwaitTimedWait();
    plat::AdvanceClock(100);
    EXPECT_TRUE(WaitUntil([&] { return client.fired == 2; }));
}

TEST_F(TimerTest, RestartFromOnTimerKeepsATimerPeriodic) {
    struct Periodic : ITimerTaskCallback {
        CTimerTask* timer = nullptr;
        std::atomic<int> fired{0};
        void OnTimer() override {
            ++fired;
            // Works because OnTimer is called without the timer's lock, which is not recursive and
            // which Start takes.
            timer->Start(50, this);
        }
    } client;
    CTimerTask timer;
    client.timer = &timer;
    timer.Start(50, &client);
    for (int i = 1; i <= 3; ++i) {
        // Each restart counts its 50 ms from the clock at the moment the thread handles it, so the
        // next advance has to wait for that.
        AwaitTimedWait();
        plat::AdvanceClock(50);
        ASSERT_TRUE(WaitUntil([&] { return client.fired == i; }));
    }
}

TEST(TaskTest, SignalWakesAndZeroWaitRepeatsAtOnce) {
    struct Client : ITaskCallback {
        std::atomic<int> calls{0};
        std::atomic<uint32_t> next{plat::kInfinite};
        uint32_t OnTask() override {
            ++calls;
            return next;
        }
    } client;
    CTask task;
    ASSERT_TRUE(task.Start(&client));
    ASSERT_TRUE(plat::AwaitIdle());
    EXPECT_EQ(client.calls, 0);  // waits until signalled
    task.Signal();
    ASSERT_TRUE(WaitUntil([&] { return client.calls == 1; }));
    // The value counts only once OnTask returns it, so a task already in an unlimited wait needs
    // the Signal below to pick up the 0.
    client.next = 0;
    task.Signal();
    EXPECT_TRUE(WaitUntil([&] { return client.calls > 100; }));  // busy loop by the client's choice
    task.Stop();
    // Stop joins the task's thread: no call can follow it.
    const int after = client.calls;
    EXPECT_FALSE(task.IsRunning());
    EXPECT_EQ(plat::PlatformThreadCount(), 0u) << plat::DescribeWaits();
    EXPECT_EQ(client.calls, after);
}

TEST(ThreadWaitTest, WaitZeroOnRunningThreadKeepsItAndEndedThreadJoinsOnce) {
    struct Worker : CThread {
        CSyncEvent release{false, false};
        void Run() override { release.Wait(plat::kInfinite); }
    } worker;
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.IsRunning());
    // A wait that times out leaves the thread unjoined, so the longer wait below can still join
    // it.
    EXPECT_FALSE(worker.Wait(0));
    worker.release.Set();
    EXPECT_TRUE(worker.Wait(5000));
    EXPECT_FALSE(worker.IsRunning());
}

TEST(SyncTest, CriticalSectionIsRecursive) {
    CCriticalSection section;
    CScopedLock outer(section);
    CScopedLock inner(section);
    // Gives back one of two levels; this thread still owns the section.
    inner.Unlock();
    std::atomic<bool> taken{false};
    std::atomic<bool> trying{false};
    std::atomic<int> otherId{0};
    std::thread other([&] {
        otherId = velmo::test::CurrentThreadId();
        trying = true;
        CScopedLock lock(section);
        taken = true;
    });
    // The other thread is blocked on the lock, still held by the outer one.
    ASSERT_TRUE(WaitUntil([&] { return trying.load() && velmo::test::ThreadIsBlocked(otherId); }));
    EXPECT_FALSE(taken);
    outer.Unlock();
    other.join();
    EXPECT_TRUE(taken);
}

TEST(SyncTest, WaitForAnyOverEvents) {
    CSyncEvent a(false, false), b(false, true);
    // Not a valid position in a list of two, so a write on timeout would show.
    int index = 7;
    EXPECT_FALSE(CSyncEvent::WaitForAny({}, index, 0));
    EXPECT_FALSE(CSyncEvent::WaitForAny({&a, &b}, index, 10));
    EXPECT_EQ(index, 7);  // unchanged on timeout
    b.Set();
    EXPECT_TRUE(CSyncEvent::WaitForAny({&a, &b}, index, 0));
    // The index is the position in the list, which CTask::Run uses to tell its own signal, at 0,
    // from the named event.
    EXPECT_EQ(index, 1);
    CSyncEvent detached(true, false);
    CSyncEvent::Handle handle = detached.Detach();
    EXPECT_FALSE(detached.Wait(0));  // empty object
    EXPECT_TRUE(handle->Wait(0));    // the handle lives on
}
