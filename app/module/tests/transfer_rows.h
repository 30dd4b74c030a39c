#pragma once
// What a row of the transfers list shows on the screen.
#include <gtest/gtest.h>

#include "app/module/transfers_view.h"
#include "platform/ui/screen.h"

namespace program_test {

// The row's direction icon is drawn in its top-right quarter, its key colour left out.
inline void ExpectDirectionIconOnRow(CTransferView& view, int index) {
    CTransferListView* list = view.List();
    wnd::PaintNow();
    wnd::RECT r;
    wnd::GetWindowRect(list->Handle(), &r);
    const int h = list->ItemHeight(), top = r.top + 1 + index * h, half = h / 2;
    const wnd::COLORREF background = wnd::ScreenPixel(r.right - 2, top + 1);
    int drawn = 0, keyed = 0;
    for (int y = top; y < top + h; ++y)
        for (int x = r.right - 2 - half; x < r.right - 2; ++x) {
            const wnd::COLORREF pixel = wnd::ScreenPixel(x, y);
            drawn += y < top + half && pixel != background;
            keyed += pixel == 0xB48654;
        }
    EXPECT_GT(drawn, 16) << "row " << index;
    EXPECT_EQ(keyed, 0) << "row " << index;
}

}  // namespace program_test
