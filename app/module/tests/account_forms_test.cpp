// The account forms end to end: sign-up with its field checks, login, sign-out and another user,
// unreachable account databases, and what a restart finds, in both editions.
#include <array>

#include "app/history_manager.h"
#include "app/module/module_services.h"
#include "app/module/tests/menu_keys.h"
#include "app/module/tests/program_fixture.h"
#include "app/module/tests/published_state.h"
#include "app/settings.h"
#include "platform/base/clock.h"
#include "platform/device/device_info.h"
#include "ui/names_view.h"
#include "resources/string_ids.h"

namespace {

using namespace program_test;

struct Edition {
    const char* name;
    bool pocketPC;
    int width, height;
    uint32_t language;  // index of the string tables
};

class AccountFormsTest : public ProgramTest, public ::testing::WithParamInterface<Edition> {
protected:
    void TearDown() override {
        ProgramTest::TearDown();
        plat::UseRealClock();
    }
    void StartProgram() {
        CRegistryKey key;
        ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo"));
        EXPECT_TRUE(key.SetDWORD(u"LastLSID", plat::device::QuerySystemDefaultLcid()));
        EXPECT_TRUE(key.SetDWORD(u"LangUI", GetParam().language));
        EXPECT_TRUE(key.Flush());
        wnd::ScreenOptions screen;
        screen.width = GetParam().width;
        screen.height = GetParam().height;
        ModuleOptions options;
        options.pocketPC = GetParam().pocketPC;
        ASSERT_EQ(program.Claim(), -1);
        ASSERT_TRUE(program.Start(screen, options));
        ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "account set-up view"));
        ASSERT_EQ(Module().Skin()->languageIndex, int(GetParam().language));
    }
    // The buddy list's own commands (the one place that knows how they are reached).
    void SignOutFromBuddies() {
        ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), CContactsView::kCmdLogout));
    }
    // The menu's Exit leaves without asking.
    void ExitProgram() {
        boxes.clear();
        ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), CContactsView::kCmdExit));
        EXPECT_EQ(program.Run(), 0);
        EXPECT_TRUE(boxes.empty());
        program.Stop();
    }
    WString Text(uint32_t id) { return Module().Skin()->GetString(id, true); }
    WString ErrorBox(uint32_t id) { return ui::WithFullStop(Text(id)); }

    // Types each text into its row, from the first editable row down with the Down key (the lower
    // rows of a small screen come into view as the form scrolls).
    void FillForm(CRegistrationDlg* form, const std::vector<WString>& texts) {
        const int first = form->GetFirstFieldIndex();
        for (int n = first; n < form->FieldCount(); ++n) {
            if (n == first) {
                TypeIntoField(form->Field(n), texts[size_t(n)]);
                continue;
            }
            wnd::Key(wnd::VK_DOWN);
            ASSERT_EQ(wnd::GetFocus(), form->Field(n)) << n;
            wnd::Key(wnd::VK_END);
            wnd::Type(WString(wnd::GetWindowText(form->Field(n)).size(), u'\b'));
            wnd::Type(texts[size_t(n)]);
        }
    }
    bool LoggedInAt(CContactsView* contacts, size_t sessionsBefore = 0) {
        return SessionStarted(sessionsBefore) && Showing(contacts);
    }
    // The ids of the buddies the list holds.
    std::vector<WString> BuddyIds() {
        std::vector<WString> ids;
        CCommonStorage* storage = Module().Storage();
        CScopedLock lock(storage->buddyLock);
        std::vector<BuddyRecord*> buddies;
        storage->GetVisibleBuddyRange(0, storage->CountVisibleBuddies(), buddies);
        for (const BuddyRecord* buddy : buddies) ids.push_back(buddy->id);
        return ids;
    }
};

