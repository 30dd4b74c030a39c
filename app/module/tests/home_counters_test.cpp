// The home screen's counters end to end: chats and a call that reach alice while another program is
// in front are counted for the tile (the real library in the real host), and go down once she has
// seen them.
#include "app/module/call_view.h"
#include "app/module/contacts_view.h"
#include "app/module/history_views.h"
#include "app/module/module_addons.h"
#include "app/module/module_services.h"
#include "app/module/tests/home_screen_host.h"
#include "app/module/tests/published_state.h"
#include "app/module/tests/signed_in_fixture.h"
#include "app/status_publisher.h"
#include "platform/device/profile.h"
#include "platform/shell/instance.h"
#include "ui/tab_control.h"

namespace {

using namespace program_test;

class HomeCountersTest : public SignedInTest {
protected:
    void SetUp() override {
        SignedInTest::SetUp();
        ASSERT_TRUE(plat::device::SetProfileValue(plat::device::kPlatformTypeKey, "SmartPhone"));
    }
    // Alice signs in on the Smartphone edition, then another program comes to the front.
    void SignInBehindOtherProgram(engine_test::PeerProcess& bob) {
        ModuleOptions smartphone;
        smartphone.pocketPC = false;
        SignInWithBob(bob, std::move(smartphone));
        OpenOtherProgram();
    }
    // Another program's full-screen window comes to the front.
    void OpenOtherProgram() {
        wnd::WNDCLASS wc;
        wc.lpfnWndProc = wnd::DefWindowProc;
        wc.hbrBackground = static_cast<wnd::HBRUSH>(wnd::GetStockObject(wnd::WHITE_BRUSH));
        wc.lpszClassName = u"OtherProgram";
        wnd::RegisterClass(wc);
        other = wnd::CreateWindow(u"OtherProgram", u"Other", wnd::WS_POPUP, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                                  nullptr);
        ASSERT_TRUE(other);
        wnd::ShowWindow(other, wnd::SW_SHOWNORMAL);
        wnd::PumpMessages();
        ASSERT_EQ(wnd::GetForegroundWindow(), other);
    }
    bool ClientInFront() { return wnd::GetForegroundWindow() == Module().ViewCore()->GetCurrentViewWindow(); }
    // What the tile reads, with the client running: (calls, chats).
    std::pair<uint32_t, uint32_t> Counters() {
        return {PublishedValue(u"ApplicationMissedCalls"), PublishedValue(u"ApplicationMissedChats")};
    }
    CChatView* BobsChat() {
        for (CChatView* view : Module().ChatViews())
            if (view->Title() == u"Bob") return view;
        return nullptr;
    }
    wnd::HWND other = nullptr;
};

// Two messages from bob while another program is in front count one waiting chat; it stays while
// alice only brings the client forward, and goes when she opens the chat.
TEST_F(HomeCountersTest, WaitingChatCountsOncePerSessionUntilOpened) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInBehindOtherProgram(bob);

    ASSERT_TRUE(bob.Send("chat " + kind + " alice " + Hex("one")));
    ASSERT_TRUE(
        PumpUntil([&] { return BobsChat() && BobsChat()->HistoryText().find(u"one") != WString::npos; }, "one"));
    EXPECT_EQ(Counters(), std::make_pair(0u, 1u));
    ASSERT_TRUE(bob.Send("chat " + kind + " alice " + Hex("two")));
    ASSERT_TRUE(PumpUntil([&] { return BobsChat()->HistoryText().find(u"two") != WString::npos; }, "two"));
    EXPECT_EQ(Counters(), std::make_pair(0u, 1u));
    EXPECT_EQ(wnd::GetForegroundWindow(), other);

    // Forward on the buddy list: the chat is still waiting.
    ASSERT_TRUE(plat::shell::BringProgramWindowForward(kProgramName));
    ASSERT_TRUE(PumpUntil([&] { return ClientInFront(); }, "the client in front"));
    EXPECT_EQ(Module().CurrentView(), Module().ContactsView());
    EXPECT_EQ(Counters(), std::make_pair(0u, 1u));

    ASSERT_TRUE(Module().OpenChat(std::stoi(kind), u"bob"));
    ASSERT_TRUE(PumpUntil([&] { return Showing(BobsChat()); }, "bob's chat"));
    EXPECT_EQ(Counters(), std::make_pair(0u, 0u));

    // A message while she reads it counts nothing.
    ASSERT_TRUE(bob.Send("chat " + kind + " alice " + Hex("three")));
    ASSERT_TRUE(PumpUntil([&] { return BobsChat()->HistoryText().find(u"three") != WString::npos; }, "three"));
    EXPECT_EQ(Counters(), std::make_pair(0u, 0u));
    ExitAndStop();
}

