// The call screen: its volume bar and time texts, and calls end to end with a peer at the service.
#include <cstdlib>
#include <optional>

#include "app/device_utils.h"
#include "app/main_window.h"
#include "app/module/chat_view.h"
#include "app/module/call_view.h"
#include "app/module/contacts_view.h"
#include "app/module/history_views.h"
#include "app/module/module_services.h"
#include "app/module/transfers_view.h"
#include "app/module/tests/editions.h"
#include "app/module/tests/published_state.h"
#include "app/module/tests/signed_in_fixture.h"
#include "app/settings.h"
#include "testing/service/features.h"
#include "platform/device/network.h"
#include "platform/device/phone.h"
#include "platform/device/power.h"
#include "platform/net/tests/send_faults.h"

namespace {

using namespace program_test;

TEST(CallTime, MinutesAndSecondsHaveTwoDigitsAndMinutesKeepTheirOwn) {
    const struct {
        uint32_t ms;
        const char16_t* text;
    } cases[] = {{0, u"00:00"}, {999, u"00:00"}, {65000, u"01:05"}, {3725000, u"62:05"}, {6000000, u"100:00"}};
    for (const auto& c : cases) EXPECT_EQ(FormatCallTime(c.ms), c.text) << c.ms;
}

TEST(VolumeBar, CellsFormAWedgeAndTapsAndPercentsMapToCells) {
    CVolumeBar bar;
    bar.scale = 1.0;
    bar.Layout(wnd::RECT{0, 0, 240, 268}, 240);
    // Eleven cells stacked from the bottom up, each 5 wider than the one below, against x = 230.
    for (int i = 0; i < CVolumeBar::kCells; ++i) {
        const wnd::RECT& c = bar.cells[static_cast<size_t>(i)];
        EXPECT_EQ(c.right, 230);
        EXPECT_EQ(c.Width(), 5 * (i + 1));
        EXPECT_EQ(c.Height(), 8);
        if (i > 0) {
            EXPECT_EQ(c.bottom, bar.cells[static_cast<size_t>(i - 1)].top);
        }
    }
    EXPECT_EQ(bar.cells[0].bottom, (11 * 8 + 240) / 2);
    const wnd::RECT& top = bar.cells[10];
    EXPECT_EQ(bar.HitTest(top.left + 1, top.top + 1), 10);
    EXPECT_EQ(bar.HitTest(bar.cells[0].right - 1, bar.cells[0].bottom - 1), 0);
    // Left of the narrow bottom cell is outside the wedge.
    EXPECT_EQ(bar.HitTest(bar.cells[0].left - 1, bar.cells[0].top + 1), -1);
    const struct {
        int percent, value;
    } percents[] = {{-10, 0}, {0, 0}, {4, 0}, {5, 1}, {20, 2}, {95, 10}, {100, 10}, {110, 10}};
    for (const auto& p : percents) EXPECT_EQ(CVolumeBar::ValueForPercent(p.percent), p.value) << p.percent;
}

class CallScreenTest : public SignedInTest {
protected:
    // Bob calls Alice; her call screen rings.
    void BobCalls(engine_test::PeerProcess& bob) {
        ASSERT_TRUE(bob.Send("dial " + kind + " alice"));
        ASSERT_TRUE(PumpUntil(
            [&] {
                CCallProgresView* view = Module().CallView();
                return Showing(view) && view->StatusText() == u"Ringing..." && view->NameText() == u"Bob";
            },
            "the call screen rings"));
    }
    // The connection labels the call screen draws when it paints, in order.
    static std::vector<WString> ConnectionLabels(CCallProgresView* view) {
        std::vector<WString> labels;
        wnd::SetTextAuditHook([&](const wnd::TextAudit& a) {
            if (a.text == u"Cell" || a.text == u"WiFi" || a.text == u"WiMAX") labels.push_back(a.text);
        });
        wnd::InvalidateRect(view->Handle(), nullptr, true);
        wnd::UpdateWindow(view->Handle());
        wnd::SetTextAuditHook(nullptr);
        return labels;
    }
    static void SetKeypadLocked(bool locked) {
        CRegistryKey key;
        ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, u"System\\State"));
        EXPECT_TRUE(key.SetDWORD(u"Lock", locked ? 1 : 0));
        EXPECT_TRUE(key.Flush());
    }
};

