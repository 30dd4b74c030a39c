// Sign-in, presence, chat, lost sessions, errors and single instance, end to end.
#include "app/module/tests/peer_files.h"
#include "app/module/tests/program_fixture.h"
#include "app/module/tests/published_state.h"
#include "app/module/tests/menu_keys.h"
#include "ui/status_icons.h"
#include "resources/string_ids.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace program_test;

TEST_F(ProgramTest, SignsInSeesABuddySignsOutAndExitsWithEveryThreadJoined) {
    // Counted before Bob: the thread that reads his lines ends with him.
    const Threads threadsBefore = CountThreads();
    // Bob is signed in already, from a process of his own.
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_TRUE(bob.WaitForLine("LoggedIn"));

    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));

    // No stored account: the splash leads to the account set-up view, and on to the login form.
    LogInThroughForm(u"alice", u"secret");

    ASSERT_TRUE(PumpUntil([&] { return SessionStarted(); }, "logged in"));
    CContactsView* contacts = Module().ContactsView();
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto rows = contacts->RowTexts();
            return Showing(contacts) && rows.size() == 1 && rows[0] == u"Bob - online";
        },
        "Bob online in the buddy list"));
    const auto signedIn = service.SignedIn();
    EXPECT_NE(std::find(signedIn.begin(), signedIn.end(), "alice"), signedIn.end());

    // Bob leaves: the row follows.
    EXPECT_EQ(bob.Finish(), 0);
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto rows = contacts->RowTexts();
            return rows.size() == 1 && rows[0] == u"Bob - offline";
        },
        "Bob offline"));

    // Sign-out: back at the account set-up view, nothing of alice left, not even in the login form.
    ASSERT_TRUE(ChooseMenuCommand(contacts->MainMenu(), CContactsView::kCmdLogout));
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "account set-up view after sign-out"));
    EXPECT_TRUE(contacts->RowTexts().empty());
    SoftKey(1);
    CRegistrationDlg* login = Module().RegistrationForm(kFormLogin);
    ASSERT_TRUE(PumpUntil([&] { return Showing(login); }, "login form after sign-out"));
    EXPECT_TRUE(wnd::GetWindowText(login->Field(0)).empty());
    EXPECT_TRUE(wnd::GetWindowText(login->Field(1)).empty());
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo"));
    EXPECT_FALSE(key.ValueExists(u"User"));

    // Exit from the closed form: the question is asked, the loop ends with 0, every thread is joined.
    boxes.clear();
    wnd::PostMessage(login->frameWindow, wnd::WM_CLOSE);
    EXPECT_EQ(program.Run(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"exit"), WString::npos);
    program.Stop();
    const Threads threadsAfter = CountThreads();
    EXPECT_EQ(threadsAfter.working, threadsBefore.working) << threadsBefore.seen << "| " << threadsAfter.seen;
    EXPECT_LE(threadsAfter.polling, threadsBefore.polling + 1);  // the engine library's socket pump
}

// Brings the program up to its account set-up view and signs in as alice.
#define START_AND_SIGN_IN_AS_ALICE()                  \
    ASSERT_EQ(program.Claim(), -1);                   \
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{})); \
    LogInThroughForm(u"alice", u"secret")

TEST_F(ProgramTest, ALostSessionIsShownAndTheBuddyListComesBackWithoutDuplicates) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_TRUE(bob.WaitForLine("LoggedIn"));
    START_AND_SIGN_IN_AS_ALICE();
    CContactsView* contacts = Module().ContactsView();
    const auto bobOnlineOnce = [&] {
        const auto rows = contacts->RowTexts();
        return SessionStarted() && rows.size() == 1 && rows[0] == u"Bob - online";
    };
    ASSERT_TRUE(PumpUntil(bobOnlineOnce, "signed in with Bob online"));
    const int sessions = service.SessionsAccepted();

    // The service goes away: the client shows it is offline, and so is Bob.
    service.SetAcceptSessions(false);
    service.DropSessions();
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto rows = contacts->RowTexts();
            return !contacts->GetStatusIcons()->online && rows.size() == 1 && rows[0] == u"Bob - offline";
        },
        "offline shown"));
    // It comes back: both clients sign in again by themselves.
    service.SetAcceptSessions(true);
    ASSERT_TRUE(PumpUntil([&] { return service.SessionsAccepted() >= sessions + 2; }, "both clients back"));
    ASSERT_TRUE(
        PumpUntil([&] { return bobOnlineOnce() && contacts->GetStatusIcons()->online; }, "Bob online again, once"));
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

