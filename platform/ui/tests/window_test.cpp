// The window core: cross-thread sends, post order, timers on the test clock, painting and clipping,
// focus and capture, and windows that destroy themselves.
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/event.h"
#include "testing/support/temp_root.h"
#include "ui_fixture.h"

using namespace wnd;

namespace {

struct Log {
    std::vector<UINT> msgs;
    std::vector<WPARAM> params;
    std::thread::id thread;
};
Log g_log;
bool g_logFocus = false;

LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    bool focusMsg = m == WM_SETFOCUS || m == WM_KILLFOCUS || m == WM_CAPTURECHANGED || m == WM_ACTIVATE;
    if (m >= WM_USER || m == WM_TIMER || (g_logFocus && focusMsg)) {
        g_log.msgs.push_back(m);
        g_log.params.push_back(w);
        g_log.thread = std::this_thread::get_id();
    }
    if (m == WM_USER + 1) return LRESULT(w * 10 + WPARAM(l));
    return DefWindowProc(h, m, w, l);
}

class WindowTest : public velmo::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        g_log = Log{};
        g_logFocus = false;
        WNDCLASS wc;
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = u"Recorder";
        wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
        ASSERT_TRUE(RegisterClass(wc));
    }
    HWND Make(DWORD style = WS_VISIBLE, HWND parent = nullptr, RECT r = {0, 26, 240, 294}) {
        return CreateWindowEx(0, u"Recorder", u"", style, r.left, r.top, r.Width(), r.Height(), parent, nullptr,
                              nullptr, nullptr);
    }
};

TEST_F(WindowTest, WorkerSendReturnsGuiResultWhileGuiWaits) {
    HWND w = Make();
    auto done = plat::CreateEvent(true, false);
    std::atomic<LRESULT> result{0};
    std::thread worker([&] {
        result = SendMessage(w, WM_USER + 1, 4, 2);
        done->Set();
    });
    // The GUI thread waits on the worker's event and serves its send meanwhile.
    EXPECT_EQ(WaitWithMessages({done.get()}, plat::kInfinite), 0);
    worker.join();
    EXPECT_EQ(result.load(), 42);
    EXPECT_EQ(g_log.thread, std::this_thread::get_id());
}

TEST_F(WindowTest, SendToDeadWindowOrAfterStopReturnsZero) {
    HWND w = Make();
    DestroyWindow(w);
    std::atomic<LRESULT> result{-1};
    std::thread worker([&] { result = SendMessage(w, WM_USER + 1, 4, 2); });
    ASSERT_TRUE(velmo::test::WaitUntil([&] {
        PumpMessages();
        return result.load() != -1;
    }));
    worker.join();
    EXPECT_EQ(result.load(), 0);
    // A sender still waiting when the screen stops is released with 0.
    HWND w2 = Make();
    std::atomic<bool> returned{false};
    velmo::test::ProbedThread late([&] {
        SendMessage(w2, WM_USER + 1, 1, 1);
        returned = true;
    });
    ASSERT_TRUE(late.WaitBlocked());
    StopScreen();
    late.Join();
    EXPECT_TRUE(returned);
    ASSERT_TRUE(StartScreen(ScreenOptions{}));
}

TEST_F(WindowTest, PostedMessagesKeepTheirOrderAcrossThreads) {
    HWND w = Make();
    std::thread worker([&] {
        for (WPARAM i = 0; i < 200; ++i) PostMessage(w, WM_USER + 2, i, 0);
    });
    worker.join();
    PostMessage(w, WM_USER + 3, 0, 0);
    PumpMessages();
    ASSERT_EQ(g_log.msgs.size(), 201u);
    for (size_t i = 0; i < 200; ++i) {
        EXPECT_EQ(g_log.msgs[i], WM_USER + 2);
        EXPECT_EQ(g_log.params[i], i);
    }
    EXPECT_EQ(g_log.msgs.back(), WM_USER + 3);
}