// A call the user refuses while it rings is kept in the history as answered; one the caller gives up
// on stays missed.
TEST_F(CallScreenTest, ACallRefusedWhileItRingsIsNotMissed) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    const struct {
        const char* what;
        bool refused;
        HistoryDirection direction;
    } cases[] = {
        {"refused with Hang-up", true, HISTORY_ANSWERED},
        {"given up by Bob", false, HISTORY_MISSED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t before = Module().Storage()->GetHistoryCount();
        BobCalls(bob);
        if (c.refused)
            wnd::Key(wnd::VK_F2);  // Hang-up
        else
            ASSERT_TRUE(bob.Send("hangup"));
        ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 3"));
        ASSERT_TRUE(PumpUntil([&] { return Module().Storage()->GetHistoryCount() == before + 1; }, "the call kept"));
        EXPECT_EQ(Module().Storage()->GetHistoryRecord(0)->direction, c.direction);
        ASSERT_TRUE(CallEndedPasses());
    }
    ExitAndStop();
}

TEST_F(CallScreenTest, AnIncomingCallIsAnsweredAndEndedFromTheCallScreen) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    SetKeypadLocked(true);
    BobCalls(bob);
    CCallProgresView* view = Module().CallView();
    EXPECT_EQ(view->LeftKeyText(), u"Accept");
    // A caller does not open the keypad.
    EXPECT_FALSE(AreDeviceKeysUnlocked());

    // Up while it rings leaves the volume alone.
    const int ringVolume = view->Volume();
    wnd::Key(wnd::VK_UP);
    wnd::PumpMessages();
    EXPECT_EQ(view->Volume(), ringVolume);

    wnd::Key(wnd::VK_F1);  // Accept
    ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 2"));
    ASSERT_TRUE(PumpUntil([&] { return view->StatusText() == u"Call in progress..." && !view->ElapsedText().empty(); },
                          "connected with the time shown"));
    EXPECT_EQ(view->ElapsedText().substr(0, 3), u"00:");
    EXPECT_TRUE(AreDeviceKeysUnlocked());  // the user took the call

    // A tap on the top cell of the bar: full volume, all cells black.
    const wnd::RECT cell = view->VolumeBar().cells[10];
    wnd::POINT p{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
    wnd::ClientToScreen(view->frameWindow, &p);
    wnd::TapAt(p.x, p.y);
    ASSERT_TRUE(PumpUntil([&] { return view->Volume() == 100; }, "volume 100"));
    EXPECT_EQ(view->VolumeBar().value, 10);

    // Right moves to the next tab, and the missed calls counted before count as seen.
    CStatusPublisher& publisher = Module().Services()->Publisher();
    publisher.IncrementMissedCalls();
    publisher.ShowMissedCallIcon(true);
    wnd::Key(wnd::VK_RIGHT);
    ASSERT_TRUE(PumpUntil([&] { return !Showing(view); }, "the next tab"));
    EXPECT_EQ(publisher.GetMissedCalls(), 0);
    EXPECT_FALSE(MissedCallIconShown());
    Module().ShowCallPage();
    ASSERT_TRUE(PumpUntil([&] { return Showing(view); }, "back on the call"));

    wnd::Key(wnd::VK_F2);  // Hang-up
    ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 3"));
    ASSERT_TRUE(CallEndedPasses());
    // After the ended display: back at the buddy list, the keypad locked again, the volume kept.
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "buddy list after the call"));
    EXPECT_TRUE(view->StatusText().empty());
    EXPECT_FALSE(AreDeviceKeysUnlocked());
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo"));
    uint32_t saved = 0;
    EXPECT_TRUE(key.QueryDWORD(u"SpeakVolume", saved));
    EXPECT_EQ(saved, 100u);

    ASSERT_EQ(Module().Storage()->GetHistoryCount(), 1);
    EXPECT_EQ(Module().Storage()->GetHistoryRecord(0)->direction, HISTORY_ANSWERED);
    ExitAndStop();
}

