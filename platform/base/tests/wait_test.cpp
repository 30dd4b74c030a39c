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
using velmo::test::WaitUntil;

TEST(WaitTest, ManualClockExpiresTimedWaitOnlyWhenAdvancedPastDeadline) {
    ManualClockScope manual;
    auto event = CreateEvent(true, false);
    std::atomic<int> result{-2};
    std::thread waiter([&] { result = event->Wait(100) ? 1 : 0; });
    ASSERT_TRUE(WaitUntil([] { return TimedWaitCount() == 1; }));
    AdvanceClock(99);
    velmo::test::SleepRealMs(20);
    EXPECT_EQ(result, -2);
    AdvanceClock(1);
    waiter.join();
    EXPECT_EQ(result, 0);
}

TEST(WaitTest, ScaledClockPassesLongTimeoutsQuickly) {
    UseScaledClock(1000.0);
    auto event = CreateEvent(true, false);
    const auto start = std::chrono::steady_clock::now();
    const uint64_t before = NowMs();
    EXPECT_FALSE(event->Wait(60000));
    const auto realMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(NowMs() - before, 60000u);
    EXPECT_LT(realMs, 1000);
    UseRealClock();
}

TEST(WaitTest, WaitForAnyReportsFirstSignalledAndTakesAutoReset) {
    auto manual = CreateEvent(true, false);
    auto autoReset = CreateEvent(false, false);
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
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { woken += event->Wait(kInfinite) ? 1 : 0; });
    for (int expected = 1; expected <= 3; ++expected) {
        event->Set();
        ASSERT_TRUE(WaitUntil([&] { return woken == expected; }));
        velmo::test::SleepRealMs(30);
        EXPECT_EQ(woken, expected);
    }
    for (auto& t : waiters) t.join();
}

TEST(WaitTest, NamedEventsOpenTheExistingEvent) {
    auto first = CreateEvent(true, false, u"Velmo.Test.Named");
    auto second = CreateEvent(false, false, u"Velmo.Test.Named");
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
    ASSERT_TRUE(thread.Start([&] { release->Wait(kInfinite); }, 100000));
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
    for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { woken += event->Wait(5000) ? 1 : 0; });
    velmo::test::SleepRealMs(30);  // let all three start waiting
    event->Set();
    event->Reset();  // a waiter that wakes late must still count as released
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken, 3);
}