TEST_F(WindowTest, TimersFireOnTheTestClockOnly) {
    HWND w = Make();
    SetTimer(w, 7, 500);
    SetTimer(w, 8, 200);
    PumpMessages();
    EXPECT_TRUE(g_log.msgs.empty());
    AdvanceTime(499);
    // 200 and 400 for timer 8.
    std::vector<WPARAM> ids;
    for (size_t i = 0; i < g_log.msgs.size(); ++i)
        if (g_log.msgs[i] == WM_TIMER) ids.push_back(g_log.params[i]);
    EXPECT_EQ(ids, (std::vector<WPARAM>{8, 8}));
    AdvanceTime(1);    // 500: timer 7
    AdvanceTime(100);  // 600: timer 8
    ids.clear();
    for (size_t i = 0; i < g_log.msgs.size(); ++i)
        if (g_log.msgs[i] == WM_TIMER) ids.push_back(g_log.params[i]);
    EXPECT_EQ(ids, (std::vector<WPARAM>{8, 8, 7, 8}));
    EXPECT_TRUE(KillTimer(w, 7));
    EXPECT_TRUE(KillTimer(w, 8));
    g_log.msgs.clear();
    AdvanceTime(5000);
    EXPECT_TRUE(g_log.msgs.empty());
    // Timers of a destroyed window go with it.
    HWND w2 = Make();
    SetTimer(w2, 1, 10);
    DestroyWindow(w2);
    AdvanceTime(100);
    EXPECT_TRUE(g_log.msgs.empty());
}

// A log of timer firings (clock time and id); the timers in g_oneShots stop themselves when they
// first fire.
struct TimerFiring {
    uint64_t at;
    UINT_PTR id;
    bool operator==(const TimerFiring&) const = default;
};
std::vector<TimerFiring> g_firings;
std::vector<UINT_PTR> g_oneShots;

LRESULT TimerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m != WM_TIMER) return DefWindowProc(h, m, w, l);
    g_firings.push_back({plat::NowMs(), w});
    if (std::find(g_oneShots.begin(), g_oneShots.end(), w) != g_oneShots.end()) KillTimer(h, w);
    return 0;
}

std::string Describe(const std::vector<TimerFiring>& firings) {
    std::string text;
    for (const TimerFiring& f : firings) text += " " + std::to_string(f.id) + "@" + std::to_string(f.at);
    return text;
}

TEST_F(WindowTest, RepeatingTimersWithRelatedPeriodsFallInStep) {
    struct Start {
        uint64_t at;  // clock time of SetTimer, from the test's start
        UINT_PTR id;
        UINT period;
    };
    struct Case {
        const char* name;
        std::vector<Start> starts;
        std::vector<UINT_PTR> oneShots;
        uint64_t until;
        std::vector<TimerFiring> expected;
    };
    const std::vector<Case> cases = {
        // 1 s set 300 ms after 500 ms: its second firing moves 200 ms later, onto the 500 ms
        // timer's firings, and both fire together from then on.
        {"500 and 1000 apart",
         {{0, 3, 500}, {300, 4, 1000}},
         {},
         4000,
         {{500, 3},
          {1000, 3},
          {1300, 4},
          {1500, 3},
          {2000, 3},
          {2500, 3},
          {2500, 4},
          {3000, 3},
          {3500, 3},
          {3500, 4},
          {4000, 3}}},
        // A timer that has not fired yet (it may be a one-shot) moves no other: the 1 s timer keeps
        // its own time, and the one-shot fires on its own due.
        {"one-shot beside 1000",
         {{0, 4, 1000}, {500, 5, 2000}},
         {5},
         3000,
         {{1000, 4}, {2000, 4}, {2500, 5}, {3000, 4}}},
        // Periods of which neither divides the other stay apart.
        {"300 and 500",
         {{0, 6, 300}, {100, 7, 500}},
         {},
         1500,
         {{300, 6}, {600, 6}, {600, 7}, {900, 6}, {1100, 7}, {1200, 6}, {1500, 6}}},
    };
    WNDCLASS wc;
    wc.lpfnWndProc = TimerProc;
    wc.lpszClassName = u"TimerLog";
    ASSERT_TRUE(RegisterClass(wc));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND w = CreateWindowEx(0, u"TimerLog", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(w);
        g_firings.clear();
        g_oneShots = c.oneShots;
        const uint64_t start = plat::NowMs();
        for (const Start& s : c.starts) {
            AdvanceTime(uint32_t(start + s.at - plat::NowMs()));
            SetTimer(w, s.id, s.period);
        }
        AdvanceTime(uint32_t(start + c.until - plat::NowMs()));
        for (TimerFiring& f : g_firings) f.at -= start;
        EXPECT_EQ(g_firings, c.expected) << "fired:" << Describe(g_firings);
        DestroyWindow(w);
    }
}

