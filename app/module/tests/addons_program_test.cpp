// Add-ons in the running program, driven by keys and taps: the Add-ons tab, the subscription form,
// the add-on's row, its page on a tab of its own and leaving it; add-on commands from the buddy
// list's and a chat's menus. Commands that run on arrival place their controls and run their scripts
// on the GUI thread, and so are the requests about the page's controls that come the same way; the
// add-on list that the engine reads at login outlives removals.
#include <functional>

#include "addons/cache_storage.h"
#include "addons/controls/browser_control.h"
#include "addons/controls/list_controls.h"
#include "addons/controls/text_controls.h"
#include "addons/media_channels_manager.h"
#include "addons/parameter_storage.h"
#include "addons/views/addon_management_view.h"
#include "addons/views/addon_subscription_view.h"
#include "addons/views/media_view.h"
#include "addons/views/media_view_manager.h"
#include "app/module/module_addons.h"
#include "app/module/call_view.h"
#include "app/module/chat_view.h"
#include "app/module/contacts_view.h"
#include "app/module/history_views.h"
#include "app/module/module_services.h"
#include "app/module/tests/addon_samples_push.h"
#include "app/module/tests/menu_keys.h"
#include "app/module/tests/program_fixture.h"
#include "app/module/tests/signed_in_fixture.h"
#include "ui/names_view.h"
#include "ui/status_icons.h"
#include "app/module/view_helpers.h"
#include "engine/tests/peer_process.h"
#include "foundation/file.h"
#include "platform/device/phone.h"
#include "platform/fs/device_path.h"
#include "platform/html/html_view.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/dialog.h"
#include "platform/ui/screen.h"
#include "ui/form_fields.h"
#include "ui/services_detail_view.h"
#include "resources/string_ids.h"

namespace program_test {
namespace {

// A listed add-on that uses GPS (so it asks first).
constexpr const char* kRadar = R"sample(
(NC (entry 401 136 1 "Radar" "Rain on a map" (param 1 "no icon" "plain")))
)sample";

class AddOnsProgramTest : public ProgramTest {
protected:
    // The text a text control of the page shows; empty when there is none.
    static WString TextOf(CMediaView* page, const char16_t* name) {
        auto* text = dynamic_cast<CMediaTextViewControl*>(page->FindControl(nullptr, name));
        return text ? text->GetText() : WString();
    }
    void Push(const char* text) { PushAddonSample(service, "alice", text); }
    // Whether a message about add-ons that alice sent holds the word.
    bool BodyWith(const std::string& word) {
        for (const std::string& body : service.GetFeatures().AddonBodies("alice"))
            if (body.find(word) != std::string::npos) return true;
        return false;
    }
    void SignIn() {
        ASSERT_EQ(program.Claim(), -1);
        ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
        LogInThroughForm(u"alice", u"secret");
        ASSERT_TRUE(PumpUntil([&] { return SessionStarted() && Module().State() == STATE_ONLINE; }, "online"));
    }
};

// The sample radar add-on (testing/addons/radar.addon): GPS, so its subscription asks first; a buddy
// row with its own icon; a page with a tab icon and a command; a buddy-list command that reads the
// selected buddy.
constexpr uint16_t kRadarId = 403;
constexpr const char16_t* kRadarIcon = u"http://127.0.0.1:9/radar.png";
constexpr const char16_t* kRadarTabIcon = u"http://127.0.0.1:9/radar-tab.png";
constexpr wnd::COLORREF kRadarColour = 0x0000FF, kRadarTabColour = 0xFF0000;

class AddOnsTabTest : public SignedInTest {
protected:
    void SetUp() override {
        SignedInTest::SetUp();
        // The install folder that holds the add-on cache.
        ASSERT_EQ(MakeDirectory(u"\\Program Files\\"), LIB_OK);
        ASSERT_EQ(MakeDirectory(plat::fs::InstallFolder()), LIB_OK);
        std::string error;
        ASSERT_TRUE(velmo::service::LoadSample(velmo::service::SampleFolder() + "/radar.addon", sample, error))
            << error;
    }
    void TearDown() override {
        wnd::SetModalHook(nullptr);
        SignedInTest::TearDown();
    }
    // Signed in with bob; the service answers page requests from the sample, and the add-on's
    // pictures are in the cache as if fetched before.
    void SignIn(engine_test::PeerProcess& bob) {
        SignInWithBob(bob);
        velmo::service::FeatureConfig features;
        features.addonSamples["alice"] = velmo::service::SampleFolder() + "/radar.addon";
        service.GetFeatures().Configure(features);
        CCacheStorage* cache = Module().AddOns()->GetCacheStorage();
        for (const auto& [address, colour] : {std::pair{kRadarIcon, kRadarColour}, {kRadarTabIcon, kRadarTabColour}})
            ASSERT_TRUE(SolidPng(cache->GetFilePath(kRadarId, address), colour));
    }
    // The service sends the sample's forms with that tag.
    void PushSample(const std::string& tag) {
        for (const velmo::service::SampleNode& form : sample)
            if (form.text == tag)
                service.GetFeatures().SendAddonPayload("alice", velmo::service::EncodeSampleMessage(form));
    }
    // The add-on announced, subscribed to, and its content arrived. What a test pushes waits in the
    // service's task queue, so a page request made meanwhile may be answered first; and a page that
    // comes before the content is dropped.
    void SubscribeWithContent() {
        CMediaChannelsManager& addOns = Module().AddOns()->Manager();
        PushSample("NC");
        ASSERT_TRUE(PumpUntil([&] { return addOns.FindChannel(kRadarId) != nullptr; }, "the add-on announced"));
        Module().AddOns()->ChangeAddOnSubscription(kRadarId, true, u"", u"");
        ASSERT_TRUE(PumpUntil([&] { return addOns.IsSubscribed(kRadarId); }, "subscribed"));
        PushSample("CD");
        ASSERT_TRUE(PumpUntil([&] { return addOns.FindChannelContent(kRadarId) != nullptr; }, "the add-on's content"));
    }
    // Signed in and subscribed; the Add-ons tab tapped and Enter on its only row opens the page.
    void OpenThePage(engine_test::PeerProcess& bob, CMediaView*& page) {
        ASSERT_NO_FATAL_FAILURE(SignIn(bob));
        ASSERT_NO_FATAL_FAILURE(SubscribeWithContent());
        CModuleAddOns* addOns = Module().AddOns();
        TapTab(2);
        ASSERT_TRUE(PumpUntil([&] { return Showing(addOns->AddOnsView()); }, "the add-ons list"));
        Press(wnd::VK_RETURN);  // opens the only add-on
        ASSERT_TRUE(PumpUntil(
            [&] {
                page = addOns->ViewManager()->FindChannelView(kRadarId);
                return page && Showing(page);
            },
            "the add-on's page"));
    }
    static bool SolidPng(const WString& devicePath, wnd::COLORREF colour) {
        wnd::HBITMAP b = wnd::CreateBitmap(16, 16);
        wnd::HDC dc = wnd::CreateCompatibleDC(nullptr);
        wnd::HGDIOBJ old = wnd::SelectObject(dc, b);
        wnd::HBRUSH brush = wnd::CreateSolidBrush(colour);
        const wnd::RECT all{0, 0, 16, 16};
        wnd::FillRect(dc, &all, brush);
        wnd::SelectObject(dc, old);
        wnd::DeleteDC(dc);
        wnd::DeleteObject(brush);
        const bool saved = wnd::SaveBitmapPng(b, plat::fs::ToRealPath(devicePath));
        wnd::DeleteObject(b);
        return saved;
    }

