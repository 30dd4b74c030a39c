// The client's start and end as the device sees them: the stored history listed once, the Bluetooth
// item and the home screen's time-out at start; a client nobody can see reported idle and ended
// without a question; and the tile and the home screen left at rest after the end.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "app/device_utils.h"
#include "app/history_manager.h"
#include "app/module/tests/home_screen_host.h"
#include "app/module/history_views.h"
#include "app/module/registration_dialog.h"
#include "app/module/call_view.h"
#include "app/module/chat_view.h"
#include "app/module/module_services.h"
#include "app/module/tests/menu_keys.h"
#include "app/module/tests/published_state.h"
#include "app/module/tests/signed_in_fixture.h"
#include "app/status_publisher.h"
#include "platform/device/home_screen.h"
#include "platform/device/power.h"
#include "ui/new_contact_view.h"
#include "ui/names_strategies.h"
#include "ui/names_view.h"
#include "ui/status_icons.h"
#include "platform/device/profile.h"
#include "platform/fs/device_path.h"
#include "platform/shell/process.h"
#include "ui/tab_control.h"
#include "resources/string_ids.h"

namespace {

using namespace program_test;

constexpr uint32_t kHomeTimeout = 30;

class LifecycleTest : public SignedInTest {
protected:
    void SetUp() override {
        SignedInTest::SetUp();
        // A Smartphone whose home screen has a time-out of its own.
        ASSERT_TRUE(plat::device::SetProfileValue(plat::device::kPlatformTypeKey, "SmartPhone"));
        (void)QueryPlatformType();
        CRegistryKey home;
        ASSERT_TRUE(home.Create(HKEY_CURRENT_USER, u"\\ControlPanel\\Home"));
        ASSERT_TRUE(home.SetDWORD(u"Timeout", kHomeTimeout));
        ASSERT_TRUE(home.Flush());
        plat::device::ResetPowerStandIn();
        RemoveTrayIcons();
    }
    void TearDown() override {
        if (other && wnd::IsScreenStarted()) wnd::DestroyWindow(other);
        plat::device::ResetPowerStandIn();
        RemoveTrayIcons();
        SignedInTest::TearDown();
    }
    static ModuleOptions Smartphone() {
        ModuleOptions options;
        options.pocketPC = false;
        return options;
    }
    // The tray keeps the icons of a program that has ended.
    static void RemoveTrayIcons() {
        for (const auto& icon : plat::device::TrayIcons()) (void)plat::device::TrayDeleteIcon(icon.owner, icon.id);
    }
    static uint32_t HomeTimeout() {
        CRegistryKey home;
        uint32_t value = 0;
        if (!home.Open(HKEY_CURRENT_USER, u"\\ControlPanel\\Home") || !home.QueryDWORD(u"Timeout", value)) return 0;
        return value;
    }
    // Another program's window over the whole screen comes to the front.
    void OpenOtherProgram() {
        wnd::WNDCLASS wc;
        wc.lpfnWndProc = wnd::DefWindowProc;
        wc.hbrBackground = static_cast<wnd::HBRUSH>(wnd::GetStockObject(wnd::WHITE_BRUSH));
        wc.lpszClassName = u"OtherProgram";
        wnd::RegisterClass(wc);
        const int width = wnd::GetSystemMetrics(wnd::SM_CXSCREEN), height = wnd::GetSystemMetrics(wnd::SM_CYSCREEN);
        other = wnd::CreateWindow(u"OtherProgram", u"Other", wnd::WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_TRUE(other);
        wnd::ShowWindow(other, wnd::SW_SHOWNORMAL);
        wnd::PumpMessages();
        ASSERT_EQ(wnd::GetForegroundWindow(), other);
    }
    // The activity reports ("F") alice's client has sent to the service.
    size_t ActivityReports() {
        const auto sent = service.MessagesFrom("alice");
        return size_t(std::count(sent.begin(), sent.end(), "F"));
    }
    // The power manager looks again when the device reports a power transition.
    void PowerTransition() { plat::device::SetSystemPowerState(u"on"); }

    wnd::HWND other = nullptr;
};

// One stored call: the history lists it once, also after the phone's contacts are turned off and on;
// a paired headset has its menu item from the start; the home screen's time-out is off while the
// client runs and back after it; the end is published as it goes.
TEST_F(LifecycleTest, EachStoredCallIsListedOnceAndTheHomeScreenKeepsNoTimeOutWhileRunning) {
    {
        CHistoryManager store;
        HistoryRecord record;
        record.peer = u"carol";
        record.serviceKind = 1;
        record.direction = HISTORY_DIALLED;
        record.start = CDateTime::Now();
        record.id = 1000;
        ASSERT_EQ(store.AddRecord(record), 1000);
    }
    {
        CRegistryKey hardware;  // a Bluetooth headset is on and connected
        ASSERT_TRUE(hardware.Create(HKEY_LOCAL_MACHINE, u"System\\State\\Hardware"));
        ASSERT_TRUE(hardware.SetDWORD(u"Bluetooth", 0x11));
        ASSERT_TRUE(hardware.Flush());
    }
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob, Smartphone());
    EXPECT_EQ(HomeTimeout(), 0xFFFFFFFFu);
    EXPECT_EQ(Module().Storage()->GetHistoryCount(), 1);
    // The headset's item is in the menu from the start.
    ASSERT_TRUE(Module().Engine()->IsOutputDeviceAvailable(TOutputDevice(8)));
    std::vector<int> path;
    EXPECT_TRUE(PathTo(Module().ContactsView()->MainMenu(), CContactsView::kCmdBTHeadset, path));

