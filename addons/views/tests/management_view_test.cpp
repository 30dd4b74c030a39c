// The add-on management list and the subscription form: order, filter, menus, what activation
// asks of the program, and the form's answers.
#include <gtest/gtest.h>

#include "addons/views/addon_management_view.h"
#include "addons/views/addon_subscription_view.h"
#include "addons/views/tests/views_fixture.h"
#include "platform/ui/menu.h"
#include "ui/form_fields.h"
#include "ui/mc_image.h"

namespace addon_views_test {
namespace {

constexpr uint8_t kPlain = kChannelListed;

class ManagementViewTest : public AddOnViewsTest {
protected:
    void SetUp() override {
        AddOnViewsTest::SetUp();
        // Each record holds id, name, enabled and hidden. The expected rows have Skype (2) before
        // MSN (6) although M sorts first, so services are not ordered by name.
        host.services = {{2, u"Skype", true, false},
                         {5, u"GTalk", false, false},
                         {9, u"Hidden", true, true},
                         {7, u"SIP", false, false},
                         {6, u"MSN", true, false}};
        // Add-ons arrive out of name order: Weather before News and Radar before Mail, while the
        // expected rows have them the other way round. Of these, 30 and 34 are subscribed.
        Announce(30, u"Weather", kPlain, true);
        Announce(31, u"Games", kPlain);
        Announce(32, u"Radar", kPlain | kChannelUsesGps);
        Announce(33, u"Mail", kPlain | kChannelNeedsCredentials);
        Announce(34, u"News", kPlain, true);
    }
    // Builds a fresh list and form, links them and makes the list current before Reload fills it
    // from the host. A second call overwrites form, so a loop has to destroy both windows at the
    // end of each round.
    CAddOnManagementView* Make(int mode) {
        auto* view = new CAddOnManagementView(host, mode);
        EXPECT_TRUE(view->CreateView());
        form = new CAddOnSubscriptionView(host);
        EXPECT_TRUE(form->CreateView());
        view->SetSubscriptionView(form);
        Core().SetActiveView(view);
        view->Reload();
        return view;
    }
    std::vector<std::string> Rows(CAddOnManagementView* view) {
        std::vector<std::string> rows;
        for (int r = 0; r < view->list->GetItemCount(); ++r) rows.push_back(WideToUtf8(view->list->ItemAtRow(r)->name));
        return rows;
    }
    // Moves the selection and then calls OnSelectionChanged by hand, since the tests read the
    // menus and the soft key straight afterwards and these follow the selected item. It searches
    // the visible rows, so a name that the filter hides counts as absent.
    void Select(CAddOnManagementView* view, const char16_t* name) {
        for (int r = 0; r < view->list->GetItemCount(); ++r)
            if (view->list->ItemAtRow(r)->name == name) {
                view->list->SetSelection(r);
                view->OnSelectionChanged();
                return;
            }
        // ADD_FAILURE marks the test as failed but does not stop it; the caller goes on with the
        // selection it had.
        ADD_FAILURE() << "no row " << WideToUtf8(name);
    }
    std::string MenuText(CAddOnManagementView* view, wnd::UINT id) {
        return WideToUtf8(wnd::GetMenuString(view->OptionsMenu(), id, wnd::MF_BYCOMMAND));
    }
    CAddOnSubscriptionView* form = nullptr;
};

TEST_F(ManagementViewTest, OrderAndFilter) {
    CAddOnManagementView* view = Make(1);
    // Enabled services, subscribed add-ons, disabled services, the other add-ons; hidden ones never.
    EXPECT_EQ(Rows(view),
              (std::vector<std::string>{"Skype", "MSN", "News", "Weather", "GTalk", "SIP", "Games", "Mail", "Radar"}));
    // MSN matches a lower-case m, so case is ignored; Games holds an m too but is left out, so a
    // letter inside a word does not count.
    view->list->SetFilter(u"m");
    EXPECT_EQ(Rows(view), (std::vector<std::string>{"MSN", "Mail"}));
    // The second visible row is the second visible item, not the second of the whole list.
    view->list->SetSelection(1);
    view->OnSelectionChanged();
    // With the filter on, row 1 is Mail, add-on 33; in the whole list it is MSN, so channelId
    // below shows which of the two was used.
    view->Activate(true);
    EXPECT_EQ(host.log, std::vector<std::string>{});  // Mail needs the form: nothing subscribed yet
    EXPECT_EQ(Core().CurrentView(), form);
    EXPECT_EQ(form->channelId, 33);
    EXPECT_TRUE(form->credentials);
    EXPECT_EQ(form->previousView, view);
    // A reload keeps the selected item.
    view->Reload();
    EXPECT_EQ(WideToUtf8(view->selected.name), "Mail");
}

// Text 662 goes with what is switched on already and 648 with what is not. The exception is a
// subscribed add-on in mode 0: there 244 carries text 901 and the menu gains entry 117 for
// unsubscribing.
TEST_F(ManagementViewTest, MenusByModeAndItem) {
    struct Case {
        int mode;
        const char16_t* item;
        uint32_t openText;     // command 244's text (menu in mode 1, soft key in mode 0)
        bool unsubscribeItem;  // command 117 at the top of the menu
    } cases[] = {{1, u"Weather", 662, false},
                 {0, u"Weather", 901, true},
                 {0, u"Games", 648, false},
                 {0, u"Skype", 662, false},
                 {1, u"GTalk", 648, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.item) + " mode " + std::to_string(c.mode));
        CAddOnManagementView* view = Make(c.mode);
        Select(view, c.item);
        if (c.mode == 1) {
            EXPECT_EQ(MenuText(view, 244), Text(c.openText));
        } else {
            wnd::TBBUTTONINFO info;
            info.dwMask = wnd::TBIF_TEXT;
            // Without a by-index flag in dwMask, TB_GETBUTTONINFO takes 244 as the button's
            // command id, not its position.
            wnd::SendMessage(view->menuBar, wnd::TB_GETBUTTONINFO, 244, reinterpret_cast<wnd::LPARAM>(&info));
            EXPECT_EQ(WideToUtf8(info.text), Text(c.openText));
        }
        EXPECT_EQ(wnd::GetMenuItemID(view->OptionsMenu(), 0) == 117, c.unsubscribeItem);
        // Moving on to another item takes the extra entry away again.
        Select(view, u"Games");
        EXPECT_NE(wnd::GetMenuItemID(view->OptionsMenu(), 0), 117u);
        wnd::DestroyWindow(view->Handle());
        wnd::DestroyWindow(form->Handle());
    }
}

// Each row gives the whole log that one activation may leave, so an extra request fails as well as
// a missing one. The last number in "service state 2 2" is Skype's id, and 5 is GTalk's. Radar is
// not subscribed and uses the GPS, so it goes through the form like an add-on with credentials and
// asks nothing yet.
TEST_F(ManagementViewTest, WhatActivationAsks) {
    struct Case {
        int mode;
        const char16_t* item;
        bool command;  // command 244, else Enter
        std::vector<std::string> asked;
        bool form;
    } cases[] = {
        {0, u"GTalk", false, {"service details 5 GTalk"}, false},
        {0, u"SIP", true, {"sip names"}, false},
        {0, u"Skype", false, {}, false},  // activating an enabled service does nothing
        {0, u"Skype", true, {"service state 2 2"}, false},
        {0, u"Weather", false, {"request 30 2"}, false},
        {1, u"Weather", true, {"unsubscribe 30 [] []"}, false},
        {0, u"Games", false, {"subscribe 31 [] []"}, false},
        {0, u"Radar", false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.item) + " mode " + std::to_string(c.mode));
        host.log.clear();
        CAddOnManagementView* view = Make(c.mode);
        Select(view, c.item);
        view->Activate(c.command);
        // Ends the wait and delivers what was posted before the log and the current view are
        // compared, so that nothing from this case arrives in the next.
        Core().EndWait();
        wnd::PumpMessages();
        EXPECT_EQ(host.log, c.asked);
        EXPECT_EQ(Core().CurrentView() == form, c.form);
        wnd::DestroyWindow(view->Handle());
        wnd::DestroyWindow(form->Handle());
    }
}