    // The captions of the tabs, in strip order, the selected one marked with '*'.
    std::vector<WString> Tabs() {
        std::vector<WString> captions;
        const ui::CTabControl* bar = Module().TabBar();
        for (size_t i = 0; i < bar->tabs.size(); ++i)
            captions.push_back((int(i) == bar->current ? u"*" : u"") + bar->tabs[i].caption);
        return captions;
    }
    // A tap in the middle of the strip's tab at the index (the strip shows all of them here).
    void TapTab(int index) {
        const ui::CTabControl* bar = Module().TabBar();
        ASSERT_LE(bar->tabs.size(), size_t(bar->visibleCount));
        int left = 0;
        for (int i = 0; i < index; ++i) left += i == bar->current ? bar->selectedWidth : bar->tabWidth;
        const int width = index == bar->current ? bar->selectedWidth : bar->tabWidth;
        wnd::RECT strip;
        wnd::GetWindowRect(bar->Handle(), &strip);
        wnd::TapAt(strip.left + left + width / 2, (strip.top + strip.bottom) / 2);
        wnd::PumpMessages();
    }
    int TabOf(const ui::CBaseView* view) {
        const ui::CTabControl* bar = Module().TabBar();
        for (size_t i = 0; i < bar->tabs.size(); ++i)
            if (bar->tabs[i].view == view) return int(i);
        return -1;
    }
    void Press(wnd::UINT key) {
        wnd::Key(key);
        wnd::PumpMessages();
    }
    int RowOf(WStringView name) {
        const auto rows = Module().ContactsView()->RowTexts();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].rfind(name, 0) == 0) return int(i);
        return -1;
    }
    // Up and Down in the buddy list until the row is selected.
    void SelectRow(int row) {
        CContactsView* buddies = Module().ContactsView();
        for (int i = 0; i < 10 && buddies->SelectedRow() != row; ++i)
            Press(buddies->SelectedRow() < row ? wnd::VK_DOWN : wnd::VK_UP);
        ASSERT_EQ(buddies->SelectedRow(), row);
    }
    // The screen's colour in the middle of the icon square at the left of a buddy row.
    wnd::COLORREF RowIconPixel(int row) {
        const wnd::HWND list = Module().ContactsView()->list->Handle();
        wnd::RECT r{};
        wnd::SendMessage(list, wnd::LVM_GETITEMRECT, wnd::WPARAM(row), reinterpret_cast<wnd::LPARAM>(&r));
        wnd::MapWindowPoints(list, nullptr, &r);
        wnd::PaintNow();
        return wnd::ScreenPixel(r.left + 2 + r.Height() / 2, (r.top + r.bottom) / 2) & 0xFFFFFF;
    }
    bool BodyWith(const std::string& word) {
        for (const std::string& body : service.GetFeatures().AddonBodies("alice"))
            if (body.find(word) != std::string::npos) return true;
        return false;
    }

    std::vector<velmo::service::SampleNode> sample;
};

