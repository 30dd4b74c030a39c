// The server-wait indication in the running program, on the manual clock: asking for an add-on's
// page animates the buddy list's connection icon until the page comes, the server says it has
// none, 240 s pass without an answer, or the session is lost. A page that comes gets its tab; only
// the page asked for comes to the front and wakes the device.
#include "addons/views/media_view.h"
#include "addons/views/media_view_manager.h"
#include "app/main_window.h"
#include "app/module/module_addons.h"
#include "app/module/tests/addon_samples_push.h"
#include "app/module/tests/program_fixture.h"
#include "platform/base/clock.h"
#include "platform/device/power.h"
#include "platform/ui/screen.h"
#include "ui/status_icons.h"
#include "ui/tab_control.h"

namespace program_test {
namespace {

constexpr uint16_t kTips = 501;
constexpr int kConnectingSlot = 3, kOnlineSlot = 1;
constexpr uint32_t kPresenceBatchMs = 500;

// The demo's add-on, subscribed at sign-in; the service keeps its page until the test sends it.
class ServerWaitTest : public ProgramTest {
protected:
    void SetUp() override {
        plat::UseManualClock();
        ProgramTest::SetUp();
    }
    void TearDown() override {
        ProgramTest::TearDown();
        plat::device::ResetPowerStandIn();
        plat::UseRealClock();
    }
    void SignIn() {
        velmo::service::FeatureConfig features;
        features.addonSamples["alice"] = velmo::service::SampleFolder() + "/demo.addon";
        features.answerAddonPages = false;
        service.GetFeatures().Configure(features);
        ASSERT_EQ(program.Claim(), -1);
        ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
        LogInThroughForm(u"alice", u"secret");
        ASSERT_TRUE(PumpUntil([&] { return SessionStarted() && Module().State() == STATE_ONLINE; }, "online"));
        // The add-on's row comes with a presence batch, which waits for its 500 ms timer.
        ASSERT_TRUE(PumpUntil(
            [&] {
                if (Module().PendingPresence() > 0) wnd::AdvanceTime(kPresenceBatchMs);
                return TipsRow() >= 0;
            },
            "the add-on's row"));
    }
    int TipsRow() {
        const auto rows = Module().ContactsView()->RowTexts();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].rfind(u"Tips", 0) == 0) return int(i);
        return -1;
    }
    // The buddy list on screen with the add-on selected, then View: the page is asked for.
    void AskForThePage() {
        CContactsView* buddies = Module().ContactsView();
        Module().ShowContactsView();
        ASSERT_TRUE(PumpUntil([&] { return Showing(buddies); }, "the buddy list"));
        for (int i = 0; i < 10 && buddies->SelectedRow() != TipsRow(); ++i) {
            wnd::Key(buddies->SelectedRow() < TipsRow() ? wnd::VK_DOWN : wnd::VK_UP);
            wnd::PumpMessages();
        }
        ASSERT_EQ(buddies->SelectedRow(), TipsRow());
        const size_t asked = PageRequests();
        SoftKey(0);  // View
        ASSERT_TRUE(PumpUntil([&] { return PageRequests() > asked; }, "the request at the service"));
    }
    size_t PageRequests() {
        size_t n = 0;
        for (const std::string& body : service.GetFeatures().AddonBodies("alice")) n += body.rfind("GM", 0) == 0;
        return n;
    }
    // The service sends the add-on's page.
    void SendThePage() {
        std::vector<velmo::service::SampleNode> demo;
        std::string error;
        ASSERT_TRUE(velmo::service::LoadSample(velmo::service::SampleFolder() + "/demo.addon", demo, error)) << error;
        for (const auto& form : demo)
            if (form.text == "MD")
                service.GetFeatures().SendAddonPayload("alice", velmo::service::EncodeSampleMessage(form));
    }
    CMediaView* Page() { return Module().AddOns()->ViewManager()->FindChannelView(kTips); }
    const ui::CTabControl::Tab* TabOf(ui::CBaseView* view) {
        for (const ui::CTabControl::Tab& tab : Module().TabBar()->tabs)
            if (tab.view == view) return &tab;
        return nullptr;
    }
    bool Selected(ui::CBaseView* view) {
        const ui::CTabControl& tabs = *Module().TabBar();
        return tabs.current >= 0 && size_t(tabs.current) < tabs.tabs.size() &&
               tabs.tabs[size_t(tabs.current)].view == view;
    }
    WString PowerState() {
        WString state;
        EXPECT_TRUE(plat::device::GetSystemPowerState(state));
        return state;
    }
    ui::CIconAnimation& BuddyListIcon() { return Module().ContactsView()->GetStatusIcons()->connectionIcon; }
    bool Animating() {
        ui::CIconAnimation& icon = BuddyListIcon();
        return icon.timerRunning && icon.frameCount == 4 && icon.image == Module().Skin()->Image(kConnectingSlot);
    }
    void ExpectWaiting(const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(Module().ServerWaiting());
        EXPECT_EQ(Module().PendingAddOnId(), kTips);
        EXPECT_TRUE(Animating());
    }
};