TEST_F(ManagementViewTest, OfflineActivationOnlyWarns) {
    CAddOnManagementView* view = Make(0);
    // Set after Make, since SetUp left the state online. The comparison below covers the whole
    // log, so it also shows that no subscription was asked for.
    Core().state = 2;
    Select(view, u"Games");
    view->Activate(true);
    EXPECT_EQ(host.log, std::vector<std::string>{"box " + Text(772)});
}

TEST_F(ManagementViewTest, StyleToggleAndDescriptions) {
    CAddOnManagementView* view = Make(0);
    // The entry's text follows the stored style: 903 at 0 and 902 at 1. The style itself is kept
    // by the host, and two toggles bring it back to 0.
    EXPECT_EQ(MenuText(view, 245), Text(903));
    view->ToggleViewStyle();
    EXPECT_EQ(host.style, 1);
    EXPECT_EQ(MenuText(view, 245), Text(902));
    view->ToggleViewStyle();
    EXPECT_EQ(host.style, 0);
    EXPECT_EQ(MenuText(view, 245), Text(903));

    // No description: About is greyed. A description seen once stays when a later one is empty.
    Select(view, u"Games");
    EXPECT_TRUE(wnd::GetMenuState(view->OptionsMenu(), 105, wnd::MF_BYCOMMAND) & wnd::MF_GRAYED);
    // A second announcement with the same id updates the add-on's record. The list is then
    // reloaded and Games selected again, because the menu follows the selected item.
    Announce(31, u"Games", kPlain, false, u"Play along");
    view->Reload();
    Select(view, u"Games");
    EXPECT_FALSE(wnd::GetMenuState(view->OptionsMenu(), 105, wnd::MF_BYCOMMAND) & wnd::MF_GRAYED);
    Announce(31, u"Games", kPlain, false, u"");
    view->Reload();
    Select(view, u"Games");
    EXPECT_FALSE(wnd::GetMenuState(view->OptionsMenu(), 105, wnd::MF_BYCOMMAND) & wnd::MF_GRAYED);
    wnd::SendMessage(view->Handle(), wnd::WM_COMMAND, 105, 0);
    EXPECT_EQ(host.log.back(), "box Play along");
}