// The whole road by keys and taps: the Add-ons tab, the subscription form (Cancel subscribes to
// nothing, Ok subscribes), the add-on's row with its icon, its page with its tab icon, Go To, its
// command, the page's Close (its tab goes, and a tap where it was is safe), and leaving the add-on from the row.
TEST_F(AddOnsTabTest, SubscribeOpenCloseAndLeaveAnAddOnByKeysAndTaps) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_NO_FATAL_FAILURE(SignIn(bob));
    CModuleAddOns* addOns = Module().AddOns();
    PushSample("NC");
    ASSERT_TRUE(PumpUntil([&] { return addOns->Manager().FindChannel(kRadarId) != nullptr; }, "the add-on announced"));

    service.GetFeatures().SendServiceStatus("alice", 6, true, "MSN");
    ASSERT_TRUE(PumpUntil([&] { return Module().Storage()->FindService(6) != nullptr; }, "the MSN account"));

    // A tap on the Add-ons tab shows the list: the service accounts that are not built in, then the
    // add-on. Down to it; Enter opens the form, as it uses GPS.
    using Captions = std::vector<WString>;
    ASSERT_EQ(Tabs(), (Captions{u"*Buddies", u"History", u"Add-ons"}));
    CAddOnManagementView* list = addOns->AddOnsView();
    TapTab(2);
    ASSERT_TRUE(PumpUntil([&] { return Showing(list) && list->hasSelection; }, "the add-ons list"));
    EXPECT_EQ(Tabs(), (Captions{u"Buddies", u"History", u"*Add-ons"}));
    std::vector<WString> listed;
    for (const AddOnListItem& item : list->list->items) listed.push_back(item.name);
    EXPECT_EQ(listed, (std::vector<WString>{u"MSN", u"Radar"}));
    for (int i = 0; i < 20 && list->selected.name != u"Radar"; ++i) Press(wnd::VK_DOWN);
    ASSERT_EQ(list->selected.name, u"Radar");
    CAddOnSubscriptionView* form = addOns->SubscriptionView();
    Press(wnd::VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return Showing(form); }, "the subscription form"));
    EXPECT_EQ(form->channelId, kRadarId);

    // Cancel goes back and subscribes to nothing; Ok then subscribes.
    SoftKey(1);
    ASSERT_TRUE(PumpUntil([&] { return Showing(list); }, "the list after Cancel"));
    EXPECT_FALSE(AddonBodyArrived(service, "alice", "GC"));
    Press(wnd::VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return Showing(form); }, "the form again"));
    SoftKey(0);
    ASSERT_TRUE(PumpUntil([&] { return addOns->Manager().IsSubscribed(kRadarId) && Showing(list); }, "subscribed"));
    EXPECT_TRUE(AddonBodyArrived(service, "alice", "GC"));

    // Its content makes it a buddy row drawn with its own icon.
    PushSample("CD");
    TapTab(0);
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()) && RowOf(u"Radar") >= 0; }, "the row"));
    EXPECT_EQ(RowIconPixel(RowOf(u"Radar")), kRadarColour);
    // In the attention state the icon blinks: the default one stands in while the module's blink
    // phase is off. (Nothing the service sends sets that state: the test does.)
    const_cast<MediaChannelExtraDescription*>(addOns->Manager().FindChannel(kRadarId))->state = 1;
    Module().OnBlinkTimer(false);
    EXPECT_NE(RowIconPixel(RowOf(u"Radar")), kRadarColour);
    Module().OnBlinkTimer(true);
    EXPECT_EQ(RowIconPixel(RowOf(u"Radar")), kRadarColour);
    const_cast<MediaChannelExtraDescription*>(addOns->Manager().FindChannel(kRadarId))->state = 0;

    // View on the row asks for the page; it comes on a tab of its own with the add-on's tab icon.
    ASSERT_NO_FATAL_FAILURE(SelectRow(RowOf(u"Radar")));
    SoftKey(0);
    CMediaView* page = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            page = addOns->ViewManager()->FindChannelView(kRadarId);
            return page && Showing(page) && page->FindControl(nullptr, u"title");
        },
        "the add-on's page"));
    EXPECT_EQ(Tabs(), (Captions{u"Buddies", u"*Radar", u"History", u"Add-ons"}));
    const ui::ImageHolder* tabIcon = Module().TabBar()->tabs[1].icon;
    ASSERT_TRUE(tabIcon && tabIcon->bitmap);
    EXPECT_EQ(wnd::GetBitmapPixel(tabIcon->bitmap, 4, 4) & 0xFFFFFF, kRadarTabColour);

    // Left and Right move along the strip; "Go To" in the page's Options reaches History, whose Left
    // comes back to the page.
    Press(wnd::VK_RIGHT);
    EXPECT_TRUE(Showing(Module().HistoryView()));
    Press(wnd::VK_LEFT);
    ASSERT_TRUE(Showing(page));
    Press(wnd::VK_LEFT);
    ASSERT_TRUE(Showing(Module().ContactsView()));
    TapTab(1);
    ASSERT_TRUE(Showing(page));
    const wnd::UINT history = MenuCommandNamed(Module().TabBar()->goToMenu, u"History");
    ASSERT_NE(history, 0u);
    ASSERT_TRUE(ChooseMenuCommand(page->GetMenu(4), history, nullptr, wnd::VK_F1));
    CHistoryView* historyView = Module().HistoryView();
    ASSERT_TRUE(Showing(historyView));
    // The page's own entry in Go To names the add-on and brings the page back.
    const wnd::UINT radar = MenuCommandNamed(Module().TabBar()->goToMenu, u"Radar add-on");
    ASSERT_NE(radar, 0u);
    ASSERT_TRUE(ChooseMenuCommand(OptionsMenuOf(historyView->menuBar), radar));
    ASSERT_TRUE(Showing(page));

    // The page's own command in its Options menu runs its script, which writes to the service.
    const wnd::UINT report = MenuCommandNamed(page->GetMenu(4), u"Report");
    ASSERT_NE(report, 0u);
    ASSERT_TRUE(ChooseMenuCommand(page->GetMenu(4), report, nullptr, wnd::VK_F1));
    ASSERT_TRUE(PumpUntil([&] { return BodyWith("report"); }, "the page command's script at the service"));

    // Close (the right soft key): back to the buddies, the tab gone; a tap where it was selects what
    // moved there, and the page's Go To left the tab bar's menu whole.
    SoftKey(1);
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "the buddies after Close"));
    EXPECT_EQ(addOns->ViewManager()->FindChannelView(kRadarId), nullptr);
    EXPECT_EQ(Tabs(), (Captions{u"*Buddies", u"History", u"Add-ons"}));
    // (The strip took a tap on that spot before: a second one at once would count as a double tap.)
    wnd::AdvanceTime(1000);
    TapTab(1);
    EXPECT_TRUE(Showing(Module().HistoryView()));
    EXPECT_NE(MenuCommandNamed(Module().TabBar()->goToMenu, u"History"), 0u);

    // Leaving from the row (its "Unsubscribe add-on", which asks first): the row goes.
    TapTab(0);
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "the buddies"));
    ASSERT_NO_FATAL_FAILURE(SelectRow(RowOf(u"Radar")));
    boxes.clear();
    ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), CContactsView::kCmdRemove));
    ASSERT_TRUE(
        PumpUntil([&] { return RowOf(u"Radar") < 0 && !addOns->Manager().IsSubscribed(kRadarId); }, "the row gone"));
    EXPECT_EQ(boxes.size(), 1u);
    ExitAndStop();
}