class SelfDestroyer : public WindowObject {
public:
    explicit SelfDestroyer(std::vector<std::string>* events) : events_(events) {}

protected:
    LRESULT HandleMessage(UINT msg, WPARAM w, LPARAM l) override {
        if (msg == WM_USER + 9) {
            DestroyWindow(hwnd_);
            // Still safe: the object lives until this handler returns.
            events_->push_back(IsWindow(hwnd_) ? "alive" : "gone");
            events_->push_back("handler done");
            return 5;
        }
        if (msg == WM_NCDESTROY) events_->push_back("ncdestroy");
        if (msg == WM_DESTROY) events_->push_back("destroy");
        return DefaultHandle(msg, w, l);
    }
    void OnFinalMessage(HWND) override {
        events_->push_back("final");
        delete this;
    }

private:
    std::vector<std::string>* events_;
};

TEST_F(WindowTest, WindowThatDestroysItselfIsDeletedAfterItsHandlerReturns) {
    std::vector<std::string> events;
    auto* obj = new SelfDestroyer(&events);
    HWND h = obj->Create(u"SelfDestroyer", nullptr, RECT{0, 26, 240, 294}, u"", WS_VISIBLE);
    ASSERT_TRUE(h);
    EXPECT_EQ(SendMessage(h, WM_USER + 9), 5);
    EXPECT_EQ(events, (std::vector<std::string>{"destroy", "ncdestroy", "gone", "handler done", "final"}));
    EXPECT_FALSE(IsWindow(h));
    // Messages to the stale handle go nowhere.
    PostMessage(h, WM_USER + 9);
    PumpMessages();
    EXPECT_EQ(SendMessage(h, WM_USER + 9), 0);
    EXPECT_EQ(events.size(), 5u);
}

TEST_F(WindowTest, DestroyingAParentDestroysChildrenAndOwnedWindows) {
    HWND frame = Make();
    HWND child = Make(WS_CHILD | WS_VISIBLE, frame, {0, 0, 10, 10});
    HWND owned = Make(WS_VISIBLE, frame);
    ASSERT_TRUE(child && owned);
    EXPECT_EQ(GetParent(child), frame);
    EXPECT_EQ(GetParent(owned), frame);
    DestroyWindow(frame);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(owned));
}

LRESULT PaintProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT r;
        GetClientRect(h, &r);
        HBRUSH b = CreateSolidBrush(COLORREF(GetWindowLongPtr(h, GWLP_USERDATA)));
        FillRect(dc, &r, b);
        DeleteObject(b);
        EndPaint(h, &ps);
        g_log.msgs.push_back(WM_PAINT);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

TEST_F(WindowTest, PaintingIsClippedToWhatCanBeSeen) {
    WNDCLASS wc;
    wc.lpfnWndProc = PaintProc;
    wc.lpszClassName = u"Painter";
    RegisterClass(wc);
    auto make = [](DWORD style, HWND parent, RECT r, COLORREF c) {
        HWND h = CreateWindowEx(0, u"Painter", u"", style, r.left, r.top, r.Width(), r.Height(), parent, nullptr,
                                nullptr, nullptr);
        SetWindowLongPtr(h, GWLP_USERDATA, LONG_PTR(c));
        return h;
    };
    HWND frame = make(WS_VISIBLE | WS_CLIPCHILDREN, nullptr, {0, 26, 240, 294}, RGB(255, 0, 0));
    HWND child = make(WS_CHILD | WS_VISIBLE | WS_BORDER, frame, {10, 10, 60, 60}, RGB(0, 0, 255));
    HWND popup = make(WS_VISIBLE, nullptr, {100, 100, 200, 200}, RGB(0, 255, 0));
    InvalidateRect(child, nullptr, true);
    PaintNow();
    EXPECT_EQ(ScreenPixel(5, 30), RGB(255, 0, 0));
    EXPECT_EQ(ScreenPixel(36, 36 + 26), RGB(0, 0, 255));
    EXPECT_EQ(ScreenPixel(10, 36), RGB(0, 0, 0));  // the child's border
    EXPECT_EQ(ScreenPixel(150, 150), RGB(0, 255, 0));
    // Repainting the frame under the popup leaves the popup alone.
    g_log.msgs.clear();
    InvalidateRect(frame, nullptr, true);
    PaintNow();
    EXPECT_EQ(g_log.msgs, std::vector<UINT>{WM_PAINT});
    EXPECT_EQ(ScreenPixel(150, 150), RGB(0, 255, 0));
    EXPECT_EQ(ScreenPixel(36, 62), RGB(0, 0, 255));
    // Hiding the popup uncovers the frame, which repaints.
    ShowWindow(popup, SW_HIDE);
    EXPECT_EQ(ScreenPixel(150, 150), RGB(255, 0, 0));
    // A child moved by scrolling repaints at its new place.
    ScrollWindowEx(frame, 0, 50, nullptr, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN | SW_ERASE);
    EXPECT_EQ(ScreenPixel(36, 36 + 26), RGB(255, 0, 0));
    EXPECT_EQ(ScreenPixel(36, 86 + 26), RGB(0, 0, 255));
}