TEST_P(AccountFormsTest, SignUpWarnsOncePerBrokenRuleThenRegistersAndARestartLogsBackIn) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_TRUE(bob.WaitForLine("LoggedIn"));
    StartProgram();
    SoftKey(0);  // New user
    CRegistrationDlg* form = Module().RegistrationForm(kFormFreeSignUp);
    ASSERT_TRUE(PumpUntil([&] { return Showing(form); }, "free sign-up form"));

    // Every failing check warns once; the form keeps what was typed, the settings and the
    // account databases hear nothing.
    const struct {
        const char* name;
        std::vector<WString> fields;  // user-ID, nickname, password, e-mail
        uint32_t warning;
    } cases[] = {
        {"empty user-ID", {u"", u"Carol", u"pass1", u""}, 780},
        {"underscore in the user-ID", {u"carol_c", u"Carol", u"pass1", u""}, 781},
        {"user-ID starting with a digit", {u"1carol", u"Carol", u"pass1", u""}, 793},
        {"empty nickname", {u"carol", u"", u"pass1", u""}, 774},
        {"three-character password", {u"carol", u"Carol", u"abc", u""}, 773},
        {"password with a space", {u"carol", u"Carol", u"ab cd", u""}, 799},
        {"dot right after the @", {u"carol", u"Carol", u"pass1", u"c@.org"}, 863},
    };
    const size_t requests = service.DatabaseRequests().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        FillForm(form, c.fields);
        SoftKey(0);  // Registration
        EXPECT_EQ(boxes, std::vector<WString>{Text(c.warning)});
        for (int n = 0; n < 4; ++n) EXPECT_EQ(wnd::GetWindowText(form->Field(n)), c.fields[size_t(n)]) << n;
        EXPECT_TRUE(Module().Settings()->userId.empty());
        EXPECT_TRUE(Showing(form));
        EXPECT_EQ(Module().State(), STATE_SIGNED_OUT);
    }
    EXPECT_EQ(service.DatabaseRequests().size(), requests);

    // A nickname with a comma, the shortest e-mail that passes: registered, then logged in.
    boxes.clear();
    FillForm(form, {u"carol", u"Carol, C.", u"pa$$1", u"c@x.o"});
    SoftKey(0);
    ASSERT_NO_FATAL_FAILURE(PassServicesScreen());
    CContactsView* contacts = Module().ContactsView();
    ASSERT_TRUE(PumpUntil([&] { return LoggedInAt(contacts); }, "carol signed up and online"));
    EXPECT_TRUE(boxes.empty());
    bool registered = false;
    for (const auto& account : service.Accounts())
        registered |= account.userId == "carol" && account.password == "pa$$1";
    EXPECT_TRUE(registered);
    const auto signedIn = service.SignedIn();
    EXPECT_NE(std::find(signedIn.begin(), signedIn.end(), "carol"), signedIn.end());

    // A call ends while carol is online: the history keeps it.
    CallInfo call;
    call.callType = 1;
    call.peer = u"bob";
    for (int state : {CALL_INCOMING, CALL_ENDED}) {
        call.state = state;
        Module().Storage()->UpdateCallState(call);
    }
    ExitProgram();

    // The next start finds the account and the history, and logs in without a form.
    ASSERT_EQ(program.Claim(), -1);
    wnd::ScreenOptions screen;
    screen.width = GetParam().width;
    screen.height = GetParam().height;
    ModuleOptions options;
    options.pocketPC = GetParam().pocketPC;
    ASSERT_TRUE(program.Start(screen, options));
    contacts = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return Module().ContactsView() && LoggedInAt(Module().ContactsView(), 1); },
                          "carol online again"));
    EXPECT_EQ(Module().Settings()->userId, u"carol");
    EXPECT_EQ(Module().Settings()->nick, u"Carol, C.");
    EXPECT_EQ(Module().Settings()->password, u"pa$$1");
    std::vector<HistoryRecord*> history;
    Module().Settings()->History().Load(history);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]->peer, u"bob");
    EXPECT_EQ(history[0]->direction, HISTORY_MISSED);
    for (HistoryRecord* record : history) delete record;
    ExitProgram();
}

TEST_P(AccountFormsTest, ATakenUserIdOffersTheDatabasesAlternativesForTheSignUp) {
    StartProgram();
    SoftKey(0);
    CRegistrationDlg* form = Module().RegistrationForm(kFormFreeSignUp);
    ASSERT_TRUE(PumpUntil([&] { return Showing(form); }, "free sign-up form"));
    FillForm(form, {u"alice", u"Alice", u"other1", u""});
    SoftKey(0);
    ui::CNamesView* alternatives = Module().AlternativeIdsView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(alternatives); }, "alternative user-IDs"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Module().State(), STATE_SIGNED_OUT);
    // The database's comma-separated list, one row each; the one chosen becomes the form's user-ID.
    ASSERT_TRUE(alternatives->list);
    EXPECT_EQ(alternatives->list->AllNames(), (std::vector<WString>{u"alice1", u"alice2"}));
    wnd::Key(wnd::VK_DOWN);
    wnd::Key(wnd::VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return Showing(form); }, "back at the sign-up form"));
    EXPECT_EQ(wnd::GetWindowText(form->Field(0)), u"alice2");
    EXPECT_EQ(Module().Settings()->userId, u"alice2");
    MenuChoice(1);  // Exit
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

