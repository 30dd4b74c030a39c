// The buddy list on a headless device, against a host that records what the list asks of the
// program: no service, no engine, no module.
#include <memory>
#include <string>
#include <vector>

#include "app/common_storage.h"
#include "app/module/contacts_view.h"
#include "app/module/contacts_view_host.h"
#include "app/module/tests/menu_keys.h"
#include "app/settings.h"
#include "app/ui_utils.h"
#include "platform/text/utf.h"
#include "platform/ui/dialog.h"
#include "ui/tests/view_fixture.h"

namespace {

// Host log entries and failure messages are plain UTF-8, so tests can compare the list's UTF-16
// text with ordinary string literals.
std::string U8(WStringView s) { return plat::Utf16ToUtf8(s); }

// Stands in for both the program and its tab bar. TabNavigation() returns this same object, so
// requests made through either interface land in one log and their relative order can be checked.
class FakeContactsHost : public IContactsViewHost, public ITabNavigation {
public:
    // Skin and metrics are kept by reference, so the objects passed in must outlive the host.
    FakeContactsHost(const ui::CResourceManager& skin, const ui::CLayoutMetrics& metrics)
        : skin_(skin), metrics_(metrics) {
        storage.AddDefaultServices();
    }

    CCommonStorage storage;
    CSettings settings;
    // What IsOnline() answers. Changing it does not notify the view, so a test that switches it
    // also calls SetOnline() on the view.
    bool online = true;
    // One entry per request, in call order. Tests compare the whole vector, so an extra or
    // repeated request fails just as a missing one does.
    std::vector<std::string> log;

    CCommonStorage* Storage() override { return &storage; }
    CSettings& Settings() override { return settings; }
    const ui::CResourceManager& Skin() override { return skin_; }
    const ui::CLayoutMetrics& Metrics() override { return metrics_; }
    bool IsOnline() override { return online; }
    bool HasConnectionManager() override { return false; }
    CModuleAddOns* AddOns() override { return nullptr; }
    bool BluetoothOutputMissing() override { return false; }
    void OpenChat(int kind, const WString& id) override { Log("OpenChat", kind, id); }
    // The last argument is left out of the log, so tests cannot tell its two values apart.
    // Returning true reports that the call was placed.
    bool PlaceCall(int kind, const WString& id, bool) override {
        Log("PlaceCall", kind, id);
        return true;
    }
    void CallCellular(int kind, const WString& id) override { Log("CallCellular", kind, id); }
    void CallThroughGateway(int gateway, int kind, const WString& id) override {
        // The gateway comes before the contact kind: gateway 2 with contact kind 9 gives
        // "CallThroughGateway 2 9 +4930123".
        Log("CallThroughGateway " + std::to_string(gateway), kind, id);
    }
    bool SendFile(const WString& peer, int kind, int fileKind) override {
        // The file kind is written first, then the contact kind and the peer, which differs from
        // the parameter order.
        Log("SendFile " + std::to_string(fileKind), kind, peer);
        return true;
    }
    void RemoveContact(int kind, const WString& id) override { Log("RemoveContact", kind, id); }
    void StartServerWait(int addOnId) override { log.push_back("StartServerWait " + std::to_string(addOnId)); }
    void ShowPhoneBookNames() override { log.push_back("ShowPhoneBookNames"); }
    void ShowPrivacySettings() override { log.push_back("ShowPrivacySettings"); }
    void ShowJoystickSettings() override { log.push_back("ShowJoystickSettings"); }
    void ShowLanguages() override { log.push_back("ShowLanguages"); }
    void RequestConnectionChoice() override { log.push_back("RequestConnectionChoice"); }
    void ShowConnectionMenu() override { log.push_back("ShowConnectionMenu"); }
    ITabNavigation& TabNavigation() override { return *this; }
    wnd::HMENU GoToMenu() override { return nullptr; }
    void OnTabCommand(wnd::UINT id) override { log.push_back("OnTabCommand " + std::to_string(id)); }
    // One stroke acts once, on the release as on a Smartphone.
    void OnListTalkKey(wnd::LPARAM lParam, const std::function<void()>& callSelected) override {
        // The low word of lParam carries the key flags. The press lacks MOD_KEYUP and is ignored,
        // so a press and its release log one PlaceCall instead of two.
        if (wnd::LOWORD(lParam) & wnd::MOD_KEYUP) callSelected();
    }
    void OnEndKeyReleased() override { log.push_back("OnEndKeyReleased"); }
    void SignOut() override { log.push_back("SignOut"); }
    void Exit(bool confirm) override { log.push_back(confirm ? "Exit ask" : "Exit now"); }

