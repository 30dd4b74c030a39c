// The buddy list end to end, on both editions: adding buddies with the other side's answer,
// answering a request, removing, the search field, privacy, and chat from the list.
#include <deque>
#include <thread>

#include "app/module/module_services.h"
#include "app/phone_book_contacts.h"
#include "app/module/tests/editions.h"
#include "app/module/tests/menu_keys.h"
#include "app/module/tests/program_fixture.h"
#include "platform/text/utf.h"
#include "testing/service/features.h"
#include "ui/status_icons.h"
#include "ui/layout_metrics.h"
#include "ui/names_view.h"
#include "ui/new_contact_view.h"

namespace {

using namespace program_test;

class BuddiesTest : public ProgramTest, public ::testing::WithParamInterface<Edition> {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // Yes-no questions are answered from `answers` (yes when it runs out); every box is kept.
        wnd::SetMessageBoxHook([this](const wnd::MessageBoxRecord& box) {
            boxes.push_back(box.text);
            if (!(box.type & wnd::MB_YESNO)) return wnd::IDOK;
            bool yes = true;
            if (!answers.empty()) {
                yes = answers.front();
                answers.pop_front();
            }
            return yes ? wnd::IDYES : wnd::IDNO;
        });
    }

    void SharePresenceOnlyBetweenBuddies() {
        velmo::service::FeatureConfig config;
        config.presenceForAll = false;
        service.GetFeatures().Configure(config);
    }

    // Starts the edition and signs in as alice; returns once the buddy list is shown online.
    void StartAndSignIn() {
        ASSERT_EQ(program.Claim(), -1);
        wnd::ScreenOptions screen;
        screen.width = GetParam().width;
        screen.height = GetParam().height;
        ModuleOptions options;
        options.pocketPC = GetParam().pocketPC;
        ASSERT_TRUE(program.Start(screen, options));
        LogInThroughForm(u"alice", u"secret");
        ASSERT_TRUE(PumpUntil([&] { return SessionStarted() && Showing(Contacts()); }, "signed in"));
    }

    void ExitProgram() {
        Module().Exit(false);
        EXPECT_EQ(program.Run(), 0);
        program.Stop();
    }

    CContactsView* Contacts() { return Module().ContactsView(); }
    bool RowsAre(std::vector<WString> rows) { return Contacts()->RowTexts() == rows; }
    WString Text(uint32_t id) { return Module().Skin()->GetString(id, true); }
    WString Box(uint32_t id) { return ui::WithFullStop(Text(id)); }

    // Menu, "Add new buddy", Cancel in the (empty) phone-book picker, the id into the new-buddy
    // form and Ok: the search runs and its hit is asked.
    void AddBuddy(WStringView id) {
        ASSERT_TRUE(ChooseMenuCommand(Contacts()->MainMenu(), CContactsView::kCmdAddBuddy));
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
        wnd::Type(id);
        wnd::Key(wnd::VK_F1);
        ASSERT_TRUE(PumpUntil([&] { return Showing(Contacts()); }, "back at the buddy list after the search"));
    }

    // Waits for the peer's line while the GUI thread runs (the program may be asking the user).
    bool PumpUntilPeer(engine_test::PeerProcess& peer, const std::string& line, size_t count = 1) {
        return PumpUntil([&] { return peer.Count(line) >= count; }, line.c_str());
    }

    std::deque<bool> answers;
};