TEST_P(AccountFormsTest, LoginRefusedThenAcceptedAndTheNextUserSeesNothingOfTheFirst) {
    auto bob =
        std::make_unique<engine_test::PeerProcess>(std::vector<std::string>{service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_TRUE(bob->WaitForLine("LoggedIn"));
    StartProgram();
    // A wrong password: the database refuses, the login form says so and stays.
    SubmitLoginForm(u"alice", u"wrong");
    CRegistrationDlg* login = Module().RegistrationForm(kFormLogin);
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, "refusal"));
    EXPECT_EQ(boxes, std::vector<WString>{ErrorBox(713)});
    EXPECT_TRUE(Showing(login));
    EXPECT_EQ(Module().State(), STATE_SIGNED_OUT);

    // The right one: online, with Bob in the list.
    boxes.clear();
    TypeIntoField(login->Field(1), u"secret");
    SoftKey(0);
    ASSERT_NO_FATAL_FAILURE(PassServicesScreen());
    CContactsView* contacts = Module().ContactsView();
    ASSERT_TRUE(PumpUntil([&] { return LoggedInAt(contacts) && BuddyIds() == std::vector<WString>{u"bob"}; },
                          "alice online with Bob listed"));
    EXPECT_EQ(Module().Settings()->nick, u"alice");  // the login form sends the user-ID as the nickname
    EXPECT_TRUE(Module().Settings()->email.empty());

    // Sign-out, then bob (his peer program gone, alice's up): his list, and nothing of alice's in
    // the forms, the list or the history.
    EXPECT_EQ(bob->Finish(), 0);
    bob.reset();
    CallInfo call;
    call.callType = 1;
    call.peer = u"bob";
    for (int state : {CALL_INCOMING, CALL_ENDED}) {
        call.state = state;
        Module().Storage()->UpdateCallState(call);
    }
    ASSERT_EQ(Module().Storage()->GetHistoryCount(), 1);
    SignOutFromBuddies();
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "account set-up view"));
    engine_test::PeerProcess alice({service.BaseUrl(), "alice", "Alice", "secret"});
    ASSERT_TRUE(alice.WaitForLine("LoggedIn"));
    SoftKey(1);
    ASSERT_TRUE(PumpUntil([&] { return Showing(login); }, "login form"));
    EXPECT_TRUE(wnd::GetWindowText(login->Field(0)).empty());
    EXPECT_TRUE(wnd::GetWindowText(login->Field(1)).empty());
    TypeIntoField(login->Field(0), u"bob");
    TypeIntoField(login->Field(1), u"secret");
    SoftKey(0);
    ASSERT_NO_FATAL_FAILURE(PassServicesScreen());
    ASSERT_TRUE(PumpUntil([&] { return LoggedInAt(contacts) && BuddyIds() == std::vector<WString>{u"alice"}; },
                          "bob online with only Alice listed"));
    EXPECT_EQ(Module().Settings()->userId, u"bob");
    EXPECT_EQ(Module().Storage()->GetHistoryCount(), 0);
    ExitProgram();
}

TEST_P(AccountFormsTest, NeitherAccountDatabaseAnsweringEndsTheWaitWithAMessage) {
    plat::UseScaledClock(200);  // the databases' answer time passes in a fraction of a second
    StartProgram();
    service.Stop();
    SoftKey(0);
    CRegistrationDlg* form = Module().RegistrationForm(kFormFreeSignUp);
    ASSERT_TRUE(PumpUntil([&] { return Showing(form); }, "free sign-up form"));
    FillForm(form, {u"dave", u"Dave", u"pass1", u""});
    SoftKey(0);
    // The sign-up is under way; with the clock this fast, on a loaded machine it may already have
    // ended with its message.
    EXPECT_TRUE(Module().State() == STATE_REGISTERING || !boxes.empty()) << Module().State();
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, "no-answer message", 20000));
    EXPECT_EQ(boxes, std::vector<WString>{ErrorBox(701)});
    EXPECT_EQ(Module().State(), STATE_SIGNED_OUT);
    EXPECT_FALSE(Module().ViewCore()->IsWaitDialogUp());
    EXPECT_TRUE(Showing(form));

    // Options, Exit: no question.
    boxes.clear();
    MenuChoice(1);
    EXPECT_EQ(program.Run(), 0);
    EXPECT_TRUE(boxes.empty());
    program.Stop();
}

