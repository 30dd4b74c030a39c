// The owner-drawn list: selection, keys, strokes, the scroll bar, taps, the marquee, the empty
// text and the background; and the animated icon.
#include <string>
#include <vector>

#include "ui/base_view.h"
#include "ui/icon_animation.h"
#include "ui/list_view.h"
#include "view_fixture.h"

namespace ui {
namespace {

using velmo::test::ViewTest;

// The smallest concrete list: the base class handles selection and scrolling, and this one
// supplies the row painting. The row number is the index into texts, so both must be kept in step.
class TextList : public CBaseListView {
public:
    using CBaseListView::CBaseListView;
    std::vector<WString> texts;

protected:
    void PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) override {
        const bool selected = item.itemState & wnd::ODS_SELECTED;
        wnd::FillRect(dc, &item.rcItem, selected ? selectionBrush : backgroundBrush);
        // A row beyond the texts is painted empty instead of reading past the end. The conditional
        // makes a temporary string, which the reference keeps alive until the function returns.
        const WString& text = item.itemID < texts.size() ? texts[item.itemID] : WString();
        // Two pixels are left free at each side, so the text cell is four narrower than the row.
        // The marquee test relies on that width.
        DrawMarqueeText(dc, item.rcItem.left + 2, item.rcItem.top, item.rcItem.right - 2, item.rcItem.bottom, text,
                        CViewCore::Instance()->metrics.fonts[1].font, selected);
    }
};

// A view that owns a list, moves its selection with Up/Down and logs the list's reports.
class ListHostView : public CBaseView, public IListEvent {
public:
    explicit ListHostView(int rows) {
        // The frame has to exist first: the client size and the list's parent window both come
        // from it.
        CreateFrame();
        wnd::RECT client;
        wnd::GetClientRect(Handle(), &client);
        list = new TextList(this);
        EXPECT_TRUE(list->Create(Handle(), 0, 0, client.right, client.bottom, u"< No items >"));
        for (int i = 0; i < rows; ++i) list->texts.push_back(u"Row " + WString(1, char16_t(u'A' + i % 26)));
        // Set after the texts are filled, so a paint caused by the new count finds them. The
        // letters repeat after 26 rows: rows 0 and 26 are both "Row A".
        list->SetItemCount(rows);
    }
    int OnKey(wnd::UINT vk, bool down) override {
        // Key releases are left unhandled, so one press moves the selection by one row. The return
        // value 1 marks a key as used.
        if (!down) return 0;
        if (vk == wnd::VK_DOWN)
            list->SelectNext();
        else if (vk == wnd::VK_UP)
            list->SelectPrevious();
        else
            return 0;
        return 1;
    }
    void OnItemActivate() override { log.push_back("activate"); }
    // Asks the list for its selection during the report, so the log also proves that the new value
    // is in place before the listener hears of it.
    void OnSelectionChanged() override { log.push_back("selection " + std::to_string(list->GetSelection())); }
    void OnItemClick() override { log.push_back("click"); }
    void SetOnline(bool) override {}
    void OnShow(bool, bool) override {}
    void OnHide() override {}
    void OnRelayout() override {}
    int Top() const { return int(wnd::SendMessage(list->Handle(), wnd::LVM_GETTOPINDEX)); }
    wnd::POINT RowCentre(int row) const {
        wnd::RECT r;
        // The rectangle depends on the current scroll position and is in client coordinates. The
        // centre is converted because taps and strokes take screen points.
        wnd::SendMessage(list->Handle(), wnd::LVM_GETITEMRECT, wnd::WPARAM(row), reinterpret_cast<wnd::LPARAM>(&r));
        wnd::POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        wnd::ClientToScreen(list->Handle(), &p);
        return p;
    }
    TextList* list = nullptr;
    std::vector<std::string> log;
};

class ListViewTest : public ViewTest {
protected:
    ListHostView* Show(int rows) {
        auto* view = new ListHostView(rows);
        Core().SetActiveView(view);
        wnd::PaintNow();
        return view;
    }
};

TEST_F(ListViewTest, SelectionIsReportedOnlyForRealChanges) {
    ListHostView* v = Show(5);
    // Gives a known starting row; its own report is cleared away before the checks.
    v->list->SetSelection(0);
    v->log.clear();
    // With five rows, -1 and 5 lie just outside the valid range 0 to 4. Both are ignored without a
    // report.
    v->list->SetSelection(-1);
    v->list->SetSelection(5);
    EXPECT_TRUE(v->log.empty());
    v->list->SetSelection(2);
    EXPECT_EQ(v->log, std::vector<std::string>{"selection 2"});
    v->list->SetSelection(4);
    v->log.clear();
    v->list->SelectNext();
    v->list->SetSelection(0);
    v->log.clear();
    // At row 0 there is nothing above and no wrapping to the end, so no report is made.
    v->list->SelectPrevious();
    EXPECT_TRUE(v->log.empty());
}

TEST_F(ListViewTest, KeysMoveTheSelectionAndScrollIt) {
    ListHostView* v = Show(40);
    v->list->SetSelection(0);
    const int page = int(wnd::SendMessage(v->list->Handle(), wnd::LVM_GETCOUNTPERPAGE));
    for (int i = 0; i < page + 3; ++i) wnd::Key(wnd::VK_DOWN);
    wnd::PumpMessages();
    EXPECT_EQ(v->list->GetSelection(), page + 3);
    // With page rows visible, the top is (page + 3) - page + 1 = 4.
    EXPECT_EQ(v->Top(), 4);  // the selection is the last row shown
    for (int i = 0; i < page + 3; ++i) wnd::Key(wnd::VK_UP);
    wnd::PumpMessages();
    EXPECT_EQ(v->list->GetSelection(), 0);
    EXPECT_EQ(v->Top(), 0);
}

TEST_F(ListViewTest, StrokeAndScrollBarScrollWithoutClicks) {
    ListHostView* v = Show(40);
    const int h = v->list->ItemHeight();
    wnd::POINT p = v->RowCentre(8);
    v->log.clear();
    wnd::Flick(p.x, p.y, -5 * h);  // finger up: the rows follow it
    // A stroke of five row heights moves the list by five rows; the one below goes back three,
    // from 5 to 2.
    EXPECT_EQ(v->Top(), 5);
    EXPECT_EQ(std::count(v->log.begin(), v->log.end(), "click"), 0);
    wnd::Flick(p.x + 20, p.y, 3 * h);  // elsewhere, so it is not taken for a double tap
    EXPECT_EQ(v->Top(), 2);
    // A tap low on the scroll bar pages down.
    wnd::RECT r;
    wnd::GetWindowRect(v->list->Handle(), &r);
    const int page = int(wnd::SendMessage(v->list->Handle(), wnd::LVM_GETCOUNTPERPAGE));
    // Three pixels in from the right edge is within the scroll bar, and near the bottom it is
    // below the thumb. One page is added to the top row of 2.
    wnd::TapAt(r.right - 3, r.bottom - 5);
    EXPECT_EQ(v->Top(), 2 + page);
}

TEST_F(ListViewTest, TapSelectsThenClicksAndDoubleTapActivates) {
    ListHostView* v = Show(6);
    v->list->SetSelection(0);
    v->log.clear();
    wnd::POINT p = v->RowCentre(3);
    wnd::TapAt(p.x, p.y);
    // The order matters: a click handler that reads the selection must already find the tapped
    // row.
    EXPECT_EQ(v->log, (std::vector<std::string>{"selection 3", "click"}));
    v->log.clear();
    wnd::TapAt(p.x, p.y);
    wnd::TapAt(p.x, p.y);
    // Only the presence of the activation is checked, as the two taps may log other reports around
    // it.
    EXPECT_NE(std::find(v->log.begin(), v->log.end(), "activate"), v->log.end());
}

TEST_F(ListViewTest, SelectedTextTooWideScrollsAndStopsWhenAShortRowIsSelected) {
    ListHostView* v = Show(3);
    wnd::RECT row;
    wnd::SendMessage(v->list->Handle(), wnd::LVM_GETITEMRECT, 1, reinterpret_cast<wnd::LPARAM>(&row));
    const int cell = row.Width() - 4;
    // A text about 10 pixels wider than its cell.
    WString wide;
    wnd::HDC dc = wnd::GetDC(nullptr);
    // The font PaintItem draws with, so the width measured here is the one the marquee will find.
    wnd::SelectObject(dc, Metrics().fonts[1].font);
    wnd::SIZE size;
    do {
        wide += u"m";
        wnd::GetTextExtentPoint32(dc, wide, &size);
    } while (size.cx < cell + 10);
    wnd::ReleaseDC(nullptr, dc);
    v->list->texts[1] = wide;
    v->list->SetSelection(1);
    wnd::PaintNow();
    EXPECT_EQ(v->list->marqueeOffset, 0);
    // The text is measured while the selected row is painted, so the width is known only after
    // PaintNow.
    EXPECT_EQ(v->list->marqueeWidth, size.cx);
    // The text moves one pixel every 30 ms, so seven steps give -7.
    wnd::AdvanceTime(30 * 7);
    EXPECT_EQ(v->list->marqueeOffset, -7);
    // Together with the first seven, this makes size.cx + 1 steps. At -size.cx the text has just
    // left the cell, and the next step puts it at the right edge, offset cell.
    wnd::AdvanceTime(30 * (size.cx - 7 + 1));  // past its own width: it comes back from the right
    EXPECT_EQ(v->list->marqueeOffset, cell);
    v->list->SetSelection(0);
    wnd::PaintNow();
    EXPECT_EQ(v->list->marqueeOffset, 0);
    // Ten more periods without movement show that the marquee has stopped, not merely been reset.
    wnd::AdvanceTime(300);
    EXPECT_EQ(v->list->marqueeOffset, 0);
}

TEST_F(ListViewTest, EmptyTextAndTheBandBelowTheRows) {
    ListHostView* v = Show(0);
    wnd::RECT r;
    wnd::GetWindowRect(v->list->Handle(), &r);
    auto darkPixelsInMiddle = [&] {
        int dark = 0;
        // A band of 30 rows around the middle, where the empty text is centred. Its glyphs are the
        // dark pixels to count.
        const int y0 = (r.top + r.bottom) / 2 - 15;
        for (int y = y0; y < y0 + 30; ++y)
            for (int x = r.left + 5; x < r.right - 5; ++x) dark += (wnd::ScreenPixel(x, y) & 0xFF) < 0x80;
        return dark;
    };
    EXPECT_GT(darkPixelsInMiddle(), 20);  // "< No items >"
    // The texts are in place before the rows are added, so each new row can be painted at once.
    v->list->texts = {u"One", u"Two", u"Three"};
    v->list->AddItem(0, true);
    v->list->AddItem(0, true);
    v->list->AddItem(0, true);
    wnd::PaintNow();
    const int h = v->list->ItemHeight();
    // Five pixels below the third row: the area without rows must be filled with the list
    // background too.
    EXPECT_EQ(wnd::ScreenPixel(r.left + 10, r.top + 1 + 3 * h + 5), kListBackground);
    EXPECT_EQ(wnd::ScreenPixel(r.left + 10, r.bottom - 3), kListBackground);
    // Sampled near the right end, clear of the short text. The test never sets a selection, so
    // adding rows to an empty list selects the first.
    EXPECT_EQ(wnd::ScreenPixel(r.right - 20, r.top + 1 + h / 2), kSelectionColour);  // row 0 selected
}

TEST_F(ListViewTest, IconAnimationStepsThroughItsFrames) {
    ListHostView* v = Show(0);
    CIconAnimation icon;
    ASSERT_TRUE(icon.Create(Skin().Image(3), v->Handle(), wnd::RECT{10, 10, 26, 26}));
    icon.StartAnimation(4, 500);
    std::vector<int> frames;
    for (int i = 0; i < 5; ++i) {
        wnd::AdvanceTime(500);
        frames.push_back(icon.currentFrame);
    }
    // Each advance is one period of 500 ms. Frame 0 is shown at the start, so the first step gives
    // 1, and after frame 3 the count returns to 0.
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 0, 1}));
    // An outlined cell: the dashed pen draws on the cell's edge, the inside keeps the image.
    icon.StopAnimation();
    icon.cellCount = 1;
    icon.markedCell = 0;
    // The fields were set directly, which repaints nothing, so a redraw is forced before the pixel
    // is read.
    wnd::RedrawWindow(icon.Handle(), nullptr, nullptr, wnd::RDW_INVALIDATE | wnd::RDW_UPDATENOW);
    wnd::POINT corner{10, 10};
    wnd::ClientToScreen(v->Handle(), &corner);
    EXPECT_EQ(wnd::ScreenPixel(corner.x, corner.y), 0x000000u);
}

}  // namespace
}  // namespace ui
