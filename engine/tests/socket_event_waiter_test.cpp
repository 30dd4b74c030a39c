// The socket event waiter: a stopped wait never reports, even when the waiter is armed again on
// the same event before its thread has left the stopped wait; the new wait then runs in full.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "engine/socket_connection.h"
#include "platform/base/clock.h"
#include "platform/base/event.h"
#include "testing/support/temp_root.h"

namespace {

struct Reports : IReceivingSocketClientCallback {
    void OnSocketEvent(bool readable) override {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(readable);
    }
    std::vector<bool> Seen() {
        std::lock_guard<std::mutex> guard(lock);
        return seen;
    }
    std::mutex lock;
    std::vector<bool> seen;
};

TEST(SocketEventWaiter, AWaitStoppedAndArmedAgainReportsOnlyTheNewWaitsTimeOut) {
    velmo::test::ManualClockScope clock;
    Reports reports;
    CSocketEventWaiter waiter(&reports);
    const plat::EventRef event = plat::CreateEvent(true, false);
    // Each round stops a wait in progress and arms again at once, as a connection does when a
    // call's media ends and the next starts; the waiter's thread may leave the old wait before or
    // after the new arm.
    for (size_t round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        waiter.Arm(event, plat::kInfinite);
        ASSERT_TRUE(plat::AwaitIdle());  // the thread sleeps in that wait
        waiter.Stop();
        event->Reset();  // as starting a new receive does
        waiter.Arm(event, 1000);
        ASSERT_TRUE(plat::AwaitDeadline(plat::NowMs() + 1000)) << "reports " << testing::PrintToString(reports.Seen());
        plat::AdvanceClock(1000);
        ASSERT_TRUE(velmo::test::WaitUntil([&] { return reports.Seen().size() >= round; }));
        ASSERT_TRUE(plat::AwaitIdle());  // and nothing more comes
        EXPECT_EQ(reports.Seen(), std::vector<bool>(round, false));
    }
}

}  // namespace