    // The phone's contacts off and on again by the menu: the stored call is not loaded again.
    for (int turn = 0; turn < 2; ++turn) {
        ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), CContactsView::kCmdPhoneContacts));
        ASSERT_TRUE(PumpUntil([&] { return !Module().ViewCore()->IsWaitDialogUp(); }, "the contacts switched"));
    }
    ASSERT_TRUE(Module().Settings()->contactsSupport);
    EXPECT_EQ(Module().Storage()->GetHistoryCount(), 1);

    // A tap on the History tab.
    const ui::CTabControl* bar = Module().TabBar();
    ASSERT_LE(bar->tabs.size(), size_t(bar->visibleCount));
    int left = 0;
    size_t index = 0;
    for (; index < bar->tabs.size() && bar->tabs[index].caption != u"History"; ++index)
        left += int(index) == bar->current ? bar->selectedWidth : bar->tabWidth;
    ASSERT_LT(index, bar->tabs.size());
    wnd::RECT strip;
    wnd::GetWindowRect(bar->Handle(), &strip);
    wnd::TapAt(strip.left + left + bar->tabWidth / 2, (strip.top + strip.bottom) / 2);
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().HistoryView()); }, "the history"));
    EXPECT_EQ(Module().HistoryView()->RowTexts(), std::vector<WString>{u"carol"});

    // The end: reconnecting while the engine stops, not running once it has.
    ASSERT_EQ(PublishedValue(u"ApplicationState"), uint32_t(APP_ONLINE));
    Module().Exit(false);
    EXPECT_EQ(PublishedValue(u"ApplicationState"), uint32_t(APP_RECONNECTING));
    EXPECT_EQ(program.Run(), 0);
    EXPECT_EQ(PublishedValue(u"ApplicationState"), uint32_t(APP_NOT_RUNNING));
    program.Stop();
    EXPECT_EQ(HomeTimeout(), kHomeTimeout);
}