TEST_F(CallScreenTest, ACallFromABuddyIsDialledAndABusyLineRefusesASecond) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    // No buddy of that id: nothing is dialled.
    EXPECT_FALSE(Module().PlaceCall(std::stoi(kind), u"nobody", false));
    ASSERT_TRUE(Module().PlaceCall(std::stoi(kind), u"bob", false));
    CCallProgresView* view = Module().CallView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(view) && view->StatusText() == u"Dialing..."; }, "dialling"));
    ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 0"));
    boxes.clear();
    EXPECT_FALSE(Module().PlaceCall(std::stoi(kind), u"bob", false));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"terminate active call"), WString::npos);
    EXPECT_FALSE(Module().PlaceCall(std::stoi(kind), u"bob", true));
    EXPECT_EQ(boxes.size(), 1u);  // quiet

    ASSERT_TRUE(bob.Send("answer"));
    ASSERT_TRUE(PumpUntil([&] { return view->StatusText() == u"Call in progress..."; }, "connected"));
    EXPECT_TRUE(Module().HangUpActiveCall());
    ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 3"));
    ASSERT_TRUE(CallEndedPasses());
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "buddy list after the call"));
    ASSERT_EQ(Module().Storage()->GetHistoryCount(), 1);
    EXPECT_EQ(Module().Storage()->GetHistoryRecord(0)->direction, HISTORY_DIALLED);
    ExitAndStop();
}

// The call screen lists the connection kinds beside the picture: "Cell" only with a phone radio
// (or while the client goes through the cell), "WiFi" always, and "WiMAX" whenever the device has a
// WiMAX manager.
TEST_F(CallScreenTest, TheConnectionListNamesWiMAXWheneverItsManagerIsThere) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    ASSERT_TRUE(Module().PlaceCall(std::stoi(kind), u"bob", false));
    CCallProgresView* view = Module().CallView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(view) && view->StatusText() == u"Dialing..."; }, "dialling"));
    struct WiMAXRemoved {
        ~WiMAXRemoved() { plat::device::net::SetWiMAXInstalled(false); }
    } restore;
    const struct {
        const char* name;
        bool radio, wimax;
        std::vector<WString> labels;
    } rows[] = {
        {"phone radio", true, false, {u"Cell", u"WiFi"}},
        {"phone radio and WiMAX", true, true, {u"Cell", u"WiFi", u"WiMAX"}},
        {"WiMAX without a phone radio", false, true, {u"WiFi", u"WiMAX"}},
        {"neither", false, false, {u"WiFi"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(WriteRegistryDWORD(u"System\\State\\Phone", u"Status", row.radio ? 0x20u : 0u));
        plat::device::net::SetWiMAXInstalled(row.wimax);
        EXPECT_EQ(ConnectionLabels(view), row.labels);
    }
    EXPECT_TRUE(Module().HangUpActiveCall());
    ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 3"));
    ASSERT_TRUE(CallEndedPasses());
    ExitAndStop();
}

// A gateway call without a number is not dialled: the user is told to enter one.
TEST_F(CallScreenTest, AGatewayCallWithoutANumberAsksForOne) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    for (int gateway : {2, 7}) {
        SCOPED_TRACE(gateway);
        boxes.clear();
        EXPECT_FALSE(Module().PlaceCall(gateway, u"", false));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], u"Please enter phone number first.");
        EXPECT_FALSE(Showing(Module().CallView()));
    }
    EXPECT_TRUE(service.GetFeatures().Dials("alice").empty());
    ExitAndStop();
}

// The Talk key on the buddy list and on the history (the Smartphone's: it counts on release) takes a
// call that rings, and calls the selected buddy or record when none does.
TEST_F(CallScreenTest, TalkOnAListTakesARingingCallOrCallsTheSelectedPeer) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ModuleOptions smartphone;
    smartphone.pocketPC = false;
    SignInWithBob(bob, std::move(smartphone));
    const struct {
        const char* name;
        std::function<ui::CBaseView*()> show;
    } lists[] = {
        {"buddy list",
         [&]() -> ui::CBaseView* {
             Module().ShowContactsView();
             return Module().ContactsView();
         }},
        {"history",
         [&]() -> ui::CBaseView* {
             Module().ShowHistoryView();
             return Module().HistoryView();
         }},
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.name);
        BobCalls(bob);
        CCallProgresView* view = Module().CallView();
        ui::CBaseView* shown = list.show();
        ASSERT_TRUE(PumpUntil([&] { return Showing(shown); }, "the list while it rings"));
        wnd::Key(wnd::VK_TTALK);
        ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 2"));
        ASSERT_TRUE(PumpUntil([&] { return Showing(view) && view->StatusText() == u"Call in progress..."; }, "taken"));
        EXPECT_TRUE(Module().HangUpActiveCall());
        ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 3"));
        ASSERT_TRUE(CallEndedPasses());
        ASSERT_TRUE(
            PumpUntil([&] { return Module().CallView() && !Showing(Module().CallView()); }, "call screen gone"));
        shown = list.show();
        ASSERT_TRUE(PumpUntil([&] { return Showing(shown); }, "the list after the call"));

        boxes.clear();
        wnd::Key(wnd::VK_TTALK);
        ASSERT_TRUE(PumpUntil([&] { return Showing(view) && view->StatusText() == u"Dialing..."; }, "dialling bob"));
        ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 0"));
        EXPECT_TRUE(boxes.empty());
        EXPECT_TRUE(Module().HangUpActiveCall());
        ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 3"));
        ASSERT_TRUE(CallEndedPasses());
        ASSERT_TRUE(PumpUntil([&] { return !Showing(view); }, "call screen gone after dialling"));
    }
    ExitAndStop();
}