// A DC's clip box: what covers the window's client area in bands. Its children count only for
// GetDC of a WS_CLIPCHILDREN window or for GetDCEx with DCX_CLIPCHILDREN; other windows always do.
TEST_F(WindowTest, ClipBoxesLeaveOutWhatCoversTheWindow) {
    HWND frame = CreateWindowEx(0, u"STATIC", u"", WS_VISIBLE | WS_CLIPCHILDREN, 0, 26, 240, 268, nullptr, nullptr,
                                nullptr, nullptr);
    CreateWindowEx(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 240, 240, 28, frame, nullptr, nullptr, nullptr);
    HWND band = CreateWindowEx(0, u"STATIC", u"", WS_POPUP, 0, 26, 240, 20, nullptr, nullptr, nullptr, nullptr);
    const struct {
        bool bandShown;
        int getDcFlags;  // -1: GetDC
        RECT box;
    } cases[] = {
        {false, -1, {0, 0, 240, 240}}, {false, 0, {0, 0, 240, 268}},  {false, int(DCX_CLIPCHILDREN), {0, 0, 240, 240}},
        {true, 0, {0, 20, 240, 268}},  {true, -1, {0, 20, 240, 240}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bandShown << " " << c.getDcFlags);
        ShowWindow(band, c.bandShown ? SW_SHOWNOACTIVATE : SW_HIDE);
        HDC dc = c.getDcFlags < 0 ? GetDC(frame) : GetDCEx(frame, nullptr, DWORD(c.getDcFlags));
        RECT box{};
        EXPECT_NE(GetClipBox(dc, &box), NULLREGION);
        EXPECT_EQ(box, c.box);
        ReleaseDC(frame, dc);
    }
}

TEST_F(WindowTest, FocusCaptureAndActivationMessages) {
    HWND a = Make(WS_VISIBLE, nullptr, {0, 26, 240, 150});
    HWND b = Make(WS_VISIBLE, nullptr, {0, 200, 240, 294});
    EXPECT_EQ(GetActiveWindow(), b);
    HWND ca = Make(WS_CHILD | WS_VISIBLE, a, {0, 0, 10, 10});
    g_logFocus = true;
    SetFocus(ca);  // activates a (b is deactivated and loses the focus), then ca gets the focus
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), ca);
    SetCapture(ca);
    SetCapture(a);  // ca hears that it lost the capture
    ReleaseCapture();
    EXPECT_EQ(g_log.msgs, (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS, WM_CAPTURECHANGED,
                                             WM_CAPTURECHANGED}));
    EXPECT_EQ(GetCapture(), nullptr);
    // Destroying the focus window leaves no stale focus.
    DestroyWindow(ca);
    EXPECT_EQ(GetFocus(), nullptr);
    // A tap activates the window under the point; a disabled window gets no taps.
    TapAt(5, 250);
    EXPECT_EQ(GetActiveWindow(), b);
    EnableWindow(a, false);
    g_log.msgs.clear();
    TapAt(5, 30);
    EXPECT_EQ(GetActiveWindow(), b);
}

}  // namespace
