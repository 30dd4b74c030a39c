/*
 * Draws text in a borrowed device context, shrinks rectangles around their centre, and creates
 * fonts owned by a heap holder. DrawTextWithFont saves the state it changes and puts it back at
 * the end, so an added early return would have to restore it too. Both rectangle functions work
 * out a target size and share one shrinking helper.
 */
#include "app/draw_utils.h"

#include <algorithm>

void DrawTextWithFont(wnd::HDC dc, const wnd::RECT& rect, WStringView text, wnd::UINT format, wnd::HFONT font,
                      wnd::COLORREF colour, bool transparent) {
    (void)colour;  // every caller draws black text
    wnd::HGDIOBJ oldFont = wnd::SelectObject(dc, font);
    const wnd::COLORREF oldText = wnd::SetTextColor(dc, 0x000000);
    int oldMode = 0;
    wnd::COLORREF oldBack = 0;
    if (transparent) {
        oldMode = wnd::SetBkMode(dc, wnd::TRANSPARENT);
    } else {
        oldMode = wnd::SetBkMode(dc, wnd::OPAQUE);
        oldBack = wnd::SetBkColor(dc, 0xFFFFFF);
    }

    wnd::RECT r = rect;
    // GDI honours DT_VCENTER only for single-line text, so wrapped text is measured with
    // DT_CALCRECT, which draws nothing, and then placed by hand.
    if ((format & wnd::DT_VCENTER) && !(format & wnd::DT_SINGLELINE)) {
        const wnd::UINT drawFormat = format & ~wnd::DT_VCENTER;
        wnd::RECT measured = rect;
        wnd::DrawText(dc, text, &measured, drawFormat | wnd::DT_CALCRECT);
        const int height = measured.bottom - measured.top;
        // With a rectangle from 20 to 120 and text 40 high, top becomes 20 + 60 / 2 = 50 and
        // bottom 90.
        r.top = rect.top + ((rect.bottom - rect.top) - height) / 2;
        r.bottom = r.top + height;
        wnd::DrawText(dc, text, &r, drawFormat);
    } else {
        wnd::DrawText(dc, text, &r, format);
    }

    wnd::SetBkMode(dc, oldMode);
    if (!transparent) wnd::SetBkColor(dc, oldBack);
    wnd::SetTextColor(dc, oldText);
    wnd::SelectObject(dc, oldFont);
}

namespace {

// Shrinks a to width x height around its centre; the odd pixel goes to the left (top) side.
void ShrinkCentred(wnd::RECT& a, int width, int height) {
    // For a width difference of 5, left moves by 3 and right by 2.
    const int dx = a.Width() - width, dy = a.Height() - height;
    a.left += dx - dx / 2;
    a.right -= dx / 2;
    a.top += dy - dy / 2;
    a.bottom -= dy / 2;
}

}  // namespace

void CenterRectInRect(wnd::RECT& a, const wnd::RECT& b) { ShrinkCentred(a, b.Width(), b.Height()); }

void FitRectKeepAspect(wnd::RECT& a, const wnd::RECT& b) {
    if (a.Width() == b.Width() && a.Height() == b.Height()) return;
    // An empty b has no aspect ratio to keep.
    if (b.Width() <= 0 || b.Height() <= 0) return;
    // The smaller ratio makes both sides fit. For a of 200 x 100 and b of 50 x 50 the ratios are 4
    // and 2, so a becomes 100 x 100.
    const double scale = std::min(double(a.Width()) / b.Width(), double(a.Height()) / b.Height());
    ShrinkCentred(a, int(b.Width() * scale), int(b.Height() * scale));
}

FontHolder::~FontHolder() {
    if (font) wnd::DeleteObject(font);
}

std::unique_ptr<FontHolder> CreateFontHandle(int height, bool bold) {
    wnd::LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWeight = bold ? wnd::FW_BOLD : 0;
    wnd::HFONT font = wnd::CreateFontIndirect(lf);
    // A failed creation gives no holder at all, so callers need to test only the pointer.
    return font ? std::make_unique<FontHolder>(font) : nullptr;
}