TEST_P(BuddiesTest, AddingABuddyAsksThemAndTheAnswerIsShown) {
    SharePresenceOnlyBetweenBuddies();
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_TRUE(bob.WaitForLine("LoggedIn"));
    StartAndSignIn();
    EXPECT_TRUE(RowsAre({}));

    // Bob refuses: alice is told, and no row appears.
    AddBuddy(u"bob");
    ASSERT_TRUE(bob.WaitForLine("AuthorizationRequest alice"));
    ASSERT_TRUE(bob.Send("reject alice"));
    const WString refused = ui::WithFullStop(Text(627) + u" bob " + Text(630) + Text(631));
    ASSERT_TRUE(PumpUntil([&] { return std::count(boxes.begin(), boxes.end(), refused) == 1; }, "refusal shown"));
    EXPECT_TRUE(RowsAre({}));

    // Asked again, Bob accepts: alice is told and he is in her list, online.
    AddBuddy(u"bob");
    ASSERT_TRUE(bob.WaitForCount("AuthorizationRequest alice", 2));
    ASSERT_TRUE(bob.Send("accept alice"));
    const WString accepted = ui::WithFullStop(Text(627) + u" bob " + Text(628) + Text(631));
    ASSERT_TRUE(
        PumpUntil([&] { return std::count(boxes.begin(), boxes.end(), accepted) == 1 && RowsAre({u"Bob - online"}); },
                  "Bob added and online"));
    ExitProgram();
}

TEST_P(BuddiesTest, ARequestFromSomeoneElseIsAnsweredByTheUser) {
    SharePresenceOnlyBetweenBuddies();
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_TRUE(bob.WaitForLine("LoggedIn"));
    StartAndSignIn();
    const WString question = Text(632) + u"bob?";

    answers = {false};
    ASSERT_TRUE(bob.Send("add alice"));
    ASSERT_TRUE(PumpUntilPeer(bob, "AuthorizationResult 1 alice"));
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), question), 1);

    answers = {true};
    ASSERT_TRUE(bob.Send("add alice"));
    ASSERT_TRUE(PumpUntilPeer(bob, "AuthorizationResult 0 alice"));
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), question), 2);
    ASSERT_TRUE(PumpUntil([&] { return RowsAre({u"Bob - online"}); }, "Bob in the list"));
    ExitProgram();
}

TEST_P(BuddiesTest, ARemovedBuddyLeavesTheListAndStaysAwayUntilAddedAgain) {
    SharePresenceOnlyBetweenBuddies();
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_TRUE(bob.WaitForLine("LoggedIn"));
    StartAndSignIn();
    ASSERT_TRUE(bob.Send("add alice"));  // answered yes
    ASSERT_TRUE(PumpUntil([&] { return RowsAre({u"Bob - online"}) && Contacts()->SelectedRow() == 0; }, "Bob"));

    ASSERT_TRUE(ChooseMenuCommand(Contacts()->MainMenu(), CContactsView::kCmdRemove));
    EXPECT_TRUE(RowsAre({}));
    // The service has ended it: Bob sees alice go, and alice's notice of Bob going comes first.
    ASSERT_TRUE(PumpUntilPeer(bob, "ContactStatus Alice|alice|1|1|6|0"));
    service.GetFeatures().SendTextNotice("alice", "Marker", "after the removal");
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty() && boxes.back() == u"after the removal."; }, "marker"));
    ASSERT_TRUE(PumpUntil([&] { return Module().PendingPresence() == 0; }, "presence applied"));
    wnd::PumpMessages();
    EXPECT_TRUE(RowsAre({}));
    // Remove needs a selection: with the list empty the item is grayed.
    EXPECT_FALSE(MenuCommandEnabled(Contacts()->MainMenu(), CContactsView::kCmdRemove));

    ASSERT_TRUE(bob.Send("add alice"));
    ASSERT_TRUE(PumpUntilPeer(bob, "AuthorizationResult 0 alice", 2));
    ASSERT_TRUE(PumpUntil([&] { return RowsAre({u"Bob - online"}); }, "Bob back once"));
    ExitProgram();
}