TEST_F(ServerWaitTest, AskingForAPageAnimatesUntilThePageComesOrTheWaitEnds) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    EXPECT_FALSE(Module().ServerWaiting());
    EXPECT_EQ(Module().PendingAddOnId(), -1);

    // The page comes: the wait ends and the page is on screen.
    ASSERT_NO_FATAL_FAILURE(AskForThePage());
    ExpectWaiting("asked for the page");
    const int frame = BuddyListIcon().currentFrame;
    wnd::AdvanceTime(BuddyListIcon().timerInterval);
    EXPECT_EQ(BuddyListIcon().currentFrame, (frame + 1) % 4) << "the icon animates";
    ASSERT_NO_FATAL_FAILURE(SendThePage());
    CMediaView* page = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            page = Page();
            return page && Showing(page) && !Module().ServerWaiting();
        },
        "the page, and the wait over"));
    Module().ShowContactsView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "the buddy list again"));
    EXPECT_FALSE(BuddyListIcon().timerRunning);
    EXPECT_EQ(BuddyListIcon().image, Module().Skin()->Image(kOnlineSlot));

    // No answer: the wait ends by itself after 240 s, not before.
    ASSERT_NO_FATAL_FAILURE(AskForThePage());
    ExpectWaiting("asked again");
    wnd::AdvanceTime(kServerWaitMs - 1);
    ExpectWaiting("a moment before the end");
    wnd::AdvanceTime(1);
    EXPECT_FALSE(Module().ServerWaiting());
    EXPECT_FALSE(BuddyListIcon().timerRunning);
    EXPECT_EQ(BuddyListIcon().image, Module().Skin()->Image(kOnlineSlot));
    EXPECT_EQ(Module().PendingAddOnId(), kTips) << "the pending add-on stays";

    // The server has no page: the wait ends and the user is told.
    ASSERT_NO_FATAL_FAILURE(AskForThePage());
    ExpectWaiting("asked a third time");
    boxes.clear();
    PushAddonSample(service, "alice", "(NN 501)");
    ASSERT_TRUE(PumpUntil([&] { return !Module().ServerWaiting() && !boxes.empty(); }, "the wait over, with a box"));
    EXPECT_EQ(boxes, std::vector<WString>{u"No message received, server not responding"});
    EXPECT_FALSE(BuddyListIcon().timerRunning);

    // The session is lost: the wait ends with it.
    ASSERT_NO_FATAL_FAILURE(AskForThePage());
    ExpectWaiting("asked a fourth time");
    service.DropSessions();
    ASSERT_TRUE(PumpUntil([&] { return !Module().ServerWaiting(); }, "the wait over with the session"));
    EXPECT_FALSE(BuddyListIcon().timerRunning);
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

TEST_F(ServerWaitTest, OnlyThePageAskedForComesToTheFrontAndWakesTheDevice) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    plat::device::SetSystemPowerState(u"useridle");

    // Not asked for: the page gets its tab, named after the add-on, and stays behind.
    ASSERT_NO_FATAL_FAILURE(SendThePage());
    ASSERT_TRUE(PumpUntil([&] { return Page() && TabOf(Page()); }, "the page's tab"));
    CMediaView* page = Page();
    EXPECT_TRUE(page->hasTab);
    EXPECT_EQ(TabOf(page)->caption, u"Tips");
    EXPECT_EQ(TabOf(page)->sortKey, 3);
    EXPECT_FALSE(Showing(page));
    EXPECT_FALSE(Selected(page));
    EXPECT_EQ(Module().PendingAddOnId(), -1);
    EXPECT_EQ(PowerState(), u"useridle");

    // Asked for: the same page comes to the front with its one tab selected, and the device wakes.
    ASSERT_NO_FATAL_FAILURE(AskForThePage());
    ASSERT_EQ(Module().PendingAddOnId(), kTips);
    const size_t tabs = Module().TabBar()->tabs.size();
    ASSERT_NO_FATAL_FAILURE(SendThePage());
    ASSERT_TRUE(PumpUntil([&] { return Showing(page) && Module().PendingAddOnId() == -1; }, "the page in front"));
    EXPECT_EQ(Page(), page);
    EXPECT_TRUE(Selected(page));
    EXPECT_EQ(Module().TabBar()->tabs.size(), tabs);
    EXPECT_EQ(PowerState(), u"on");
    EXPECT_FALSE(Module().ServerWaiting());

    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

}  // namespace
}  // namespace program_test