class SubscriptionFormTest : public AddOnViewsTest {
protected:
    // Prepare picks the add-on that the form will subscribe to; it comes after CreateView and
    // before the form is shown, so the fields already suit that add-on.
    CAddOnSubscriptionView* Show(uint16_t id) {
        auto* form = new CAddOnSubscriptionView(host);
        EXPECT_TRUE(form->CreateView());
        form->Prepare(id);
        Core().SetActiveView(form);
        return form;
    }
};

// An add-on that needs credentials is refused with box 788 when both fields are empty; one of the
// two is enough, as the bob and pw rows show. Add-on 40 needs none and goes through with both
// empty.
TEST_F(SubscriptionFormTest, OkSendsWhatTheFormHolds) {
    Announce(40, u"Plain", 0);
    Announce(41, u"Account", kChannelNeedsCredentials | kChannelUsesCamera);
    struct Case {
        uint16_t id;
        const char16_t* user;
        const char16_t* password;
        std::string asked;
    } cases[] = {{40, u"", u"", "subscribe 40 [] []"},
                 {41, u"", u"", "box " + Text(788)},
                 {41, u"bob", u"", "subscribe 41 [bob] []"},
                 {41, u"", u"pw", "subscribe 41 [] [pw]"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        host.log.clear();
        CAddOnSubscriptionView* form = Show(c.id);
        wnd::SetWindowText(form->fields[CAddOnSubscriptionView::kUser], c.user);
        wnd::SetWindowText(form->fields[CAddOnSubscriptionView::kPassword], c.password);
        wnd::SendMessage(form->Handle(), wnd::WM_COMMAND, ui::kCmdOk, 0);
        EXPECT_EQ(host.log, std::vector<std::string>{c.asked});
        wnd::DestroyWindow(form->Handle());
    }
}

TEST_F(SubscriptionFormTest, FieldsCapabilitiesAndAnswers) {
    Announce(40, u"Plain", 0);
    Announce(42, u"Everything", kChannelUsesMicrophone | kChannelUsesCamera | kChannelUsesGps);
    using Cells = std::vector<std::pair<uint32_t, int>>;
    // The pairs come in a fixed order: GPS gives {888, 87}, the microphone {886, 85} and the
    // camera {887, 86}. A flag that is not set gives no pair.
    EXPECT_EQ(CAddOnSubscriptionView::Capabilities(kChannelUsesGps | kChannelUsesCamera),
              (Cells{{888, 87}, {887, 86}}));
    // All eight bits are set, yet three pairs come back: flags that stand for no capability add
    // none.
    EXPECT_EQ(CAddOnSubscriptionView::Capabilities(0xFF), (Cells{{888, 87}, {886, 85}, {887, 86}}));

    auto* page = new CAddOnSubscriptionView(host);  // stands for the list the form came from
    ASSERT_TRUE(page->CreateView());
    CAddOnSubscriptionView* form = Show(42);
    EXPECT_FALSE(wnd::IsWindowVisible(form->fields[0]));
    form->previousView = page;
    // An answer for another add-on leaves the form up; its own closes it.
    form->OnSubscriptionResult(40);
    EXPECT_EQ(Core().CurrentView(), form);
    form->OnSubscriptionResult(42);
    EXPECT_EQ(Core().CurrentView(), page);
    // Leaving the form subscribes to nothing.
    Core().SetActiveView(form);
    form->OnCancel();
    EXPECT_EQ(Core().CurrentView(), page);
    EXPECT_TRUE(host.log.empty());
}

}  // namespace
}  // namespace addon_views_test

