// Work brought to the GUI thread: posted jobs keep their order whichever thread posts them, a
// waited job returns after it ran there, and nothing runs once the carrying window is gone.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/support/wait.h"
#include "ui/gui_thread.h"
#include "view_fixture.h"

namespace {

class GuiThreadTest : public velmo::test::ViewTest {
protected:
    // Serves the GUI thread's queue until cond holds.
    template <typename Cond>
    bool ServeUntil(Cond cond, const char* what) {
        return velmo::test::ServeUntil([] { wnd::PumpMessages(); }, [] { return wnd::NextTimerDueMs(); }, cond,
                                       velmo::test::kWaitMs, what);
    }
    // Records the order of the jobs and whether each ran on the GUI thread.
    void Record(int n) {
        std::lock_guard guard(lock_);
        ran_.push_back(n);
        if (!wnd::IsGuiThread()) offThread_ = true;
    }
    std::vector<int> Ran() {
        std::lock_guard guard(lock_);
        return ran_;
    }

    std::mutex lock_;
    std::vector<int> ran_;
    bool offThread_ = false;
};

class Handler : public ui::IGuiThreadHandler {
public:
    void Run(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override { seen.push_back({msg, wParam, lParam}); }
    struct Call {
        wnd::UINT msg;
        wnd::WPARAM wParam;
        wnd::LPARAM lParam;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> seen;
};

TEST_F(GuiThreadTest, PostedJobsRunOnTheGuiThreadInTheOrderOfTheirPosts) {
    // Jobs from the GUI thread and from another thread interleave; each keeps its place.
    ASSERT_TRUE(ui::CGuiThread::Post([this] { Record(0); }));
    std::thread other([this] {
        for (int i = 1; i <= 40; ++i) EXPECT_TRUE(ui::CGuiThread::Post([this, i] { Record(i); }));
    });
    other.join();
    ASSERT_TRUE(ui::CGuiThread::Post([this] { Record(41); }));
    EXPECT_TRUE(Ran().empty()) << "a posted job runs only when the GUI thread serves its queue";
    ASSERT_TRUE(ServeUntil([this] { return Ran().size() == 42; }, "42 jobs"));
    std::vector<int> expected;
    for (int i = 0; i <= 41; ++i) expected.push_back(i);
    EXPECT_EQ(Ran(), expected);
    EXPECT_FALSE(offThread_);
}

TEST_F(GuiThreadTest, WaitedJobReturnsAfterItRanOnTheGuiThread) {
    // On the GUI thread it runs at once.
    ASSERT_TRUE(ui::CGuiThread::Run([this] { Record(1); }));
    EXPECT_EQ(Ran(), std::vector<int>{1});

    // From another thread: Run returns only once the GUI thread has run the job. (A waited job is
    // sent, so it may pass jobs posted before it.)
    std::atomic<bool> returned{false};
    std::vector<int> seenOnReturn;
    std::thread other([&] {
        EXPECT_TRUE(ui::CGuiThread::Run([this] { Record(3); }));
        seenOnReturn = Ran();
        returned = true;
    });
    ASSERT_TRUE(ServeUntil([&] { return returned.load(); }, "the waited job's return"));
    other.join();
    EXPECT_EQ(seenOnReturn, (std::vector<int>{1, 3}));
    EXPECT_FALSE(offThread_);
}

TEST_F(GuiThreadTest, HandlerRecordCarriesItsValuesAndIsSkippedOnceItsOwnerWent) {
    Handler kept, gone;
    auto keptAlive = std::make_shared<int>(0);
    auto goneAlive = std::make_shared<int>(0);
    ASSERT_TRUE(ui::CGuiThread::Post(&kept, keptAlive, 0x201, 7, 0x00140028));
    ASSERT_TRUE(ui::CGuiThread::Post(&gone, goneAlive, 0x203));
    goneAlive.reset();  // the owner goes before its turn
    bool marker = false;
    ASSERT_TRUE(ui::CGuiThread::Post([&] { marker = true; }));
    ASSERT_TRUE(ServeUntil([&] { return marker; }, "the marker after both records"));
    EXPECT_EQ(kept.seen, (std::vector<Handler::Call>{{0x201, 7, 0x00140028}}));
    EXPECT_TRUE(gone.seen.empty());
}

TEST_F(GuiThreadTest, NothingRunsOnceTheWindowIsGone) {
    // Posted before the window goes: freed, never run (the sanitizer sees a leak otherwise).
    ASSERT_TRUE(ui::CGuiThread::Post([this] { Record(1); }));
    Core().Stop();
    EXPECT_FALSE(ui::CGuiThread::Post([this] { Record(2); }));
    Handler handler;
    auto alive = std::make_shared<int>(0);
    EXPECT_FALSE(ui::CGuiThread::Post(&handler, alive, 1));
    bool waited = true;
    std::thread other([&] { waited = ui::CGuiThread::Run([this] { Record(3); }); });
    other.join();
    EXPECT_FALSE(waited);
    wnd::PumpMessages();
    EXPECT_TRUE(Ran().empty());
    EXPECT_TRUE(handler.seen.empty());
    // A window started again carries jobs again.
    ASSERT_TRUE(Core().Start());
    ASSERT_TRUE(ui::CGuiThread::Post([this] { Record(4); }));
    ASSERT_TRUE(ServeUntil([this] { return !Ran().empty(); }, "the job after the restart"));
    EXPECT_EQ(Ran(), std::vector<int>{4});
}

TEST_F(GuiThreadTest, StrayRequestMessagesAreIgnored) {
    // A 0x51A that this class did not send (a broadcast, a forged pointer) runs nothing.
    int bogus = 0;
    EXPECT_EQ(wnd::SendMessage(Core().MainWindow(), ui::kMsgGenericRequest, 1, reinterpret_cast<wnd::LPARAM>(&bogus)),
              0);
    EXPECT_EQ(wnd::SendMessage(Core().MainWindow(), ui::kMsgGenericRequest, 2, 0), 0);
    // A second window does not take the requests from the first.
    EXPECT_FALSE(ui::CGuiThread::Attach(reinterpret_cast<wnd::HWND>(&bogus)));
}

}  // namespace
