// The main window's pages as tabs, on both editions: History and Add-ons from the start, Call while
// a call lasts, Transfers from the first transfer until its Close; switching by keys, by a tap on the
// strip and by "Go To"; and the strip and lists following a turned screen.
#include <fstream>

#include "app/module/call_view.h"
#include "app/module/history_views.h"
#include "app/module/tests/menu_keys.h"
#include "app/module/tests/peer_files.h"
#include "app/module/tests/signed_in_fixture.h"
#include "app/module/transfers_view.h"
#include "app/module/view_helpers.h"
#include "platform/fs/device_path.h"
#include "platform/fs/files.h"
#include "ui/layout_metrics.h"

namespace {

using namespace program_test;

class TabPagesTest : public SignedInTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        SignedInTest::SetUp();
        // A received file is saved where the save dialog proposes.
        wnd::SetFileDialogHook([](const wnd::OPENFILENAME& ofn, bool, WString* chosen) {
            *chosen = WString(ofn.lpstrInitialDir) + ofn.lpstrFile;
            return 1;
        });
    }
    void TearDown() override {
        wnd::SetFileDialogHook(nullptr);
        SignedInTest::TearDown();
    }
    void SignIn(engine_test::PeerProcess& bob) {
        ModuleOptions options;
        options.pocketPC = GetParam();
        SignInWithBob(bob, std::move(options));
    }
    // The captions of the tabs, in strip order, the selected one marked with '*'.
    std::vector<WString> Tabs() {
        std::vector<WString> captions;
        const ui::CTabControl* bar = Module().TabBar();
        for (size_t i = 0; i < bar->tabs.size(); ++i)
            captions.push_back((int(i) == bar->current ? u"*" : u"") + bar->tabs[i].caption);
        return captions;
    }
    void Press(wnd::UINT key) {
        wnd::Key(key);
        wnd::PumpMessages();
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
    bool StripIn(const ui::CBaseView* view) { return wnd::GetParent(Module().TabBar()->Handle()) == view->frameWindow; }
};

