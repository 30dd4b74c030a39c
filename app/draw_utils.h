#pragma once
// Drawing helpers of the views: text drawn with a font in black (on white or transparent),
// rectangle centring and fitting, and fonts held on the heap.
#include <memory>

#include "platform/base/types.h"
#include "platform/ui/gdi.h"

// Draws the text in black with the font, on an opaque white background or transparently. With
// DT_VCENTER but without DT_SINGLELINE the wrapped text is measured first and centred vertically.
// The DC's font, colours and background mode are restored. The colour argument is not used: the
// text is always black.
void DrawTextWithFont(wnd::HDC dc, const wnd::RECT& rect, WStringView text, wnd::UINT format, wnd::HFONT font,
                      wnd::COLORREF colour, bool transparent);

// Shrinks a to b's width and height, centred; an odd difference moves the left (top) side one more.
void CenterRectInRect(wnd::RECT& a, const wnd::RECT& b);
// Shrinks a to b's size scaled to fit inside a with b's aspect ratio, centred (the odd pixel on the
// left or top side). Nothing when the sizes are equal or b is empty.
void FitRectKeepAspect(wnd::RECT& a, const wnd::RECT& b);

// A font held on the heap; deleting the holder deletes the font.
struct FontHolder {
    explicit FontHolder(wnd::HFONT f) : font(f) {}
    ~FontHolder();
    FontHolder(const FontHolder&) = delete;
    FontHolder& operator=(const FontHolder&) = delete;
    wnd::HFONT font = nullptr;
};
// A font of that height, bold (weight 700) or of the default weight; null when it cannot be made.
std::unique_ptr<FontHolder> CreateFontHandle(int height, bool bold);