TEST_P(AccountFormsTest, ExitDuringALoginWaitWithTheServiceGone) {
    StartProgram();
    service.Stop();
    SubmitLoginForm(u"alice", u"secret");
    ASSERT_TRUE(PumpUntil([&] { return Module().ViewCore()->IsWaitDialogUp(); }, "login wait"));
    wnd::Key(wnd::VK_F2);  // Cancel: the program ends
    ASSERT_TRUE(PumpUntil([&] { return Module().State() == STATE_EXITING; }, "exiting"));
    EXPECT_EQ(program.Run(), 0);
    EXPECT_TRUE(boxes.empty());
    program.Stop();
}

TEST_P(AccountFormsTest, AStoredAccountThatCannotReachTheServiceIsToldOnceAndCanExit) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_TRUE(bob.WaitForLine("LoggedIn"));
    StartProgram();
    LogInThroughForm(u"alice", u"secret");
    ASSERT_TRUE(PumpUntil([&] { return LoggedInAt(Module().ContactsView()); }, "alice online"));
    ExitProgram();
    boxes.clear();

    // The next start logs in with the stored account, but nothing answers: the user learns it
    // once, the list stays, the engine keeps trying in the background.
    service.Stop();
    ASSERT_EQ(program.Claim(), -1);
    wnd::ScreenOptions screen;
    screen.width = GetParam().width;
    screen.height = GetParam().height;
    ModuleOptions options;
    options.pocketPC = GetParam().pocketPC;
    ASSERT_TRUE(program.Start(screen, options));
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, "no-answer message"));
    EXPECT_EQ(boxes, std::vector<WString>{ErrorBox(701)});
    EXPECT_FALSE(Module().ViewCore()->IsWaitDialogUp());
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "buddy list"));
    EXPECT_FALSE(Module().LoggedIn());
    ExitProgram();
}

TEST_F(ProgramTest, AnInviterBecomesABuddyOnlyWhenTheNewUserAgrees) {
    // The box asking about the inviter is answered from the table; every other box yes.
    bool agree = false;
    wnd::SetMessageBoxHook([&](const wnd::MessageBoxRecord& box) {
        boxes.push_back(box.text);
        return box.text.find(u"bob?") != WString::npos && !agree ? wnd::IDNO : wnd::IDYES;
    });
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    const struct {
        const char16_t* userId;
        bool agree;
    } cases[] = {{u"carol", true}, {u"dave", false}};
    for (const auto& c : cases) {
        const std::string user(c.userId, c.userId + std::char_traits<char16_t>::length(c.userId));
        SCOPED_TRACE(user);
        agree = c.agree;
        ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "account set-up view"));
        Module().Settings()->inviterId = u"bob";  // as an invitation leaves it
        SoftKey(0);
        CRegistrationDlg* form = Module().RegistrationForm(kFormFreeSignUp);
        ASSERT_TRUE(PumpUntil([&] { return Showing(form); }, "free sign-up form"));
        TypeIntoField(form->Field(0), c.userId);
        TypeIntoField(form->Field(1), c.userId);
        TypeIntoField(form->Field(2), u"pass1");
        boxes.clear();
        SoftKey(0);
        ASSERT_NO_FATAL_FAILURE(PassServicesScreen());
        ASSERT_TRUE(PumpUntil([&] { return SessionStarted() && Showing(Module().ContactsView()); }, "online"));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], ui::WithFullStop(Module().Skin()->GetString(res::kTextAuthorizeUser, true) + u"bob?"));
        EXPECT_TRUE(Module().Settings()->inviterId.empty());
        // The contact request goes out only with a yes; the sign-out's session end proves the
        // request was not merely late.
        ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), CContactsView::kCmdLogout));
        ASSERT_TRUE(PumpUntil([&] { return service.SignedIn().empty(); }, "signed out"));
        const auto sent = service.MessagesFrom(user);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "U"), c.agree ? 1 : 0);
    }
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

TEST_F(ProgramTest, ExitWhileHiddenAsksOnlyOnAPocketPCWhichComesForwardFirst) {
    for (bool pocketPC : {true, false}) {
        SCOPED_TRACE(pocketPC ? "pocket pc" : "smartphone");
        ModuleOptions options;
        options.pocketPC = pocketPC;
        ASSERT_EQ(program.Claim(), -1);
        ASSERT_TRUE(program.Start(wnd::ScreenOptions{}, options));
        ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "account set-up view"));
        const wnd::HWND frame = Module().AccountSetupView()->frameWindow;
        wnd::ShowWindow(frame, wnd::SW_HIDE);  // another program in front
        boxes.clear();
        Module().Exit(true);
        EXPECT_EQ(program.Run(), 0);
        EXPECT_EQ(boxes, pocketPC ? std::vector<WString>{Module().Skin()->GetString(res::kTextDoYouReallyWant862, true)}
                                  : std::vector<WString>{});
        program.Stop();
    }
}

