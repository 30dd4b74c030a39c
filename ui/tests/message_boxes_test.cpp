// Message boxes from any thread and the wait dialog.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/text/utf.h"
#include "platform/ui/core.h"
#include "testing/support/temp_root.h"
#include "ui/base_view.h"
#include "ui/message_boxes.h"
#include "ui/wait_dialog.h"
#include "view_fixture.h"
#include "resources/string_ids.h"

namespace ui {
namespace {

using velmo::test::ViewTest;

// Fails the test instead of hanging it: after `seconds` of real time it runs `rescue` (which
// unblocks the GUI thread) unless Done() came first.
class Watchdog {
public:
    Watchdog(int seconds, std::function<void()> rescue)
        : thread_([this, seconds, r = std::move(rescue)] {
              std::unique_lock lock(mutex_);
              if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
                  fired = true;
                  r();
              }
          }) {}
    ~Watchdog() {
        Done();
        thread_.join();
    }
    void Done() {
        std::lock_guard lock(mutex_);
        done_ = true;
        cv_.notify_all();
    }
    std::atomic<bool> fired{false};

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

class PlainView : public CBaseView {
public:
    void SetOnline(bool) override {}
    void OnShow(bool, bool) override {}
    void OnHide() override {}
    void OnRelayout() override {}
    int OnKey(wnd::UINT, bool) override {
        ++keys;
        return 0;
    }
    int keys = 0;
};

class MessageBoxTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        view_ = new PlainView;
        view_->CreateFrame();
        EXPECT_TRUE(view_->CreateMenuBar(view_->Handle(), 511));
        Core().SetActiveView(view_);
    }
    PlainView* view_ = nullptr;
};

// Requests whose way to the main window fails are freed, by their sender or with the stopped
// screen: the leak check finds none left behind. A stopping screen fails every send still waiting.
TEST_F(MessageBoxTest, RequestsThatNeverReachTheMainWindowAreFreed) {
    const struct {
        const char* name;
        std::function<void()> ask;
    } workers[] = {
        {"box", [] { EXPECT_FALSE(AskYesNoText(u"Still there?")); }},
        {"synchronous wait", [this] { Core().RequestWaitDialog(614, 1, false, true); }},
    };
    for (const auto& w : workers) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            w.ask();
            done = true;
        });
        // Fails the send once it waits, and again should the worker not have sent it yet.
        EXPECT_TRUE(velmo::test::WaitUntil(
            [&] {
                wnd::core::FailPendingSends();
                return done.load();
            },
            10000))
            << w.name;
        worker.join();
    }
    EXPECT_EQ(Core().WaitDialogWindow(), nullptr);
    // A posted wait request that the main window never handled goes with the stopped screen; so do
    // the requests made on the GUI thread once the main window is gone.
    std::thread poster([&] { Core().RequestWaitDialog(614, 1, false, false); });
    poster.join();
    Core().Stop();
    Core().RequestWaitDialog(614, 1, false, true);
    EXPECT_FALSE(AskYesNoText(u"After the end?"));
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

TEST(FullStopTest, AppendsAFullStopUnlessTheTextEndsInPunctuation) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"Error", u"Error."}, {u"Ok!", u"Ok!"}, {u"Why?", u"Why?"}, {u"", u""},
        {u"a;", u"a;"},        {u"b:", u"b:"},   {u"c.", u"c."}};
    for (const auto& [in, out] : cases) EXPECT_EQ(WithFullStop(in), out) << plat::Utf16ToUtf8(in);
}