// From the Add-ons list an open add-on's page comes on its tab; closing the page and then the list
// leaves both tabs gone, and Go To brings the list's tab back. Leaving from the list's menu works too.
TEST_F(AddOnsTabTest, TheListOpensThePageAndLeavesTheAddOnAndItsTabComesBackThroughGoTo) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_NO_FATAL_FAILURE(SignIn(bob));
    ASSERT_NO_FATAL_FAILURE(SubscribeWithContent());
    CModuleAddOns* addOns = Module().AddOns();

    using Captions = std::vector<WString>;
    CAddOnManagementView* list = addOns->AddOnsView();
    TapTab(2);
    ASSERT_TRUE(PumpUntil([&] { return Showing(list); }, "the add-ons list"));
    for (int i = 0; i < 20 && list->selected.name != u"Radar"; ++i) Press(wnd::VK_DOWN);
    ASSERT_EQ(list->selected.name, u"Radar");
    // Subscribed: the left soft key opens it.
    SoftKey(0);
    CMediaView* page = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            page = addOns->ViewManager()->FindChannelView(kRadarId);
            return page && Showing(page);
        },
        "the add-on's page"));
    EXPECT_EQ(Tabs(), (Captions{u"Buddies", u"*Radar", u"History", u"Add-ons"}));

    // The list's own Close takes its tab away; Go To's "Add-ons" brings it back.
    TapTab(3);
    ASSERT_TRUE(Showing(list));
    ASSERT_TRUE(ChooseMenuCommand(list->OptionsMenu(), ui::kCmdClose));
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "the buddies"));
    EXPECT_EQ(Tabs(), (Captions{u"*Buddies", u"Radar", u"History"}));
    const wnd::UINT addOnsPage = MenuCommandNamed(Module().TabBar()->goToMenu, u"Add-ons");
    ASSERT_NE(addOnsPage, 0u);
    ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), addOnsPage));
    ASSERT_TRUE(PumpUntil([&] { return Showing(list); }, "the list through Go To"));
    EXPECT_EQ(Tabs(), (Captions{u"Buddies", u"Radar", u"History", u"*Add-ons"}));

    // "Unsubscribe" at the top of the Options menu leaves the add-on; its page and tab go with it.
    boxes.clear();
    ASSERT_TRUE(ChooseMenuCommand(list->OptionsMenu(), 117));
    ASSERT_TRUE(PumpUntil([&] { return !addOns->Manager().IsSubscribed(kRadarId); }, "unsubscribed"));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(addOns->ViewManager()->FindChannelView(kRadarId), nullptr);
    EXPECT_EQ(TabOf(page), -1);
    // A tap where the page's tab was is safe.
    TapTab(1);
    EXPECT_TRUE(Showing(Module().HistoryView()));
    ExitAndStop();
}

// The buddy list's add-on command reads the selected buddy and sends it to the service.
TEST_F(AddOnsTabTest, TheBuddyListsAddOnCommandReadsTheSelectedBuddy) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_NO_FATAL_FAILURE(SignIn(bob));
    ASSERT_NO_FATAL_FAILURE(SubscribeWithContent());
    ASSERT_TRUE(PumpUntil([&] { return RowOf(u"Radar") >= 0; }, "the add-on's row"));

    // The add-on's command is in the menu while its row is selected; it then reads the selected
    // buddy, which is the add-on's own row.
    ASSERT_NO_FATAL_FAILURE(SelectRow(RowOf(u"Radar")));
    CContactsView* buddies = Module().ContactsView();
    const wnd::UINT command = MenuCommandNamed(buddies->MainMenu(), u"Radar for buddy");
    ASSERT_NE(command, 0u);
    ASSERT_TRUE(ChooseMenuCommand(buddies->MainMenu(), command));
    // The add-on hears a contact (a UserInfo parameter, type 9) under the result's name; with no
    // buddy selected nothing would be stored and nothing sent.
    const std::string userInfo("\x09\x00\x03\x00who", 7);
    ASSERT_TRUE(PumpUntil([&] { return BodyWith(userInfo); }, "the selected buddy at the service"));

    ExitAndStop();
}

// The engine reads the add-on list for its login message on its own thread, while an announcement
// may remove an add-on meanwhile: the record it was handed stays readable after the removal.
TEST_F(AddOnsProgramTest, AChannelRecordReadForTheLoginOutlivesTheAddOnsRemoval) {
    SignIn();
    CModuleAddOns* addOns = Module().AddOns();
    ASSERT_NE(addOns, nullptr);
    Push(kRadar);
    ASSERT_TRUE(PumpUntil([&] { return addOns->Manager().FindChannel(401) != nullptr; }, "the add-on announced"));
    IMediaChannelsInfo* list = addOns->ChannelList();
    ASSERT_EQ(list->GetChannelCount(), 1);
    const MediaChannelDescription* record = list->GetChannel(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(list->GetChannel(1), nullptr);

    Push(R"sample((NC (entry 401 2 1 "Radar" "Rain on a map" (param 1 "no icon" "plain"))))sample");
    ASSERT_TRUE(PumpUntil([&] { return addOns->Manager().FindChannel(401) == nullptr; }, "the add-on removed"));
    EXPECT_EQ(record->channelId, 401);
    EXPECT_EQ(record->revision, 1);
    EXPECT_EQ(record->name, u"Radar");

    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

// The buddy list's command 101 (which no menu item carries) shows the services configuration
// screen; its Next goes back to the buddies and marks the screen closed. The header shows the
// services' icons.
TEST_F(AddOnsTabTest, TheBuddyListsCommand101ShowsTheServicesConfiguration) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_NO_FATAL_FAILURE(SignIn(bob));
    // From the log-in on, the header's strip holds the icons of the account's services that have
    // one (of the three the service lists, only the built-in service 1).
    EXPECT_EQ(Module().Storage()->GetServiceCount(), 3);
    EXPECT_EQ(Module().Skin()->serviceList, std::vector<uint32_t>{1});
    CAddOnManagementView* services = Module().AddOns()->ServicesView();
    ASSERT_EQ(services->mode, 1);
    EXPECT_TRUE(services->closed);
    wnd::PostMessage(Module().ContactsView()->Handle(), wnd::WM_COMMAND, CContactsView::kCmdAddOns, 0);
    ASSERT_TRUE(PumpUntil([&] { return Showing(services); }, "the services configuration"));
    EXPECT_FALSE(services->closed);
    SoftKey(0);  // Next
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "the buddies after Next"));
    EXPECT_TRUE(services->closed);
    ExitAndStop();
}