TEST_P(TabPagesTest, CallHistoryAndTransferPagesComeAndGoAsTabs) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignIn(bob);
    using Captions = std::vector<WString>;
    EXPECT_EQ(Tabs(), (Captions{u"*Buddies", u"History", u"Add-ons"}));
    for (const ui::CTabControl::Tab& tab : Module().TabBar()->tabs) EXPECT_TRUE(tab.icon && tab.icon->bitmap);

    // A tap on the History tab, Left back to the buddies from the list's search field.
    TapTab(1);
    CHistoryView* history = Module().HistoryView();
    ASSERT_TRUE(Showing(history));
    EXPECT_EQ(Tabs(), (Captions{u"Buddies", u"*History", u"Add-ons"}));
    EXPECT_TRUE(StripIn(history));
    Press(wnd::VK_LEFT);
    ASSERT_TRUE(Showing(Module().ContactsView()));
    EXPECT_TRUE(StripIn(Module().ContactsView()));

    // A call brings its tab, between Buddies and History; Right and Left move along the strip.
    ASSERT_TRUE(bob.Send("dial " + kind + " alice"));
    CCallProgresView* call = Module().CallView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(call) && call->StatusText() == u"Ringing..."; }, "the call rings"));
    EXPECT_EQ(Tabs(), (Captions{u"Buddies", u"*Call", u"History", u"Add-ons"}));
    EXPECT_TRUE(StripIn(call));
    Press(wnd::VK_RIGHT);
    EXPECT_TRUE(Showing(history));
    EXPECT_EQ(Tabs(), (Captions{u"Buddies", u"Call", u"*History", u"Add-ons"}));
    Press(wnd::VK_LEFT);
    EXPECT_TRUE(Showing(call));
    Press(wnd::VK_LEFT);
    EXPECT_TRUE(Showing(Module().ContactsView()));

    // The caller gives up: the missed call shows the history and the Call tab is gone.
    ASSERT_TRUE(bob.Send("hangup"));
    ASSERT_TRUE(CallEndedPasses());
    ASSERT_TRUE(PumpUntil([&] { return Showing(history) && history->RowTexts().size() == 1; }, "the missed call"));
    EXPECT_EQ(Tabs(), (Captions{u"Buddies", u"*History", u"Add-ons"}));

    // A file brings the Transfers tab before History; Close takes it away again.
    static_cast<void>(plat::fs::CreateDirectory(u"\\Outbox"));  // may be there already
    std::ofstream(plat::fs::ToRealPath(u"\\Outbox\\a.txt"), std::ios::binary) << "hello";
    ASSERT_TRUE(bob.Send("send-file " + Hex("\\Outbox\\a.txt") + " " + Hex("a.txt") + " alice " + kind));
    CTransferView* transfers = Module().TransfersView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(transfers) && transfers->RowTexts().size() == 1; }, "the transfer"));
    EXPECT_EQ(Tabs(), (Captions{u"Buddies", u"*Transfers", u"History", u"Add-ons"}));
    Press(wnd::VK_RIGHT);
    EXPECT_TRUE(Showing(history));
    // "Go To" in the history's options reaches the open Transfers tab.
    const WString transfersText = u"Transfers";
    wnd::HMENU goTo = Module().TabBar()->goToMenu;
    wnd::UINT transfersCommand = 0;
    for (int p = 0, n = wnd::GetMenuItemCount(goTo); p < n; ++p) {
        if (wnd::GetMenuString(goTo, wnd::UINT(p), wnd::MF_BYPOSITION) == transfersText)
            transfersCommand = wnd::GetMenuItemID(goTo, p);
    }
    ASSERT_NE(transfersCommand, 0u);
    ASSERT_TRUE(ChooseMenuCommand(OptionsMenuOf(history->menuBar), transfersCommand));
    ASSERT_TRUE(Showing(transfers));
    ASSERT_TRUE(ChooseMenuCommand(OptionsMenuOf(transfers->menuBar), CTransferView::kCmdClose));
    EXPECT_TRUE(Showing(Module().ContactsView()));
    EXPECT_EQ(Tabs(), (Captions{u"*Buddies", u"History", u"Add-ons"}));
    ExitAndStop();
}

TEST_P(TabPagesTest, ATurnedScreenLaysOutTheStripAndEveryPageAgain) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignIn(bob);
    const ui::CLayoutMetrics& metrics = Module().ViewCore()->metrics;
    const wnd::RECT stripBefore = metrics.tabStrip;
    const size_t sentBefore = service.MessagesFrom("alice").size();

    wnd::RotateScreen();
    wnd::PumpMessages();
    ASSERT_NE(metrics.tabStrip.Width(), stripBefore.Width());
    wnd::RECT strip;
    wnd::GetWindowRect(Module().TabBar()->Handle(), &strip);
    // The metrics place the strip in its view's frame.
    wnd::MapWindowPoints(nullptr, wnd::GetParent(Module().TabBar()->Handle()), &strip);
    EXPECT_EQ(strip, metrics.tabStrip);
    // The pages not shown follow too, so that switching to them shows them laid out.
    for (const ui::CBaseListView* list : {static_cast<const ui::CBaseListView*>(Module().HistoryView()->List()),
                                          static_cast<const ui::CBaseListView*>(Module().TransfersView()->List())}) {
        wnd::RECT r;
        wnd::GetWindowRect(list->Handle(), &r);
        wnd::MapWindowPoints(nullptr, wnd::GetParent(list->Handle()), &r);
        EXPECT_EQ(r, metrics.listArea);
    }
    // The session hears the new view sizes.
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto sent = service.MessagesFrom("alice");
            return std::find(sent.begin() + long(sentBefore), sent.end(), "mT:UD") != sent.end();
        },
        "the view sizes sent"));
    ExitAndStop();
}

INSTANTIATE_TEST_SUITE_P(Editions, TabPagesTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& edition) {
                             return edition.param ? "PocketPC" : "Smartphone";
                         });

}  // namespace