TEST_P(BuddiesTest, TheSearchFieldFiltersByTheStartOfTheNameIgnoringCase) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_TRUE(bob.WaitForLine("LoggedIn"));
    StartAndSignIn();
    ASSERT_TRUE(PumpUntil([&] { return RowsAre({u"Bob - online"}); }, "Bob"));

    const struct {
        const char16_t* typed;  // the field's whole text after typing
        std::vector<WString> rows;
    } steps[] = {{u"b", {u"Bob - online"}}, {u"bX", {}}, {u"BO", {u"Bob - online"}}};
    for (const auto& step : steps) {
        wnd::SetWindowText(Contacts()->SearchEdit(), u"");
        wnd::PumpMessages();
        wnd::SetFocus(Contacts()->SearchEdit());
        wnd::Type(step.typed);
        wnd::PumpMessages();
        EXPECT_EQ(Contacts()->RowTexts(), step.rows) << plat::Utf16ToUtf8(step.typed);
    }
    // Back deletes a character of the field ("bo" was "BO" less the "O"), the list follows.
    wnd::Key(wnd::VK_TBACK);
    wnd::PumpMessages();
    EXPECT_EQ(wnd::GetWindowText(Contacts()->SearchEdit()), u"B");
    EXPECT_TRUE(RowsAre({u"Bob - online"}));
    EXPECT_EQ(Contacts()->SelectedRow(), 0);
    EXPECT_TRUE(Showing(Contacts()));
    ExitProgram();
}

TEST_P(BuddiesTest, PrivacyChoicesReachTheService) {
    StartAndSignIn();
    ASSERT_TRUE(ChooseMenuCommand(Contacts()->MainMenu(), CContactsView::kCmdPrivacy));
    ui::CNamesView* names = Module().PrivacyNamesView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(names); }, "privacy list"));
    ASSERT_EQ(names->list->ShownCount(), 2u);  // no phone-number row before the number is known
    // Enter toggles the selected row; Down, Enter the second; Ok sends both.
    wnd::Key(wnd::VK_RETURN);
    wnd::Key(wnd::VK_DOWN);
    wnd::Key(wnd::VK_RETURN);
    wnd::Key(wnd::VK_F1);
    ASSERT_TRUE(PumpUntil([&] { return Showing(Contacts()); }, "back at the buddy list"));
    ASSERT_TRUE(PumpUntil([&] { return service.GetFeatures().PrivacyFlags("alice") == 6; }, "flags at the service"));
    const std::atomic<bool>* flags = Module().Storage()->privacyFlags;
    EXPECT_FALSE(flags[0]);
    EXPECT_TRUE(flags[1]);
    EXPECT_TRUE(flags[2]);
    ExitProgram();
}

// The engine reports the phone-number offer and the privacy values on its own thread while the
// privacy list reads them on the GUI thread.
TEST_P(BuddiesTest, PrivacyValuesFromTheEngineWhileThePrivacyListOpens) {
    StartAndSignIn();
    std::thread engine([&] {
        Module().OnServiceStateResult(4, 0, true);
        for (int i = 0; i < 3; ++i) Module().OnPrivacyValue(i, true);
    });
    const bool chosen = ChooseMenuCommand(Contacts()->MainMenu(), CContactsView::kCmdPrivacy);
    engine.join();
    ASSERT_TRUE(chosen);
    ui::CNamesView* names = Module().PrivacyNamesView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(names); }, "privacy list"));

    // Shown again, the list offers the phone-number row.
    SoftKey(1);
    ASSERT_TRUE(PumpUntil([&] { return Showing(Contacts()); }, "back at the buddy list"));
    ASSERT_TRUE(ChooseMenuCommand(Contacts()->MainMenu(), CContactsView::kCmdPrivacy));
    ASSERT_TRUE(PumpUntil([&] { return Showing(names); }, "privacy list again"));
    EXPECT_EQ(names->list->ShownCount(), 3u);
    ExitProgram();
}