// Signed in from the login form, the user meets the services configuration screen first: its
// header, what there is to subscribe to (the add-on the service lists at sign-in), and its Next on
// to the buddies, which marks the screen closed.
TEST_F(AddOnsTabTest, ALogInFromTheFormShowsTheServicesConfigurationWhoseNextLeadsToTheBuddies) {
    velmo::service::FeatureConfig features;
    features.addonSamples["alice"] = velmo::service::SampleFolder() + "/radar.addon";
    service.GetFeatures().Configure(features);
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    SubmitLoginForm(u"alice", u"secret");
    CAddOnManagementView* services = Module().AddOns()->ServicesView();
    const auto listed = [&] {
        std::vector<WString> names;
        for (const AddOnListItem& item : services->list->items)
            if (item.visible) names.push_back(item.name);
        return names;
    };
    ASSERT_TRUE(
        PumpUntil([&] { return SessionStarted() && Showing(services) && listed() == std::vector<WString>{u"Radar"}; },
                  "the services configuration screen listing the add-on"));
    EXPECT_EQ(services->mode, 1);
    EXPECT_FALSE(services->closed);
    ASSERT_NE(services->header, nullptr);
    EXPECT_EQ(services->header->Text(), Module().Skin()->GetString(res::kTextServicesConfiguration, true));

    SoftKey(0);  // Next
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "the buddies after Next"));
    EXPECT_TRUE(services->closed);
    ExitAndStop();
}

// The Add-ons list on screen follows what the service says about a gateway account: its status
// and the results of registering and removing it. An add-on that is not listed joins the list only
// when the list reads its records again, which the registration's result makes it do.
TEST_F(AddOnsTabTest, TheAddOnsListFollowsTheServicesAccountResults) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_NO_FATAL_FAILURE(SignIn(bob));
    ASSERT_NO_FATAL_FAILURE(SubscribeWithContent());
    velmo::service::Features& features = service.GetFeatures();
    features.SendServiceStatus("alice", 6, false, "MSN");
    const auto enabled = [&] {
        CCommonStorage* storage = Module().Storage();
        CScopedLock lock(storage->serviceLock);
        const ServiceRecord* record = storage->FindService(6);
        return record && record->enabled;
    };
    ASSERT_TRUE(PumpUntil([&] { return Module().Storage()->FindService(6) != nullptr; }, "the MSN account"));

    CAddOnManagementView* list = Module().AddOns()->AddOnsView();
    const auto shown = [&] {
        std::vector<WString> names;
        for (const AddOnListItem& item : list->list->items)
            if (item.visible) names.push_back(item.name);
        return names;
    };
    using Names = std::vector<WString>;
    TapTab(2);
    ASSERT_TRUE(PumpUntil([&] { return Showing(list) && shown() == Names{u"Radar", u"MSN"}; }, "the add-ons list"));

    const struct {
        const char* name;
        std::function<void()> send;
        Names expected;
        bool enabledAfter;
        size_t warnings;
    } steps[] = {
        {"enabled", [&] { features.SendServiceStatus("alice", 6, true, "MSN"); }, {u"MSN", u"Radar"}, true, 0},
        {"registered",
         [&] {
             PushAddonSample(service, "alice",
                             R"sample((NC (entry 405 0 1 "Zed" "Not listed" (param 1 "no icon" "plain"))))sample");
             ASSERT_TRUE(PumpUntil([&] { return Module().AddOns()->Manager().FindChannel(405) != nullptr; }, "Zed"));
             features.SendServiceResult("alice", 6, 1, true);
         },
         {u"MSN", u"Radar", u"Zed"},
         true,
         0},
        {"removal refused",
         [&] { features.SendServiceResult("alice", 6, 2, false); },
         {u"MSN", u"Radar", u"Zed"},
         true,
         1},
        {"removed", [&] { features.SendServiceResult("alice", 6, 2, true); }, {u"Radar", u"MSN", u"Zed"}, false, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        boxes.clear();
        ASSERT_NO_FATAL_FAILURE(step.send());
        ASSERT_TRUE(PumpUntil([&] { return shown() == step.expected && boxes.size() == step.warnings; }, "the list"));
        EXPECT_EQ(enabled(), step.enabledAfter);
        EXPECT_TRUE(Showing(list));
    }
    ExitAndStop();
}

// End on an add-on page: without a call it does nothing; with the phone's call up it brings the
// call's screen forward, and half a second later to the front, while the call goes on.
TEST_F(AddOnsTabTest, EndOnAnAddOnPageBringsTheActiveCallForward) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    CMediaView* page = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenThePage(bob, page));
    const wnd::HWND dispatcher = Module().MainWindow()->Handle();

    Press(wnd::VK_TEND);
    EXPECT_TRUE(Showing(page));
    EXPECT_EQ(wnd::TimerDueMs(dispatcher, kTrayFrontTimer), UINT64_MAX);

    ASSERT_TRUE(plat::device::ModemDial(u"+4630000", u"Bo"));
    ASSERT_TRUE(plat::device::ModemRemoteAnswer());
    ASSERT_TRUE(PumpUntil([&] { return Module().IsAnyCallActive(); }, "the phone's call"));
    for (int i = 0; i < 5 && !Showing(page); ++i) Press(wnd::VK_RIGHT);
    ASSERT_TRUE(Showing(page));
    CCallProgresView* call = Module().CallView();
    Press(wnd::VK_TEND);
    ASSERT_TRUE(PumpUntil([&] { return Showing(call); }, "the call brought forward"));
    // Something else takes the front before the half second has passed; the call screen wins.
    wnd::SetForegroundWindow(page->frameWindow);
    ASSERT_TRUE(PassTimer(dispatcher, kTrayFrontTimer));
    EXPECT_EQ(wnd::GetForegroundWindow(), call->frameWindow);
    EXPECT_TRUE(Module().IsAnyCallActive());
    ASSERT_TRUE(plat::device::ModemHangUp());
    ASSERT_TRUE(PumpUntil([&] { return !Module().IsAnyCallActive(); }, "the phone's call over"));
    ExitAndStop();
}

// The SIP service, not yet set up, opens from the Add-ons list on the SIP provider choice: its title,
// the providers and "Other".
TEST_F(AddOnsTabTest, TheSipServiceOpensOnTheProviderChoice) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_NO_FATAL_FAILURE(SignIn(bob));
    service.GetFeatures().SendServiceStatus("alice", 7, false, "SIP");
    ASSERT_TRUE(PumpUntil([&] { return Module().Storage()->FindService(7) != nullptr; }, "the SIP account"));
    CAddOnManagementView* list = Module().AddOns()->AddOnsView();
    TapTab(2);
    ASSERT_TRUE(PumpUntil([&] { return Showing(list) && list->hasSelection; }, "the add-ons list"));
    for (int i = 0; i < 20 && list->selected.id != 7; ++i) Press(wnd::VK_DOWN);
    ASSERT_EQ(list->selected.id, 7);
    Press(wnd::VK_RETURN);
    ui::CNamesView* names = Module().NamesView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(names); }, "the SIP provider choice"));
    std::vector<WString> expected;
    for (uint32_t id = 725; id <= 730; ++id) expected.push_back(Module().Skin()->GetString(id, true));
    EXPECT_EQ(names->list->AllNames(), expected);
    ASSERT_NE(names->header, nullptr);
    EXPECT_EQ(names->header->Text(), Module().Skin()->GetString(res::kTextSelectSIPService, true));
    ExitAndStop();
}