// Covered by another program, the client is idle for the service, active again when it comes back,
// and ends without asking when covered; the tile shows it as not running with nothing counted, and
// the home screen has its time-out back.
TEST_F(LifecycleTest, ACoveredClientIsIdleAndEndsWithoutAskingLeavingTheTileAndHomeScreenAtRest) {
    const std::string notRunning = TileShot(root.Path(), "not-running");
    ASSERT_FALSE(notRunning.empty());
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob, Smartphone());
    const size_t reports = ActivityReports();

    OpenOtherProgram();
    ASSERT_TRUE(PumpUntil([&] { return !Module().WindowSeen(); }, "the client seen as covered"));
    PowerTransition();
    ASSERT_TRUE(PumpUntil([&] { return ActivityReports() == reports + 1; }, "idle reported"));

    // A chat behind the other program waits on the tile.
    ASSERT_TRUE(bob.Send("chat " + kind + " alice " + Hex("hello")));
    ASSERT_TRUE(PumpUntil([&] { return PublishedValue(u"ApplicationMissedChats") == 1; }, "a waiting chat"));

    // The other program closes: active again, reported once.
    wnd::DestroyWindow(other);
    other = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return Module().WindowSeen(); }, "the client seen again"));
    PowerTransition();
    ASSERT_TRUE(PumpUntil([&] { return ActivityReports() == reports + 2; }, "active reported"));

    // Covered again, the exit asks nothing.
    OpenOtherProgram();
    ASSERT_TRUE(PumpUntil([&] { return !Module().WindowSeen(); }, "covered again"));
    boxes.clear();
    Module().Exit(true);
    EXPECT_EQ(program.Run(), 0);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : plat::Utf16ToUtf8(boxes[0]));
    // The client still holds its instance here: the tile reads what it published last.
    EXPECT_EQ(PublishedValue(u"ApplicationState"), uint32_t(APP_NOT_RUNNING));
    EXPECT_EQ(TileShot(root.Path(), "after-exit"), notRunning);
    wnd::DestroyWindow(other);
    other = nullptr;
    program.Stop();

    EXPECT_EQ(PublishedValue(u"ApplicationState"), uint32_t(APP_NOT_RUNNING));
    EXPECT_EQ(PublishedValue(u"ApplicationMissedCalls"), 0u);
    EXPECT_EQ(PublishedValue(u"ApplicationMissedChats"), 0u);
    EXPECT_EQ(HomeTimeout(), kHomeTimeout);
}

