// Where the views sit on the screen, in both editions: every frame the program made behind its
// full-screen splash starts below the shell's top bar and ends at the soft-key bar, the layout fills
// exactly that frame, and the screen shows the bar above the view.
#include "app/module/account_setup_view.h"
#include "app/module/call_view.h"
#include "app/module/contacts_view.h"
#include "app/module/history_views.h"
#include "app/module/chat_view.h"
#include "app/module/tests/editions.h"
#include "app/module/tests/signed_in_fixture.h"
#include "app/module/transfers_view.h"
#include "platform/ui/screen.h"
#include "ui/layout_metrics.h"

namespace {

using namespace program_test;

constexpr int kTopBar = 26;
constexpr wnd::COLORREF kTopBarColour = wnd::RGB(0x1F, 0x3A, 0x60);

wnd::RECT ScreenRectOf(wnd::HWND window) {
    wnd::RECT r{};
    wnd::GetWindowRect(window, &r);
    return r;
}

class ViewFramesTest : public SignedInTest, public ::testing::WithParamInterface<Edition> {
protected:
    ViewFramesTest() {
        screen.width = GetParam().width;
        screen.height = GetParam().height;
        screen.topBarHeight = kTopBar;
        options.pocketPC = GetParam().pocketPC;
    }
    void StartAtAccountSetUp() {
        ASSERT_EQ(program.Claim(), -1);
        ASSERT_TRUE(program.Start(screen, options));
        ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "account set-up view"));
    }
    int SoftKeyBarTop() const { return wnd::GetSystemMetrics(wnd::SM_CYSCREEN) - wnd::MenuBarHeight(); }
    const ui::CLayoutMetrics& Metrics() { return Module().ViewCore()->metrics; }

    struct Frame {
        const char* what;
        const ui::CBaseView* view;
    };
    std::vector<Frame> Frames() {
        return {
            {"account set-up", Module().AccountSetupView()},
            {"buddies", Module().ContactsView()},
            {"history", Module().HistoryView()},
            {"call", Module().CallView()},
            {"transfers", Module().TransfersView()},
        };
    }
    // Every frame spans the screen between the top bar and the soft-key bar, and the layout's work
    // area is its client area: nothing drawn under either bar.
    void ExpectFramesBetweenTheBars() {
        for (const Frame& f : Frames()) {
            SCOPED_TRACE(f.what);
            ASSERT_TRUE(f.view && f.view->frameWindow);
            const wnd::RECT r = ScreenRectOf(f.view->frameWindow);
            EXPECT_EQ(r.top, kTopBar);
            EXPECT_EQ(r.bottom, SoftKeyBarTop());
            EXPECT_EQ(r.Width(), wnd::GetSystemMetrics(wnd::SM_CXSCREEN));
            wnd::RECT client{};
            wnd::GetClientRect(f.view->frameWindow, &client);
            EXPECT_EQ(client.right, Metrics().workArea.right);
            EXPECT_EQ(client.bottom, Metrics().workArea.bottom);
        }
    }
    // The list windows the layout places in its list area, with their frames.
    struct List {
        const char* what;
        wnd::HWND frame, list;
    };
    std::vector<List> Lists() {
        return {{"history", Module().HistoryView()->frameWindow, Module().HistoryView()->List()->Handle()},
                {"transfers", Module().TransfersView()->frameWindow, Module().TransfersView()->List()->Handle()}};
    }
    // Every list sits inside its frame, between the top bar and the soft-key bar, where the
    // layout puts it.
    void ExpectListsBetweenTheBars() {
        for (const List& l : Lists()) {
            SCOPED_TRACE(l.what);
            const wnd::RECT onScreen = ScreenRectOf(l.list);
            EXPECT_GE(onScreen.top, kTopBar);
            EXPECT_LE(onScreen.bottom, SoftKeyBarTop());
            wnd::RECT inFrame = onScreen;
            wnd::MapWindowPoints(nullptr, l.frame, &inFrame);
            EXPECT_EQ(inFrame, Metrics().listArea);
        }
        // The tab strip ends on the soft-key bar's top, as a frame's client area does.
        EXPECT_EQ(kTopBar + Metrics().tabStrip.bottom, SoftKeyBarTop());
    }

    wnd::ScreenOptions screen;
    ModuleOptions options;
};

TEST_P(ViewFramesTest, FramesMadeBehindTheSplashStartBelowTheTopBar) {
    StartAtAccountSetUp();
    // The bar kept its place in the work area while the splash hid it.
    EXPECT_EQ(wnd::GetWorkArea().top, kTopBar);
    EXPECT_EQ(Metrics().topBarHeight, kTopBar);
    ExpectFramesBetweenTheBars();
    ExpectListsBetweenTheBars();

    // On the screen: the bar across the top, the view from the first row below it.
    wnd::PaintNow();
    ASSERT_TRUE(wnd::Screenshot(root.Path() + "/frames-" + GetParam().name + ".png"));
    for (int x : {1, screen.width / 2, screen.width - 2}) {
        EXPECT_EQ(wnd::ScreenPixel(x, 0), kTopBarColour) << x;
        EXPECT_EQ(wnd::ScreenPixel(x, kTopBar - 1), kTopBarColour) << x;
    }
    bool viewBelowBar = false;
    for (int x = 0; x < screen.width; ++x) viewBelowBar = viewBelowBar || wnd::ScreenPixel(x, kTopBar) != kTopBarColour;
    EXPECT_TRUE(viewBelowBar);
    ExitAndStop();
}

TEST_P(ViewFramesTest, ATurnedScreenKeepsTheLayoutBetweenTheBars) {
    StartAtAccountSetUp();
    wnd::RotateScreen();
    wnd::PumpMessages();
    ASSERT_EQ(wnd::GetSystemMetrics(wnd::SM_CXSCREEN), screen.height);
    EXPECT_EQ(Metrics().topBarHeight, kTopBar);
    EXPECT_EQ(Metrics().workArea.right, screen.height);
    ExpectFramesBetweenTheBars();
    ExpectListsBetweenTheBars();
    ExitAndStop();
}

TEST_P(ViewFramesTest, AChatMadeAfterTheSplashKeepsItsEditLineAboveTheSoftKeyBar) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob, options, screen);
    ASSERT_TRUE(bob.Send("chat " + kind + " alice " + Hex("hi")));
    CChatView* chat = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            chat = Module().ChatViews().empty() ? nullptr : Module().ChatViews().front();
            return chat && chat->HistoryText() == u"Bob: hi\r\n";
        },
        "Bob's line in a chat view"));
    const wnd::RECT frame = ScreenRectOf(chat->frameWindow);
    EXPECT_EQ(frame.top, kTopBar);
    EXPECT_EQ(frame.bottom, SoftKeyBarTop());
    const wnd::RECT edit = ScreenRectOf(chat->InputEdit());
    EXPECT_GT(edit.top, kTopBar);
    EXPECT_LE(edit.bottom, SoftKeyBarTop());
    ExitAndStop();
}

INSTANTIATE_TEST_SUITE_P(Editions, ViewFramesTest, ::testing::ValuesIn(kEditions), EditionName);

}  // namespace
