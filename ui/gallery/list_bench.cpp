// Benchmark: a list of 5,000 owner-drawn rows on a 480x640 screen, headless. Scrolls it by a
// stroke of the stylus, one row a frame, and reports the time to draw a frame (median and 99th
// percentile over 600 frames) and the heap the rows add.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/ui/ui.h"
#include "ui/base_view.h"
#include "ui/layout_metrics.h"
#include "ui/list_view.h"
#include "ui/resource_manager.h"
#include "ui/view_core.h"

namespace {

constexpr int kRows = 5000, kFrames = 600;

class Rows : public ui::CBaseListView {
public:
    using CBaseListView::CBaseListView;
    std::vector<WString> texts;
    using CBaseListView::ItemHeight;

protected:
    void PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) override {
        const bool selected = item.itemState & wnd::ODS_SELECTED;
        wnd::FillRect(dc, &item.rcItem, selected ? selectionBrush : backgroundBrush);
        DrawMarqueeText(dc, item.rcItem.left + 4, item.rcItem.top, item.rcItem.right - 4, item.rcItem.bottom,
                        texts[item.itemID], ui::CViewCore::Instance()->metrics.fonts[1].font, selected);
    }
};

class Host : public ui::CBaseView {
public:
    Host() { CreateFrame(); }
    void SetOnline(bool) override {}
    void OnShow(bool, bool) override {}
    void OnHide() override {}
    void OnRelayout() override {}
};

size_t Heap() { return mallinfo2().uordblks; }

}  // namespace

int main() {
    plat::UseManualClock();
    wnd::ScreenOptions o;
    o.width = 480;
    o.height = 640;
    o.topBarHeight = o.menuBarHeight = 52;
    if (!wnd::StartScreen(o)) return 1;
    ui::CLayoutMetrics metrics;
    (void)metrics.InitScreen();  // the bench measures the default screen then
    metrics.scale = ui::CLayoutMetrics::ScaleForScreen(480, 640, 0);
    ui::CResourceManager skin(0, metrics.scale);
    if (!skin.Load()) return 1;
    metrics.skin = &skin;
    metrics.CalculateLayout();
    {
        ui::CViewCore core(skin, metrics);
        (void)core.Start();  // the bench runs on the default screen then
        auto* host = new Host;
        core.SetActiveView(host);
        wnd::RECT client;
        wnd::GetClientRect(host->Handle(), &client);
        auto* list = new Rows(nullptr);
        (void)list->Create(host->Handle(), 0, 0, client.right, client.bottom,
                           u"");  // a list that fails shows as no rows
        wnd::PaintNow();
        const size_t before = Heap();
        list->SetItemCount(kRows);
        const size_t control = Heap();
        list->texts.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            const std::string s = "Contact " + std::to_string(i + 1) + " on the road";
            list->texts.emplace_back(s.begin(), s.end());
        }
        const size_t withTexts = Heap();
        list->SetSelection(0);
        wnd::PaintNow();
        wnd::RECT r;
        wnd::GetWindowRect(list->Handle(), &r);
        const int x = (r.left + r.right) / 2, y0 = r.bottom - 10;
        const int row = list->ItemHeight();
        std::vector<double> ms;
        ms.reserve(kFrames);
        wnd::MouseDown(x, y0);
        wnd::PumpMessages();
        for (int f = 1; f <= kFrames; ++f) {
            // The stroke moves one row a frame; after a screenful it starts again from the bottom.
            const auto t0 = std::chrono::steady_clock::now();  // the move, its handling and the paint
            const int step = f % 20;
            if (step == 0) {
                wnd::MouseUp(x, y0 - 19 * row);
                wnd::MouseDown(x + (f / 20 % 2) * 8, y0);
            } else {
                wnd::MouseMove(x, y0 - step * row);
            }
            wnd::PumpMessages();
            wnd::PaintNow();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        wnd::MouseUp(x, y0);
        wnd::PumpMessages();
        std::sort(ms.begin(), ms.end());
        std::printf("frames %d, top row %d\n", kFrames, int(wnd::SendMessage(list->Handle(), wnd::LVM_GETTOPINDEX)));
        std::printf("frame time: median %.3f ms, 99th percentile %.3f ms (aim: under 4 ms)\n", ms[ms.size() / 2],
                    ms[ms.size() * 99 / 100]);
        std::printf("heap: list control %zu bytes for %d rows, with the owner's row texts %zu bytes\n",
                    control - before, kRows, withTexts - before);
        core.Stop();
    }
    wnd::StopScreen();
    return 0;
}

extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
