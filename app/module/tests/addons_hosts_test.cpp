// Add-on controls outside the add-on pages, in the running program. An add-on with a buddy row:
// while its row is selected its own commands are in the buddy list's menu, and they open the
// browser and place a call; leaving the add-on takes its row and its cached icons away. A control
// aimed at a chat opens the chat and sits in its history, above the text that follows.
#include <mutex>

#include "addons/cache_storage.h"
#include "addons/controls/text_controls.h"
#include "addons/media_channels_manager.h"
#include "addons/views/media_view.h"
#include "addons/views/media_view_manager.h"
#include "app/module/call_view.h"
#include "app/module/chat_view.h"
#include "app/module/contacts_view.h"
#include "app/module/module_addons.h"
#include "app/module/tests/addon_samples_push.h"
#include "app/module/tests/signed_in_fixture.h"
#include "engine/tests/peer_process.h"
#include "foundation/file.h"
#include "platform/fs/device_path.h"
#include "platform/shell/process.h"
#include "platform/ui/menu.h"

namespace program_test {
namespace {

constexpr uint16_t kTips = 402;
constexpr const char16_t* kIconAddress = u"http://127.0.0.1:9/tips.png";

// Listed, with a buddy row.
constexpr const char* kAnnounce = R"sample(
(NC (entry 402 24 1 "Tips" "A tip a day" (param 1 "no icon" "plain")))
)sample";

// Its content: a picture, and two menu commands (browser and call); %s is bob's service kind.
std::string Content(const std::string& kind) {
    return "(CD 402 1 (commands"
           " (command 1 1 \"Read tip\" (actions (action 1 (params (param 1 \"url\" \"https://tips.example/today\")))))"
           " (command 2 1 \"Call Bob\" (actions (action 32 (params (param 1 \"who\" \"bob\") (param 1 \"kind\" \"" +
           kind +
           "\"))))))"
           " (params (param 2 \"logo\" 0 0 (param 1 \"src\" \"http://127.0.0.1:9/tips.png\")))"
           " (controls))";
}

// A note in the chat with bob, in the flow of the conversation, whose one command runs a script;
// %s is bob's service kind.
std::string ChatNote(const std::string& kind) {
    return "(CD 402 2 (commands) (params) (controls))"
           "(MD 402 1 (controls (control 0 \"note\" (disp 2 2 (param 1 \"who\" \"bob\") " +
           kind +
           " 1 0 0 0 100 30 0 0) (param 1 \"text\" \"Say hi\")"
           " (commands (command 1 0 \"hi\" (actions (action 23 (params"
           " (param 1 \"s\" \"velmo.SendToServer('greeted', 'bob')\")))))))) (commands))";
}

class AddOnBuddyTest : public SignedInTest {
protected:
    // The install folder that a device has, which holds the add-on cache.
    void SetUp() override {
        SignedInTest::SetUp();
        ASSERT_EQ(MakeDirectory(u"\\Program Files\\"), LIB_OK);
        ASSERT_EQ(MakeDirectory(plat::fs::InstallFolder()), LIB_OK);
    }
    void TearDown() override {
        plat::shell::SetLauncherHook(nullptr);
        SignedInTest::TearDown();
    }

    // Subscribes alice to the announced add-on and waits for its row.
    void SubscribeToTips() {
        CModuleAddOns* addOns = Module().AddOns();
        PushAddonSample(service, "alice", kAnnounce);
        ASSERT_TRUE(PumpUntil([&] { return addOns->Manager().FindChannel(kTips) != nullptr; }, "announced"));
        // The picture is in the cache already, so nothing is fetched.
        iconPath = addOns->GetCacheStorage()->GetFilePath(kTips, kIconAddress);
        ASSERT_EQ(WriteToFile(iconPath, "not really a png", 16, false), LIB_OK);
        addOns->ChangeAddOnSubscription(kTips, true, u"", u"");
        ASSERT_TRUE(PumpUntil([&] { return addOns->Manager().IsSubscribed(kTips); }, "subscribed"));
        PushAddonSample(service, "alice", Content(kind).c_str());
        ASSERT_TRUE(PumpUntil([&] { return RowOf(u"Tips") >= 0; }, "the add-on's row"));
    }