// A gateway account from the services configuration screen: the service account form opens on
// the service, its Cancel comes back to the screen, its Ok registers the account at the service and
// comes back too; the screen's Options menu then removes it again.
TEST_F(AddOnsTabTest, AGatewayAccountIsAddedAndRemovedFromTheServicesScreen) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_NO_FATAL_FAILURE(SignIn(bob));
    service.GetFeatures().SendServiceStatus("alice", 6, false, "MSN");
    const auto enabled = [&] {
        const ServiceRecord* record = Module().Storage()->FindService(6);
        return record && record->enabled;
    };
    ASSERT_TRUE(PumpUntil([&] { return Module().Storage()->FindService(6) != nullptr; }, "the MSN account"));
    ASSERT_FALSE(enabled());

    CAddOnManagementView* services = Module().AddOns()->ServicesView();
    wnd::PostMessage(Module().ContactsView()->Handle(), wnd::WM_COMMAND, CContactsView::kCmdAddOns, 0);
    ASSERT_TRUE(PumpUntil([&] { return Showing(services) && services->hasSelection; }, "the services screen"));
    for (int i = 0; i < 20 && services->selected.name != u"MSN"; ++i) Press(wnd::VK_DOWN);
    ASSERT_EQ(services->selected.name, u"MSN");
    ui::CServicesDetailView* form = Module().ServicesDetailView();
    Press(wnd::VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return Showing(form); }, "the service account form"));
    SoftKey(1);
    ASSERT_TRUE(PumpUntil([&] { return Showing(services); }, "the services screen after Cancel"));
    EXPECT_FALSE(enabled());

    Press(wnd::VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return Showing(form); }, "the form again"));
    TypeIntoField(form->fields[ui::CServicesDetailView::kUser], u"alice@gateway");
    TypeIntoField(form->fields[ui::CServicesDetailView::kPassword], u"gw-secret");
    SoftKey(0);
    // The service registered it (its answer enables the record); the form went back to the screen.
    ASSERT_TRUE(PumpUntil([&] { return enabled() && Showing(services); }, "the account registered"));

    for (int i = 0; i < 20 && services->selected.name != u"MSN"; ++i) Press(wnd::VK_DOWN);
    ASSERT_EQ(services->selected.name, u"MSN");
    // (The left soft key is the screen's Next here; the Options menu has the service's command.)
    constexpr wnd::UINT kOpenOrRemove = 244;
    ASSERT_TRUE(ChooseMenuCommand(services->OptionsMenu(), kOpenOrRemove));
    ASSERT_TRUE(PumpUntil([&] { return !enabled(); }, "the account removed"));
    EXPECT_TRUE(Showing(services));
    ExitAndStop();
}

// A chat's Options menu runs the add-on command that the add-on's menu control put there.
TEST_F(AddOnsTabTest, AChatsOptionsMenuRunsTheAddOnsCommand) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_NO_FATAL_FAILURE(SignIn(bob));
    ASSERT_NO_FATAL_FAILURE(SubscribeWithContent());

    // A menu control aimed at the chat with bob opens the chat; its command joins the Options menu.
    const std::string share = "(MD 403 2 (controls (control 8 \"share\" (disp 2 2 (param 1 \"who\" \"bob\") " + kind +
                              " 1 0 0 0 1 1 0 0) 1 (commands (command 5 1 \"Share radar\" (actions (action 23"
                              " (params (param 1 \"s\" \"velmo.SendToServer('shared', 'bob')\")))))))) (commands))";
    PushAddonSample(service, "alice", share.c_str());
    CChatView* chat = nullptr;
    wnd::UINT command = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto& views = Module().ChatViews();
            chat = views.empty() ? nullptr : views.front();
            command = chat ? MenuCommandNamed(OptionsMenuOf(chat->menuBar), u"Share radar") : 0;
            return command != 0 && Showing(chat);
        },
        "the add-on's command in the chat's Options"))
        << "chats: " << Module().ChatViews().size();
    ASSERT_TRUE(ChooseMenuCommand(OptionsMenuOf(chat->menuBar), command));
    ASSERT_TRUE(PumpUntil([&] { return BodyWith("shared"); }, "the command's script at the service"));
    ExitAndStop();
}

// The Talk key on an add-on page takes the call that rings and shows the call.
TEST_F(AddOnsTabTest, TalkOnAnAddOnPageTakesTheRingingCall) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    CMediaView* page = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenThePage(bob, page));

    // Bob calls: the call shows; back on the page, Talk takes it.
    ASSERT_TRUE(bob.Send("dial " + kind + " alice"));
    CCallProgresView* call = Module().CallView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(call) && call->StatusText() == u"Ringing..."; }, "the call rings"));
    using Captions = std::vector<WString>;
    EXPECT_EQ(Tabs(), (Captions{u"Buddies", u"*Call", u"Radar", u"History", u"Add-ons"}));
    Press(wnd::VK_RIGHT);
    ASSERT_TRUE(Showing(page));
    Press(wnd::VK_F3);
    ASSERT_TRUE(PumpUntil([&] { return Showing(call) && call->StatusText() != u"Ringing..."; }, "the call taken"))
        << plat::Utf16ToUtf8(call->StatusText());
    EXPECT_TRUE(Module().HangUpActiveCall());
    ASSERT_TRUE(CallEndedPasses());
    ExitAndStop();
}

// A control and a script that the service sends while the user's own script waits for its box.
constexpr const char* kLateCommand = R"sample(
(CC 601 (command 3 2 "late"
  (actions
    (action 26 (params (param 8 "late"
      (control 0 "late" (disp 0 3 601 0 4 30 200 18 0 0) (param 1 "text" "Later") (commands)))))
    (action 23 (params (param 1 "script" "velmo.SendToServer('late', 'note')"))))))
)sample";