TEST_F(MessageBoxTest, EachKindHasItsTitleFlagsAndAnswer) {
    std::vector<wnd::MessageBoxRecord> seen;
    wnd::SetMessageBoxHook([&](const wnd::MessageBoxRecord& r) {
        seen.push_back(r);
        return r.text == u"No thanks." ? wnd::IDNO : (r.type & wnd::MB_YESNO) ? wnd::IDYES : wnd::IDOK;
    });
    ShowErrorMessageText(u"Broken");
    ShowWarningMessage(772);
    EXPECT_TRUE(ShowInfoMessageText(u"Done"));
    EXPECT_TRUE(AskYesNoText(u"Sure"));
    EXPECT_FALSE(AskYesNoText(u"No thanks"));
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].text, u"Broken.");
    EXPECT_EQ(seen[0].caption, Skin().GetString(res::kTextError, true));
    EXPECT_EQ(seen[0].type, wnd::MB_ICONHAND);
    EXPECT_EQ(seen[1].text,
              Skin().GetString(res::kTextReconnectingToServerPlease, true));  // a warning is shown unchanged
    EXPECT_EQ(seen[1].type, wnd::MB_ICONEXCLAMATION);
    EXPECT_EQ(seen[2].type, wnd::MB_ICONASTERISK);
    EXPECT_EQ(seen[3].type, wnd::MB_ICONQUESTION | wnd::MB_YESNO);
    EXPECT_EQ(seen[3].caption, Skin().GetString(res::kTextConfirmation, true));
    for (const auto& r : seen) EXPECT_EQ(r.owner, view_->Handle());
}

// The GUI thread sits in its own box while a worker asks for another: the worker's box comes up
// inside that loop and its answer reaches the worker; then the first box is answered.
TEST_F(MessageBoxTest, WorkerBoxWhileTheGuiThreadIsInABox) {
    std::atomic<bool> workerAnswer{false};
    std::thread worker;
    wnd::HWND firstBox = nullptr;
    Watchdog watchdog(20, [&] { wnd::PostMessage(firstBox, wnd::WM_COMMAND, wnd::IDNO); });
    wnd::SetMessageBoxHook([&](const wnd::MessageBoxRecord& r) { return r.text == u"From worker." ? wnd::IDOK : 0; });
    wnd::SetModalHook([&](wnd::ModalKind kind, wnd::HWND window) {
        if (kind != wnd::ModalKind::MessageBox || firstBox) return;
        firstBox = window;
        worker = std::thread([&, window] {
            workerAnswer = ShowInfoMessageText(u"From worker");
            wnd::PostMessage(window, wnd::WM_COMMAND, wnd::IDYES);
        });
    });
    EXPECT_TRUE(AskYesNoText(u"From the GUI thread"));
    worker.join();
    watchdog.Done();
    EXPECT_FALSE(watchdog.fired);
    EXPECT_TRUE(workerAnswer);
}

// Two workers ask at once while the GUI thread runs its loop: one box after the other, each
// answer to its own asker.
TEST_F(MessageBoxTest, TwoWorkersAskAtOnce) {
    std::mutex mutex;
    std::vector<WString> order;
    int open = 0, maxOpen = 0;
    wnd::SetMessageBoxHook([&](const wnd::MessageBoxRecord& r) {
        std::lock_guard lock(mutex);
        order.push_back(r.text);
        maxOpen = std::max(maxOpen, ++open);
        --open;
        return r.text == u"Worker A?" ? wnd::IDYES : wnd::IDNO;
    });
    plat::Event doneA(true, false), doneB(true, false);
    bool answerA = false, answerB = true;
    Watchdog watchdog(20, [&] {
        doneA.Set();
        doneB.Set();
    });
    std::thread a([&] {
        answerA = AskYesNoText(u"Worker A?");
        doneA.Set();
    });
    std::thread b([&] {
        answerB = AskYesNoText(u"Worker B?");
        doneB.Set();
    });
    for (plat::Event* e : {&doneA, &doneB}) wnd::WaitWithMessages({e}, plat::kInfinite);
    a.join();
    b.join();
    watchdog.Done();
    EXPECT_FALSE(watchdog.fired);
    EXPECT_TRUE(answerA);
    EXPECT_FALSE(answerB);
    EXPECT_EQ(order.size(), 2u);
    EXPECT_EQ(maxOpen, 1);
}