// Bob calls while another program is in front and gives up: the call screen comes up over it, the
// other program returns to the front, and the tile counts the missed call; the tile's tap brings the
// client forward on the history, which clears the count.
TEST_F(HomeCountersTest, MissedCallIsCountedOnTheTileUntilTheHistoryIsSeen) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInBehindOtherProgram(bob);
    const std::string before = TileShot(root.Path(), "tile-before");
    ASSERT_FALSE(before.empty());

    ASSERT_TRUE(bob.Send("dial " + kind + " alice"));
    ASSERT_TRUE(PumpUntil([&] { return Module().CallView()->StatusText() == u"Ringing..."; }, "ringing"));
    EXPECT_EQ(wnd::GetForegroundWindow(), Module().CallView()->frameWindow);
    ASSERT_TRUE(bob.Send("hangup"));
    ASSERT_TRUE(CallEndedPasses());
    ASSERT_TRUE(PumpUntil([&] { return Counters().first == 1; }, "the missed call counted"));
    EXPECT_EQ(wnd::GetForegroundWindow(), other);
    ASSERT_TRUE(PumpUntil([&] { return Module().CurrentView() == Module().HistoryView(); }, "the history"));
    EXPECT_EQ(wnd::GetForegroundWindow(), other);  // the history waits behind the other program
    EXPECT_EQ(Counters(), std::make_pair(1u, 0u));
    const std::string counted = TileShot(root.Path(), "tile-missed-call");
    EXPECT_NE(counted, before);

    ASSERT_TRUE(plat::shell::BringProgramWindowForward(kProgramName));
    ASSERT_TRUE(PumpUntil([&] { return ClientInFront(); }, "the client in front"));
    EXPECT_EQ(Module().CurrentView(), Module().HistoryView());
    EXPECT_EQ(Counters(), std::make_pair(0u, 0u));
    EXPECT_EQ(TileShot(root.Path(), "tile-seen"), before);
    ExitAndStop();
}

// A chat an add-on opens while another program is in front waits like one a message opened: its
// tab is added behind the other program, and it is counted until alice opens it.
TEST_F(HomeCountersTest, ChatOpenedByAnAddOnBehindAnotherProgramWaits) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInBehindOtherProgram(bob);
    Module().AddOns()->OpenChat(u"bob", uint32_t(std::stoi(kind)));
    ASSERT_TRUE(BobsChat());
    EXPECT_TRUE(Module().TabBar()->HasTab(BobsChat()));
    EXPECT_EQ(wnd::GetForegroundWindow(), other);
    EXPECT_EQ(Counters(), std::make_pair(0u, 1u));
    Module().AddOns()->OpenChat(u"bob", uint32_t(std::stoi(kind)));  // once until seen
    EXPECT_EQ(Counters(), std::make_pair(0u, 1u));

    ASSERT_TRUE(plat::shell::BringProgramWindowForward(kProgramName));
    ASSERT_TRUE(PumpUntil([&] { return ClientInFront(); }, "the client in front"));
    ASSERT_TRUE(Module().OpenChat(std::stoi(kind), u"bob"));
    ASSERT_TRUE(PumpUntil([&] { return Showing(BobsChat()); }, "bob's chat"));
    EXPECT_EQ(Counters(), std::make_pair(0u, 0u));
    ExitAndStop();
}

// The chat alice opens stays in front the first time its frame moves, and counts as seen; a later move
// goes on to what else waits (here a missed call, which the history shows).
TEST_F(HomeCountersTest, OpenedChatStaysOnItsFirstMoveAndLaterMovesShowWhatWaits) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInBehindOtherProgram(bob);
    ASSERT_TRUE(bob.Send("chat " + kind + " alice " + Hex("one")));
    ASSERT_TRUE(
        PumpUntil([&] { return BobsChat() && BobsChat()->HistoryText().find(u"one") != WString::npos; }, "one"));
    Module().Services()->Publisher().IncrementMissedCalls();
    ASSERT_EQ(Counters(), std::make_pair(1u, 1u));

    ASSERT_TRUE(plat::shell::BringProgramWindowForward(kProgramName));
    ASSERT_TRUE(PumpUntil([&] { return ClientInFront(); }, "the client in front"));
    // A window kept above the others covers the lower part of the screen, as a keyboard panel does:
    // the chat that opens under it is not yet in full sight, and its moves do not go on to what waits.
    wnd::RECT views;
    ASSERT_TRUE(wnd::GetWindowRect(Module().ContactsView()->frameWindow, &views));
    const wnd::HWND cover =
        wnd::CreateWindowEx(wnd::WS_EX_TOPMOST | wnd::WS_EX_NOACTIVATE, u"OtherProgram", u"Cover", wnd::WS_POPUP,
                            views.left, views.bottom - 40, views.Width(), 40, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(cover);
    wnd::ShowWindow(cover, wnd::SW_SHOWNOACTIVATE);
    ASSERT_TRUE(Module().OpenChat(std::stoi(kind), u"bob"));
    ASSERT_TRUE(PumpUntil([&] { return Showing(BobsChat()); }, "bob's chat"));
    const wnd::HWND frame = Module().ViewCore()->GetCurrentViewWindow();
    wnd::RECT rect;
    ASSERT_TRUE(wnd::GetWindowRect(frame, &rect));
    const auto resize = [&](int height) {
        ASSERT_TRUE(wnd::SetWindowPos(frame, nullptr, 0, 0, rect.Width(), height,
                                      wnd::SWP_NOMOVE | wnd::SWP_NOZORDER | wnd::SWP_NOACTIVATE));
        wnd::PumpMessages();
    };
    EXPECT_FALSE(CVelmoModule::IsWindowFullyVisible(frame));
    resize(rect.Height() - 10);
    EXPECT_FALSE(BobsChat()->shownOnce);
    EXPECT_EQ(Module().CurrentView(), BobsChat());
    EXPECT_EQ(Counters(), std::make_pair(1u, 0u));  // opening it was seeing it
    wnd::DestroyWindow(cover);
    EXPECT_TRUE(CVelmoModule::IsWindowFullyVisible(frame));

    resize(rect.Height() - 20);  // as when the input panel comes up
    EXPECT_EQ(Module().CurrentView(), BobsChat());
    EXPECT_TRUE(BobsChat()->shownOnce);
    EXPECT_EQ(Counters(), std::make_pair(1u, 0u));

    resize(rect.Height());
    EXPECT_TRUE(PumpUntil([&] { return Showing(Module().HistoryView()); }, "the history"));
    ExitAndStop();
}

}  // namespace
