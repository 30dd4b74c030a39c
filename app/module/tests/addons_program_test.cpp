// Add-ons in the running program: the service announces one, the user subscribes from the
// subscription form, its page shows, and a command of the page runs a script that reaches the
// service. Commands that run on arrival place their controls and run their scripts on the GUI
// thread; the add-on list that the engine reads at login outlives removals.
#include "addons/views/addon_management_view.h"
#include "addons/views/addon_subscription_view.h"
#include "addons/views/media_view.h"
#include "addons/views/media_view_manager.h"
#include "app/module/module_addons.h"
#include "app/module/tests/addon_samples_push.h"
#include "app/module/tests/program_fixture.h"
#include "platform/ui/dialog.h"
#include "platform/ui/screen.h"

namespace program_test {
namespace {

// A listed add-on that uses GPS (so it asks first), its content, and a page whose command runs a
// script.
constexpr const char* kRadar = R"sample(
(NC (entry 401 136 1 "Radar" "Rain on a map" (param 1 "no icon" "plain")))
)sample";
constexpr const char* kPage = R"sample(
(CD 401 1 (commands) (params) (controls))
(MD 401 1
  (controls (control 0 "title" (disp 0 3 401 0 10 20 100 16 0 0) (param 1 "text" "Rain ahead") (commands)))
  (commands (command 1 1 "Report"
    (actions (action 23 (params (param 1 "script" "velmo.SendToServer('report', 'rain')")))))))
)sample";

class AddOnsProgramTest : public ProgramTest {
protected:
    void Push(const char* text) { PushAddonSample(service, "alice", text); }
    bool BodyArrived(const std::string& prefix) { return AddonBodyArrived(service, "alice", prefix); }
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

TEST_F(AddOnsProgramTest, SubscribeFromTheFormThenThePageRunsAScriptThatReachesTheService) {
    SignIn();
    CModuleAddOns* addOns = Module().AddOns();
    ASSERT_NE(addOns, nullptr);
    Push(kRadar);
    ASSERT_TRUE(PumpUntil([&] { return addOns->Manager().FindChannel(401) != nullptr; }, "the add-on announced"));

    // The Add-ons list: Down to the add-on (after the services); Enter asks for the form, as it
    // uses GPS.
    addOns->ShowAddOnsView();
    CAddOnManagementView* list = addOns->AddOnsView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(list) && list->hasSelection; }, "the add-ons list"));
    for (int i = 0; i < 20 && list->selected.name != u"Radar"; ++i) {
        wnd::Key(wnd::VK_DOWN);
        wnd::PumpMessages();
    }
    ASSERT_EQ(list->selected.name, u"Radar");
    wnd::Key(wnd::VK_RETURN);
    CAddOnSubscriptionView* form = addOns->SubscriptionView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(form); }, "the subscription form"));
    EXPECT_EQ(form->channelId, 401);

    // Ok (left soft key) subscribes; the service's answer closes the form and marks the add-on.
    wnd::Key(wnd::VK_F1);
    ASSERT_TRUE(PumpUntil([&] { return BodyArrived("GC"); }, "the subscription request at the service"));
    ASSERT_TRUE(PumpUntil([&] { return addOns->Manager().IsSubscribed(401) && Showing(list); }, "subscribed"));

    // Its content and page arrive unasked: the page gets its tab with its control; the tab shows it.
    Push(kPage);
    CMediaView* page = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            page = addOns->ViewManager()->FindChannelView(401);
            return page && page->hasTab && page->FindControl(nullptr, u"title");
        },
        "the add-on page's tab"));
    Module().OnTabSelected(page);
    ASSERT_TRUE(PumpUntil([&] { return Showing(page); }, "the add-on page"));
    EXPECT_EQ(page->caption, u"Radar");

    // Options, then the page's command (the first entry): its script sends to the service.
    wnd::SetModalHook([](wnd::ModalKind kind, wnd::HWND) {
        if (kind != wnd::ModalKind::Menu) return;
        // Posted only: the menu's own loop takes them. Nothing is highlighted at first.
        for (wnd::UINT vk : {wnd::VK_DOWN, wnd::VK_RETURN}) {
            wnd::KeyDown(vk);
            wnd::KeyUp(vk);
        }
    });
    wnd::Key(wnd::VK_F1);
    ASSERT_TRUE(PumpUntil([&] { return BodyArrived("SC"); }, "the script's message at the service"));

    Module().Exit(false);
    wnd::SetModalHook(nullptr);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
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

}  // namespace
}  // namespace program_test