// Every sound card the process opens from here on fails to open, as a missing or busy device does.
class NoSoundDevice {
public:
    NoSoundDevice() {
        if (const char* before = std::getenv("VELMO_AUDIO")) previous_ = before;
        ::setenv("VELMO_AUDIO", "unavailable", 1);
    }
    ~NoSoundDevice() {
        if (previous_)
            ::setenv("VELMO_AUDIO", previous_->c_str(), 1);
        else
            ::unsetenv("VELMO_AUDIO");
    }

private:
    std::optional<std::string> previous_;
};

size_t CountOf(const std::vector<std::string>& list, const std::string& item) {
    return size_t(std::count(list.begin(), list.end(), item));
}

// The voice cannot start when the call does: the user is told, the call is hung up at the service,
// and the call screen ends when the service ends the call.
TEST_F(CallScreenTest, ACallWhoseVoiceCannotStartIsToldAndHungUp) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    NoSoundDevice noSound;  // alice's only: bob's process has started
    ModuleOptions smartphone;
    smartphone.pocketPC = false;
    SignInWithBob(bob, std::move(smartphone));
    Module().ShowContactsView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "the buddy list"));
    boxes.clear();

    wnd::Key(wnd::VK_TTALK);
    // The call is hung up at the service while the error box still waits for the user: this thread
    // does not pump until then.
    ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 3"));
    EXPECT_EQ(CountOf(service.MessagesFrom("alice"), "H"), 1u);
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, "the error box"));
    EXPECT_EQ(boxes[0], u"velmo voice service temporarily unavailable. The service will resume after device restart.");
    CCallProgresView* view = Module().CallView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(view) && view->StatusText() == u"Call ended"; }, "call ended shown"));
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "buddy list after the call"));
    ASSERT_EQ(Module().Storage()->GetHistoryCount(), 1);
    EXPECT_EQ(Module().Storage()->GetHistoryRecord(0)->direction, HISTORY_DIALLED);
    ExitAndStop();
}

// The session breaks under the dial: its send fails while the session still looks sound. The call
// screen shows the call and ends it, the service never sees the dial, and the client signs in again
// by itself.
TEST_F(CallScreenTest, ADialTheBrokenSessionCannotCarryEndsItsCall) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    velmo::test::NextSendFails broken(service.SessionPort());  // this process only: never bob's
    ModuleOptions smartphone;
    smartphone.pocketPC = false;
    SignInWithBob(bob, std::move(smartphone));
    Module().ShowContactsView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "the buddy list"));
    // The ping burst is over and the session's start too: the dial is the client's next message.
    ASSERT_TRUE(PumpUntil([&] { return CountOf(service.MessagesFrom("alice"), "J") == 6; }, "the ping burst"));
    boxes.clear();

    broken.Arm();
    wnd::Key(wnd::VK_TTALK);
    CCallProgresView* view = Module().CallView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(view) && view->StatusText() == u"Call ended"; }, "the call ends"));
    EXPECT_EQ(view->NameText(), u"Bob");
    ASSERT_TRUE(CallEndedPasses());
    EXPECT_TRUE(broken.Failed());
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "buddy list after the call"));
    ASSERT_EQ(Module().Storage()->GetHistoryCount(), 1);
    EXPECT_EQ(Module().Storage()->GetHistoryRecord(0)->direction, HISTORY_DIALLED);
    EXPECT_EQ(Module().Storage()->GetHistoryRecord(0)->peer, u"bob");
    ASSERT_TRUE(PumpUntil([&] { return SessionStarted(1); }, "signed in again"));
    EXPECT_EQ(CountOf(service.MessagesFrom("alice"), "ZS:D"), 0u);
    EXPECT_EQ(bob.Count("CallState " + kind + " alice 0"), 0u);
    // The call was tried, not refused as offline: no box.
    EXPECT_TRUE(boxes.empty()) << boxes.size();
    ExitAndStop();
}