TEST_P(BuddiesTest, ChatFromTheListThenCloseEndsTheTypingNoticeAndTheTab) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_TRUE(bob.WaitForLine("LoggedIn"));
    StartAndSignIn();
    ASSERT_TRUE(PumpUntil([&] { return RowsAre({u"Bob - online"}); }, "Bob"));
    int kind = 0;
    {
        CCommonStorage* storage = Module().Storage();
        CScopedLock lock(storage->buddyLock);
        kind = storage->GetVisibleBuddy(0)->kind;
    }
    const std::string k = std::to_string(kind);

    // Enter on the selected buddy opens the chat in front, with its tab.
    wnd::Key(wnd::VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return Module().ChatViews().size() == 1 && Showing(Module().ChatViews()[0]); },
                          "chat in front"));
    CChatView* chat = Module().ChatViews()[0];
    EXPECT_TRUE(Module().TabBar()->HasTab(chat));
    wnd::Type(u"h");
    ASSERT_TRUE(bob.WaitForLine("Typing " + k + " alice 1"));

    // Close from the Options menu: Bob learns the typing is over, the tab goes, the list is back.
    ASSERT_TRUE(ChooseMenuCommand(chat->optionsMenu, CChatView::kCmdClose));
    ASSERT_TRUE(bob.WaitForLine("Typing " + k + " alice 2"));
    ASSERT_TRUE(PumpUntil([&] { return Showing(Contacts()); }, "buddy list"));
    EXPECT_TRUE(Module().ChatViews().empty());
    // Buddies, History and Add-ons stay; the chat's tab is gone.
    ASSERT_EQ(Module().TabBar()->tabs.size(), 3u);
    EXPECT_EQ(Module().TabBar()->tabs[0].view, Contacts());
    EXPECT_EQ(Module().TabBar()->tabs[1].caption, u"History");
    EXPECT_EQ(Module().TabBar()->tabs[2].caption, u"Add-ons");
    {
        CCommonStorage* storage = Module().Storage();
        CScopedLock lock(storage->chatLock);
        EXPECT_EQ(storage->FindChatSession(kind, u"bob"), nullptr);
    }
    // Offline, sending is refused and the text stays.
    ASSERT_TRUE(Module().OpenChat(kind, u"bob"));
    chat = Module().ChatViews()[0];
    service.SetAcceptSessions(false);
    service.DropSessions();
    ASSERT_TRUE(PumpUntil([&] { return Module().State() != STATE_ONLINE; }, "offline"));
    boxes.clear();
    wnd::SetFocus(chat->InputEdit());
    wnd::Type(u"later");
    wnd::Key(wnd::VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, "refusal"));
    EXPECT_EQ(boxes[0], Box(772));
    EXPECT_EQ(wnd::GetWindowText(chat->InputEdit()), u"later");
    ExitProgram();
}

TEST_P(BuddiesTest, ALongConversationScrollsNarrowsItsTextAndKeepsOneLineBreak) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_TRUE(bob.WaitForLine("LoggedIn"));
    StartAndSignIn();
    ASSERT_TRUE(PumpUntil([&] { return RowsAre({u"Bob - online"}); }, "Bob"));
    wnd::Key(wnd::VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return Module().ChatViews().size() == 1; }, "chat"));
    CChatView* chat = Module().ChatViews()[0];
    int kind = 0;
    {
        CCommonStorage* storage = Module().Storage();
        CScopedLock lock(storage->chatLock);
        kind = storage->FindChatSessionByView(chat)->serviceKind;
    }
    const std::string k = std::to_string(kind);
    const auto hex = [](const std::string& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
        return out;
    };

    // A trailing line feed ends the line once.
    ASSERT_TRUE(bob.Send("chat " + k + " alice " + hex("short\n")));
    ASSERT_TRUE(PumpUntil([&] { return chat->HistoryText() == u"Bob: short\r\n"; }, "short line"));
    EXPECT_FALSE(chat->history->scrollBarShown);
    EXPECT_LT(chat->FillLevel(), 100);

    // Far more than the history holds: the scroll bar comes, the text leaves its column free and
    // the end is in view.
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(bob.Send("chat " + k + " alice " + hex(lines + "last")));
    ASSERT_TRUE(PumpUntil([&] { return chat->HistoryText().find(u"last\r\n") != WString::npos; }, "long message"));
    ASSERT_TRUE(chat->history->scrollBarShown);
    const ui::CLayoutMetrics& m = Module().ViewCore()->metrics;
    EXPECT_EQ(chat->currentBlock->right, m.GetScrollBarRect(m.chatHistoryLocal).left);
    EXPECT_EQ(chat->history->scrollInfo.nPos,
              chat->history->scrollInfo.nMax - int(chat->history->scrollInfo.nPage) + 1);
    EXPECT_EQ(chat->FillLevel(), 100);
    ExitProgram();
}