    // The tab bar, as the arrow keys move it.
    int CurrentTabIndex() const override { return 1; }
    int FirstVisibleTabIndex() const override { return 0; }
    void SetFirstVisibleTabIndex(int) override {}
    void SelectTab(int index) override { log.push_back("SelectTab " + std::to_string(index)); }
    void SelectNextTab() override { log.push_back("SelectNextTab"); }

private:
    void Log(const std::string& what, int kind, const WString& id) {
        log.push_back(what + " " + std::to_string(kind) + " " + U8(id));
    }
    const ui::CResourceManager& skin_;
    const ui::CLayoutMetrics& metrics_;
};

class ContactsViewTest : public velmo::test::ViewTest {
protected:
    // Contact kinds. The same numbers show up in the expected log text, as in "OpenChat 1 alice".
    static constexpr int kVelmo = 1, kPhone = 9;
    void SetUp() override {
        ViewTest::SetUp();
        host_ = std::make_unique<FakeContactsHost>(Skin(), Metrics());
        // UpdateBuddy needs a range to fill in, but nothing here reads it; one Reload() after all
        // three contacts fills the list instead.
        BuddyChangeRange range;
        host_->storage.UpdateBuddy(ContactStatusInfo{u"Alice", u"alice", kVelmo, 1, PRESENCE_ONLINE, 0}, range);
        host_->storage.UpdateBuddy(ContactStatusInfo{u"Bob", u"bob", kVelmo, 1, PRESENCE_ONLINE, 0}, range);
        host_->storage.UpdateBuddy(ContactStatusInfo{u"Mum", u"+4930123", kPhone, 5, PRESENCE_UNKNOWN, 0}, range);
        // With 0 Enter opens a chat, with 1 it places a call. Tests that do not set it rely on
        // this starting value.
        host_->settings.joystickAction = 0;
        view_ = new CContactsView(*host_);
        ASSERT_TRUE(view_->CreateView());
        view_->Reload();
        Core().SetActiveView(view_);
        wnd::PumpMessages();
        // A fatal failure in SetUp skips the test body, so no test runs against a list without its
        // three rows.
        ASSERT_EQ(view_->RowTexts().size(), 3u);
    }
    // The order follows the references: the view uses the host, and the host uses the fixture's
    // skin and metrics. Each goes before what it refers to.
    void TearDown() override {
        if (view_) wnd::DestroyWindow(view_->Handle());
        host_.reset();
        ViewTest::TearDown();
    }
    // Pumping after the key lets the queued messages take effect before the caller looks at rows,
    // selection or log.
    void Press(wnd::UINT vk) {
        wnd::Key(vk);
        wnd::PumpMessages();
    }
    // Selects the row whose text starts with the name, by the Up and Down keys.
    void Select(const std::string& name) {
        const std::vector<WString> rows = view_->RowTexts();
        int row = -1;
        // Searching backwards from position 0 can match only at the start, so "Alice" finds "Alice
        // - online". If several rows match, the last one wins.
        for (size_t i = 0; i < rows.size(); ++i)
            if (U8(rows[i]).rfind(name, 0) == 0) row = int(i);
        ASSERT_GE(row, 0) << name;
        // As many Ups as there are rows reach the top from any starting row, provided Up stops
        // there and does not wrap. For index 1 of 3 rows that is three Ups, then one Down.
        for (size_t i = 0; i < rows.size(); ++i) Press(wnd::VK_UP);
        for (int i = 0; i < row; ++i) Press(wnd::VK_DOWN);
        ASSERT_EQ(view_->SelectedRow(), row);
    }
    // The key on the selected row; true when it opened the call-type popup (closed again unused).
    bool KeyOpensPopup(wnd::UINT vk) {
        bool popup = false;
        // The hook must be set before the key goes out, because a popup menu runs its own modal
        // loop and would otherwise wait for input while Press() is still running. Other modal
        // kinds are left alone.
        wnd::SetModalHook([&](wnd::ModalKind kind, wnd::HWND) {
            if (kind != wnd::ModalKind::Menu) return;
            popup = true;
            // Escape closes the menu without a choice, so the log stays free of any call the popup
            // could have started.
            wnd::Key(wnd::VK_ESCAPE);
        });
        Press(vk);
        // The hook captures the local popup flag by reference, so it must be gone before this
        // function returns.
        wnd::SetModalHook(nullptr);
        return popup;
    }