TEST_F(ProgramTest, AliceAndBobChatBothWaysWithTypingNoticesAndAnUnreadMark) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_TRUE(bob.WaitForLine("LoggedIn"));
    START_AND_SIGN_IN_AS_ALICE();
    CContactsView* contacts = Module().ContactsView();
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto rows = contacts->RowTexts();
            return SessionStarted() && rows.size() == 1 && rows[0] == u"Bob - online";
        },
        "Bob online"));
    int kind = 0;
    {
        CCommonStorage* storage = Module().Storage();
        CScopedLock lock(storage->buddyLock);
        std::vector<BuddyRecord*> buddies;
        storage->GetVisibleBuddyRange(0, 1, buddies);
        ASSERT_EQ(buddies.size(), 1u);
        kind = buddies[0]->kind;
    }
    const std::string k = std::to_string(kind);

    // Bob writes first: the conversation gets a tab of its own while the buddy list stays in front,
    // and Bob's row is marked unread; a second line, with a line break, lands in the same view.
    ASSERT_TRUE(bob.Send("chat " + k + " alice " + Hex("hello alice")));
    CChatView* chat = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            chat = Module().ChatViews().empty() ? nullptr : Module().ChatViews().front();
            return chat && chat->HistoryText() == u"Bob: hello alice\r\n";
        },
        "Bob's line in a chat view"));
    EXPECT_EQ(chat->Title(), u"Bob");
    EXPECT_TRUE(Showing(contacts));
    EXPECT_EQ(contacts->RowTexts(), std::vector<WString>{u"Bob - online *"});
    ASSERT_TRUE(Module().TabBar()->HasTab(chat));
    ASSERT_TRUE(bob.Send("chat " + k + " alice " + Hex("two\nlines")));
    ASSERT_TRUE(PumpUntil([&] { return chat->HistoryText() == u"Bob: hello alice\r\nBob: two\r\nlines\r\n"; },
                          "Bob's second line"));
    EXPECT_EQ(Module().ChatViews().size(), 1u);

    // The chat's entry of "Go To" shows it and clears the unread mark.
    ASSERT_TRUE(ChooseMenuCommand(contacts->MainMenu(), ui::kFirstTabCommand + 1));
    ASSERT_TRUE(PumpUntil([&] { return Showing(chat); }, "chat view"));
    EXPECT_EQ(contacts->RowTexts(), std::vector<WString>{u"Bob - online"});

    // Bob's typing notice shows in the header and goes with the next state.
    ASSERT_TRUE(bob.Send("typing " + k + " alice 1"));
    ASSERT_TRUE(PumpUntil([&] { return chat->PeerTyping(); }, "typing shown"));
    ASSERT_TRUE(bob.Send("typing " + k + " alice 2"));
    ASSERT_TRUE(PumpUntil([&] { return !chat->PeerTyping(); }, "typing gone"));
    EXPECT_NE(chat->HeaderText().find(u"Bob ["), WString::npos);

    // Alice types (Bob learns she is typing) and sends with the left soft key: the line is on her
    // screen and at Bob's engine, the field empties.
    wnd::Type(u"hi bob");  // the field has the focus
    wnd::PumpMessages();
    EXPECT_TRUE(bob.WaitForLine("Typing " + k + " alice 1"));
    wnd::Key(wnd::VK_F1);
    EXPECT_TRUE(bob.WaitForLine("Chat " + k + " alice|hi bob"));
    EXPECT_TRUE(wnd::GetWindowText(chat->InputEdit()).empty());
    EXPECT_NE(chat->HistoryText().find(u"Me: hi bob\r\n"), WString::npos);
    // An empty field sends nothing: the next thing Bob gets is the later line.
    wnd::Key(wnd::VK_F1);
    wnd::Type(u"again");
    wnd::Key(wnd::VK_RETURN);
    EXPECT_TRUE(bob.WaitForLine("Chat " + k + " alice|again"));

    // Back with an empty field returns to the buddy list; a new line from Bob marks him unread and
    // stays out of the way.
    wnd::Key(wnd::VK_TBACK);
    ASSERT_TRUE(PumpUntil([&] { return Showing(contacts); }, "buddy list"));
    ASSERT_TRUE(bob.Send("chat " + k + " alice " + Hex("are you there")));
    ASSERT_TRUE(
        PumpUntil([&] { return chat->HistoryText().find(u"Bob: are you there\r\n") != WString::npos; }, "third line"));
    EXPECT_TRUE(Showing(contacts));
    EXPECT_EQ(contacts->RowTexts(), std::vector<WString>{u"Bob - online *"});
    {
        CCommonStorage* storage = Module().Storage();
        CScopedLock lock(storage->chatLock);
        const ChatSessionRecord* session = storage->FindChatSessionByView(chat);
        ASSERT_TRUE(session);
        EXPECT_FALSE(session->read);
    }

    // Sign-out with the chat open closes it and forgets the conversation.
    ASSERT_TRUE(ChooseMenuCommand(contacts->MainMenu(), CContactsView::kCmdLogout));
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "account set-up view"));
    EXPECT_TRUE(Module().ChatViews().empty());
    EXPECT_FALSE(Module().TabBar()->HasTab(chat));
    {
        CCommonStorage* storage = Module().Storage();
        CScopedLock lock(storage->chatLock);
        EXPECT_EQ(storage->FindChatSession(kind, u"bob"), nullptr);
    }
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

