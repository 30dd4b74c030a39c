// The change count that wakes the tests' waits, and the shared wait built on it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/event.h"
#include "platform/base/thread.h"
#include "testing/support/temp_root.h"

namespace {

using Steady = std::chrono::steady_clock;

// Each way the count moves wakes a wait that would otherwise sleep for a minute.
TEST(ChangeWaitTest, EveryKindOfChangeWakesAWaitAtOnce) {
    velmo::test::ManualClockScope manual;
    auto never = plat::CreateEvent(true, false);
    plat::Thread sleeper;
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"a notice", [] { plat::NotifyChange(); }},
        {"a platform thread goes to sleep in a wait",
         [&] { ASSERT_TRUE(sleeper.Start([&] { (void)never->Wait(plat::kInfinite); }, 0)); }},
        {"a platform thread ends", [&] { never->Set(); }},
        {"the manual clock moves", [] { plat::AdvanceClock(10); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        const uint32_t seen = plat::ChangeCount();
        std::promise<void> woke;
        velmo::test::ProbedThread waiter([&] {
            plat::AwaitChange(seen, 60000);
            woke.set_value();
        });
        ASSERT_TRUE(waiter.WaitBlocked());
        c.change();
        EXPECT_EQ(woke.get_future().wait_for(std::chrono::milliseconds(velmo::test::kWaitMs)),
                  std::future_status::ready);
    }
    EXPECT_TRUE(sleeper.Join(plat::kInfinite));
}

TEST(ChangeWaitTest, AWaitWhoseCountHasAlreadyMovedDoesNotSleep) {
    const uint32_t seen = plat::ChangeCount();
    plat::NotifyChange();
    const auto start = Steady::now();
    plat::AwaitChange(seen, 60000);
    EXPECT_LT(Steady::now() - start, std::chrono::seconds(30));
}

// The bound is real time, however long each look takes and however often the count moves: a
// wait that counted its turns as milliseconds would run ten times over.
TEST(ChangeWaitTest, WaitUntilGivesUpAfterItsTimeAndSaysWhatItSaw) {
    ::testing::internal::CaptureStderr();
    int looks = 0;
    const auto start = Steady::now();
    const bool held = velmo::test::WaitUntil(
        [&] {
            ++looks;
            velmo::test::SleepRealMs(10);
            plat::NotifyChange();
            return false;
        },
        200, "the marker");
    const auto took = Steady::now() - start;
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(held);
    EXPECT_GE(took, std::chrono::milliseconds(200));
    EXPECT_LT(took, std::chrono::milliseconds(1000)) << looks << " looks";
    EXPECT_NE(report.find("timed out waiting for the marker"), std::string::npos) << report;
    EXPECT_NE(report.find("clock "), std::string::npos) << report;  // the platform's waits
}

TEST(ChangeWaitTest, WaitUntilReturnsOnceTheConditionHoldsAfterAChange) {
    std::atomic<bool> done{false};
    plat::Thread worker;
    auto go = plat::CreateEvent(false, false);
    ASSERT_TRUE(worker.Start(
        [&] {
            (void)go->Wait(plat::kInfinite);
            done = true;
        },
        0));
    go->Set();
    // The worker's end moves the count after it has set the flag.
    EXPECT_TRUE(velmo::test::WaitUntil([&] { return done.load(); }, velmo::test::kWaitMs, "the worker's flag"));
    EXPECT_TRUE(worker.Join(plat::kInfinite));
}

// Skipped time counts as passed on the real clock: a wait it takes past its deadline ends at
// once, a longer one sleeps on for only what is left.
TEST(ChangeWaitTest, SkippedTimeEndsTheWaitsItPassesAndShortensTheOthers) {
    plat::UseRealClock();
    auto never = plat::CreateEvent(true, false);
    const uint64_t start = plat::NowMs();
    std::promise<bool> shortWait, longWait;
    std::thread shortWaiter([&] { shortWait.set_value(never->Wait(60000)); });
    std::thread longWaiter([&] { longWait.set_value(never->Wait(120000)); });
    auto shortDone = shortWait.get_future();
    auto longDone = longWait.get_future();
    ASSERT_TRUE(plat::AwaitTimedWaits(2));
    plat::SkipClock(60000);
    EXPECT_GE(plat::NowMs(), start + 60000);
    ASSERT_EQ(shortDone.wait_for(std::chrono::milliseconds(velmo::test::kWaitMs)), std::future_status::ready);
    EXPECT_FALSE(shortDone.get());
    // The long wait goes back to sleep until its own deadline.
    ASSERT_TRUE(plat::AwaitTimedWaits(1));
    EXPECT_EQ(longDone.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    plat::SkipClock(60000);
    ASSERT_EQ(longDone.wait_for(std::chrono::milliseconds(velmo::test::kWaitMs)), std::future_status::ready);
    EXPECT_FALSE(longDone.get());
    shortWaiter.join();
    longWaiter.join();
}

}  // namespace