// A worker's error box (a lost connection, say) while the GUI thread changes its view: the worker
// never reads the window stack (the thread sanitizer watches), and the box is owned by the view
// shown when it comes up.
TEST_F(MessageBoxTest, AWorkersErrorBoxTakesItsOwnerOnTheGuiThread) {
    std::vector<wnd::HWND> owners;
    wnd::SetMessageBoxHook([&](const wnd::MessageBoxRecord& r) {
        owners.push_back(r.owner);
        return wnd::IDOK;
    });
    auto* next = new PlainView;
    next->CreateFrame();
    plat::Event done(true, false);
    Watchdog watchdog(20, [&] { done.Set(); });
    std::thread worker([&] {
        ShowErrorMessageText(u"Connection lost");
        done.Set();
    });
    Core().SetActiveView(next);
    wnd::WaitWithMessages({&done}, plat::kInfinite);
    worker.join();
    watchdog.Done();
    EXPECT_FALSE(watchdog.fired);
    EXPECT_EQ(owners, std::vector<wnd::HWND>{next->Handle()});
}

TEST_F(MessageBoxTest, WaitDialogEndedByAWorkerBeforeItWasCreated) {
    plat::Event done(true, false);
    Watchdog watchdog(20, [&] { done.Set(); });
    std::thread worker([&] {
        Core().RequestWaitDialog(614, 1, false, false);  // posted: the GUI thread has not seen it yet
        Core().EndWait();
        done.Set();
    });
    wnd::WaitWithMessages({&done}, plat::kInfinite);
    worker.join();
    watchdog.Done();
    wnd::PumpMessages();  // the request arrives now, after its end
    EXPECT_FALSE(watchdog.fired);
    EXPECT_EQ(Core().WaitDialogWindow(), nullptr);
    EXPECT_FALSE(Core().IsWaitDialogUp());
    EXPECT_TRUE(wnd::IsWindowEnabled(view_->Handle()));
    EXPECT_EQ(wnd::FindWindow(u"#32770"), nullptr);
}

TEST_F(MessageBoxTest, WaitDialogSitsInTheLowerAreaAndCancelReportsItsKindOnce) {
    std::vector<int> cancelled;
    Core().waitCancelled = [&](int kind) { cancelled.push_back(kind); };
    Core().RequestWaitDialog(614, 1, true, true);
    wnd::HWND dialog = Core().WaitDialogWindow();
    ASSERT_NE(dialog, nullptr);
    wnd::RECT r;
    wnd::GetWindowRect(dialog, &r);
    EXPECT_EQ(r, Metrics().lowerArea);
    EXPECT_FALSE(wnd::IsWindowEnabled(view_->Handle()));
    EXPECT_EQ(Core().GetCurrentTopWindow(), dialog);
    // Keys go to the soft keys and the dialog, not to the view.
    view_->keys = 0;
    wnd::Key(wnd::VK_DOWN);
    wnd::Key(wnd::VK_F2);  // Cancel
    wnd::PumpMessages();
    EXPECT_EQ(view_->keys, 0);
    EXPECT_EQ(cancelled, std::vector<int>{1});
    EXPECT_TRUE(wnd::IsWindow(dialog));  // it stays until the wait ends
    // A second request replaces the dialog; one end closes it.
    Core().RequestWaitDialog(613, 6, false, true);
    EXPECT_FALSE(wnd::IsWindow(dialog));
    dialog = Core().WaitDialogWindow();
    Core().EndWait();
    EXPECT_FALSE(wnd::IsWindow(dialog));
    EXPECT_TRUE(wnd::IsWindowEnabled(view_->Handle()));
    wnd::SendMessage(dialog, wnd::WM_COMMAND, kWaitCancelCommand);  // after the end: nothing
    EXPECT_EQ(cancelled, std::vector<int>{1});
    wnd::Key(wnd::VK_DOWN);
    wnd::PumpMessages();
    EXPECT_EQ(view_->keys, 2);  // down and up reach the view again
}