// Commands that run on arrival come on the engine's thread; their controls and scripts are made
// and run on the GUI thread, also while a script the user started is in the middle of its run.
TEST_F(AddOnsProgramTest, CommandsThatRunOnArrivalPlaceControlsAndRunScriptsOnTheGuiThread) {
    velmo::service::FeatureConfig features;
    features.addonSamples["alice"] = velmo::service::SampleFolder() + "/arrival.addon";
    service.GetFeatures().Configure(features);
    SignIn();
    CModuleAddOns* addOns = Module().AddOns();
    ASSERT_NE(addOns, nullptr);
    CMediaView* page = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            page = addOns->ViewManager()->FindChannelView(601);
            return page && page->FindControl(nullptr, u"note");
        },
        "the note placed on arrival"));
    EXPECT_TRUE(wnd::IsWindow(page->Handle()));
    ASSERT_TRUE(PumpUntil([&] { return BodyWith("arrived"); }, "the arrival script's message"));

    // The user runs the note's command; while its script waits for its box, the service sends a
    // control and a script. Both are served while the box is up, and the user's script then goes on
    // to its end.
    Module().OnTabSelected(page);
    ASSERT_TRUE(PumpUntil([&] { return Showing(page); }, "the add-on page"));
    bool lateServed = false;
    wnd::SetMessageBoxHook([&](const wnd::MessageBoxRecord& box) {
        boxes.push_back(box.text);
        if (box.text.rfind(u"Counting", 0) != 0) return wnd::IDOK;
        EXPECT_FALSE(BodyWith("counted"));
        Push(kLateCommand);
        lateServed = PumpUntil([&] { return page->FindControl(nullptr, u"late") && BodyWith("late"); },
                               "the late control and script while the user's script waits");
        return wnd::IDOK;
    });
    // Enter runs the command of the selected control, the note.
    wnd::Key(wnd::VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return BodyWith("counted"); }, "the user's script at its end"));
    EXPECT_TRUE(lateServed);
    EXPECT_EQ(boxes.back(), u"Counting.");

    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

// Requests about the page's controls that the service sends to run on arrival: a list placed, its
// selection read and moved by a script, a browser placed and its content changed, the note's text
// read, the note moved, a cached sound played, the note deleted, a script's command on a list item.
constexpr const char* kPlaceList = R"sample(
(CC 601 (command 4 2 "list"
  (actions
    (action 26 (params (param 8 "picks"
      (control 2 "picks" (disp 0 3 601 0 4 30 200 60 0 0)
        (items (item (param 1 "t" "First") (param 1 "id" "first-pick") (commands))
               (item (param 1 "t" "Second") (param 1 "id" "second-pick") (commands)))
        0)))))))
)sample";
constexpr const char* kReadSelection = R"sample(
(CC 601 (command 5 2 "pick"
  (actions
    (action 24 (params (param 1 "control" "picks") (param 1 "result" "picked")))
    (action 0 (params (param 3 "value" "picked"))))))
)sample";
constexpr const char* kReadNote = R"sample(
(CC 601 (command 6 2 "read"
  (actions
    (action 22 (params (param 1 "control" "note") (param 1 "result" "noted")))
    (action 0 (params (param 3 "value" "noted"))))))
)sample";
constexpr const char* kMoveNote = R"sample(
(CC 601 (command 7 2 "move"
  (actions
    (action 5 (params (param 1 "control" "note") (param 4 "where" (disp 0 3 601 0 4 90 200 18 0 0)))))))
)sample";
constexpr const char* kPlayTune = R"sample(
(CC 601 (command 8 2 "play"
  (actions (action 20 (params (param 0 "loop" 0) (param 1 "tune" "tune"))))))
)sample";
constexpr const char* kFocusFirstPick = R"sample(
(CC 601 (command 10 2 "focus"
  (actions
    (action 23 (params (param 1 "script" "velmo.SetListFocusedItem('picks', 'no-such-pick'); velmo.SetListFocusedItem('picks', 'first-pick')")))
    (action 24 (params (param 1 "control" "picks") (param 1 "result" "refocused")))
    (action 0 (params (param 3 "value" "refocused"))))))
)sample";
// The "zoom" actions come with the script, which skips them as they hold no text.
constexpr const char* kAddItemCommand = R"sample(
(CC 601 (command 14 2 "item command"
  (actions (action 23 (params
    (param 10 "zoom" (actions (action 0 (params (param 1 "z" "zoomed")))))
    (param 1 "script" "velmo.AddListItemCommand('picks', 'first-pick', 9, 'Zoom', 'zoom', 1)"))))))
)sample";
// A text that names a parameter which comes later in the same command (with an action that
// deletes a control that is not there), and a text wrapped in an argument.
constexpr const char* kPlaceNamedTexts = R"sample(
(CC 601 (command 15 2 "named texts"
  (actions
    (action 26 (params (param 8 "greet"
      (control 0 "greet" (disp 0 3 601 0 4 190 200 18 0 0) (param 3 "text" "greeting") (commands)))))
    (action 27 (params (param 1 "greeting" "Hello from the store")))
    (action 26 (params (param 8 "wrapped"
      (control 0 "wrapped" (disp 0 3 601 0 4 210 200 18 0 0) (param 12 "text" (param 1 "inside" "Wrapped hello")) (commands))))))))
)sample";
constexpr const char* kPlaceBrowser = R"sample(
(CC 601 (command 11 2 "browser"
  (actions
    (action 26 (params (param 8 "browser"
      (control 9 "browser" (disp 0 3 601 0 4 120 200 60 0 0)
        (param 1 "html" "<p>short</p>") 0 (param 1 "alt" "none") (commands))))))))
)sample";
constexpr const char* kBrowseAddress = R"sample(
(CC 601 (command 12 2 "address"
  (actions (action 33 (params (param 1 "control" "browser") (param 0 "url" 1) (param 1 "content" "127.0.0.1:9/news"))))))
)sample";
constexpr const char* kBrowseText = R"sample(
(CC 601 (command 13 2 "text"
  (actions (action 33 (params (param 1 "control" "browser") (param 0 "url" 0)
    (param 1 "content" "<p>one</p><p>two</p><p>three</p><p>four</p><p>five</p><p>six</p><p>seven</p><p>eight</p>"))))))
)sample";
constexpr const char* kDeleteNote = R"sample(
(CC 601 (command 9 2 "delete"
  (actions (action 27 (params (param 1 "control" "note"))))))
)sample";