    std::unique_ptr<FakeContactsHost> host_;
    CContactsView* view_ = nullptr;
};

TEST_F(ContactsViewTest, KeysOnABuddyAskTheHostForTheRightAction) {
    struct Case {
        const char* buddy;
        bool online;
        int joystick;
        wnd::UINT key;
        std::vector<std::string> log;
        bool popup;
    };
    const Case cases[] = {
        // Enter chats with a buddy, or calls when the joystick is set to call.
        {"Alice", true, 0, wnd::VK_RETURN, {"OpenChat 1 alice"}, false},
        {"Bob", true, 1, wnd::VK_RETURN, {"PlaceCall 1 bob"}, false},
        // The left soft key calls; the Talk key too.
        {"Alice", true, 0, wnd::VK_F1, {"PlaceCall 1 alice"}, false},
        {"Bob", true, 0, wnd::VK_TTALK, {"PlaceCall 1 bob"}, false},
        // A number, or no service to call through: the user picks the way.
        {"Mum", true, 0, wnd::VK_RETURN, {}, true},
        {"Alice", false, 1, wnd::VK_RETURN, {}, true},
    };
    // All cases share one view and host, so each sets both the online state and the joystick
    // action and inherits neither from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.buddy) + " key " + std::to_string(c.key));
        host_->online = c.online;
        host_->settings.joystickAction = c.joystick;
        view_->SetOnline(c.online);
        wnd::PumpMessages();
        Select(c.buddy);
        // Cleared after selecting, so only requests caused by the key under test are compared.
        host_->log.clear();
        EXPECT_EQ(KeyOpensPopup(c.key), c.popup);
        EXPECT_EQ(host_->log, c.log);
    }
}

TEST_F(ContactsViewTest, MenuCommandsReachTheHost) {
    // The 2 given here is the gateway number expected in Mum's case below.
    host_->storage.AddService(new ServiceRecord{u"Out", 2, true, true});
    view_->SetOnline(true);
    struct Case {
        const char* buddy;
        wnd::UINT command;
        std::string expected;
    };
    const Case cases[] = {
        {"Alice", CContactsView::kCmdChat, "OpenChat 1 alice"},
        {"Mum", CContactsView::kCmdSkypeOut, "CallThroughGateway 2 9 +4930123"},
        {"Bob", CContactsView::kCmdSendImages, "SendFile 1 1 bob"},
        {"Alice", CContactsView::kCmdAddBuddy, "ShowPhoneBookNames"},
        {"Alice", CContactsView::kCmdPrivacy, "ShowPrivacySettings"},
        {"Alice", CContactsView::kCmdJoystick, "ShowJoystickSettings"},
        {"Alice", CContactsView::kCmdLanguage, "ShowLanguages"},
        {"Alice", CContactsView::kCmdLogout, "SignOut"},
        {"Alice", CContactsView::kCmdExit, "Exit now"},
    };
    // SignOut and Exit only log in the fake host, so the view stays usable after those commands.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Select(c.buddy);
        host_->log.clear();
        // The menu is fetched anew after each selection, so the command is chosen with the current
        // buddy selected.
        ASSERT_TRUE(program_test::ChooseMenuCommand(view_->MainMenu(), c.command));
        EXPECT_EQ(host_->log, std::vector<std::string>{c.expected});
    }
}

TEST_F(ContactsViewTest, RemovingABuddyTellsTheHostAndDropsItsRowOnly) {
    view_->SetOnline(true);
    Select("Bob");
    ASSERT_TRUE(program_test::ChooseMenuCommand(view_->MainMenu(), CContactsView::kCmdRemove));
    // The log was not cleared beforehand, so this also checks that going online and selecting Bob
    // asked nothing of the host.
    EXPECT_EQ(host_->log, std::vector<std::string>{"RemoveContact 1 bob"});
    // The fake host only logs the removal and leaves its storage alone, so the row disappears
    // through the view's own work.
    ASSERT_EQ(view_->RowTexts().size(), 2u);
    for (const WString& row : view_->RowTexts()) EXPECT_EQ(U8(row).rfind("Bob", 0), std::string::npos) << U8(row);
    // A phone-book buddy is not the service's to remove.
    host_->log.clear();
    Select("Mum");
    // The refused command, the empty log and the unchanged row count together show that nothing
    // was removed.
    EXPECT_FALSE(program_test::ChooseMenuCommand(view_->MainMenu(), CContactsView::kCmdRemove));
    EXPECT_TRUE(host_->log.empty());
    EXPECT_EQ(view_->RowTexts().size(), 2u);
}

TEST_F(ContactsViewTest, SearchFiltersRowsAndEndAndArrowKeysGoToTheHost) {
    // Typed keys carry no target window, so the search box needs the focus first.
    wnd::SetFocus(view_->SearchEdit());
    // Lower-case "al" must still find "Alice", while Bob and Mum do not contain it.
    wnd::Type(u"al");
    wnd::PumpMessages();
    ASSERT_EQ(view_->RowTexts().size(), 1u);
    EXPECT_EQ(U8(view_->RowTexts()[0]), "Alice - online");
    host_->log.clear();
    // Enter is pressed without selecting a row first, and must still act on the one match left by
    // the filter.
    Press(wnd::VK_RETURN);
    wnd::KeyDown(wnd::VK_TEND);
    wnd::KeyUp(wnd::VK_TEND);
    wnd::PumpMessages();
    // With the caret at the end of the search text, Right moves to the next tab.
    Press(wnd::VK_RIGHT);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_EQ(host_->log, (std::vector<std::string>{"OpenChat 1 alice", "OnEndKeyReleased", "SelectNextTab"}));
}

}  // namespace
