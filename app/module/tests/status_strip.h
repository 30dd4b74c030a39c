#pragma once
// What the status row's service strip shows on screen.
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "ui/status_icons.h"

namespace program_test {

// The strip cell drawn with the dashed black outline: the one whose top edge has black pixels.
// -1 when no cell has, -2 when more than one has.
inline int OutlinedServiceCell(ui::CStatusIcons& icons) {
    wnd::PaintNow();
    const ui::CIconAnimation& strip = icons.serviceStrip;
    wnd::RECT r;
    if (!wnd::GetWindowRect(strip.Handle(), &r) || strip.cellCount <= 0) return -1;
    // The strip's image is right-aligned in its window; the cells share the image's width.
    const int left = strip.alignRight && r.Width() > strip.frameWidth ? r.right - strip.frameWidth : r.left;
    const int cell = (r.right - left) / strip.cellCount;
    int outlined = -1;
    for (int i = 0; i < strip.cellCount; ++i) {
        int black = 0;
        for (int x = left + i * cell; x < left + (i + 1) * cell; ++x) black += wnd::ScreenPixel(x, r.top) == 0;
        if (black <= 2) continue;
        if (outlined != -1) return -2;
        outlined = i;
    }
    return outlined;
}

}  // namespace program_test
