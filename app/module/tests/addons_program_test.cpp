// Add-ons in the running program: the service announces one, the user subscribes from the
// subscription form, its page shows, and a command of the page runs a script that reaches the
// service. Commands that run on arrival place their controls and run their scripts on the GUI
// thread, and so are the requests about the page's controls that come the same way; the add-on list
// that the engine reads at login outlives removals.
#include <functional>

#include "addons/cache_storage.h"
#include "addons/controls/list_controls.h"
#include "addons/controls/text_controls.h"
#include "addons/parameter_storage.h"
#include "addons/views/addon_management_view.h"
#include "addons/views/addon_subscription_view.h"
#include "addons/views/media_view.h"
#include "addons/views/media_view_manager.h"
#include "app/module/module_addons.h"
#include "app/module/module_services.h"
#include "app/module/tests/addon_samples_push.h"
#include "app/module/tests/program_fixture.h"
#include "foundation/file.h"
#include "platform/fs/device_path.h"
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

// Requests about the page's controls that the service sends to run on arrival: a list placed, its
// selection read, the note's text read, the note moved, a cached sound played, the note deleted.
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

    const struct {
        const char* what;
        const char* command;
        std::function<bool()> done;
    } requests[] = {
        {"the list's selection read", kReadSelection, [&] { return BodyWith("second-pick"); }},
        {"the note's text read", kReadNote, [&] { return BodyWith("Welcome back"); }},
        {"the note moved", kMoveNote, [&] { return noteTop() == placedAt + 86; }},
        {"the tune played", kPlayTune, [&] { return sounds->GetPlayNumber() > played; }},
        {"the note deleted", kDeleteNote,
         [&] { return !page->FindControl(nullptr, u"note") && !wnd::IsWindow(noteWindow); }},
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.what);
        Push(request.command);
        ASSERT_TRUE(PumpUntil(request.done, request.what));
    }

    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

}  // namespace
}  // namespace program_test
