/*
 * Tests events, waits on several events, platform threads and the replaceable clock. Tests that
 * need sleeping threads first wait until those threads are registered as asleep, then set an event
 * or move the clock, and only then check; acting earlier would race with the threads. AwaitIdle
 * follows threads started through plat::Thread, so tests with std::thread wait for a deadline or a
 * number of timed waits instead.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/event.h"
#include "platform/base/thread.h"
#include "testing/support/temp_root.h"

using namespace plat;
using velmo::test::ManualClockScope;

TEST(WaitTest, ManualClockExpiresTimedWaitOnlyWhenAdvancedPastDeadline) {
    ManualClockScope manual;
    auto event = CreateEvent(true, false);
    const uint64_t start = NowMs();
    // -2 means the wait has not returned; afterwards 0 stands for a timeout and 1 for a set event.
    std::atomic<int> shortResult{-2};
    std::atomic<int> longResult{-2};
    std::thread shortWaiter([&] { shortResult = event->Wait(100) ? 1 : 0; });
    std::thread longWaiter([&] { longResult = event->Wait(200) ? 1 : 0; });
    // A deadline is worked out when the wait begins. If the clock moved before both threads slept,
    // their deadlines would lie later than start + 100 and start + 200.
    ASSERT_TRUE(AwaitDeadline(start + 100));
    ASSERT_TRUE(AwaitDeadline(start + 200));
    EXPECT_EQ(TimedWaitCount(), 2u);
    // Short of the deadline nothing is woken: both still sleep until their own deadlines.
    AdvanceClock(99);
    EXPECT_EQ(TimedWaitCount(), 2u);
    // A limit of 0 turns AwaitDeadline into a plain question: is a wait with this deadline asleep
    // now?
    EXPECT_TRUE(AwaitDeadline(start + 100, 0));
    EXPECT_EQ(shortResult, -2);
    // The deadline wakes only the wait it ends.
    AdvanceClock(1);
    shortWaiter.join();
    EXPECT_EQ(shortResult, 0);
    EXPECT_TRUE(AwaitDeadline(start + 200, 0));
    EXPECT_FALSE(AwaitDeadline(start + 100, 0));
    EXPECT_EQ(longResult, -2);
    // The steps add up to 99 + 1 + 100 = 200, exactly the long wait's deadline.
    AdvanceClock(100);
    longWaiter.join();
    EXPECT_EQ(longResult, 0);
    EXPECT_EQ(TimedWaitCount(), 0u);
}

TEST(WaitTest, IdleMeansEveryPlatformThreadSleepsInAWait) {
    ManualClockScope manual;
    // go resets itself, so one Set gives one round; stop stays set and comes first in the list, so
    // its index 0 ends the loop. Index 1 (go) and -1 (timeout) both count as a round.
    auto go = CreateEvent(false, false);
    auto stop = CreateEvent(true, false);
    std::atomic<int> rounds{0};
    Thread worker;
    ASSERT_TRUE(worker.Start(
        [&] {
            // Waits for a signal, or for 50 ms of the clock, and counts each wake.
            while (WaitForAny({stop.get(), go.get()}, 50) != 0) ++rounds;
        },
        0));
    ASSERT_TRUE(AwaitIdle());
    EXPECT_EQ(rounds, 0);
    go->Set();
    ASSERT_TRUE(AwaitIdle());
    EXPECT_EQ(rounds, 1);
    // The wait begun after go was taken has its deadline 50 ms ahead: 49 ms leaves it asleep and
    // one more ends it.
    AdvanceClock(49);
    ASSERT_TRUE(AwaitIdle());
    EXPECT_EQ(rounds, 1);
    AdvanceClock(1);
    ASSERT_TRUE(AwaitIdle());
    EXPECT_EQ(rounds, 2);
    // A thread that ends is no longer waited for.
    stop->Set();
    ASSERT_TRUE(AwaitIdle());
    EXPECT_TRUE(worker.Join(kInfinite));
    // The thread is uncounted before its finished event is set, so a successful Join guarantees
    // that the count has already dropped.
    EXPECT_EQ(PlatformThreadCount(), 0u) << DescribeWaits();
}

TEST(WaitTest, ScaledClockPassesLongTimeoutsQuickly) {
    UseScaledClock(1000.0);
    auto event = CreateEvent(true, false);
    const auto start = std::chrono::steady_clock::now();
    const uint64_t before = NowMs();
    // At 1000 times real speed, 60000 ms of clock time pass in about 60 real ms, well under the
    // limit checked below.
    EXPECT_FALSE(event->Wait(60000));
    const auto realMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(NowMs() - before, 60000u);
    EXPECT_LT(realMs, 1000);
    // The clock is shared by the process, so later tests would otherwise run on scaled time.
    UseRealClock();
}

TEST(WaitTest, WaitForAnyReportsFirstSignalledAndTakesAutoReset) {
    auto manual = CreateEvent(true, false);
    auto autoReset = CreateEvent(false, false);
    // With no events to wait for, the result is the same -1 as for a timeout.
    EXPECT_EQ(WaitForAny({}, 0), -1);
    EXPECT_EQ(WaitForAny({manual.get(), autoReset.get()}, 10), -1);
    autoReset->Set();
    EXPECT_EQ(WaitForAny({manual.get(), autoReset.get()}, 0), 1);
    EXPECT_EQ(WaitForAny({manual.get(), autoReset.get()}, 0), -1);  // taken by the first wait
    manual->Set();
    EXPECT_EQ(WaitForAny({manual.get(), autoReset.get()}, 0), 0);
    EXPECT_EQ(WaitForAny({manual.get(), autoReset.get()}, 0), 0);  // manual stays set
}

TEST(WaitTest, AutoResetEventReleasesOneWaiterPerSet) {
    auto event = CreateEvent(false, false);
    std::atomic<int> woken{0};
    Thread waiters[3];
    for (Thread& t : waiters) ASSERT_TRUE(t.Start([&] { woken += event->Wait(kInfinite) ? 1 : 0; }, 0));
    // All three must be asleep first, so that each Set has a waiter to release.
    ASSERT_TRUE(AwaitIdle());
    for (int expected = 1; expected <= 3; ++expected) {
        event->Set();
        // Once the released thread has ended and the others sleep again, the count is final.
        ASSERT_TRUE(AwaitIdle());
        EXPECT_EQ(woken, expected);
    }
    for (Thread& t : waiters) EXPECT_TRUE(t.Join(kInfinite));
}

TEST(WaitTest, NamedEventsOpenTheExistingEvent) {
    auto first = CreateEvent(true, false, u"Velmo.Test.Named");
    auto second = CreateEvent(false, false, u"Velmo.Test.Named");
    // Asking for a known name gives back the same event object, and the mode asked for the second
    // time is ignored.
    EXPECT_EQ(first, second);
    EXPECT_TRUE(second->IsManualReset());  // the existing event keeps its mode
    EXPECT_TRUE(SetNamedEvent(u"Velmo.Test.Named"));
    EXPECT_TRUE(first->Wait(0));
    EXPECT_FALSE(SetNamedEvent(u"Velmo.Test.NoSuchName"));
    EXPECT_NE(CreateEvent(true, false, u"Velmo.Test.Other"), first);
}

TEST(ThreadTest, JoinWithTimeLimit) {
    auto release = CreateEvent(true, false);
    Thread thread;
    // 100000 bytes is below the smallest stack Start allows, so the thread gets the minimum
    // instead.
    ASSERT_TRUE(thread.Start([&] { release->Wait(kInfinite); }, 100000));
    // The body is held by release, so a join with no waiting time fails and leaves the thread
    // started, ready for another Join.
    EXPECT_FALSE(thread.Join(0));
    EXPECT_TRUE(thread.IsStarted());
    release->Set();
    EXPECT_TRUE(thread.Join(kInfinite));
    EXPECT_FALSE(thread.IsStarted());
}

TEST(WaitTest, SetReleasesEveryWaiterEvenWhenResetAtOnce) {
    auto event = CreateEvent(true, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    // The waits have a time limit so that AwaitTimedWaits can count them; the limit is long enough
    // not to end them first.
    for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { woken += event->Wait(60000) ? 1 : 0; });
    ASSERT_TRUE(AwaitTimedWaits(3));
    event->Set();
    event->Reset();  // a waiter that wakes late must still count as released
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken, 3);
}