    int RowOf(WStringView name) {
        const auto rows = Module().ContactsView()->RowTexts();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].rfind(name, 0) == 0) return int(i);
        return -1;
    }

    void SelectRow(int row) {
        CContactsView* buddies = Module().ContactsView();
        Module().ShowContactsView();
        ASSERT_TRUE(PumpUntil([&] { return Showing(buddies); }, "the buddy list"));
        for (int i = 0; i < 10 && buddies->SelectedRow() != row; ++i) {
            wnd::Key(buddies->SelectedRow() < row ? wnd::VK_DOWN : wnd::VK_UP);
            wnd::PumpMessages();
        }
        ASSERT_EQ(buddies->SelectedRow(), row);
    }

    // The id of the buddy menu's item with that text; 0 when there is none.
    wnd::UINT MenuItem(WStringView text) {
        wnd::HMENU menu = Module().ContactsView()->MainMenu();
        for (int i = 0; i < wnd::GetMenuItemCount(menu); ++i)
            if (wnd::GetMenuString(menu, wnd::UINT(i), wnd::MF_BYPOSITION) == text) return wnd::GetMenuItemID(menu, i);
        return 0;
    }

    WString iconPath;
};

TEST_F(AddOnBuddyTest, TheSelectedAddOnsCommandsAreInTheMenuAndOpenTheBrowserAndCall) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    ASSERT_NO_FATAL_FAILURE(SubscribeToTips());
    std::mutex lock;
    std::vector<std::vector<std::string>> started;
    plat::shell::SetLauncherHook([&](const std::vector<std::string>& argv) {
        std::lock_guard guard(lock);
        started.push_back(argv);
        return true;
    });

    // Bob's row: no add-on commands. The add-on's row: both of them.
    ASSERT_NO_FATAL_FAILURE(SelectRow(RowOf(u"Bob")));
    EXPECT_EQ(MenuItem(u"Read tip"), 0u);
    ASSERT_NO_FATAL_FAILURE(SelectRow(RowOf(u"Tips")));
    const wnd::UINT readTip = MenuItem(u"Read tip"), callBob = MenuItem(u"Call Bob");
    ASSERT_NE(readTip, 0u);
    ASSERT_NE(callBob, 0u);

    // Chosen by the user: no question first.
    boxes.clear();
    CContactsView* buddies = Module().ContactsView();
    wnd::PostMessage(buddies->Handle(), wnd::WM_COMMAND, readTip, 0);
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::lock_guard guard(lock);
            return !started.empty();
        },
        "the browser started"));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", "https://tips.example/today"}));
    }
    EXPECT_TRUE(boxes.empty());

    wnd::PostMessage(buddies->Handle(), wnd::WM_COMMAND, callBob, 0);
    CCallProgresView* call = Module().CallView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(call) && call->StatusText() == u"Dialing..."; }, "dialling bob"));
    ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 0"));
    EXPECT_TRUE(Module().HangUpActiveCall());
    ASSERT_TRUE(bob.WaitForLine("CallState " + kind + " alice 3"));
    ASSERT_TRUE(CallEndedPasses());

    // Another row takes the add-on's commands out of the menu again.
    ASSERT_TRUE(PumpUntil([&] { return Showing(buddies); }, "the buddy list after the call"));
    ASSERT_NO_FATAL_FAILURE(SelectRow(RowOf(u"Bob")));
    EXPECT_EQ(MenuItem(u"Read tip"), 0u);
    EXPECT_EQ(MenuItem(u"Call Bob"), 0u);
    ExitAndStop();
}