TEST_F(CallScreenTest, ExitDuringACallEndsItAndJoinsEveryThread) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_TRUE(bob.WaitForLine("LoggedIn"));
    const Threads threadsBefore = CountThreads();
    SignInWithBob(bob);
    BobCalls(bob);
    wnd::Key(wnd::VK_F1);
    ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 2"));
    ASSERT_TRUE(PumpUntil([&] { return Module().CallView()->StatusText() == u"Call in progress..."; }, "connected"));

    boxes.clear();
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    ASSERT_EQ(boxes.size(), 1u);  // "call in progress" asked first
    program.Stop();
    EXPECT_TRUE(bob.WaitForLine("CallState " + kind + " alice 3"));
    const Threads threadsAfter = CountThreads();
    EXPECT_EQ(threadsAfter.working, threadsBefore.working) << threadsBefore.seen << "| " << threadsAfter.seen;
    EXPECT_LE(threadsAfter.polling, threadsBefore.polling + 1);
}

// Talk in a chat takes a call that rings. End on the buddy list, in a chat and on the history and
// transfers lists brings a call of the phone forward, and half a second later its screen to the front; the call goes
// on. Without a call End does nothing. (End during the client's own call hangs it up, wherever the user is.)
class CallKeysTest : public CallScreenTest, public ::testing::WithParamInterface<Edition> {};

TEST_P(CallKeysTest, TalkInAChatTakesARingingCallAndEndShowsTheActiveCall) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ModuleOptions options;
    options.pocketPC = GetParam().pocketPC;
    wnd::ScreenOptions screen;
    screen.width = GetParam().width;
    screen.height = GetParam().height;
    SignInWithBob(bob, std::move(options), screen);
    const wnd::HWND dispatcher = Module().MainWindow()->Handle();
    ASSERT_TRUE(Module().OpenChat(std::stoi(kind), u"bob"));
    ASSERT_EQ(Module().ChatViews().size(), 1u);
    CChatView* chat = Module().ChatViews().front();
    const struct {
        const char* name;
        std::function<ui::CBaseView*()> show;
    } screens[] = {
        {"buddy list",
         [&]() -> ui::CBaseView* {
             Module().ShowContactsView();
             return Module().ContactsView();
         }},
        {"chat",
         [&]() -> ui::CBaseView* {
             EXPECT_TRUE(Module().OpenChat(std::stoi(kind), u"bob"));
             return chat;
         }},
        {"history",
         [&]() -> ui::CBaseView* {
             Module().ShowHistoryView();
             return Module().HistoryView();
         }},
        {"transfers",
         [&]() -> ui::CBaseView* {
             Module().ShowTransfersView();
             return Module().TransfersView();
         }},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.name);
        ui::CBaseView* shown = s.show();
        ASSERT_TRUE(PumpUntil([&] { return Showing(shown); }, "the screen without a call"));
        wnd::Key(wnd::VK_TEND);
        wnd::PumpMessages();
        EXPECT_TRUE(Showing(shown));
        EXPECT_EQ(wnd::TimerDueMs(dispatcher, kTrayFrontTimer), UINT64_MAX);
    }

    BobCalls(bob);
    CCallProgresView* view = Module().CallView();
    ui::CBaseView* shown = screens[1].show();
    ASSERT_TRUE(PumpUntil([&] { return Showing(shown); }, "the chat while it rings"));
    wnd::Key(wnd::VK_TTALK);
    ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 2"));
    ASSERT_TRUE(PumpUntil([&] { return Showing(view) && view->StatusText() == u"Call in progress..."; }, "taken"));
    EXPECT_TRUE(Module().HangUpActiveCall());
    ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 3"));
    ASSERT_TRUE(CallEndedPasses());
    ASSERT_TRUE(PumpUntil([&] { return !Module().IsAnyCallActive(); }, "the call over"));

    ASSERT_TRUE(plat::device::ModemDial(u"+4630000", u"Bo"));
    ASSERT_TRUE(PumpUntil([&] { return Module().IsAnyCallActive(); }, "the phone's call"));
    ASSERT_TRUE(plat::device::ModemRemoteAnswer());
    for (const auto& s : screens) {
        SCOPED_TRACE(s.name);
        shown = s.show();
        ASSERT_TRUE(PumpUntil([&] { return Showing(shown); }, "the screen during the call"));
        wnd::Key(wnd::VK_TEND);
        ASSERT_TRUE(PumpUntil([&] { return Showing(view); }, "the call brought forward"));
        // Something else takes the front before the half second has passed; the call screen wins.
        wnd::SetForegroundWindow(shown->frameWindow);
        ASSERT_TRUE(PassTimer(dispatcher, kTrayFrontTimer));
        EXPECT_EQ(wnd::GetForegroundWindow(), view->frameWindow);
        EXPECT_EQ(wnd::TimerDueMs(dispatcher, kTrayFrontTimer), UINT64_MAX);
        EXPECT_TRUE(Module().IsAnyCallActive());
    }
    ASSERT_TRUE(plat::device::ModemHangUp());
    ASSERT_TRUE(PumpUntil([&] { return !Module().IsAnyCallActive(); }, "the phone's call over"));
    ExitAndStop();
}

