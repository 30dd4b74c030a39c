// Status icons and the scrolling title header.
#include "platform/ui/gdi.h"
#include "ui/base_view.h"
#include "ui/resource_manager.h"
#include "ui/status_icons.h"
#include "view_fixture.h"

namespace ui {
namespace {

using velmo::test::ViewTest;

// Checks the status icon row and the scrolling title by setting the core's state, advancing the
// simulated clock and reading window rectangles and screen pixels. IconView is a bare view that
// owns the icons and exposes them through GetStatusIcons. The tests make it the active view before
// they update or measure anything. The header tests use it just as a parent window for the title.
// Animation and scrolling are stepped with AdvanceTime, so offsets can be checked to the pixel.
class IconView : public CBaseView {
public:
    IconView() {
        // The icons are created on the frame's handle, so the frame has to come first.
        CreateFrame();
        EXPECT_TRUE(icons.Create(Handle()));
    }
    CStatusIcons* GetStatusIcons() override { return &icons; }
    void SetOnline(bool) override {}
    void OnShow(bool, bool) override {}
    void OnHide() override {}
    void OnRelayout() override { icons.Relayout(); }
    CStatusIcons icons;
};

wnd::RECT ChildRect(wnd::HWND child) {
    wnd::RECT r;
    wnd::GetWindowRect(child, &r);
    // Converts from screen to parent coordinates, the form in which the Metrics() rectangles are
    // compared.
    wnd::MapWindowPoints(nullptr, wnd::GetParent(child), &r);
    return r;
}

using StatusIconsTest = ViewTest;

TEST_F(StatusIconsTest, OnlineAndOfflineImagesAndPlaces) {
    auto* view = new IconView;
    Core().SetActiveView(view);
    CStatusIcons& icons = view->icons;
    struct Case {
        int bearer;
        int slot;  // -1: the network icon is left alone
    } cases[] = {{0, 11}, {2, 11}, {3, 12}, {6, 12}, {8, 13}, {9, 11}, {7, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bearer);
        // Clears what the previous row placed. Without it the last row, bearer 7, would still find
        // the network icon where bearer 9 put it.
        icons.ShowOffline();
        Core().bearerKind = c.bearer;
        Core().state = kStateOnline;
        Core().UpdateStatusIcons();
        EXPECT_TRUE(icons.online);
        EXPECT_EQ(icons.connectionIcon.image, Skin().Image(1));
        EXPECT_EQ(ChildRect(icons.connectionIcon.Handle()), Metrics().connectionIcon);
        if (c.slot >= 0) {
            EXPECT_EQ(icons.networkIcon.image, Skin().Image(c.slot));
            EXPECT_EQ(ChildRect(icons.networkIcon.Handle()), Metrics().networkIcon);
        } else {
            // Left alone means the icon keeps the empty rectangle that ShowOffline gave it.
            const wnd::RECT r = ChildRect(icons.networkIcon.Handle());
            EXPECT_TRUE(wnd::IsRectEmpty(&r));
        }
    }
    Core().state = 2;
    Core().UpdateStatusIcons();
    EXPECT_FALSE(icons.online);
    EXPECT_EQ(icons.connectionIcon.image, Skin().Image(0));
    EXPECT_EQ(ChildRect(icons.connectionIcon.Handle()), Metrics().connectionIconOffline);
    wnd::RECT net = ChildRect(icons.networkIcon.Handle());
    EXPECT_TRUE(wnd::IsRectEmpty(&net));
    // Connecting: four frames every 500 ms at the offline place.
    icons.ShowConnecting();
    // Two steps of 500 ms lead from frame 0 to frame 2.
    wnd::AdvanceTime(1000);
    EXPECT_EQ(icons.connectionIcon.currentFrame, 2);
    icons.ShowOnline();
    EXPECT_FALSE(icons.connectionIcon.timerRunning);
}

TEST_F(StatusIconsTest, MarkedServiceCellIsOutlined) {
    auto* view = new IconView;
    Core().SetActiveView(view);
    CStatusIcons& icons = view->icons;
    icons.ShowOnline();
    wnd::PaintNow();
    wnd::RECT strip;
    wnd::GetWindowRect(icons.serviceStrip.Handle(), &strip);
    const int cells = int(Skin().serviceList.size());
    // The test marks entry 1 and needs at least one other cell to compare it with.
    ASSERT_GT(cells, 1);
    const int cell = int(20 * Metrics().scale);
    // With three cells of 20 pixels, for example, the first begins 60 pixels left of the strip's
    // right edge.
    const int x0 = strip.right - cells * cell;  // right-aligned strip
    icons.MarkService(int(Skin().serviceList[1]));
    // A service's place in the strip need not match its index in serviceList, so it is looked up.
    const int marked = Skin().FindServiceInStrip(int(Skin().serviceList[1]));
    ASSERT_GE(marked, 0);
    const int cellW = (strip.right - x0) / cells;
    // The cell's top edge is dashed black somewhere; the other cells' edges are not.
    auto blackOnTopEdge = [&](int i) {
        int n = 0;
        for (int x = x0 + i * cellW; x < x0 + (i + 1) * cellW; ++x) n += wnd::ScreenPixel(x, strip.top) == 0;
        return n;
    };
    // The outline is dashed, so only some pixels of the edge are black; the test asks for more
    // than two rather than a full row.
    EXPECT_GT(blackOnTopEdge(marked), 2);
    for (int i = 0; i < cells; ++i) {
        if (i == marked) continue;
        EXPECT_EQ(blackOnTopEdge(i), 0) << i;
    }
    // -1 stands for no service and removes the outline.
    icons.MarkService(-1);
    EXPECT_EQ(blackOnTopEdge(marked), 0);
}

TEST_F(StatusIconsTest, ShortWorkAreaHidesTheRow) {
    auto* view = new IconView;
    Core().SetActiveView(view);
    // A work area too short for the status row (a tall input panel on a small screen).
    Metrics().workArea.bottom = Metrics().workArea.top + 40;
    // Guards the setup: if 40 pixels were enough for the row, the checks below would prove nothing
    // about hiding it.
    ASSERT_FALSE(Metrics().IsTallEnough());
    view->icons.ShowOnline();
    view->icons.Relayout();
    EXPECT_FALSE(wnd::IsWindowVisible(view->icons.connectionIcon.Handle()));
    EXPECT_FALSE(wnd::IsWindowVisible(view->icons.serviceStrip.Handle()));
    EXPECT_FALSE(wnd::IsWindowVisible(view->icons.networkIcon.Handle()));
}

class HeaderTest : public ViewTest {
protected:
    // A header of the width and a title `extra` pixels wider than 90 % of it.
    CMCHeader* MakeHeader(int extra) {
        view_ = new IconView;
        Core().SetActiveView(view_);
        const int width = 200;
        auto* header = new CMCHeader(u"");
        EXPECT_TRUE(header->CreateHeader(view_->Handle(), wnd::RECT{0, 0, width, 26}));
        WString title;
        wnd::HDC dc = wnd::GetDC(nullptr);
        // The title is measured in the font whose width the header is expected to report, or
        // titleWidth_ would not match textSize.
        wnd::SelectObject(dc, Metrics().fonts[2].font);
        wnd::SIZE size;
        while (true) {
            title += u"W";
            wnd::GetTextExtentPoint32(dc, title, &size);
            // At width 200 the limit is 180, so an extra of 1 stops at 181 or more. The title
            // grows by whole letters and may overshoot by part of one.
            if (size.cx >= width * 9 / 10 + extra) break;
        }
        wnd::ReleaseDC(nullptr, dc);
        header->SetText(title);
        titleWidth_ = size.cx;
        return header;
    }
    IconView* view_ = nullptr;
    int titleWidth_ = 0;
};

TEST_F(HeaderTest, WideTitlePausesThenScrollsAndComesBackFromTheRight) {
    CMCHeader* header = MakeHeader(1);
    ASSERT_GT(titleWidth_, 180);
    EXPECT_EQ(header->textSize.cx, titleWidth_ + 20);  // the gap after it
    wnd::AdvanceTime(999);
    EXPECT_EQ(header->offset, 0);
    // One millisecond completes the 1000 ms pause; five steps of 20 ms then move the title one
    // pixel each, to -5.
    wnd::AdvanceTime(1 + 20 * 5);
    EXPECT_EQ(header->offset, -5);
    // Past its width it re-enters at the right edge, then walks back to rest and pauses.
    wnd::AdvanceTime(20 * uint32_t(header->textSize.cx - 5 + 1));
    EXPECT_EQ(header->offset, 200);
    // From 200 back to rest is 200 steps of one pixel.
    wnd::AdvanceTime(20 * 200);
    EXPECT_EQ(header->offset, 0);
    wnd::AdvanceTime(900);
    EXPECT_EQ(header->offset, 0);
    // Together with the 900 ms above this makes 1020: the full pause and one step.
    wnd::AdvanceTime(120);
    EXPECT_LT(header->offset, 0);
    // Hidden: stopped and at rest; shown again: a new pause first.
    wnd::ShowWindow(header->Handle(), wnd::SW_HIDE);
    EXPECT_EQ(header->offset, 0);
    wnd::AdvanceTime(3000);
    EXPECT_EQ(header->offset, 0);
    wnd::ShowWindow(header->Handle(), wnd::SW_SHOW);
    // The pause starts afresh after showing, so three steps after 1000 ms give -3 and nothing is
    // left of the earlier scroll.
    wnd::AdvanceTime(1000 + 20 * 3);
    EXPECT_EQ(header->offset, -3);
}

TEST_F(HeaderTest, TitleThatFitsNeverScrolls) {
    CMCHeader* header = MakeHeader(0);
    header->SetText(u"Short");
    // Far longer than the pause, so a title that wrongly scrolled would have left 0 by now.
    wnd::AdvanceTime(5000);
    EXPECT_EQ(header->offset, 0);
    wnd::PaintNow();
    // Teal title at a tenth of the width, a black rule at the bottom.
    wnd::RECT r;
    wnd::GetWindowRect(header->Handle(), &r);
    int teal = 0;
    // The title starts near pixel 20 of 200, inside the 60 columns scanned; the last row is left
    // out because it holds the rule.
    for (int y = r.top; y < r.bottom - 1; ++y)
        for (int x = r.left; x < r.left + 60; ++x) teal += wnd::ScreenPixel(x, y) == kHeaderTextColour;
    EXPECT_GT(teal, 5);
    EXPECT_EQ(wnd::ScreenPixel(r.left + 100, r.bottom - 1), 0x000000u);
}

}  // namespace
}  // namespace ui