// A Bluetooth headset that connects while the client runs brings its item into the buddy list's
// menu, before "Show my User-ID", named after the setting; the item goes when it disconnects, and
// comes back once when it connects again.
TEST_P(BuddiesTest, TheHeadsetItemFollowsTheHeadsetConnecting) {
    StartAndSignIn();
    const auto setHeadset = [](uint32_t state) {
        CRegistryKey hardware;
        ASSERT_TRUE(hardware.Create(HKEY_LOCAL_MACHINE, u"System\\State\\Hardware"));
        ASSERT_TRUE(hardware.SetDWORD(u"Bluetooth", state));
        ASSERT_TRUE(hardware.Flush());
    };
    const wnd::HMENU menu = Contacts()->MainMenu();
    std::vector<int> path;
    const auto hasItem = [&] {
        path.clear();
        return PathTo(menu, CContactsView::kCmdBTHeadset, path);
    };
    ASSERT_FALSE(hasItem());
    // The popup that holds the item at path, and how often the item is in it.
    const auto holder = [&] {
        wnd::HMENU popup = menu;
        for (size_t i = 0; i + 1 < path.size(); ++i) popup = wnd::GetSubMenu(popup, path[i]);
        return popup;
    };
    const auto itemCount = [&](wnd::HMENU popup) {
        int n = 0;
        for (int i = 0; i < wnd::GetMenuItemCount(popup); ++i)
            if (wnd::GetMenuItemID(popup, i) == CContactsView::kCmdBTHeadset) ++n;
        return n;
    };
    for (int turn = 0; turn < 2; ++turn) {
        SCOPED_TRACE(turn);
        setHeadset(0x11);  // on and connected
        ASSERT_TRUE(PumpUntil(hasItem, "the headset item"));
        const wnd::HMENU popup = holder();
        EXPECT_EQ(itemCount(popup), 1);
        EXPECT_EQ(wnd::GetMenuItemID(popup, path.back() + 1), wnd::UINT(CContactsView::kCmdShowUserId));
        EXPECT_EQ(wnd::GetMenuString(menu, CContactsView::kCmdBTHeadset, wnd::MF_BYCOMMAND),
                  Text(Module().Settings()->btHeadset ? 689 : 688));
        // Chosen from the menu: the setting turns and the item says what it does next.
        const bool before = Module().Settings()->btHeadset;
        ASSERT_TRUE(ChooseMenuCommand(menu, CContactsView::kCmdBTHeadset));
        EXPECT_NE(Module().Settings()->btHeadset, before);
        EXPECT_EQ(wnd::GetMenuString(menu, CContactsView::kCmdBTHeadset, wnd::MF_BYCOMMAND), Text(before ? 688 : 689));
        setHeadset(0);
        ASSERT_TRUE(PumpUntil([&] { return !hasItem(); }, "no headset item"));
    }
    ExitProgram();
}

// About from the menu comes up laid out for the screen as it is, with its lines, and Enter closes it
// back to the buddy list, which has the focus again.
TEST_P(BuddiesTest, AboutComesUpLaidOutAndEnterClosesIt) {
    StartAndSignIn();
    const ui::CLayoutMetrics& metrics = Module().ViewCore()->metrics;
    int widthShown = -1;
    WString line;
    ASSERT_TRUE(ChooseMenuCommand(Contacts()->MainMenu(), CContactsView::kCmdAbout, [&](wnd::HWND dialog) {
        widthShown = metrics.screenRect.Width();
        line = wnd::GetWindowText(wnd::GetDlgItem(dialog, 539));
        wnd::Key(wnd::VK_RETURN);
    }));
    EXPECT_EQ(widthShown, wnd::GetSystemMetrics(wnd::SM_CXSCREEN));
    EXPECT_EQ(line, Text(864));
    EXPECT_TRUE(Showing(Contacts()));
    ExitProgram();
}

INSTANTIATE_TEST_SUITE_P(Editions, BuddiesTest, ::testing::ValuesIn(kEditions), EditionName);

}  // namespace
