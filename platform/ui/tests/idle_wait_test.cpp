// The GUI thread's waits sleep until something happens: a message, a send from another thread, the
// event waited for, or the test clock reaching a timer. None of them wakes on its own to look.
#include <atomic>
#include <functional>
#include <thread>

#include "platform/base/event.h"
#include "platform/ui/menu.h"
#include "testing/support/temp_root.h"
#include "ui_fixture.h"

using namespace wnd;

namespace {

// Watches the GUI (test) thread from another thread: once it sleeps, checks that nothing wakes it
// for a while, then runs release, which must end the wait. Should the GUI thread not come back,
// the watch reports it and posts WM_QUIT, so the test fails instead of hanging.
class SleepWatch {
public:
    explicit SleepWatch(std::function<void()> release)
        : gui_(velmo::test::CurrentThreadId()), thread_([this, release = std::move(release)] {
              asleep_ = velmo::test::WaitUntil([&] { return velmo::test::ThreadIsBlocked(gui_); }) &&
                        velmo::test::StaysAsleep(gui_, 500);
              release();
              if (!velmo::test::WaitUntil([&] { return back_.load(); })) PostQuitMessage(1);
          }) {}
    ~SleepWatch() { Join(); }

    // Called by the GUI thread once its wait has returned; true when it slept until released.
    bool Back() {
        back_ = true;
        Join();
        return asleep_;
    }
    // Whether the GUI thread sleeps again, unwoken, after a step of release.
    bool StillAsleep() { return velmo::test::StaysAsleep(gui_, 500); }

private:
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    const int gui_;
    std::atomic<bool> asleep_{false};
    std::atomic<bool> back_{false};
    std::thread thread_;
};

class IdleWaitTest : public velmo::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window_ =
            CreateWindowEx(0, u"STATIC", u"idle", WS_VISIBLE, 0, 26, 240, 200, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(window_);
        PumpMessages();
    }
    HWND window_ = nullptr;
};

TEST_F(IdleWaitTest, MessageLoopSleepsUntilItsTimerIsDueOnTheTestClock) {
    const uint64_t due = plat::NowMs() + 1000;
    SetTimer(window_, 7, 1000);
    SleepWatch watch([] { plat::AdvanceClock(1000); });
    MSG msg;
    while (GetMessage(&msg) && msg.message != WM_TIMER) DispatchMessage(&msg);
    EXPECT_TRUE(watch.Back());
    EXPECT_EQ(msg.message, UINT(WM_TIMER));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(plat::NowMs(), due);
}

TEST_F(IdleWaitTest, WaitWithMessagesSleepsUntilASendOrItsEvent) {
    auto done = plat::CreateEvent(true, false);
    std::atomic<LRESULT> length{-1};
    std::atomic<bool> asleepAfterSend{false};
    SleepWatch* self = nullptr;
    SleepWatch watch([&] {
        // The send is served by the waiting thread, which then sleeps again.
        length = SendMessage(window_, WM_GETTEXTLENGTH, 0, 0);
        asleepAfterSend = self->StillAsleep();
        done->Set();
    });
    self = &watch;
    EXPECT_EQ(WaitWithMessages({done.get()}, plat::kInfinite), 0);
    EXPECT_TRUE(watch.Back());
    EXPECT_EQ(length.load(), 4);
    EXPECT_TRUE(asleepAfterSend);
}

TEST_F(IdleWaitTest, TapAndHoldSleepsUntilTheStylusLiftsOrTheHoldTimeIsReached) {
    struct Case {
        const char* name;
        std::function<void()> release;
        DWORD expected;
    };
    const Case cases[] = {
        {"lifted", [] { MouseUp(15, 41); }, 0u},
        {"held", [] { plat::AdvanceClock(kTapAndHoldMs); }, GN_CONTEXTMENU},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SHRGINFO info;
        info.hwndClient = window_;
        info.ptDown = POINT{5, 5};
        info.dwFlags = SHRG_RETURNCMD;
        SleepWatch watch(c.release);
        EXPECT_EQ(SHRecognizeGesture(&info), c.expected);
        EXPECT_TRUE(watch.Back());
        PumpMessages();
    }
}

}  // namespace