// A tap on each of the client's tray icons opens what it stands for: the chat that waits (the one
// not yet seen, with its tab), the history of missed calls, the call. Half a second later the
// client is brought in front of the program that covered it.
TEST_F(LifecycleTest, ATapOnATrayIconOpensItsScreenAndBringsTheClientToTheFront) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob, Smartphone());
    // Bob writes while another program covers the client: the chat waits, its icon is in the tray.
    OpenOtherProgram();
    ASSERT_TRUE(bob.Send("chat " + kind + " alice " + Hex("hello")));
    ASSERT_TRUE(PumpUntil([&] { return PublishedValue(u"ApplicationMissedChats") == 1; }, "a waiting chat"));
    ASSERT_EQ(Module().ChatViews().size(), 1u);
    CStatusPublisher& publisher = Module().Services()->Publisher();
    publisher.IncrementMissedCalls();
    publisher.ShowMissedCallIcon(true);
    publisher.ShowCallIcon(true);

    const struct {
        uint32_t icon;
        std::function<ui::CBaseView*()> screen;
    } rows[] = {
        {CStatusPublisher::kChatIcon, [&] { return Module().ChatViews()[0]; }},
        {CStatusPublisher::kMissedCallIcon, [&] { return Module().HistoryView(); }},
        {CStatusPublisher::kCallIcon, [&] { return Module().CallView(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.icon);
        wnd::SetForegroundWindow(other);
        ASSERT_TRUE(plat::device::TrayTap(row.icon));
        ui::CBaseView* screen = row.screen();
        ASSERT_TRUE(PumpUntil([&] { return Showing(screen); }, "the icon's screen"));
        EXPECT_TRUE(Module().TabBar()->HasTab(screen));
        ASSERT_TRUE(PassTimer(Module().MainWindow()->Handle(), kTrayFrontTimer));
        EXPECT_EQ(wnd::GetForegroundWindow(), screen->frameWindow);
    }
    publisher.ShowCallIcon(false);
    ExitAndStop();
}

// A search for a new buddy that the service never answers: Cancel ends the wait and forgets the
// search, and the form can be used again.
TEST_F(LifecycleTest, CancelOnAContactSearchEndsTheWaitAndForgetsTheSearch) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    service.SetFault(velmo::service::Fault::Silent);
    ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), CContactsView::kCmdAddBuddy));
    ASSERT_TRUE(PumpUntil(
        [&] {
            return Showing(Module().NamesView()) && !Module().NamesView()->LoadingContacts() &&
                   !Module().ViewCore()->IsWaitDialogUp();
        },
        "phone-book picker loaded"));
    wnd::Key(wnd::VK_F2);
    ui::CNewContactView* form = Module().NewContactView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(form); }, "new-buddy form"));
    wnd::SetFocus(form->edit);
    wnd::Type(u"carol");
    wnd::Key(wnd::VK_F1);
    ASSERT_TRUE(PumpUntil([&] { return Module().ViewCore()->IsWaitDialogUp() && !form->searchText.empty(); },
                          "the search's wait"));
    wnd::Key(wnd::VK_F2);  // Cancel
    ASSERT_TRUE(PumpUntil([&] { return !Module().ViewCore()->IsWaitDialogUp(); }, "the wait ended"));
    EXPECT_EQ(Module().ViewCore()->WaitDialogWindow(), nullptr);
    EXPECT_TRUE(form->searchText.empty());
    EXPECT_TRUE(wnd::IsWindowEnabled(form->frameWindow)) << "the form takes keys again";
    service.SetFault(velmo::service::Fault::None);
    ExitAndStop();
}

// On a Smartphone whose keypad the client unlocked for a call, a page brought up by a tray tap
// becomes current without showing over the call; the next page the user chooses shows, and the
// client no longer counts the keys as its own to lock.
TEST_F(LifecycleTest, DuringACallWithTheKeysUnlockedOnlyAPageTheUserChoosesShows) {
    {
        CRegistryKey key;
        ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, u"System\\State"));
        ASSERT_TRUE(key.SetDWORD(u"Lock", 1));
        ASSERT_TRUE(key.Flush());
    }
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob, Smartphone());
    ASSERT_TRUE(bob.Send("dial " + kind + " alice"));
    CCallProgresView* call = Module().CallView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(call) && call->StatusText() == u"Ringing..."; }, "ringing"));
    wnd::Key(wnd::VK_F1);  // Accept
    ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 2"));
    ASSERT_TRUE(PumpUntil([&] { return AreDeviceKeysUnlocked(); }, "the keys unlocked for the call"));

    CStatusPublisher& publisher = Module().Services()->Publisher();
    publisher.IncrementMissedCalls();
    publisher.ShowMissedCallIcon(true);
    ASSERT_TRUE(plat::device::TrayTap(CStatusPublisher::kMissedCallIcon));
    CHistoryView* history = Module().HistoryView();
    ASSERT_TRUE(PumpUntil([&] { return Module().CurrentView() == history; }, "the history current"));
    EXPECT_FALSE(wnd::IsWindowVisible(history->frameWindow));
    EXPECT_TRUE(AreDeviceKeysUnlocked());

    wnd::Key(wnd::VK_LEFT);  // the page before the history, chosen by the user
    ASSERT_TRUE(PumpUntil([&] { return Module().CurrentView() != history; }, "another page"));
    EXPECT_TRUE(Showing(Module().CurrentView()));
    EXPECT_FALSE(AreDeviceKeysUnlocked());

    ASSERT_TRUE(bob.Send("hangup"));
    ASSERT_TRUE(PumpUntil([&] { return !Module().Engine()->HasActiveCall(); }, "the call over"));
    ExitAndStop();
}