TEST_F(ProgramTest, TheLoginWaitCanBeCancelledAndALateConnectionReportStartsNoNewLogin) {
    service.SetFault(velmo::service::Fault::Silent);  // sessions are taken but never answered
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    SubmitLoginForm(u"alice", u"secret");
    ASSERT_TRUE(PumpUntil([&] { return Module().ViewCore()->WaitDialogWindow() != nullptr; }, "login wait dialog"));
    ASSERT_TRUE(PumpUntil([&] { return service.SessionsAccepted() >= 1; }, "session opened"));

    wnd::Key(wnd::VK_F2);  // Cancel: the program ends
    ASSERT_TRUE(PumpUntil([&] { return Module().State() == STATE_EXITING; }, "exiting"));
    const int sessions = service.SessionsAccepted();
    std::thread([&] { Module().OnConnected(BEARER_OTHER); }).join();  // the connection comes back meanwhile
    EXPECT_EQ(program.Run(), 0);
    EXPECT_EQ(service.SessionsAccepted(), sessions);
    EXPECT_TRUE(service.SignedIn().empty());
    program.Stop();
}

TEST_F(ProgramTest, EngineErrorsShowTheirOwnTextOrTheGeneralOne) {
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "account set-up view"));
    const struct {
        int code;
        uint32_t text;
    } cases[] = {
        {-1, 701},
        {-8, 708},
        {-9, 709},
        {-11, 711},
        // Codes without a text of their own never show a neighbouring string.
        {-12, 708},
        {-13, 708},
        {-14, 708},
        {-99, 708},
        {0, 708},
        {3, 708},
    };
    for (const auto& c : cases) {
        boxes.clear();
        // Engine events come on the engine's worker.
        std::thread worker([&] { Module().OnEngineError(c.code); });
        PumpUntil([&] { return !boxes.empty(); }, "an error box");
        worker.join();
        ASSERT_EQ(boxes.size(), 1u) << c.code;
        EXPECT_EQ(boxes[0], ui::WithFullStop(Module().Skin()->GetString(c.text, true))) << c.code;
    }
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

// An engine that cannot start (here its statistics host is no URL it can use) is reported and the
// program ends: the exit does not wait on the stopped engine, and the home screen sees it gone.
TEST_F(ProgramTest, AnEngineThatDoesNotStartEndsTheProgram) {
    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo"));
    ASSERT_TRUE(key.SetString(u"EventHostName", u"http://" + WString(300, u'h') + u"/stat"));
    ASSERT_TRUE(key.Flush());
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    ASSERT_TRUE(
        PumpUntil([] { return PublishedValue(u"ApplicationState") == APP_NOT_RUNNING; }, "published not running"));
    EXPECT_EQ(program.Run(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], ui::WithFullStop(Module().Skin()->GetString(res::kTextInternalErrorUnexpectedSocket, true)));
    EXPECT_EQ(Module().Engine(), nullptr);
    program.Stop();
}

TEST_F(ProgramTest, ASecondStartOnTheSameRootBringsTheFirstForwardAndEnds) {
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));

    const auto runSecond = [] {
        const pid_t child = fork();
        if (child == 0) {
            execl(VELMO_PROGRAM, VELMO_PROGRAM, "--headless", static_cast<char*>(nullptr));
            _exit(127);
        }
        return child;
    };
    const pid_t second = runSecond();
    ASSERT_GT(second, 0);
    int status = 0;
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return waitpid(second, &status, WNOHANG) == second; }, 20000));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kExitOtherInstance);
    EXPECT_TRUE(velmo::test::WaitUntil([&] { return program.Activations() == 1; }));
    // The first instance still runs and still holds the root.
    EXPECT_TRUE(wnd::IsWindow(Module().MainWindow()->Handle()));
    EXPECT_EQ(CProgram().Claim(), kExitOtherInstance);
}

}  // namespace
