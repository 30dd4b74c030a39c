/*
 * Checks the screen geometry that CLayoutMetrics computes, comparing its rectangles and font
 * measures with worked numbers for several screens. LayoutFixture starts a headless screen,
 * measures it with InitScreen, derives the scale from the result, loads the skin at that scale and
 * runs CalculateLayout last. The tests then read the public fields or call the helpers. Synthetic
 * fonts keep the expected pixels fixed; the one test with real fonts compares bounds and shifts
 * instead. The screen and clock are global, so one fixture has to end before the next begins.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "platform/base/clock.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/screen.h"
#include "ui/layout_metrics.h"
#include "ui/resource_manager.h"

namespace wnd {
// Declared in the namespace of RECT so that argument-dependent lookup finds it when a failed
// comparison is printed. Without it the test output would show raw bytes.
std::ostream& operator<<(std::ostream& out, const RECT& r) {
    return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
}  // namespace wnd

namespace ui {
namespace {

using wnd::RECT;

// Fonts whose metrics follow their height, so the expected numbers do not depend on font files:
// tmHeight = |height|, internal leading 2, average width |height| / 2.
wnd::HFONT SyntheticFont(int height, int width, bool, FontMeasure* out) {
    // GDI takes a negative height as a character height, so the sign is dropped: -16 with width 0
    // gives height 16 and average width 8.
    const int h = height < 0 ? -height : height;
    *out = {h, 2, width ? width : h / 2};
    // There is no real font behind the numbers, so tests using this maker can check measures but
    // not handles.
    return nullptr;
}

// A headless screen of the given profile with metrics, skin and layout computed as the module does.
class LayoutFixture {
public:
    LayoutFixture(int width, int height, bool pocketPC, uint32_t quirks, int inputPanel, bool panelShown,
                  bool realFonts = false) {
        // Set before the screen starts, so its timers run on test time from the beginning.
        plat::UseManualClock();
        wnd::ScreenOptions options;
        options.width = width;
        options.height = height;
        options.topBarHeight = pocketPC ? 26 : 0;
        options.inputPanelHeight = inputPanel;
        started = wnd::StartScreen(options);
        // The panel must be up before InitScreen measures the screen; otherwise the work area
        // would not shrink.
        if (panelShown) wnd::SipShowIM(wnd::SIPF_ON);
        metrics.isPocketPC = pocketPC;
        metrics.quirks = quirks;
        // Installed before the layout is computed, so no region is sized from a real font.
        if (!realFonts) metrics.fontMaker = SyntheticFont;
        initialised = metrics.InitScreen();
        // Uses the rectangle just measured, so InitScreen has to come first. The skin below is
        // then created with the same scale.
        metrics.scale = CLayoutMetrics::ScaleForScreen(metrics.screenRect.Width(), metrics.screenRect.Height(), quirks);
        skin = std::make_unique<CResourceManager>(0, metrics.scale);
        loaded = skin->Load();
        // The metrics borrow the skin, which the fixture owns. It must be set before
        // CalculateLayout, since several regions take their size from skin images.
        metrics.skin = skin.get();
        metrics.CalculateLayout();
    }
    // Undoes the set-up in reverse order, so the next fixture starts with no screen and the real
    // clock.
    ~LayoutFixture() {
        wnd::StopScreen();
        plat::UseRealClock();
    }
    // Google Test's ASSERT macros cannot be used in a constructor, so the outcomes are kept here
    // for the test body to assert.
    bool started = false, initialised = false, loaded = false;
    CLayoutMetrics metrics;
    std::unique_ptr<CResourceManager> skin;
};

// One screen with the layout expected of it. In the table, orientation is 1 for upright screens
// and -1 for wide ones, f5 is also the height expected of font 3, and networkLeft counts from the
// left edge of the status row.
struct LayoutCase {
    const char* name;
    int width, height;
    bool pocketPC;
    uint32_t quirks;
    int inputPanel;  // height of the shown input panel; 0: hidden
    double scale;
    int orientation;
    RECT work, header, tabStrip, statusRow, listArea, lowerArea, popupArea;
    int f2, f4, f5, f10, f11, listItemHeight, networkLeft;
};

TEST(LayoutMetricsTest, RegionsForEachScreenAndScale) {
    // One case a line reads as a table.
    // clang-format off
    const LayoutCase cases[] = {
        {"PPC 240x320", 240, 320, true, 0, 0, 1.0, 1, {0, 0, 240, 268}, {0, 0, 240, 26}, {0, 242, 240, 268},
         {0, 0, 240, 25}, {-1, 27, 241, 239}, {0, 223, 240, 294}, {5, 192, 235, 268}, 17, 32, 16, 22, 15, 18, 5},
        {"PPC 320x240", 320, 240, true, 0, 0, 1.0, -1, {0, 0, 320, 188}, {0, 0, 320, 26}, {0, 162, 320, 188},
         {0, 0, 320, 25}, {-1, 27, 321, 159}, {0, 156, 320, 214}, {5, 112, 315, 188}, 17, 32, 16, 22, 15, 18, 5},
        {"PPC 240x320 input panel", 240, 320, true, 0, 80, 1.0, 1, {0, 0, 240, 188}, {0, 0, 240, 26},
         {0, 162, 240, 188}, {0, 0, 240, 25}, {-1, 27, 241, 159}, {0, 156, 240, 214}, {5, 112, 235, 188}, 17, 32, 16,
         22, 15, 18, 5},
        {"PPC 480x640", 480, 640, true, 0, 0, 2.0, 1, {0, 0, 480, 588}, {0, 0, 480, 53}, {0, 545, 480, 588},
         {0, 0, 480, 50}, {-1, 52, 481, 542}, {0, 490, 480, 614}, {5, 468, 475, 588}, 35, 64, 32, 44, 30, 34, 5},
        {"PPC 640x480", 640, 480, true, 0, 0, 2.0, -1, {0, 0, 640, 428}, {0, 0, 640, 53}, {0, 385, 640, 428},
         {0, 0, 640, 50}, {-1, 52, 641, 382}, {0, 356, 640, 454}, {5, 308, 635, 428}, 35, 64, 32, 44, 30, 34, 5},
        {"PPC 480x640 small fonts", 480, 640, true, 0x20, 0, 1.0, 1, {0, 0, 480, 588}, {0, 0, 480, 53},
         {0, 562, 480, 588}, {0, 0, 480, 25}, {-1, 27, 481, 559}, {0, 490, 480, 614}, {5, 468, 475, 588}, 35, 64, 32,
         22, 15, 18, 5},
        {"SP 176x220", 176, 220, false, 0, 0, 0.75, 1, {0, 0, 176, 220}, {0, 0, 176, 18}, {0, 200, 176, 220},
         {0, 0, 176, 19}, {-1, 21, 177, 197}, {0, 183, 176, 220}, {5, 144, 171, 220}, 12, 22, 11, 17, 11, 14, 2},
        {"SP 220x176", 220, 176, false, 0, 0, 0.75, -1, {0, 0, 220, 176}, {0, 0, 220, 18}, {0, 156, 220, 176},
         {0, 0, 220, 19}, {-1, 21, 221, 153}, {0, 146, 220, 176}, {5, 100, 215, 176}, 12, 22, 11, 17, 11, 14, 2},
        // Too short for the status row: it moves above the view and the lists start at the top.
        {"SP 176x220 short", 176, 220, false, 0, 160, 0.75, 1, {0, 0, 176, 60}, {0, 0, 176, 18}, {0, 40, 176, 60},
         {0, -19, 176, 0}, {-1, 2, 177, 37}, {0, 50, 176, 60}, {5, -16, 171, 60}, 12, 22, 11, 17, 11, 14, 2},
    };
    // clang-format on
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A case without a shown panel still configures one of 80 pixels, so the test also proves
        // that a hidden panel takes no space.
        LayoutFixture f(c.width, c.height, c.pocketPC, c.quirks, c.inputPanel ? c.inputPanel : 80, c.inputPanel != 0);
        ASSERT_TRUE(f.started && f.initialised && f.loaded);
        const CLayoutMetrics& m = f.metrics;
        EXPECT_EQ(m.scale, c.scale);
        EXPECT_EQ(m.orientation, c.orientation);
        EXPECT_EQ(m.sipHeight, c.inputPanel);
        // On the Pocket PC screens the work area is 52 pixels shorter than the screen, 26 of them
        // the top bar: 320 gives 268, and a panel of 80 leaves 188. The smartphone screens have no
        // top bar and keep all 220, or 60 above a panel of 160.
        EXPECT_EQ(m.workArea, c.work);
        EXPECT_EQ(m.header, c.header);
        EXPECT_EQ(m.tabStrip, c.tabStrip);
        EXPECT_EQ(m.statusRow, c.statusRow);
        EXPECT_EQ(m.listArea, c.listArea);
        EXPECT_EQ(m.lowerArea, c.lowerArea);
        EXPECT_EQ(m.popupArea, c.popupArea);
        EXPECT_EQ(m.fonts[2].height, c.f2);
        EXPECT_EQ(m.fonts[4].height, c.f4);
        EXPECT_EQ(m.fonts[5].height, c.f5);
        EXPECT_EQ(m.fonts[3].height, c.f5);
        EXPECT_EQ(m.fonts[10].height, c.f10);
        EXPECT_EQ(m.fonts[11].height, c.f11);
        EXPECT_EQ(m.listItemHeight, c.listItemHeight);
        EXPECT_EQ(m.networkIcon.left, m.statusRow.left + c.networkLeft);
        // Bottom-anchored regions hang from the tab strip, whatever the screen.
        EXPECT_EQ(m.searchLine.bottom, m.tabStrip.top - 3);
        EXPECT_EQ(m.chatEditLine.bottom, m.tabStrip.top - 3);
        EXPECT_EQ(m.contentList.bottom + 2, m.searchLine.top);
        // The picker ignores the tab strip and hangs from the work area instead: 268 - 2 = 266.
        EXPECT_EQ(m.pickerList.bottom, m.workArea.bottom - 2);
    }
}

TEST(LayoutMetricsTest, DerivedRegionsOfTheSmallPocketPc) {
    LayoutFixture f(240, 320, true, 0, 80, false);
    const CLayoutMetrics& m = f.metrics;
    // Synthetic F5: height 16, leading 2, average width 8 -> ih 16 + 2 + 4, cw 8 + 8 / 3.
    EXPECT_EQ(m.fonts[5].ih, 22);
    // Integer division: 8 / 3 is 2, so the cell is 10 wide.
    EXPECT_EQ(m.fonts[5].cw, 10);
    EXPECT_EQ(m.fonts[5].lh, 18);
    EXPECT_EQ(m.contentList, (RECT{3, 27, 237, 215}));
    // The height of 22 is the ih of F5, counted up from the bottom at 239.
    EXPECT_EQ(m.searchLine, (RECT{1, 217, 239, 239}));
    EXPECT_EQ(m.networkIcon, (RECT{5, 3, 25, 23}));  // image 11 is 20 x 20
    // Starts one pixel right of the network icon, and the service strip in turn starts five pixels
    // after this one ends at 78.
    EXPECT_EQ(m.connectionIcon, (RECT{26, 1, 78, 26}));
    EXPECT_EQ(m.connectionIconOffline, m.connectionIcon);
    EXPECT_EQ(m.serviceStrip, (RECT{83, 3, 237, 23}));  // one 20-pixel cell high before the strip exists
    EXPECT_EQ(m.pickerSearchLine, (RECT{1, 240, 239, 266}));
    EXPECT_EQ(m.pickerRowHeight, 22);      // ih(F7) beats image 68 (16) + 4
    EXPECT_EQ(m.connectionRowHeight, 26);  // image 69 (16) + 10 beats ih(F7) 22
    // Chat: the content area moves down by the top bar; the header starts after the icon square.
    EXPECT_EQ(m.chatContent, (RECT{0, 26, 240, 294}));
    // One F5 row of 22 pixels. The button takes the last 32 pixels of the width, so the header
    // ends at 208 where the button begins.
    EXPECT_EQ(m.chatHeader, (RECT{26, 26, 208, 48}));
    EXPECT_EQ(m.chatButton, (RECT{208, 26, 240, 48}));
    EXPECT_EQ(m.chatHistory, (RECT{1, 50, 239, 215}));
    // Given relative to the history, not the screen: the history measures 238 x 165, and the bar
    // fills its last 13 columns from top to bottom.
    EXPECT_EQ(m.chatHistoryScrollBar, (RECT{225, 0, 238, 165}));
    // Call screen: picture 96 x 96, lines of F7 (18) and F5 (18): gap (242 - 96 - 72) / 6 = 12.
    EXPECT_EQ(m.callNameLine, (RECT{0, 12, 240, 30}));
    EXPECT_EQ(m.callStatusLine, (RECT{0, 42, 240, 60}));
    EXPECT_EQ(m.callPicture, (RECT{72, 72, 168, 168}));
    EXPECT_EQ(m.callBottomLine, (RECT{0, 180, 240, 198}));
    EXPECT_EQ(m.fonts[6].ih, 48 / 3 + 4);  // image 49 is 60 x 48
    EXPECT_EQ(m.fonts[6].cw, 12);
    EXPECT_EQ(m.fonts[9].height, 16 - 3);
    EXPECT_EQ(m.addOnSmallRowHeight, 26);  // image 107 (24) + 2 beats lh(F10) 24
    EXPECT_EQ(m.addOnLargeRowHeight, 56);  // lh(F10) 24 + 2 x lh(F11) 16 beats image 108 (48) + 2
    wnd::SIZE list, chat;
    int line = 0;
    // The list size is that of listArea, 241 + 1 by 239 - 27, and the chat size is that of
    // chatHistory. The line height is the lh of F5.
    m.GetViewSizes(&list, &chat, &line);
    EXPECT_EQ(list.cx, 242);
    EXPECT_EQ(list.cy, 212);
    EXPECT_EQ(chat.cx, 238);
    EXPECT_EQ(chat.cy, 165);
    EXPECT_EQ(line, 18);
    EXPECT_EQ(&m.GetLargerFont(), &m.fonts[1]);  // equal heights: F1
    EXPECT_TRUE(m.IsTallEnough());
}

TEST(LayoutMetricsTest, HelpersFollowTheDevice) {
    LayoutFixture ppc(240, 320, true, 0, 80, false);
    EXPECT_EQ(ppc.metrics.GetFontUnit(0), 16);
    EXPECT_EQ(ppc.metrics.GetFontUnit(1), 26);
    EXPECT_EQ(ppc.metrics.GetFontUnit(2), 16);
    EXPECT_EQ(ppc.metrics.GetFontUnit(3), 12);
    // An index past the last unit gives 0 instead of failing.
    EXPECT_EQ(ppc.metrics.GetFontUnit(4), 0);
    // On this device the bar lies inside the given rectangle, 13 pixels wide against its right
    // edge.
    EXPECT_EQ(ppc.metrics.GetScrollBarRect({0, 0, 100, 50}), (RECT{87, 0, 100, 50}));
    // One line when the text fits, two when it takes the whole width.
    EXPECT_EQ(ppc.metrics.GetCaptionRow(100), (RECT{0, 28, 240, 46}));
    // 236 is the width left when two pixels are kept free at each side. Such a text gets a row 38
    // high, two lines of 18 and 2 more, where the short one gets 18.
    EXPECT_EQ(ppc.metrics.GetCaptionRow(236), (RECT{2, 28, 238, 66}));
}

TEST(LayoutMetricsTest, SmartphoneScrollBarAndQuirkUnit) {
    {
        // The inner block ends this fixture, and with it the screen, before the second one starts
        // its own.
        LayoutFixture sp(176, 220, false, 0, 80, false);
        // Here the bar is 20 wide and centred on the right edge: 10 pixels lie inside the
        // rectangle and 10 beyond it.
        EXPECT_EQ(sp.metrics.GetScrollBarRect({0, 0, 100, 50}), (RECT{90, 0, 110, 50}));
    }
    LayoutFixture quirk(480, 640, true, CLayoutMetrics::kQuirkSmallFonts, 80, false);
    // Whole pixels: 640 / 50 gives 12.
    EXPECT_EQ(quirk.metrics.GetFontUnit(3), 640 / 50);
    EXPECT_EQ(quirk.metrics.chatHeader.top, 13);  // the content top (26) halved
}

struct GridCase {
    const char* name;
    RECT area;
    int count, labelWidth, rowHeight;
    bool centre;
    std::vector<RECT> cells;
};

TEST(LayoutMetricsTest, GridPlacesPairsSideBySideOrStacked) {
    LayoutFixture f(240, 320, true, 0, 80, false);
    // Cells alternate label and field. Side by side, a label from 55 to 115 is followed ten pixels
    // on by its field, and the next pair starts at 18 + 20 + 18 = 56. Stacked, the field at 44
    // touches its label, and the next pair starts at 64 + 24 = 88.
    const GridCase cases[] = {
        // 2 x (60 + 5) fits in 240: side by side from x0 = (240 - 130) / 2 = 55; gap (100 - 5 - 40) / 3 = 18.
        {"side by side, centred",
         {0, 0, 240, 100},
         4,
         60,
         20,
         true,
         {{55, 18, 115, 38}, {125, 18, 185, 38}, {55, 56, 115, 76}, {125, 56, 185, 76}}},
        {"side by side, packed",
         {0, 10, 240, 100},
         4,
         60,
         20,
         false,
         {{55, 10, 115, 30}, {125, 10, 185, 30}, {55, 30, 115, 50}, {125, 30, 185, 50}}},
        // 2 x (150 + 5) > 240: stacked at x0 = (240 - 150) / 2 = 45; gap (200 - 5 - 50) / 6 = 24.
        {"stacked, centred",
         {0, 0, 240, 200},
         4,
         150,
         20,
         true,
         {{45, 24, 195, 44}, {45, 44, 195, 64}, {45, 88, 195, 108}, {45, 108, 195, 128}}},
        // A field keeps 5 pixels and the scroll-bar column free: 240 - 5 - 13 = 222. An odd count
        // places (5 - 1) / 2 + 1 = 3 pairs; the last label has no field.
        {"limits and odd count",
         {0, 0, 240, 90},
         5,
         110,
         20,
         false,
         {{5, 0, 115, 20}, {125, 0, 222, 20}, {5, 20, 115, 40}, {125, 20, 222, 40}, {5, 40, 115, 60}}},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        // LayoutGrid writes through a plain pointer, so the vector must already hold count
        // rectangles.
        std::vector<RECT> out(c.count);
        f.metrics.LayoutGrid(c.area, out.data(), c.count, c.labelWidth, c.rowHeight, c.centre);
        EXPECT_EQ(out, c.cells);
    }
}

TEST(LayoutMetricsTest, ScaleRule) {
    EXPECT_EQ(CLayoutMetrics::ScaleForScreen(240, 320, 0), 1.0);
    EXPECT_EQ(CLayoutMetrics::ScaleForScreen(480, 640, 0), 2.0);
    // Turning the screen does not change the scale, and a square screen of 240 still counts as
    // full size.
    EXPECT_EQ(CLayoutMetrics::ScaleForScreen(640, 480, 0), 2.0);
    EXPECT_EQ(CLayoutMetrics::ScaleForScreen(480, 640, 0x20), 1.0);
    EXPECT_EQ(CLayoutMetrics::ScaleForScreen(176, 220, 0), 0.75);
    EXPECT_EQ(CLayoutMetrics::ScaleForScreen(240, 240, 0), 1.0);
}

TEST(LayoutMetricsTest, RealFontsLayOutAndReplaceEachPass) {
    LayoutFixture f(240, 320, true, 0, 80, false, /*realFonts=*/true);
    CLayoutMetrics& m = f.metrics;
    // The real maker has to deliver a handle for every font record, unlike the synthetic one.
    for (const FontRecord& font : m.fonts) EXPECT_NE(font.font, nullptr);
    // Real measures depend on the fonts present, so only lower bounds are checked.
    EXPECT_GE(m.fonts[5].ih, 16);
    EXPECT_GT(m.fonts[5].cw, 0);
    EXPECT_GT(m.charsPerLine, 0);
    EXPECT_LT(m.searchLine.top, m.tabStrip.top);
    // Opening the input panel moves every bottom-anchored region up by its height.
    const RECT tab = m.tabStrip, search = m.searchLine, edit = m.chatEditLine, lower = m.lowerArea;
    wnd::SipShowIM(wnd::SIPF_ON);
    // Showing the panel does not update the metrics by itself: InitScreen has to measure the
    // screen again before the layout is recomputed.
    ASSERT_TRUE(m.InitScreen());
    // Overwrites the same fields, which is why the earlier rectangles were copied by value.
    m.CalculateLayout();
    const int h = m.sipHeight;
    EXPECT_EQ(h, 80);
    EXPECT_EQ(m.tabStrip.top, tab.top - h);
    EXPECT_EQ(m.searchLine.top, search.top - h);
    EXPECT_EQ(m.chatEditLine.top, edit.top - h);
    EXPECT_EQ(m.lowerArea.bottom, lower.bottom - h);
}

}  // namespace
}  // namespace ui