// A connection that reports itself made as soon as it is asked, and lost or made again when the
// test says so, from the connection manager's own thread.
class ReportingConnection : public IModuleConnectionManager {
public:
    explicit ReportingConnection(IInternetConnectionCallback* callback) : callback_(callback) {}
    bool Start() override { return true; }
    void Connect() override { callback_->OnConnected(BEARER_OTHER); }
    void StopAutoroaming() override {}
    void StartAutoroaming() override {}
    void Stop() override {}
    void Report(bool made) {
        std::thread([this, made] { made ? callback_->OnConnected(BEARER_OTHER) : callback_->OnDisconnected(); }).join();
    }

private:
    IInternetConnectionCallback* callback_;
};

// The data connection goes and comes back while the user reads the history: the client signs in
// again where the user is, with no wait over the screen, and is online once more.
TEST_F(LifecycleTest, AConnectionMadeAgainSignsInWithoutLeavingTheScreen) {
    ReportingConnection* connection = nullptr;
    ModuleOptions options = Smartphone();
    options.connectionManager = [&](IInternetConnectionCallback* callback) {
        auto made = std::make_unique<ReportingConnection>(callback);
        connection = made.get();
        return std::unique_ptr<IModuleConnectionManager>(std::move(made));
    };
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob, std::move(options));
    ASSERT_NE(connection, nullptr);
    Module().ShowHistoryView();
    CHistoryView* history = Module().HistoryView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(history); }, "the history"));

    connection->Report(false);
    ASSERT_TRUE(PumpUntil([&] { return Module().State() == STATE_NO_INTERNET; }, "no connection"));
    EXPECT_EQ(PublishedValue(u"ApplicationState"), uint32_t(APP_RECONNECTING));
    connection->Report(true);
    ASSERT_TRUE(PumpUntil([&] { return Module().State() == STATE_ONLINE && SessionStarted(1); }, "online again"));
    EXPECT_TRUE(Showing(history));
    EXPECT_EQ(Module().ViewCore()->WaitDialogWindow(), nullptr);
    EXPECT_EQ(PublishedValue(u"ApplicationState"), uint32_t(APP_ONLINE));
    ExitAndStop();
}

// The session server refuses the credentials on a reconnection: the refusal is told once, and the login form is
// there to enter them again.
TEST_F(LifecycleTest, RefusedCredentialsAreToldOnceAndTheLoginFormIsShown) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    // The session drops and the server refuses the client's return.
    service.SetFault(velmo::service::Fault::RefuseHandshake);
    boxes.clear();
    service.DropSessions();
    CRegistrationDlg* login = Module().RegistrationForm(kFormLogin);
    ASSERT_TRUE(PumpUntil([&] { return Showing(login) && Module().State() == STATE_SIGNED_OUT; }, "the login form"));
    const WString refusal = Module().Skin()->GetString(res::kTextLoginCredentialsAreRejected, true);
    const auto told = std::count_if(boxes.begin(), boxes.end(),
                                    [&](const WString& box) { return box.find(refusal) != WString::npos; });
    EXPECT_EQ(told, 1) << boxes.size() << " boxes";
    EXPECT_FALSE(Module().ViewCore()->IsWaitDialogUp());
    service.SetFault(velmo::service::Fault::None);
    ExitAndStop();
}

// A Bluetooth headset connected or gone while the client runs: the buddy list's menu offers its
// item only while it is there.
TEST_F(LifecycleTest, TheHeadsetItemFollowsTheHeadsetWhileRunning) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob, Smartphone());
    const auto offered = [&] {
        std::vector<int> path;
        return PathTo(Module().ContactsView()->MainMenu(), CContactsView::kCmdBTHeadset, path);
    };
    ASSERT_FALSE(offered());
    for (const uint32_t state : {0x11u, 0u}) {
        CRegistryKey hardware;
        ASSERT_TRUE(hardware.Create(HKEY_LOCAL_MACHINE, u"System\\State\\Hardware"));
        ASSERT_TRUE(hardware.SetDWORD(u"Bluetooth", state));
        ASSERT_TRUE(hardware.Flush());
        ASSERT_TRUE(PumpUntil([&] { return offered() == (state != 0); }, "the headset item follows"));
    }
    ExitAndStop();
}