// A wait ends only through its owner's serial or its own kind once another request has replaced it.
TEST_F(MessageBoxTest, AReplacedWaitIsNotEndedByItsFormerOwner) {
    struct Case {
        const char* name;
        std::function<void(ui::CViewCore& core, uint64_t first)> formerEnd;
    };
    const Case cases[] = {
        {"by the first request's serial", [](ui::CViewCore& core, uint64_t first) { core.EndWait(first); }},
        {"by the first request's kind", [](ui::CViewCore& core, uint64_t) { core.EndWaitOfKind(3); }},
        {"by no serial", [](ui::CViewCore& core, uint64_t) { core.EndWait(uint64_t(0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t first = Core().RequestWaitDialog(656, 3, false, true);
        const uint64_t second = Core().RequestWaitDialog(805, 5, false, true);
        ASSERT_NE(first, second);
        c.formerEnd(Core(), first);
        EXPECT_TRUE(Core().IsWaitDialogUp());
        EXPECT_NE(Core().WaitDialogWindow(), nullptr);
        Core().EndWaitOfKind(5);
        EXPECT_FALSE(Core().IsWaitDialogUp());
        EXPECT_EQ(Core().WaitDialogWindow(), nullptr);
        EXPECT_TRUE(wnd::IsWindowEnabled(view_->Handle()));
        Core().EndWait(second);  // over already: nothing
    }
}

TEST_F(MessageBoxTest, WaitOfKindZeroCannotBeCancelled) {
    int cancelled = 0;
    Core().waitCancelled = [&](int) { ++cancelled; };
    Core().RequestWaitDialog(621, 0, false, true);
    wnd::HWND bar = wnd::SHFindMenuBar(Core().WaitDialogWindow());
    ASSERT_NE(bar, nullptr);
    for (int i = 0; i < 2; ++i) {
        wnd::TBBUTTONINFO info;
        info.dwMask = wnd::TBIF_STATE | wnd::TBIF_BYINDEX;
        wnd::SendMessage(bar, wnd::TB_GETBUTTONINFO, wnd::WPARAM(i), reinterpret_cast<wnd::LPARAM>(&info));
        EXPECT_FALSE(info.fsState & wnd::TBSTATE_ENABLED) << i;
    }
    wnd::SendMessage(Core().WaitDialogWindow(), wnd::WM_COMMAND, kWaitCancelCommand);
    EXPECT_EQ(cancelled, 0);
    Core().EndWait();
}

// The user's Cancel makes the module destroy the view that owns the dialog: the dialog goes with
// it and nothing touches it afterwards (the sanitizer watches).
TEST_F(MessageBoxTest, CancelWhileTheOwnerIsDestroyed) {
    Core().waitCancelled = [&](int) { wnd::DestroyWindow(view_->Handle()); };
    Core().RequestWaitDialog(614, 1, false, true);
    wnd::HWND dialog = Core().WaitDialogWindow();
    ASSERT_NE(dialog, nullptr);
    wnd::SendMessage(dialog, wnd::WM_COMMAND, kWaitCancelCommand);
    EXPECT_FALSE(wnd::IsWindow(dialog));
    EXPECT_EQ(Core().WaitDialogWindow(), nullptr);
    EXPECT_FALSE(Core().IsWaitDialogUp());
    Core().EndWait();  // the module's end of the wait finds nothing to do
    wnd::PumpMessages();
}

TEST_F(MessageBoxTest, StripSlidesAFrameEvery100Ms) {
    Core().RequestWaitDialog(614, 1, false, true);
    wnd::PumpMessages();
    auto* dialog = [&] {
        // The dialog object is reached through its window's data.
        return reinterpret_cast<CWaitDialog*>(wnd::GetWindowLongPtr(Core().WaitDialogWindow(), wnd::DWLP_USER));
    }();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->FrameWidth(), 20);  // a 120-pixel strip of 6 frames
    std::vector<int> offsets;
    for (int i = 0; i < 13; ++i) {
        wnd::AdvanceTime(100);
        offsets.push_back(dialog->StripOffset());
    }
    EXPECT_EQ(offsets, (std::vector<int>{20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220, -120, -100}));
    Core().EndWait();
}

}  // namespace
}  // namespace ui
