// Views: soft-key bars, the view switch, scrolling forms and the shared background erase.
#include <string>
#include <vector>

#include "ui/base_view.h"
#include "ui/scrollable_view.h"
#include "view_fixture.h"

namespace ui {
namespace {

using velmo::test::ViewTest;

// A view that writes what the core does to it into a shared log.
class RecordingView : public CBaseView {
public:
    // The log is borrowed, not owned. Views given the same log interleave their entries, so a test
    // can check the order of calls across views.
    RecordingView(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
    // std::to_string has no bool overload; the flag is promoted to int and logged as 0 or 1, which
    // is why the expected entries read "(1)" and "(1,1)".
    void SetOnline(bool online) override { log_->push_back(name_ + ".SetOnline(" + std::to_string(online) + ")"); }
    void OnShow(bool online, bool activating) override {
        log_->push_back(name_ + ".OnShow(" + std::to_string(online) + "," + std::to_string(activating) + ")");
    }
    void OnHide() override { log_->push_back(name_ + ".OnHide"); }
    void OnRelayout() override { log_->push_back(name_ + ".OnRelayout"); }

private:
    std::string name_;
    std::vector<std::string>* log_;
};

// TBIF_BYINDEX makes wParam a position instead of a command id. The tests need this because blank
// keys share command 0: on bar 517 both keys have it, and a lookup by command could not tell left
// from right.
bool ButtonEnabled(wnd::HWND bar, int index) {
    wnd::TBBUTTONINFO info;
    info.dwMask = wnd::TBIF_STATE | wnd::TBIF_BYINDEX;
    wnd::SendMessage(bar, wnd::TB_GETBUTTONINFO, wnd::WPARAM(index), reinterpret_cast<wnd::LPARAM>(&info));
    return (info.fsState & wnd::TBSTATE_ENABLED) != 0;
}

// TB_GETBUTTON takes a position, so no mask is needed; 0 is the left key and 1 the right.
int ButtonCommand(wnd::HWND bar, int index) {
    wnd::TBBUTTON b;
    wnd::SendMessage(bar, wnd::TB_GETBUTTON, wnd::WPARAM(index), reinterpret_cast<wnd::LPARAM>(&b));
    return b.idCommand;
}

using ViewFrameworkTest = ViewTest;

// Each row builds one bar on a fresh view and checks both commands, both enabled states and the
// left key's text. A key with command 0 is expected to be disabled.
TEST_F(ViewFrameworkTest, SoftKeyBarsAreLocalisedAndBlankKeysDisabled) {
    struct Case {
        uint32_t bar;
        int language;
        int left, right;
        bool leftEnabled, rightEnabled;
        uint32_t leftText;  // base string id of the left key's text
    } cases[] = {
        {511, 3, 111, 97, true, true, 650},   // German block: 2611, strings + 2100
        {505, 0, 0, 106, false, true, 610},   // " " on the left: disabled
        {517, 5, 0, 0, false, false, 610},    // the wait dialog's blank bar
        {507, 0, 116, 106, true, true, 637},  // a bar whose menu does not exist still comes up
    };
    std::vector<std::string> log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bar);
        auto* view = new RecordingView("V", &log);
        // The language has to be set before CreateMenuBar, because the key texts checked below
        // come from that language's string block.
        view->languageIndex = c.language;
        ASSERT_TRUE(view->CreateFrame());
        ASSERT_TRUE(view->CreateMenuBar(view->Handle(), c.bar));
        EXPECT_EQ(ButtonCommand(view->menuBar, 0), c.left);
        EXPECT_EQ(ButtonCommand(view->menuBar, 1), c.right);
        EXPECT_EQ(ButtonEnabled(view->menuBar, 0), c.leftEnabled);
        EXPECT_EQ(ButtonEnabled(view->menuBar, 1), c.rightEnabled);
        wnd::TBBUTTONINFO info;
        info.dwMask = wnd::TBIF_TEXT | wnd::TBIF_BYINDEX;
        wnd::SendMessage(view->menuBar, wnd::TB_GETBUTTONINFO, 0, reinterpret_cast<wnd::LPARAM>(&info));
        // String blocks lie 700 ids apart, so the expected id is the base id plus 700 per
        // language: 650 + 700 * 3 = 2750 for the first row, and 610 + 700 * 5 = 4110 for the wait
        // dialog's bar.
        EXPECT_EQ(info.text, Skin().GetString(c.leftText + 700u * uint32_t(c.language), false));
        // Creating a frame and its bar leaves both hidden; they appear only when the view is
        // activated.
        EXPECT_FALSE(wnd::IsWindowVisible(view->menuBar));
        EXPECT_FALSE(wnd::IsWindowVisible(view->Handle()));
        // Destroying the frame also frees the view, so the pointer is dead from here on and the
        // next row allocates its own.
        wnd::DestroyWindow(view->Handle());
    }
}

// Covers three paths of SetActiveView: a change to another view, a repeat of the current one, and
// a change whose activation is withheld.
TEST_F(ViewFrameworkTest, ViewSwitchShowsOneViewAtATime) {
    std::vector<std::string> log;
    auto* a = new RecordingView("A", &log);
    auto* b = new RecordingView("B", &log);
    for (CBaseView* v : {static_cast<CBaseView*>(a), static_cast<CBaseView*>(b)}) {
        v->CreateFrame();
        EXPECT_TRUE(v->CreateMenuBar(v->Handle(), 511));
    }
    // The core passes its online state on to the view, so this is what makes the first argument of
    // the entries below 1.
    Core().state = kStateOnline;
    Core().SetActiveView(a);
    // Drops the entries of the first activation, which only served to give the next switch a
    // previous view to hide.
    log.clear();
    Core().SetActiveView(b);
    // The new view is activated before the old one is hidden, so B's two entries come ahead of
    // A.OnHide. Swapping those steps in the core would fail here.
    EXPECT_EQ(log, (std::vector<std::string>{"B.OnShow(1,1)", "B.SetOnline(1)", "A.OnHide"}));
    EXPECT_FALSE(a->active);
    EXPECT_TRUE(b->active);
    EXPECT_FALSE(wnd::IsWindowVisible(a->Handle()));
    EXPECT_FALSE(wnd::IsWindowVisible(a->menuBar));
    EXPECT_TRUE(wnd::IsWindowVisible(b->Handle()));
    EXPECT_TRUE(wnd::IsWindowVisible(b->menuBar));

    log.clear();
    Core().SetActiveView(b);  // already current: activated again, nothing hidden
    EXPECT_EQ(log, (std::vector<std::string>{"B.OnShow(1,1)", "B.SetOnline(1)"}));

    // A Smartphone whose keys the client unlocked during a call: a tabbed view becomes current unseen.
    Core().isPocketPC = false;
    // Withholding needs all four conditions at once: a tabbed view, unlocked keys, no Pocket PC
    // and an active call. Both callbacks therefore answer true and hasTab is set below.
    Core().keysUnlocked = [] { return true; };
    Core().hasActiveCall = [] { return true; };
    a->hasTab = true;
    log.clear();
    Core().SetActiveView(a);
    // No entry of A appears because its activation was skipped, yet B is still hidden. A is
    // current while neither frame is visible.
    EXPECT_EQ(log, (std::vector<std::string>{"B.OnHide"}));
    EXPECT_EQ(Core().CurrentView(), a);
    EXPECT_FALSE(wnd::IsWindowVisible(a->Handle()));
    EXPECT_FALSE(wnd::IsWindowVisible(b->Handle()));
}

// A form of `count` edit fields `rowHeight` apart that moves the focus with Up and Down and keeps
// the focused field in view.
class FormView : public CScrollableView {
public:
    // Field i starts at 5 + i * rowHeight and is 20 high. The content height includes the top
    // margin: two rows 30 apart start at 5 and 35 and give 65. The rightmost 10 pixels of the
    // client area are set aside for the bar.
    FormView(IEventScroolViewCallback* listener, int count, int rowHeight) : CScrollableView(listener) {
        CreateFrame();
        wnd::RECT client;
        wnd::GetClientRect(Handle(), &client);
        const wnd::RECT bar{client.right - 10, 0, client.right, client.bottom};
        const wnd::RECT view{0, 0, client.right - 10, client.bottom};
        for (int i = 0; i < count; ++i) {
            wnd::RECT r{10, 5 + i * rowHeight, 150, 5 + i * rowHeight + 20};
            fields.push_back(wnd::CreateWindowEx(0, u"EDIT", u"", wnd::WS_CHILD | wnd::WS_VISIBLE | wnd::WS_BORDER,
                                                 r.left, r.top, r.Width(), r.Height(), Handle(), nullptr, nullptr,
                                                 nullptr));
        }
        CreateScrollBar(count * rowHeight + 5, bar, view);
    }
    // A nonzero result tells the core that the key is used up. Releases and other keys return 0
    // and go on to normal dispatch. The clamp keeps the focus on the first or last field, and the
    // key counts as used there too.
    int OnKey(wnd::UINT vk, bool down) override {
        if (!down || (vk != wnd::VK_DOWN && vk != wnd::VK_UP)) return 0;
        focused = std::clamp(focused + (vk == wnd::VK_DOWN ? 1 : -1), 0, int(fields.size()) - 1);
        wnd::SetFocus(fields[size_t(focused)]);
        EnsureVisible(fields[size_t(focused)]);
        return 1;
    }
    void SetOnline(bool) override {}
    void OnShow(bool, bool) override {}
    void OnHide() override {}
    void OnRelayout() override {}
    std::vector<wnd::HWND> fields;
    int focused = 0;
};

struct ScrollCounter : IEventScroolViewCallback {
    void OnScroll() override { ++calls; }
    int calls = 0;
};

int TopOf(wnd::HWND child) {
    wnd::RECT r;
    wnd::GetWindowRect(child, &r);
    // GetWindowRect gives screen coordinates; mapping from the null window to the parent turns
    // them into the parent's client coordinates, so a scroll shows up as a change of top.
    wnd::MapWindowPoints(nullptr, wnd::GetParent(child), &r);
    return r.top;
}

// Positions count lines, not pixels. With a height of 268, for example, a line is int(13.9) = 13
// pixels and the rows are 26 apart, so the content is 785 pixels or 60 lines: nMax is 59 and a
// page is 20 lines.
TEST_F(ViewFrameworkTest, TallFormScrollsByLinesOfTheViewHeight) {
    ScrollCounter counter;
    const int h = wnd::DefaultFrameRect().Height();   // the frame's client height
    auto* form = new FormView(&counter, 30, h / 10);  // 3 x the view height
    const int lh = int(0.5 + h * 0.05);
    EXPECT_TRUE(form->scrollBarShown);
    EXPECT_EQ(form->lineHeight, lh);
    EXPECT_EQ(form->scrollInfo.nMax, int(0.5 + double(30 * (h / 10) + 5) / lh) - 1);
    EXPECT_EQ(form->scrollInfo.nPage, 20u);
    const int top0 = TopOf(form->fields[0]);
    wnd::SendMessage(form->Handle(), wnd::WM_VSCROLL, wnd::SB_PAGEDOWN);
    EXPECT_EQ(form->scrollInfo.nPos, 20);
    // Scrolling down by a page moves the children up by 20 lines, 260 pixels at a line height of
    // 13.
    EXPECT_EQ(TopOf(form->fields[0]), top0 - 20 * lh);
    EXPECT_EQ(counter.calls, 1);
    form->ScrollTo(1000);
    EXPECT_EQ(form->scrollInfo.nPos, form->scrollInfo.nMax - 19);
    form->ScrollTo(form->scrollInfo.nPos);
    EXPECT_EQ(counter.calls, 2);  // no move, no report
    wnd::DestroyWindow(form->Handle());

    // A short form hides the bar and centres its controls in the width the bar would take.
    auto* shortForm = new FormView(nullptr, 2, 30);
    EXPECT_FALSE(shortForm->scrollBarShown);
    // The same rectangle the constructor gives the first field, before any scrolling or centring.
    wnd::RECT r{10, 5, 150, 25};
    shortForm->OffsetRectForScroll(r);
    EXPECT_EQ(r.left, 10 + (shortForm->viewRect.right - shortForm->scrollBarRect.left) / 2);
}

TEST_F(ViewFrameworkTest, FocusMovedByKeysStaysInView) {
    auto* form = new FormView(nullptr, 24, 40);
    // Key messages reach only the core's current view, so the form has to be active; it need not
    // be registered with AddView for this.
    Core().SetActiveView(form);
    wnd::RECT view;
    wnd::GetClientRect(form->Handle(), &view);
    auto inView = [&](wnd::HWND field) {
        wnd::RECT r;
        wnd::GetWindowRect(field, &r);
        wnd::MapWindowPoints(nullptr, form->Handle(), &r);
        // Both edges must lie inside the client area, so a partly cut field counts as out of view.
        return r.top >= view.top && r.bottom <= view.bottom;
    };
    for (int i = 1; i < 24; ++i) {
        wnd::Key(wnd::VK_DOWN);
        wnd::PumpMessages();
        // A mismatch means a press was lost or moved the focus more than once, and the later view
        // checks would then look at the wrong field.
        ASSERT_EQ(form->focused, i);
        EXPECT_TRUE(inView(form->fields[size_t(i)])) << "field " << i << " pos " << form->scrollInfo.nPos;
    }
    EXPECT_GT(form->scrollInfo.nPos, 0);
    // The focus is on field 23 after the first loop, so the first Up lands on 22.
    for (int i = 22; i >= 0; --i) {
        wnd::Key(wnd::VK_UP);
        wnd::PumpMessages();
        EXPECT_TRUE(inView(form->fields[size_t(i)])) << "field " << i;
    }
    EXPECT_EQ(form->scrollInfo.nPos, 0);
}

TEST_F(ViewFrameworkTest, BackgroundEraseSparesChildrenButNotTheSelectionFrame) {
    std::vector<std::string> log;
    auto* view = new RecordingView("V", &log);
    view->CreateFrame();
    Core().SetActiveView(view);
    // The class has to exist before a child can be created from it. The default procedure is
    // enough, since the erase is told apart by class name.
    wnd::WNDCLASS wc;
    wc.lpfnWndProc = wnd::DefWindowProc;
    wc.lpszClassName = kSelectionFrameClass;
    wnd::RegisterClass(wc);
    wnd::HWND child = wnd::CreateWindowEx(0, u"STATIC", u"", wnd::WS_CHILD | wnd::WS_VISIBLE, 10, 10, 40, 40,
                                          view->Handle(), nullptr, nullptr, nullptr);
    wnd::HWND frame = wnd::CreateWindowEx(0, kSelectionFrameClass, u"", wnd::WS_CHILD | wnd::WS_VISIBLE, 100, 10, 40,
                                          40, view->Handle(), nullptr, nullptr, nullptr);
    ASSERT_TRUE(child && frame);
    // Erase into a black bitmap of the client size: children keep what is under them.
    wnd::HBITMAP bitmap = wnd::CreateBitmap(240, 200);
    wnd::HDC dc = wnd::CreateCompatibleDC(nullptr);
    wnd::HGDIOBJ old = wnd::SelectObject(dc, bitmap);
    EXPECT_EQ(EraseViewBackground(view->Handle(), dc), 1);
    // Puts the old bitmap back before the DC goes, so the test's bitmap is no longer selected when
    // its pixels are read and it is deleted.
    wnd::SelectObject(dc, old);
    wnd::DeleteDC(dc);
    // The mask drops the top byte and leaves the colour. The points (20, 20) and (110, 20) lie
    // inside the two 40-pixel children at x 10 and x 100, and (200, 100) lies outside both.
    EXPECT_EQ(wnd::GetBitmapPixel(bitmap, 20, 20) & 0xFFFFFF, 0x000000u);    // the child
    EXPECT_EQ(wnd::GetBitmapPixel(bitmap, 110, 20) & 0xFFFFFF, 0xFFFFFFu);   // the selection frame
    EXPECT_EQ(wnd::GetBitmapPixel(bitmap, 200, 100) & 0xFFFFFF, 0xFFFFFFu);  // the background
    wnd::DeleteObject(bitmap);
}

}  // namespace
}  // namespace ui