TEST_F(AddOnBuddyTest, LeavingTheAddOnTakesItsRowAndCachedPictureAway) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    ASSERT_NO_FATAL_FAILURE(SubscribeToTips());
    EXPECT_TRUE(FileExists(iconPath));

    // Leaving asks first (the fixture answers yes).
    boxes.clear();
    Module().AddOns()->ChangeAddOnSubscription(kTips, false, u"", u"");
    ASSERT_TRUE(PumpUntil([&] { return !Module().AddOns()->Manager().IsSubscribed(kTips); }, "unsubscribed"));
    EXPECT_EQ(boxes.size(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return RowOf(u"Tips") < 0; }, "the add-on's row gone"));
    EXPECT_EQ(Module().ContactsView()->RowTexts(), (std::vector<WString>{u"Bob - online"}));
    EXPECT_FALSE(FileExists(iconPath));
    ExitAndStop();
}

TEST_F(AddOnBuddyTest, AControlAimedAtAChatOpensItAndTextFollowsBelowIt) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    CModuleAddOns* addOns = Module().AddOns();
    PushAddonSample(service, "alice", kAnnounce);
    ASSERT_TRUE(PumpUntil([&] { return addOns->Manager().FindChannel(kTips) != nullptr; }, "announced"));
    addOns->ChangeAddOnSubscription(kTips, true, u"", u"");
    ASSERT_TRUE(PumpUntil([&] { return addOns->Manager().IsSubscribed(kTips); }, "subscribed"));

    PushAddonSample(service, "alice", ChatNote(kind).c_str());
    CChatView* chat = nullptr;
    CMediaBaseControl* note = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto& views = Module().ChatViews();
            chat = views.empty() ? nullptr : views.front();
            note = chat ? chat->FindControl(nullptr, u"note") : nullptr;
            return note && Showing(chat);
        },
        "the note in the chat with bob"));
    EXPECT_EQ(chat->GetActiveControl(), note);
    auto* text = dynamic_cast<CMediaTextViewControl*>(note);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetText(), u"Say hi");

    // Bob writes: his text starts below the note.
    ASSERT_TRUE(bob.Send("chat " + kind + " alice " + Hex("hello alice")));
    ASSERT_TRUE(PumpUntil([&] { return chat->HistoryText().find(u"hello alice") != WString::npos; }, "bob's text"));
    ASSERT_NE(chat->currentBlock, nullptr);
    EXPECT_GE(chat->currentBlock->top, note->y + note->height + 8);

    // Enter on the empty input runs the note's one command.
    wnd::Key(wnd::VK_RETURN);
    ASSERT_TRUE(
        PumpUntil([&] { return AddonBodyArrived(service, "alice", "SC"); }, "the note's script at the service"));
    ExitAndStop();
}

// The demo's add-on: subscribed from the start, a row at sign-in; View asks for its page.
TEST_F(AddOnBuddyTest, AnAddOnSubscribedAtSignInIsARowWhoseViewShowsItsPage) {
    velmo::service::FeatureConfig features;
    features.addonSamples["alice"] = velmo::service::SampleFolder() + "/demo.addon";
    service.GetFeatures().Configure(features);
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    LogInThroughForm(u"alice", u"secret");
    ASSERT_TRUE(PumpUntil([&] { return SessionStarted() && RowOf(u"Tips") >= 0; }, "the add-on's row"));
    EXPECT_TRUE(Module().AddOns()->Manager().IsSubscribed(501));
    ASSERT_NO_FATAL_FAILURE(SelectRow(RowOf(u"Tips")));
    SoftKey(0);  // View
    CMediaView* page = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            page = Module().AddOns()->ViewManager()->FindChannelView(501);
            return page && Showing(page) && page->FindControl(nullptr, u"tips");
        },
        "the add-on's page"))
        << "page asked for: " << AddonBodyArrived(service, "alice", "GM") << ", made: " << (page != nullptr);
    EXPECT_EQ(page->caption, u"Tips");
    ExitAndStop();
}

}  // namespace
}  // namespace program_test