// A message that arrives while the device idles switches it on.
TEST_F(LifecycleTest, AChatMessageWakesTheDevice) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob, Smartphone());
    plat::device::SetSystemPowerState(u"useridle");
    ASSERT_TRUE(bob.Send("chat " + kind + " alice " + Hex("hello")));
    ASSERT_TRUE(PumpUntil([&] { return !Module().ChatViews().empty(); }, "the chat"));
    WString state;
    ASSERT_TRUE(plat::device::GetSystemPowerState(state));
    EXPECT_EQ(state, u"on");
    ExitAndStop();
}

// The peer's typing notices: typing and stopped set the chat's indicator; any other state leaves it
// as it is; every one has the chat drawn again. The chat waits behind the buddy list, so what it
// has to draw stays pending where the test can see it.
TEST_F(LifecycleTest, EveryTypingNoticeHasTheChatDrawnAgain) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    ASSERT_TRUE(Module().OpenChat(std::stoi(kind), u"bob"));
    CChatView* chat = Module().ChatViews().at(0);
    ASSERT_TRUE(PumpUntil([&] { return Showing(chat); }, "the chat"));
    wnd::Key(wnd::VK_TBACK);
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "the buddy list"));
    const struct {
        int state;
        bool typing;  // the flag before and after
    } cases[] = {{1, false}, {3, true}, {0, true}, {1, true}, {2, true}, {3, false}, {2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        const int to = c.state == 1 || c.state == 2 ? c.state == 1 : c.typing;
        // The flag as the case has it before, then nothing pending.
        if (chat->PeerTyping() != c.typing) {
            ASSERT_TRUE(bob.Send("typing " + kind + " alice " + (c.typing ? "1" : "2")));
            ASSERT_TRUE(PumpUntil([&] { return chat->PeerTyping() == c.typing; }, "the flag before"));
        }
        wnd::ValidateRect(chat->frameWindow, nullptr);
        ASSERT_FALSE(wnd::GetUpdateRect(chat->frameWindow, nullptr, false));
        ASSERT_TRUE(bob.Send("typing " + kind + " alice " + std::to_string(c.state)));
        ASSERT_TRUE(PumpUntil([&] { return wnd::GetUpdateRect(chat->frameWindow, nullptr, false); },
                              "the chat to be drawn again"));
        EXPECT_EQ(chat->PeerTyping(), bool(to));
    }
    ExitAndStop();
}

// The End key during a call, on another page, ends it through the call screen, which says so at
// once.
TEST_F(LifecycleTest, TheEndKeyEndsTheCallThroughTheCallScreen) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    ASSERT_TRUE(bob.Send("dial " + kind + " alice"));
    CCallProgresView* call = Module().CallView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(call) && call->StatusText() == u"Ringing..."; }, "ringing"));
    wnd::Key(wnd::VK_F1);  // Accept
    ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 2"));
    wnd::Key(wnd::VK_RIGHT);  // the user looks at another page meanwhile
    ASSERT_TRUE(PumpUntil([&] { return !Showing(call); }, "another page"));
    wnd::Key(wnd::VK_F4);
    EXPECT_EQ(call->StatusText(), u"Call ended") << "before the engine reports the end";
    ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 3"));
    ExitAndStop();
}

