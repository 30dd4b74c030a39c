// Where the views sit on the screen, in both editions: every frame the program made behind its
// full-screen splash starts below the shell's top bar, and the screen shows the bar above the view.
#include "app/module/account_setup_view.h"
#include "app/module/call_view.h"
#include "app/module/contacts_view.h"
#include "app/module/history_views.h"
#include "app/module/tests/program_fixture.h"
#include "app/module/transfers_view.h"
#include "platform/ui/screen.h"

namespace {

using namespace program_test;

struct Edition {
    const char* name;
    bool pocketPC;
    int width, height;
};

constexpr int kTopBar = 26;
constexpr wnd::COLORREF kTopBarColour = wnd::RGB(0x1F, 0x3A, 0x60);

class ViewFramesTest : public ProgramTest, public ::testing::WithParamInterface<Edition> {};

TEST_P(ViewFramesTest, FramesStartBelowTheTopBar) {
    wnd::ScreenOptions screen;
    screen.width = GetParam().width;
    screen.height = GetParam().height;
    screen.topBarHeight = kTopBar;
    ModuleOptions options;
    options.pocketPC = GetParam().pocketPC;
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(screen, options));
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "account set-up view"));

    EXPECT_EQ(wnd::GetWorkArea().top, kTopBar);
    const struct {
        const char* what;
        const ui::CBaseView* view;
    } views[] = {
        {"account set-up", Module().AccountSetupView()},
        {"buddies", Module().ContactsView()},
        {"history", Module().HistoryView()},
        {"call", Module().CallView()},
        {"transfers", Module().TransfersView()},
    };
    for (const auto& v : views) {
        ASSERT_TRUE(v.view && v.view->frameWindow) << v.what;
        wnd::RECT r;
        wnd::GetWindowRect(v.view->frameWindow, &r);
        EXPECT_EQ(r.top, kTopBar) << v.what;
        EXPECT_EQ(r.bottom, screen.height - wnd::MenuBarHeight()) << v.what;
    }

    // On the screen: the bar across the top, the view from the first row below it.
    wnd::PaintNow();
    ASSERT_TRUE(wnd::Screenshot(root.Path() + "/frames-" + GetParam().name + ".png"));
    for (int x : {1, screen.width / 2, screen.width - 2}) {
        EXPECT_EQ(wnd::ScreenPixel(x, 0), kTopBarColour) << x;
        EXPECT_EQ(wnd::ScreenPixel(x, kTopBar - 1), kTopBarColour) << x;
    }
    bool viewBelowBar = false;
    for (int x = 0; x < screen.width; ++x) viewBelowBar = viewBelowBar || wnd::ScreenPixel(x, kTopBar) != kTopBarColour;
    EXPECT_TRUE(viewBelowBar);

    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

const Edition kEditions[] = {
    {"PocketPC", true, 240, 320},
    {"Smartphone", false, 176, 220},
};

std::string EditionName(const ::testing::TestParamInfo<Edition>& edition) { return edition.param.name; }

INSTANTIATE_TEST_SUITE_P(Editions, ViewFramesTest, ::testing::ValuesIn(kEditions), EditionName);

}  // namespace