namespace addon_views_test {
namespace {

// A 2 x 2 pixel, 24-bit bitmap file.
std::vector<uint8_t> SmallBitmap() {
    std::vector<uint8_t> b = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0,  54, 0, 0, 0, 40, 0,  0, 0, 2,
                              0,   0,   0,  2, 0, 0, 0, 1, 0, 24, 0,  0, 0, 0, 0,  16, 0, 0, 0};
    // Zeros fill the header up to 54 bytes. Each row then takes 2 pixels x 3 bytes = 6 bytes plus
    // 2 of padding, because bitmap rows end on a multiple of four; 54 + 2 x 8 makes 70 bytes.
    b.resize(54, 0);
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 6; ++i) b.push_back(0x80);
        b.push_back(0);
        b.push_back(0);
    }
    return b;
}

using AddOnImagesTest = AddOnViewsTest;

TEST_F(AddOnImagesTest, IconsAndPicturesComeFromTheCache) {
    const std::vector<uint8_t> bitmap = SmallBitmap();
    CCacheStorage* cache = addOns->GetCacheStorage();
    ASSERT_EQ(WriteToFile(cache->GetFilePath(12, u"logo.bmp"), bitmap.data(), uint32_t(bitmap.size()), false), LIB_OK);
    ASSERT_EQ(WriteToFile(cache->GetFilePath(12, u"bad.bmp"), "nonsense", 8, false), LIB_OK);

    // An announcement whose icon is in the cache shows it at once.
    auto d = std::make_unique<MediaChannelDescription>();
    d->channelId = 12;
    d->name = u"Weather";
    d->flags = kChannelListed;
    d->icon.nested = addons_test::Text(u"", u"logo.bmp");
    addOns->OnChannelAdded(std::move(d));
    const MediaChannelExtraDescription* record = addOns->FindChannel(12);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->iconImage, nullptr);
    EXPECT_EQ(record->iconImage->GetSize(false).cx, 2);
    // Held as a shared_ptr so that the first image stays alive; a freed one could pass its address
    // on to the replacement and upset the comparison below.
    const std::shared_ptr<ui::CMCImage> first = record->iconImage;
    Announce(13, u"News", kChannelListed);
    EXPECT_EQ(addOns->FindChannel(13)->iconImage, nullptr);

    struct Case {
        uint32_t kind;
        const char16_t* name;
        bool ok;
    } cases[] = {{0, u"logo.bmp", true}, {1, u"logo.bmp", true},     {2, u"logo.bmp", true},
                 {0, u"bad.bmp", false}, {0, u"missing.bmp", false}, {3, u"logo.bmp", false}};
    // Kinds 0 to 2 each accept the valid file, while kind 3 is refused even with it. These calls
    // also supply the images that are checked next.
    for (const Case& c : cases) EXPECT_EQ(addOns->OnCacheFileReady(12, c.kind, c.name), c.ok) << c.kind;
    MediaChannelImages images;
    ASSERT_TRUE(addOns->FindChannelImages(12, images));
    EXPECT_NE(images.picture, nullptr);
    EXPECT_NE(images.tabIcon, nullptr);
    EXPECT_NE(addOns->FindChannel(12)->iconImage, first);  // replaced by the download
    EXPECT_FALSE(addOns->FindChannelImages(13, images));
    // A fresh start forgets the pictures.
    addOns->RemoveAllChannels();
    EXPECT_FALSE(addOns->FindChannelImages(12, images));
}

}  // namespace
}  // namespace addon_views_test