// A call with a headset connected: the headset switched on in the menu takes the call, switched off
// again it leaves the call to the loudspeaker.
TEST_F(LifecycleTest, TheHeadsetSettingMovesACallOntoAndOffTheHeadset) {
    {
        CRegistryKey hardware;  // a Bluetooth headset is on and connected
        ASSERT_TRUE(hardware.Create(HKEY_LOCAL_MACHINE, u"System\\State\\Hardware"));
        ASSERT_TRUE(hardware.SetDWORD(u"Bluetooth", 0x11));
        ASSERT_TRUE(hardware.Flush());
    }
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    ASSERT_FALSE(Module().Settings()->btHeadset) << "the headset is off until the user turns it on";
    ASSERT_TRUE(bob.Send("dial " + kind + " alice"));
    CCallProgresView* call = Module().CallView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(call) && call->StatusText() == u"Ringing..."; }, "ringing"));
    wnd::Key(wnd::VK_F1);  // Accept
    ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 2"));
    IMessagingEngine* engine = Module().Engine();
    ASSERT_NE(engine->GetCurrentOutputDevice(), TOutputDevice(8));

    Module().ShowContactsView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "the buddy list"));
    for (const TOutputDevice route : {TOutputDevice(8), TOutputDevice(1)}) {
        ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), CContactsView::kCmdBTHeadset));
        ASSERT_TRUE(PumpUntil([&] { return engine->GetCurrentOutputDevice() == route; }, "the call's route"));
    }
    ASSERT_TRUE(bob.Send("hangup"));
    ASSERT_TRUE(PumpUntil([&] { return !engine->HasActiveCall(); }, "the call over"));
    ExitAndStop();
}

// Another interface language, and Yes to the restart: the starter is asked to start the program
// again once it has ended, and the program ends.
TEST_F(LifecycleTest, ANewLanguageRestartsTheProgramThroughTheStarter) {
    const std::string starter = plat::fs::ToRealPath(u"\\Windows\\VelmoWD");
    ASSERT_FALSE(starter.empty());
    ::mkdir(starter.substr(0, starter.rfind('/')).c_str(), 0700);
    {
        std::FILE* file = std::fopen(starter.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
        ASSERT_EQ(::chmod(starter.c_str(), 0700), 0);
    }
    std::vector<std::vector<std::string>> started;
    plat::shell::SetLauncherHook([&](const std::vector<std::string>& argv) {
        started.push_back(argv);
        return true;
    });
    struct HookReset {
        ~HookReset() { plat::shell::SetLauncherHook(nullptr); }
    } reset;
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob, Smartphone());
    const int language = Module().Settings()->uiLanguage;
    ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), CContactsView::kCmdLanguage));
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().LanguageNamesView()); }, "the languages"));
    boxes.clear();
    wnd::Key(wnd::VK_DOWN);
    wnd::Key(wnd::VK_RETURN);  // another language; its question is answered yes
    EXPECT_EQ(program.Run(), 0);
    EXPECT_EQ(boxes, std::vector<WString>{Module().Skin()->GetString(res::kTextPleaseRestartVelmoTo, true)});
    EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{starter, "/r"}}));
    program.Stop();
    CRegistryKey key;
    uint32_t stored = 0;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo"));
    ASSERT_TRUE(key.QueryDWORD(u"LangUI", stored));
    EXPECT_NE(int(stored), language);
}

