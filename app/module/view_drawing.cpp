/*
 * Paints bitmaps onto a device context; the centred variant only works out a target rectangle and
 * leaves the drawing to the stretching one.
 */
#include "app/module/view_drawing.h"

#include "platform/ui/gdi.h"
#include "ui/resource_manager.h"

void DrawImage(wnd::HDC dc, const ui::ImageHolder* image, const wnd::RECT& to, wnd::COLORREF key) {
    if (!image || !image->bitmap) return;
    wnd::SIZE s;
    wnd::GetBitmapSize(image->bitmap, &s);
    const wnd::HDC src = wnd::CreateCompatibleDC(dc);
    const wnd::HGDIOBJ old = wnd::SelectObject(src, image->bitmap);
    wnd::TransparentImage(dc, to.left, to.top, to.Width(), to.Height(), src, 0, 0, s.cx, s.cy, key);
    // The DC's original object goes back first, so the image's bitmap is no longer selected when
    // the DC is deleted.
    wnd::SelectObject(src, old);
    wnd::DeleteDC(src);
}

void DrawImageCentred(wnd::HDC dc, const ui::ImageHolder* image, const wnd::RECT& r, int size, wnd::COLORREF key) {
    if (!image || !image->bitmap) return;
    wnd::SIZE s;
    wnd::GetBitmapSize(image->bitmap, &s);
    const int w = size ? size : int(s.cx), h = size ? size : int(s.cy);
    // In a rectangle 20 wide from x 10, size 16 starts at 12; a larger image overhangs evenly.
    const int left = r.left + (r.Width() - w) / 2, top = r.top + (r.Height() - h) / 2;
    DrawImage(dc, image, wnd::RECT{left, top, left + w, top + h}, key);
}
