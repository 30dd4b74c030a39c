#include "app/module/view_drawing.h"

#include "platform/ui/gdi.h"
#include "ui/resource_manager.h"

void DrawImageCentred(wnd::HDC dc, const ui::ImageHolder* image, const wnd::RECT& r, int size) {
    if (!image || !image->bitmap) return;
    wnd::SIZE s;
    wnd::GetBitmapSize(image->bitmap, &s);
    const int w = size ? size : int(s.cx), h = size ? size : int(s.cy);
    const wnd::HDC src = wnd::CreateCompatibleDC(dc);
    const wnd::HGDIOBJ old = wnd::SelectObject(src, image->bitmap);
    wnd::TransparentImage(dc, r.left + (r.Width() - w) / 2, r.top + (r.Height() - h) / 2, w, h, src, 0, 0, s.cx, s.cy,
                          0xFFFFFF);
    wnd::SelectObject(src, old);
    wnd::DeleteDC(src);
}