// The centre-key, privacy and language lists each come up in a names view of their own that keeps
// the strategy it got at start-up: showing them leaves the phone-book picker as it was, and the
// centre-key list keeps its choice between showings until Ok stores it or Back forgets it.
TEST_F(LifecycleTest, EachSettingsListHasANamesViewOfItsOwnThatKeepsItsStrategy) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob, Smartphone());
    CContactsView* buddies = Module().ContactsView();
    ui::CNamesView* picker = Module().NamesView();
    ASSERT_TRUE(ChooseMenuCommand(buddies->MainMenu(), CContactsView::kCmdAddBuddy));
    ASSERT_TRUE(PumpUntil(
        [&] { return Showing(picker) && !picker->LoadingContacts() && !Module().ViewCore()->IsWaitDialogUp(); },
        "the phone-book picker"));
    ui::CNamesViewStrategy* const pickerStrategy = picker->Strategy();
    Module().ShowContactsView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(buddies); }, "the buddy list"));

    struct Case {
        wnd::UINT command;
        ui::CNamesView* view;
        uint32_t title;
        size_t rows;
    };
    size_t languages = 0;
    while (Module().Settings()->GetLanguageEntry(languages)) ++languages;
    const Case cases[] = {
        {CContactsView::kCmdJoystick, Module().JoystickNamesView(), 874, 2},
        {CContactsView::kCmdPrivacy, Module().PrivacyNamesView(), 877, 2},
        {CContactsView::kCmdLanguage, Module().LanguageNamesView(), 849, languages},
    };
    std::vector<ui::CNamesView*> seen{picker, Module().ConnectionNamesView()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_NE(c.view, nullptr);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), c.view), 0) << "a view of its own";
        seen.push_back(c.view);
        ui::CNamesViewStrategy* const installed = c.view->Strategy();
        ASSERT_NE(installed, nullptr) << "installed at start-up";
        for (int showing = 0; showing < 2; ++showing) {
            ASSERT_TRUE(ChooseMenuCommand(buddies->MainMenu(), c.command));
            ASSERT_TRUE(PumpUntil([&] { return Showing(c.view); }, "the list"));
            EXPECT_EQ(c.view->Strategy(), installed) << "showing " << showing;
            EXPECT_EQ(c.view->header->Text(), Module().Skin()->GetString(c.title, true));
            EXPECT_EQ(c.view->list->ShownCount(), c.rows);
            SoftKey(1);  // Cancel
            ASSERT_TRUE(PumpUntil([&] { return Showing(buddies); }, "back at the buddy list"));
        }
    }
    EXPECT_EQ(picker->Strategy(), pickerStrategy) << "the picker keeps its own";

    // The centre key: a toggled choice that Back leaves is forgotten; one that Ok confirms is stored.
    auto* joystick = dynamic_cast<ui::CJoystickSettingsStrategy*>(Module().JoystickNamesView()->Strategy());
    ASSERT_NE(joystick, nullptr);
    ASSERT_EQ(Module().Settings()->joystickAction, 0);
    for (const bool confirm : {false, true}) {
        ASSERT_TRUE(ChooseMenuCommand(buddies->MainMenu(), CContactsView::kCmdJoystick));
        ASSERT_TRUE(PumpUntil([&] { return Showing(Module().JoystickNamesView()); }, "the centre-key list"));
        EXPECT_EQ(joystick->choice, 0);
        wnd::Key(wnd::VK_DOWN);
        wnd::Key(wnd::VK_RETURN);
        wnd::PumpMessages();
        EXPECT_EQ(joystick->choice, 1);
        SoftKey(confirm ? 0 : 1);
        ASSERT_TRUE(PumpUntil([&] { return Showing(buddies); }, "back at the buddy list"));
        EXPECT_EQ(Module().Settings()->joystickAction, confirm ? 1 : 0);
        EXPECT_EQ(joystick->choice, confirm ? 1 : 0);
    }
    CRegistryKey key;
    uint32_t stored = 0;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo"));
    ASSERT_TRUE(key.QueryDWORD(u"JoystickAction", stored));
    EXPECT_EQ(stored, 1u);
    ExitAndStop();
}

// The device's control library does not start: error 777 alone, and no window of the program.
TEST_F(ProgramTest, AControlLibraryThatDoesNotStartIsToldAndNothingStarts) {
    ASSERT_EQ(program.Claim(), -1);
    wnd::RefuseCommonControls(true);
    const bool started = program.Start(wnd::ScreenOptions{});
    wnd::RefuseCommonControls(false);
    EXPECT_FALSE(started);
    EXPECT_EQ(boxes, std::vector<WString>{u"Internal error: GUI subsystem error."});
    EXPECT_EQ(Module().MainWindow(), nullptr);
    program.Stop();
}

}  // namespace