TEST_F(ProgramTest, TheFixedUserIdFormKeepsItsIdAndWrapsUpAndDownOverTheRest) {
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "account set-up view"));
    // A user-ID without the rest (as an invitation leaves it): the log-in asks for the rest.
    Module().Settings()->userId = u"erin";
    Module().LogIn();
    CRegistrationDlg* form = Module().RegistrationForm(kFormValidated);
    ASSERT_TRUE(PumpUntil([&] { return Showing(form); }, "sign-up form with a fixed user-ID"));
    EXPECT_EQ(wnd::GetWindowText(form->Field(0)), u"erin");
    EXPECT_EQ(wnd::GetFocus(), form->Field(1));

    wnd::Key(wnd::VK_UP);  // from the nickname up: the e-mail
    EXPECT_EQ(wnd::GetFocus(), form->Field(3));
    wnd::Key(wnd::VK_DOWN);  // from the e-mail down: the nickname, never the fixed user-ID
    EXPECT_EQ(wnd::GetFocus(), form->Field(1));
    TypeIntoField(form->Field(0), u"x");  // read-only
    EXPECT_EQ(wnd::GetWindowText(form->Field(0)), u"erin");

    // Back deletes a character of a field with text; on an empty field it leaves the form.
    TypeIntoField(form->Field(1), u"ab");
    wnd::Key(wnd::VK_TBACK);
    EXPECT_EQ(wnd::GetWindowText(form->Field(1)), u"a");
    EXPECT_TRUE(Showing(form));
    wnd::Key(wnd::VK_TBACK);
    wnd::Key(wnd::VK_TBACK);
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "start choice"));

    // "Back" of the login form's menu leaves it too, and tells the home screen the client is not registered.
    CRegistrationDlg* login = Module().RegistrationForm(kFormLogin);
    wnd::Key(wnd::VK_F2);
    ASSERT_TRUE(PumpUntil([&] { return Showing(login); }, "the login form"));
    Module().Services()->Publisher().SetApplicationState(APP_RECONNECTING, false);
    const auto menu = reinterpret_cast<wnd::HMENU>(wnd::SendMessage(login->menuBar, wnd::SHCMBM_GETSUBMENU, 0, 97));
    ASSERT_TRUE(ChooseMenuCommand(menu, kCmdBack));
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "start choice from the menu"));
    EXPECT_EQ(PublishedValue(u"ApplicationState"), uint32_t(APP_NOT_REGISTERED));
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

const Edition kEditions[] = {
    {"PocketPC", true, 240, 320, 0},
    {"SmartphoneRussian", false, 176, 220, 1},
};

std::string EditionName(const ::testing::TestParamInfo<Edition>& edition) { return edition.param.name; }

INSTANTIATE_TEST_SUITE_P(Editions, AccountFormsTest, ::testing::ValuesIn(kEditions), EditionName);

}  // namespace

namespace {

TEST(AccountRulesTest, EachRuleAcceptsItsEdgeAndRefusesJustPastIt) {
    using namespace account_rules;
    const struct {
        uint32_t (*check)(WStringView);
        const char16_t* text;
        uint32_t expected;
    } cases[] = {
        {CheckUserId, u"", 780},
        {CheckUserId, u"a_b", 781},
        {CheckUserId, u"Zed09", 0},
        {CheckUserId, u"1abc", 0},
        {CheckFreeUserId, u"1abc", 793},
        {CheckFreeUserId, u"", 780},
        {CheckFreeUserId, u"\u00e9t\u00e9", 781},
        {CheckNickname, u"", 774},
        {CheckNickname, u"A, B \u00e9", 0},
        {CheckPassword, u"abc", 773},
        {CheckPassword, u"ab d", 799},
        {CheckPassword,
         u"!~\x7f"
         u"a",
         0},
        {CheckPassword, u"abc\u00e9", 799},
        {CheckEmail, u"", 0},
        {CheckEmail, u"a@b.c", 0},
        {CheckEmail, u"@b.c", 863},
        {CheckEmail, u"a@.c", 863},
        {CheckEmail, u"a@b.", 863},
        {CheckEmail, u"a@bc", 863},
        {CheckEmail, u"a.b@c", 863},
        {CheckEmail, u"a.b@c.d", 0},
    };
    for (const auto& c : cases) {
        const WString text(c.text);
        EXPECT_EQ(c.check(text), c.expected) << std::string(text.begin(), text.end());
    }
}

}  // namespace
