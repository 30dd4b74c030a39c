/*
 * Lets a test drive the add-on screens and then compare one log of text lines with what it
 * expected. SetUp builds the folders and the add-on manager, hands the manager to the host, goes
 * online and routes message boxes into the host's log, so calls and boxes keep their common order.
 * Announce feeds add-ons in through OnChannelAdded, and the screens reach them through the host. A
 * derived fixture must run this SetUp before it announces anything, because the manager does not
 * exist until then.
 */
#pragma once
// The add-on screens over a real add-on manager and a recording program around them.
#include <memory>
#include <string>
#include <vector>

#include "addons/command_executor.h"
#include "addons/media_channels_manager.h"
#include "addons/tests/builders.h"
#include "addons/tests/fake_services.h"
#include "addons/views/addon_views_host.h"
#include "foundation/file.h"
#include "foundation/strings.h"
#include "platform/fs/device_path.h"
#include "platform/ui/dialog.h"
#include "testing/support/temp_root.h"
#include "ui/base_view.h"
#include "ui/tests/view_fixture.h"

namespace addon_views_test {

// Records what the screens ask of the program, one line per call.
class RecordingHost : public IAddOnViewsHost {
public:
    CMediaChannelsManager* AddOns() override { return addOns; }
    // The brackets keep empty values visible: no user and no password gives "subscribe 31 [] []".
    void ChangeAddOnSubscription(uint16_t id, bool subscribe, const WString& user, const WString& password) override {
        Log((subscribe ? "subscribe " : "unsubscribe ") + std::to_string(id) + " [" + WideToUtf8(user) + "] [" +
            WideToUtf8(password) + "]");
    }
    void RequestMediaChannelMessage(uint16_t id, int kind) override {
        Log("request " + std::to_string(id) + " " + std::to_string(kind));
    }
    std::vector<AddOnServiceRecord> Services() override { return services; }
    // The two strings are dropped, so a test cannot check them through the log.
    void ChangeServiceState(int action, int id, const WString&, const WString&) override {
        Log("service state " + std::to_string(action) + " " + std::to_string(id));
    }
    void ShowServiceDetails(int id, const WString& name, int) override {
        Log("service details " + std::to_string(id) + " " + WideToUtf8(name));
    }
    void ShowSipNames() override { Log("sip names"); }
    int GetAddOnsViewStyle() override { return style; }
    // Kept but not logged; tests read style instead.
    void SetAddOnsViewStyle(int s) override { style = s; }
    ui::CTabControl* TabBar() override { return nullptr; }
    void ShowBuddiesView() override { Log("buddies"); }
    bool ShowActiveCall() override { return false; }
    void ShowCallView() override { Log("call view"); }
    bool IsCellularIdle() override { return true; }
    void Exit(bool ask) override { Log(ask ? "exit ask" : "exit"); }
    IViewPlaceHolder* BuddiesHost() override { return buddies; }
    IViewPlaceHolder* ChatHost(const WString&, uint16_t) override { return nullptr; }
    void ShowMediaChannelPage(CMediaView*) override { Log("show page"); }
    bool BlinkPhase() override { return blink; }

    void Log(const std::string& line) { log.push_back(line); }

    CMediaChannelsManager* addOns = nullptr;
    std::vector<AddOnServiceRecord> services;
    // Stays null unless a test sets it; with null, a control meant for the buddies view finds no
    // host.
    IViewPlaceHolder* buddies = nullptr;
    int style = 0;
    bool blink = true;
    std::vector<std::string> log;
};

class AddOnViewsTest : public velmo::test::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        // A failed ASSERT_EQ leaves SetUp at once, so no manager is built over a folder that could
        // not be made.
        ASSERT_EQ(MakeDirectory(u"\\Program Files\\"), LIB_OK);
        ASSERT_EQ(MakeDirectory(plat::fs::InstallFolder()), LIB_OK);
        addOns = std::make_unique<CMediaChannelsManager>(plat::fs::InstallFolder());
        host.addOns = addOns.get();
        // Offline, activating an item in the management list brings up a warning box instead of a
        // request.
        Core().state = ui::kStateOnline;
        // Answers OK for the user, so a box does not hold up the test.
        wnd::SetMessageBoxHook([this](const wnd::MessageBoxRecord& box) {
            // Boxes end their texts with a full stop; the log keeps the string table's text.
            WString text = box.text;
            if (!text.empty() && text.back() == u'.') text.pop_back();
            host.Log("box " + WideToUtf8(text));
            return wnd::IDOK;
        });
    }
    void TearDown() override {
        // Delivers posted messages while the manager and the host still exist.
        wnd::PumpMessages();
        ViewTest::TearDown();
    }

    // Announces an add-on; `subscribed` marks it as the subscription answer does.
    void Announce(uint16_t id, const char16_t* name, uint8_t flags, bool subscribed = false,
                  const char16_t* description = u"") {
        auto d = std::make_unique<MediaChannelDescription>();
        d->channelId = id;
        d->name = name;
        d->description = description;
        d->flags = flags;
        d->icon.nested = addons_test::Text(u"", u"");
        addOns->OnChannelAdded(std::move(d));
        if (subscribed) addOns->MarkSubscribed(id);
    }
    std::string Text(uint32_t id) { return WideToUtf8(Skin().GetString(id, true)); }

    // Members are destroyed in reverse order: the manager first, then the host, and the temporary
    // root last.
    velmo::test::TempRoot root;
    RecordingHost host;
    std::unique_ptr<CMediaChannelsManager> addOns;
};

}  // namespace addon_views_test
