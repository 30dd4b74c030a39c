// The tab bar: order of tabs, the "Go To" menu, widths, taps, blinking and removal.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/utf.h"
#include "ui/base_view.h"
#include "ui/resource_manager.h"
#include "ui/tab_control.h"
#include "view_fixture.h"
#include "resources/string_ids.h"

namespace ui {
namespace {

using velmo::test::ViewTest;

class NamedView : public CBaseView {
public:
    explicit NamedView(std::string n) : name(std::move(n)) { CreateFrame(); }
    void SetOnline(bool) override {}
    void OnShow(bool, bool) override {}
    void OnHide() override {}
    void OnRelayout() override {}
    std::string name;
};

class TabTest : public ViewTest, public ITabControlCallback {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        for (const char* n : {"Buddies", "Transfers", "History", "Add-ons", "Call", "Chat1", "Chat2", "Page"})
            views_[n] = new NamedView(n);
        tabs_ = std::make_unique<CTabControl>(this);
        ASSERT_TRUE(tabs_->CreateStrip(Skin().Image(65), Skin().Image(66), Skin().Image(67),
                                       views_["Buddies"]->Handle(), Metrics().tabStrip));
        struct Page {
            const char* view;
            uint32_t caption;
            int key;
        } pages[] = {{"Buddies", 622, 0}, {"Transfers", 883, 4}, {"History", 663, 5}, {"Add-ons", 900, 6}};
        for (const Page& p : pages) tabs_->AddPage(Info(p.view, Skin().GetString(p.caption, true), p.key));
        Core().SetActiveView(views_["Buddies"]);
    }
    void TearDown() override {
        tabs_.reset();
        ViewTest::TearDown();
    }
    TabPageInfo Info(const std::string& view, WString caption, int key) {
        TabPageInfo i;
        i.view = views_[view];
        i.caption = std::move(caption);
        i.sortKey = key;
        return i;
    }
    void Add(const std::string& view, int key, bool animated = false, bool attention = false,
             ImageHolder* icon = nullptr) {
        TabPageInfo i = Info(view, plat::Utf8ToUtf16(view), key);
        i.animated = animated;
        i.frameCount = animated ? 2 : 1;
        i.attention = attention;
        i.icon = icon;
        i.menuText = u"bob %d";  // a peer name that looks like a format
        tabs_->AddTab(i);
    }
    std::vector<std::string> Order() const {
        std::vector<std::string> out;
        for (const auto& t : tabs_->tabs) out.push_back(static_cast<NamedView*>(t.view)->name);
        return out;
    }
    // (command, text, greyed) of every "Go To" entry in order.
    std::vector<std::tuple<wnd::UINT, std::string, bool>> Menu() const {
        std::vector<std::tuple<wnd::UINT, std::string, bool>> out;
        for (int p = 0; p < wnd::GetMenuItemCount(tabs_->goToMenu); ++p)
            out.emplace_back(
                wnd::GetMenuItemID(tabs_->goToMenu, p),
                plat::Utf16ToUtf8(wnd::GetMenuString(tabs_->goToMenu, wnd::UINT(p), wnd::MF_BYPOSITION)),
                (wnd::GetMenuState(tabs_->goToMenu, wnd::UINT(p), wnd::MF_BYPOSITION) & wnd::MF_GRAYED) != 0);
        return out;
    }
    wnd::POINT TabCentre(int index) const {
        wnd::RECT r;
        wnd::GetWindowRect(tabs_->Handle(), &r);
        int x = tabs_->tabs.size() > size_t(tabs_->visibleCount) ? tabs_->arrowSize.cx / 2 : 0;
        for (int i = tabs_->firstVisible; i < index; ++i)
            x += i == tabs_->current ? tabs_->selectedWidth : tabs_->tabWidth;
        const int w = index == tabs_->current ? tabs_->selectedWidth : tabs_->tabWidth;
        return wnd::POINT{r.left + x + w / 2, (r.top + r.bottom) / 2};
    }
    void OnTabSelected(CBaseView* view) override { log_.push_back("selected " + static_cast<NamedView*>(view)->name); }
    void OnTabShowPage(const TabPageInfo& page) override {
        log_.push_back("page " + static_cast<NamedView*>(page.view)->name);
    }
    std::map<std::string, CBaseView*> views_;
    std::unique_ptr<CTabControl> tabs_;
    std::vector<std::string> log_;
};

TEST_F(TabTest, TabsKeepTheirSortOrderAndTheMenuFollows) {
    Add("Buddies", 0);
    Add("History", 5);
    Add("Add-ons", 6);
    tabs_->ActivatePage(views_["History"]);
    ASSERT_EQ(tabs_->current, 1);
    Add("Chat1", 2);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Buddies", "Chat1", "History", "Add-ons"}));
    EXPECT_EQ(tabs_->current, 2);  // still History
    Add("Chat2", 2);
    Add("Call", 7);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Buddies", "Chat1", "Chat2", "History", "Add-ons", "Call"}));
    EXPECT_EQ(tabs_->current, 3);
    const std::string chat = plat::Utf16ToUtf8(SubstituteText(Skin().GetString(res::kTextChatWithS, true), u"bob %d"));
    using E = std::tuple<wnd::UINT, std::string, bool>;
    EXPECT_EQ(Menu(), (std::vector<E>{{2255, "Buddies", false},
                                      {2254, "Transfers", false},
                                      {2253, "History", true},
                                      {2252, "Add-ons", false},
                                      {2001, chat, false},
                                      {2002, chat, false},
                                      {2005, "Call", false}}));
    tabs_->RemoveTab(views_["Chat1"]);
    EXPECT_EQ(tabs_->current, 2);
    EXPECT_EQ(Menu(), (std::vector<E>{{2255, "Buddies", false},
                                      {2254, "Transfers", false},
                                      {2253, "History", true},
                                      {2252, "Add-ons", false},
                                      {2001, chat, false},
                                      {2004, "Call", false}}));
}

TEST_F(TabTest, GoToMenuSwitchesPagesAndTabs) {
    Add("Buddies", 0);
    Add("Chat1", 2);
    tabs_->ActivatePage(views_["Buddies"]);
    // Down once and Enter in the popup: the second entry, Transfers, which has no tab.
    wnd::SetModalHook([](wnd::ModalKind kind, wnd::HWND) {
        if (kind != wnd::ModalKind::Menu) return;
        wnd::Key(wnd::VK_DOWN);
        wnd::Key(wnd::VK_RETURN);
    });
    const int command =
        wnd::TrackPopupMenuEx(tabs_->goToMenu, wnd::TPM_RETURNCMD, 10, 100, views_["Buddies"]->Handle());
    EXPECT_EQ(command, 2254);
    EXPECT_TRUE(tabs_->OnCommand(wnd::UINT(command)));
    EXPECT_TRUE(tabs_->OnCommand(2001));  // the chat's entry
    EXPECT_FALSE(tabs_->OnCommand(2002));
    EXPECT_FALSE(tabs_->OnCommand(97));
    EXPECT_EQ(log_, (std::vector<std::string>{"page Transfers", "selected Chat1"}));
    EXPECT_EQ(tabs_->current, 1);
}

TEST_F(TabTest, WidthsAndArrowsFollowTheTabCount) {
    const int w = Metrics().tabStrip.Width();
    Add("Buddies", 0);
    Add("History", 5);
    Add("Add-ons", 6);
    tabs_->ActivatePage(views_["Buddies"]);
    EXPECT_EQ(tabs_->tabWidth, 40);
    EXPECT_EQ(tabs_->selectedWidth, 120);
    Add("Chat1", 2);
    EXPECT_EQ(tabs_->selectedWidth, w - 120);
    Add("Chat2", 2);
    EXPECT_EQ(tabs_->selectedWidth, w - 120 - tabs_->arrowSize.cx);
}

TEST_F(TabTest, ATapSelectsOnlyWhenItStartsAndEndsOnTheSameTab) {
    Add("Buddies", 0);
    Add("History", 5);
    Add("Add-ons", 6);
    tabs_->ActivatePage(views_["Buddies"]);
    wnd::PaintNow();
    const wnd::POINT one = TabCentre(1), two = TabCentre(2);
    wnd::MouseDown(one.x, one.y);
    wnd::MouseUp(two.x, two.y);
    wnd::PumpMessages();
    EXPECT_TRUE(log_.empty());
    wnd::TapAt(two.x, two.y);
    EXPECT_EQ(log_, std::vector<std::string>{"selected Add-ons"});
    EXPECT_EQ(tabs_->current, 2);
}

constexpr wnd::COLORREF kTop = 0x0000FF, kBody = 0x808080, kCorner = 0x00FF00;

// A tab sprite: four top rows kTop, the rest kBody, the bottom-left pixel kCorner.
wnd::HBITMAP MakeSprite(int w, int h) {
    const wnd::HBITMAP bitmap = wnd::CreateBitmap(w, h);
    wnd::HDC dc = wnd::CreateCompatibleDC(nullptr);
    wnd::HGDIOBJ old = wnd::SelectObject(dc, bitmap);
    wnd::HBRUSH top = wnd::CreateSolidBrush(kTop), body = wnd::CreateSolidBrush(kBody),
                corner = wnd::CreateSolidBrush(kCorner);
    wnd::RECT all{0, 0, w, h}, topRows{0, 0, w, 4}, pixel{0, h - 1, 1, h};
    wnd::FillRect(dc, &all, body);
    wnd::FillRect(dc, &topRows, top);
    wnd::FillRect(dc, &pixel, corner);
    wnd::SelectObject(dc, old);
    wnd::DeleteDC(dc);
    for (wnd::HBRUSH b : {top, body, corner}) wnd::DeleteObject(b);
    return bitmap;
}

// Tab drawing with a low sprite that is higher than the strip: the cut keeps the sprite's top row on
// the tab's top edge, and the sprite's bottom-left pixel draws the strip's bottom line two pixels
// above the bottom under the unselected tabs and at the selected tab's right end.
TEST_F(TabTest, ACutSpriteKeepsItsTopEdgeAndTheBottomLineTakesTheCornerColour) {
    const int stripHeight = Metrics().tabStrip.Height();
    const int w = 160, h = stripHeight + 4;
    ASSERT_LT(h, 40);
    ImageHolder sprite{MakeSprite(w, h)};
    tabs_->tabSprite = &sprite;
    tabs_->spriteSize = wnd::SIZE{w, h};
    Add("Buddies", 0);
    Add("History", 5);
    Add("Add-ons", 6);
    Core().SetActiveView(views_["History"]);
    tabs_->ActivatePage(views_["History"]);
    wnd::PaintNow();
    wnd::RECT strip;
    wnd::GetWindowRect(tabs_->Handle(), &strip);
    const int bottomLine = strip.bottom - 2;
    // Rows 0-3 of the sprite are cut away; its top row still lies on the tab's top edge (the strip's
    // own black line is drawn over it at the very top, so look at the row below it for the body).
    const wnd::POINT left = TabCentre(0), selected = TabCentre(1), right = TabCentre(2);
    for (const wnd::POINT& c : {left, selected, right}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(wnd::ScreenPixel(c.x, strip.top + 1), kBody);
        EXPECT_EQ(wnd::ScreenPixel(c.x, bottomLine - 1), kBody);
    }
    EXPECT_EQ(wnd::ScreenPixel(left.x, bottomLine), kCorner);
    // The last tab's line stops 3 pixels short of its right end.
    const int rightEnd = right.x + tabs_->tabWidth / 2;
    EXPECT_EQ(wnd::ScreenPixel(right.x, bottomLine), kCorner);
    EXPECT_EQ(wnd::ScreenPixel(rightEnd - 4, bottomLine), kCorner);
    EXPECT_NE(wnd::ScreenPixel(rightEnd - 2, bottomLine), kCorner);
    // The selected tab is open at the bottom except for its right end's pixel.
    const int selectedRight = selected.x - tabs_->selectedWidth / 2 + tabs_->selectedWidth;
    EXPECT_NE(wnd::ScreenPixel(selected.x, bottomLine), kCorner);
    EXPECT_EQ(wnd::ScreenPixel(selectedRight - 1, bottomLine), kCorner);
    tabs_.reset();
    wnd::DeleteObject(sprite.bitmap);
}

// On a double-size screen the cut sprite's two top rows stay on the tab's top edge, below the
// strip's one-pixel line.
class WideTabTest : public TabTest {
public:
    WideTabTest() { profile_ = velmo::test::DeviceProfile{"PPC 480x640", 480, 640}; }
};

TEST_F(WideTabTest, ACutSpriteKeepsItsTopRows) {
    const int w = 320, h = Metrics().tabStrip.Height() + 8;
    ImageHolder sprite{MakeSprite(w, h)};
    tabs_->tabSprite = &sprite;
    tabs_->spriteSize = wnd::SIZE{w, h};
    Add("Buddies", 0);
    Add("History", 5);
    tabs_->ActivatePage(views_["Buddies"]);
    wnd::PaintNow();
    wnd::RECT strip;
    wnd::GetWindowRect(tabs_->Handle(), &strip);
    for (int tab : {0, 1}) {
        SCOPED_TRACE(tab);
        const wnd::POINT c = TabCentre(tab);
        EXPECT_EQ(wnd::ScreenPixel(c.x, strip.top + 1), kTop);
        EXPECT_EQ(wnd::ScreenPixel(c.x, strip.top + 2), kBody);
    }
    tabs_.reset();
    wnd::DeleteObject(sprite.bitmap);
}

// The chat tab with the skin's own chat icon cycles between its two frames: the tab looks different
// on consecutive ticks and the same every second tick. Each frame is kept in the view shots.
TEST_F(TabTest, TheSkinsChatIconShowsTwoFrames) {
    Add("Buddies", 0);
    Add("Chat1", 2, true, false, Skin().GetTabIcon(nullptr, 2));
    tabs_->ActivatePage(views_["Buddies"]);
    wnd::PaintNow();
    const wnd::POINT c = TabCentre(1);
    const int half = tabs_->tabWidth / 2, top = Metrics().tabStrip.top;
    const auto tabPixels = [&] {
        std::vector<wnd::COLORREF> pixels;
        for (int y = top; y < c.y + (c.y - top); ++y)
            for (int x = c.x - half; x < c.x + half; ++x) pixels.push_back(wnd::ScreenPixel(x, y));
        return pixels;
    };
    std::filesystem::create_directories(VIEW_SHOTS_DIR);
    std::vector<std::vector<wnd::COLORREF>> ticks;
    for (int i = 0; i < 3; ++i) {
        wnd::AdvanceTime(500);
        ticks.push_back(tabPixels());
        if (i < 2) {
            const std::string shot = std::string(VIEW_SHOTS_DIR) + "/chat-tab-frame-" + std::to_string(i) + ".png";
            EXPECT_TRUE(wnd::Screenshot(shot)) << shot;
        }
    }
    EXPECT_NE(ticks[0], ticks[1]);
    EXPECT_EQ(ticks[0], ticks[2]);
}

TEST_F(TabTest, NewChatTabCyclesUntilSelectedAndAttentionBlinks) {
    // A two-frame icon: red on the left, blue on the right, on the skin's transparent colour.
    ImageHolder icon{wnd::CreateBitmap(30, 11)};
    {
        wnd::HDC dc = wnd::CreateCompatibleDC(nullptr);
        wnd::HGDIOBJ old = wnd::SelectObject(dc, icon.bitmap);
        wnd::HBRUSH red = wnd::CreateSolidBrush(0x0000FF), blue = wnd::CreateSolidBrush(0xFF0000);
        wnd::RECT l{0, 0, 15, 11}, r{15, 0, 30, 11};
        wnd::FillRect(dc, &l, red);
        wnd::FillRect(dc, &r, blue);
        wnd::SelectObject(dc, old);
        wnd::DeleteDC(dc);
        wnd::DeleteObject(red);
        wnd::DeleteObject(blue);
    }
    Add("Buddies", 0);
    Add("Chat1", 2, true, false, &icon);
    tabs_->ActivatePage(views_["Buddies"]);
    wnd::PaintNow();
    const wnd::POINT c = TabCentre(1);
    std::vector<wnd::COLORREF> seen;
    for (int i = 0; i < 4; ++i) {
        wnd::AdvanceTime(500);
        seen.push_back(wnd::ScreenPixel(c.x, c.y));
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_EQ(seen[0], seen[2]);
    EXPECT_EQ(seen[1], seen[3]);
    EXPECT_TRUE(seen[0] == 0x0000FFu || seen[0] == 0xFF0000u);
    // Selected: the cycling stops.
    tabs_->SelectTab(1);
    wnd::AdvanceTime(500);
    const wnd::POINT s = TabCentre(1);
    const int iconX = s.x - tabs_->selectedWidth / 2 + 5 + (Metrics().tabStrip.Height() - 4) / 2;
    const wnd::COLORREF still = wnd::ScreenPixel(iconX, s.y);
    wnd::AdvanceTime(500);
    EXPECT_EQ(wnd::ScreenPixel(iconX, s.y), still);
    EXPECT_FALSE(tabs_->tabs[1].cycling);
    // An attention tab shows its icon on every second tick only.
    Add("Page", 3, false, true, &icon);
    tabs_->SelectTab(0);
    wnd::PaintNow();
    const wnd::POINT p = TabCentre(2);
    std::vector<wnd::COLORREF> blink;
    for (int i = 0; i < 4; ++i) {
        wnd::AdvanceTime(500);
        blink.push_back(wnd::ScreenPixel(p.x, p.y));
    }
    EXPECT_NE(blink[0], blink[1]);
    EXPECT_EQ(blink[0], blink[2]);
    wnd::DeleteObject(icon.bitmap);
}

TEST_F(TabTest, RemovalKeepsTheSelectedTabAndItStaysInView) {
    Add("Buddies", 0);
    Add("History", 5);
    tabs_->ActivatePage(views_["Buddies"]);
    tabs_->RemoveTab(views_["Buddies"]);  // the selected first tab
    EXPECT_EQ(tabs_->current, -1);
    for (const char* n : {"Buddies", "Chat1", "Chat2", "Page", "Add-ons", "Call"}) {
        static const std::map<std::string, int> keys{{"Buddies", 0}, {"Chat1", 2},   {"Chat2", 2},
                                                     {"Page", 3},    {"Add-ons", 6}, {"Call", 7}};
        Add(n, keys.at(n));
    }
    tabs_->ActivatePage(views_["Call"]);  // the last of 7
    ASSERT_EQ(tabs_->current, 6);
    EXPECT_EQ(tabs_->firstVisible, 3);
    tabs_->RemoveTab(views_["Chat1"]);  // left of the selection
    EXPECT_EQ(tabs_->current, 5);
    EXPECT_EQ(tabs_->tabs[size_t(tabs_->current)].view, views_["Call"]);
    EXPECT_LE(tabs_->firstVisible, tabs_->current);
    EXPECT_GT(tabs_->firstVisible + tabs_->visibleCount, tabs_->current);
}

}  // namespace
}  // namespace ui