// A call that rings switches an idle device on. On the call screen Talk takes the ringing call, and
// Back brings the home screen up while the call goes on.
TEST_P(CallKeysTest, ARingingCallWakesTheDeviceAndTheCallScreenKeysTakeItOrLeaveItRunning) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ModuleOptions options;
    options.pocketPC = GetParam().pocketPC;
    wnd::ScreenOptions screen;
    screen.width = GetParam().width;
    screen.height = GetParam().height;
    SignInWithBob(bob, std::move(options), screen);
    plat::device::SetSystemPowerState(u"useridle");
    BobCalls(bob);
    WString power;
    ASSERT_TRUE(plat::device::GetSystemPowerState(power));
    EXPECT_EQ(power, u"on");

    CCallProgresView* view = Module().CallView();
    wnd::Key(wnd::VK_TTALK);
    ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 2"));
    ASSERT_TRUE(PumpUntil([&] { return view->StatusText() == u"Call in progress..."; }, "taken by Talk"));

    const int homeBefore = wnd::HomeScreenShows();
    ASSERT_EQ(wnd::GetForegroundWindow(), view->frameWindow);
    wnd::Key(wnd::VK_TBACK);
    ASSERT_TRUE(PumpUntil([&] { return wnd::HomeScreenShows() == homeBefore + 1; }, "the home screen"));
    EXPECT_EQ(wnd::GetForegroundWindow(), nullptr);
    EXPECT_EQ(view->StatusText(), u"Call in progress...");
    EXPECT_TRUE(Module().IsAnyCallActive());
    EXPECT_EQ(bob.Count("CallState " + kind + " alice 3"), 0u);
    EXPECT_TRUE(Module().HangUpActiveCall());
    ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 3"));
    ASSERT_TRUE(CallEndedPasses());
    ASSERT_TRUE(PumpUntil([&] { return !Module().IsAnyCallActive(); }, "the call over"));
    ExitAndStop();
}

// Taking a call ends a phone call that is on the line.
TEST_P(CallKeysTest, AcceptEndsAPhoneCallOnTheLineAndTakesTheRingingCall) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ModuleOptions options;
    options.pocketPC = GetParam().pocketPC;
    wnd::ScreenOptions screen;
    screen.width = GetParam().width;
    screen.height = GetParam().height;
    SignInWithBob(bob, std::move(options), screen);
    // The phone dials and is answered. Its state is watched, not queued: the client must see the
    // dialling before the answer, as it does on a phone, or it never learns of the call.
    IGSMManager* cellular = Module().Services()->Cellular();
    ASSERT_TRUE(plat::device::ModemDial(u"+4630000", u"Bo"));
    ASSERT_TRUE(PumpUntil([&] { return cellular->IsCallActive(); }, "the phone dials"));
    ASSERT_TRUE(plat::device::ModemRemoteAnswer());
    // Only the talking state makes the client busy ('K' to the service) and hangs up an engine call:
    // Bob may call only after that, or his ringing call is the one hung up.
    ASSERT_TRUE(PumpUntil([&] { return CountOf(service.MessagesFrom("alice"), "K") == 1; }, "busy on the phone"));
    BobCalls(bob);
    EXPECT_TRUE(cellular->IsCallActive());  // ringing alone leaves it
    wnd::Key(wnd::VK_F1);                   // Accept
    ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 2"));
    ASSERT_TRUE(PumpUntil([&] { return !cellular->IsCallActive(); }, "the phone's call dropped"));
    EXPECT_TRUE(Module().HangUpActiveCall());
    ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 3"));
    ASSERT_TRUE(CallEndedPasses());
    ExitAndStop();
}

INSTANTIATE_TEST_SUITE_P(Editions, CallKeysTest, ::testing::ValuesIn(kEditions), EditionName);

}  // namespace
