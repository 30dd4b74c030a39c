// The power manager: idle and active reports, the idle-timer reset while something keeps the
// device awake, and the keep-alive wake-up while the device sleeps.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/module/device_power_manager.h"
#include "foundation/date_time.h"
#include "platform/base/clock.h"
#include "platform/device/power.h"
#include "testing/support/temp_root.h"

namespace {

using velmo::test::WaitUntil;

class Reports : public IDevicePowerManagerCallback {
public:
    void OnDeviceActive() override { Add("active"); }
    void OnDeviceIdle() override { Add("idle"); }
    std::vector<std::string> Seen() {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }
    bool WaitFor(size_t count) {
        const bool ok = WaitUntil([&] { return Seen().size() >= count; }, 10000);
        if (!ok) ADD_FAILURE() << "only " << Seen().size() << " reports";
        return ok;
    }

private:
    void Add(const char* what) {
        std::lock_guard<std::mutex> guard(lock_);
        seen_.push_back(what);
    }
    std::mutex lock_;
    std::vector<std::string> seen_;
};

class DevicePowerTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::device::ResetPowerStandIn();
        plat::UseManualClock();
    }
    void TearDown() override {
        manager_.reset();
        plat::UseRealClock();
        plat::device::ResetPowerStandIn();
    }
    CDevicePowerManager& Start(bool pocketPC) {
        manager_ = std::make_unique<CDevicePowerManager>(&reports, pocketPC, [this] { return seen.load(); });
        EXPECT_TRUE(manager_->Start());
        return *manager_;
    }
    // Lets the manager's periodic check run once, and returns once it has run: the manager waits
    // for its next check, so what the test changes next is seen only by that one.
    void NextCheck() {
        ASSERT_TRUE(plat::AwaitDeadline(plat::NowMs() + CDevicePowerManager::kPollMs));
        plat::AdvanceClock(CDevicePowerManager::kPollMs);
        ASSERT_TRUE(plat::AwaitDeadline(plat::NowMs() + CDevicePowerManager::kPollMs));
    }

    Reports reports;
    std::atomic<bool> seen{true};
    std::unique_ptr<CDevicePowerManager> manager_;
};

TEST_F(DevicePowerTest, IdleAndActiveAlternateWithPowerStatesAndTheWindowBeingSeen) {
    struct Step {
        const char* what;
        const char16_t* state;  // null: the window's visibility changes instead
        bool windowSeen;
        const char* report;  // null: nothing new (a later report proves it)
    };
    const struct {
        const char* name;
        bool pocketPC;
        std::vector<Step> steps;
    } cases[] = {
        {"pocket pc",
         true,
         {{"user idle", u"useridle", true, "idle"},
          {"again idle", u"suspend", true, nullptr},
          {"screen on", u"ON", true, "active"},
          {"unattended", u"unattended", true, "idle"},
          {"on", u"on", true, "active"},
          {"covered", nullptr, false, "idle"},
          {"on while covered", u"on", false, nullptr},
          {"seen again", nullptr, true, "active"}}},
        {"smartphone",
         false,
         {{"unattended", u"unattended", true, nullptr},
          {"user idle", u"UserIdle", true, "idle"},
          {"resuming", u"resuming", true, nullptr},
          {"on", u"on", true, "active"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::device::SetSystemPowerState(u"on");
        seen = true;
        Reports fresh;
        manager_ = std::make_unique<CDevicePowerManager>(&fresh, c.pocketPC, [this] { return seen.load(); });
        ASSERT_TRUE(manager_->Start());
        std::vector<std::string> expected;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.what);
            seen = step.windowSeen;
            if (step.state)
                plat::device::SetSystemPowerState(step.state);
            else
                NextCheck();
            if (step.report) {
                expected.push_back(step.report);
                ASSERT_TRUE(fresh.WaitFor(expected.size()));
            }
        }
        manager_.reset();
        // Every report came when it should and only then.
        EXPECT_EQ(fresh.Seen(), expected);
    }
}

TEST_F(DevicePowerTest, WhileACallOrTransferRunsTheIdleTimerIsResetEveryCheck) {
    CDevicePowerManager& manager = Start(true);
    NextCheck();
    manager.RaiseKeepAwake();
    manager.RaiseKeepAwake();
    NextCheck();
    ASSERT_TRUE(WaitUntil([] { return plat::device::IdleTimerResets() == 1; }))
        << "resets " << plat::device::IdleTimerResets() << ", keep-awake " << manager.KeepAwakeCount();
    manager.LowerKeepAwake();
    NextCheck();
    ASSERT_TRUE(WaitUntil([] { return plat::device::IdleTimerResets() == 2; }))
        << "resets " << plat::device::IdleTimerResets() << ", keep-awake " << manager.KeepAwakeCount();
    manager.LowerKeepAwake();
    manager.LowerKeepAwake();  // never below zero
    EXPECT_EQ(manager.KeepAwakeCount(), 0);
    NextCheck();
    NextCheck();  // the second check starts only once the first has run
    EXPECT_EQ(plat::device::IdleTimerResets(), 2u);
}

TEST_F(DevicePowerTest, TheKeepAliveWakeUpIsScheduledOnceAndSetsTheEventOnlyNearItsTime) {
    const plat::EventRef keepAlive = plat::CreateEvent(false, false, kKeepAliveEventName);
    const uint32_t other = plat::device::SetTimeNotification(u"\\\\.\\Notifications\\NamedEvents\\Other", 1);
    CDevicePowerManager& manager = Start(true);
    const uint64_t now = CDateTime::Now().ToEpochSeconds();
    manager.OnKeepAliveInterval(600000);
    manager.OnKeepAliveInterval(900000);
    auto notifications = plat::device::TimeNotifications();
    ASSERT_EQ(notifications.size(), 2u);
    EXPECT_EQ(notifications[0].handle, other);
    EXPECT_EQ(notifications[1].application, kKeepAliveEventName);
    EXPECT_GE(notifications[1].startSeconds, now + 900);
    EXPECT_LE(notifications[1].startSeconds, now + 902);

    // A resume long before the wake-up is not ours; the idle report that follows shows the
    // transition was read.
    plat::AdvanceClock(30000);
    plat::device::SetSystemPowerState(u"resuming");
    plat::device::SetSystemPowerState(u"useridle");
    ASSERT_TRUE(reports.WaitFor(1));
    EXPECT_FALSE(keepAlive->Wait(0));

    // The resume of our wake-up sets the engine's keep-alive event, once.
    plat::AdvanceClock(900000 - 30000 + 5000);
    plat::device::SetSystemPowerState(u"resuming");
    ASSERT_TRUE(WaitUntil([&] { return keepAlive->Wait(0); }));
    plat::device::SetSystemPowerState(u"resuming");
    plat::device::SetSystemPowerState(u"on");
    ASSERT_TRUE(reports.WaitFor(2));
    EXPECT_FALSE(keepAlive->Wait(0));

    // Gone with the manager; the other program's notification stays.
    manager_.reset();
    notifications = plat::device::TimeNotifications();
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].handle, other);
}

TEST_F(DevicePowerTest, ASmartphoneSchedulesNoWakeUpAndARefusedRegistrationRunsNoThread) {
    CDevicePowerManager& phone = Start(false);
    phone.OnKeepAliveInterval(900000);
    EXPECT_TRUE(plat::device::TimeNotifications().empty());
    manager_.reset();

    plat::device::RefusePowerNotifications(true);
    CDevicePowerManager refused(&reports, true, [] { return true; });
    EXPECT_FALSE(refused.Start());
}

}  // namespace