// Each request comes on the engine's thread and is served on the GUI thread, where the controls
// and the sound request assert they are; what it reads reaches the service.
TEST_F(AddOnsProgramTest, RequestsThatRunOnArrivalReachTheControlsOnTheGuiThread) {
    // The install folder that a device has, which holds the add-on cache.
    ASSERT_EQ(MakeDirectory(u"\\Program Files\\"), LIB_OK);
    ASSERT_EQ(MakeDirectory(plat::fs::InstallFolder()), LIB_OK);
    velmo::service::FeatureConfig features;
    features.addonSamples["alice"] = velmo::service::SampleFolder() + "/arrival.addon";
    service.GetFeatures().Configure(features);
    SignIn();
    CModuleAddOns* addOns = Module().AddOns();
    ASSERT_NE(addOns, nullptr);
    CMediaView* page = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            page = addOns->ViewManager()->FindChannelView(601);
            return page && page->FindControl(nullptr, u"note");
        },
        "the note placed on arrival"));
    // Where the note's window is within the page; -1 once it has none. It notes the window.
    wnd::HWND noteWindow = nullptr;
    const auto noteTop = [&]() -> int {
        auto* note = dynamic_cast<CMediaTextViewControl*>(page->FindControl(nullptr, u"note"));
        if (!note || !note->edit || !wnd::IsWindow(note->edit->Handle())) return -1;
        noteWindow = note->edit->Handle();
        wnd::RECT inner, outer;
        wnd::GetWindowRect(note->edit->Handle(), &inner);
        wnd::GetWindowRect(page->Handle(), &outer);
        return inner.top - outer.top;
    };
    const int placedAt = noteTop();
    ASSERT_GE(placedAt, 0);

    // The sound comes from the add-on's cache.
    CCacheStorage* cache = addOns->GetCacheStorage();
    ASSERT_TRUE(cache && cache->IsUsable());
    const std::string tune = "not a real sound; the player falls back to its own";
    ASSERT_EQ(WriteToFile(cache->GetFilePath(601, u"tune"), tune.data(), uint32_t(tune.size()), false), LIB_OK);
    CSoundPlayer* sounds = Module().Services()->Sounds();
    ASSERT_NE(sounds, nullptr);
    const uint64_t played = sounds->GetPlayNumber();

    // A list placed the same way; the user taps its second item.
    Push(kPlaceList);
    CMCIconTextListControl* picks = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            return (picks = dynamic_cast<CMCIconTextListControl*>(page->FindControl(nullptr, u"picks"))) != nullptr;
        },
        "the list placed on arrival"));
    Module().OnTabSelected(page);
    ASSERT_TRUE(PumpUntil([&] { return Showing(page); }, "the add-on page"));
    const auto picked = [&] {
        MediaChannelParameter* id = picks->GetSelectedItemId();
        return id ? ResolveParameterText(nullptr, 601, id) : WString();
    };
    ASSERT_TRUE(picks->list && wnd::IsWindow(picks->list->Handle()));
    wnd::RECT r;
    wnd::GetWindowRect(picks->list->Handle(), &r);
    wnd::TapAt((r.left + r.right) / 2, r.top + picks->list->ItemHeight() * 3 / 2);
    wnd::PumpMessages();
    ASSERT_EQ(picked(), u"second-pick");

    // The page's browser and the HTML view inside it, once placed.
    const auto browser = [&] { return dynamic_cast<CMCBrowserControl*>(page->FindControl(nullptr, u"browser")); };
    const auto html = [&]() -> plat::html::HtmlView* {
        CMCBrowserControl* b = browser();
        return b && b->htmlWindow ? dynamic_cast<plat::html::HtmlView*>(wnd::WindowObject::FromHandle(b->htmlWindow))
                                  : nullptr;
    };
    int shortHeight = 0;

    const struct {
        const char* what;
        const char* command;
        std::function<bool()> done;
    } requests[] = {
        {"the list's selection read", kReadSelection, [&] { return BodyWith("second-pick"); }},
        {"a script's list focus read back", kFocusFirstPick,
         [&] { return BodyWith("first-pick") && picked() == u"first-pick"; }},
        {"a browser placed", kPlaceBrowser,
         [&] { return html() && html()->DocumentHeight() > 0 && (shortHeight = html()->DocumentHeight()) > 0; }},
        {"the browser sent to an address", kBrowseAddress,
         [&] { return html() && html()->Url() == "http://127.0.0.1:9/news"; }},
        {"the browser given a longer text", kBrowseText,
         [&] {
             auto* model = browser() ? static_cast<MediaChannelControlBrowser*>(browser()->model) : nullptr;
             return model && !model->flag && html() && html()->DocumentHeight() > shortHeight * 4;
         }},
        {"the note's text read", kReadNote, [&] { return BodyWith("Welcome back"); }},
        {"the note moved", kMoveNote, [&] { return noteTop() == placedAt + 86; }},
        {"the tune played", kPlayTune, [&] { return sounds->GetPlayNumber() > played; }},
        {"the note deleted", kDeleteNote,
         [&] { return !page->FindControl(nullptr, u"note") && !wnd::IsWindow(noteWindow); }},
        {"texts that name a parameter or wrap one", kPlaceNamedTexts,
         [&] {
             return TextOf(page, u"greet") == u"Hello from the store" && TextOf(page, u"wrapped") == u"Wrapped hello";
         }},
        {"a command added to the focused item", kAddItemCommand,
         [&] { return MenuCommandNamed(page->GetMenu(4), u"Zoom") != 0; }},
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.what);
        Push(request.command);
        ASSERT_TRUE(PumpUntil(request.done, request.what));
    }
    // The user runs the item's new command from the page's Options.
    const wnd::UINT zoom = MenuCommandNamed(page->GetMenu(4), u"Zoom");
    ASSERT_TRUE(ChooseMenuCommand(page->GetMenu(4), zoom, nullptr, wnd::VK_F1));
    ASSERT_TRUE(PumpUntil([&] { return BodyWith("zoomed"); }, "the item command's actions at the service"));

    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

}  // namespace
}  // namespace program_test
