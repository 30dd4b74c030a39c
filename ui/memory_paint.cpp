/*
 * Paints off screen and copies the finished picture to the window: the constructor opens the paint
 * and selects a bitmap into a memory DC, callers draw there, and the destructor copies the result
 * and releases everything.
 */
#include "ui/memory_paint.h"

namespace ui {

CMemoryPaint::CMemoryPaint(wnd::HWND window) : window_(window) {
    screen_ = wnd::BeginPaint(window_, &ps_);
    wnd::GetClientRect(window_, &client_);
    dc_ = wnd::CreateCompatibleDC(screen_);
    // The bitmap is matched to the screen DC because a new memory DC holds a monochrome bitmap,
    // and one matched to that would lose colour.
    bitmap_ = wnd::CreateCompatibleBitmap(screen_, client_.right, client_.bottom);
    old_ = wnd::SelectObject(dc_, bitmap_);
}

CMemoryPaint::~CMemoryPaint() {
    wnd::BitBlt(screen_, 0, 0, client_.right, client_.bottom, dc_, 0, 0, wnd::SRCCOPY);
    // Deselects the bitmap first, as GDI does not delete one that is still selected.
    wnd::SelectObject(dc_, old_);
    wnd::DeleteObject(bitmap_);
    wnd::DeleteDC(dc_);
    wnd::EndPaint(window_, &ps_);
}

void DrawBitmapPart(wnd::HDC dc, const wnd::RECT& to, wnd::HBITMAP bitmap, const wnd::RECT& from, wnd::COLORREF key,
                    bool keyed) {
    if (!bitmap) return;
    wnd::HDC src = wnd::CreateCompatibleDC(dc);
    wnd::HGDIOBJ old = wnd::SelectObject(src, bitmap);
    if (keyed)
        wnd::TransparentImage(dc, to.left, to.top, to.Width(), to.Height(), src, from.left, from.top, from.Width(),
                              from.Height(), key);
    else
        wnd::StretchBlt(dc, to.left, to.top, to.Width(), to.Height(), src, from.left, from.top, from.Width(),
                        from.Height(), wnd::SRCCOPY);
    wnd::SelectObject(src, old);
    wnd::DeleteDC(src);
}

}  // namespace ui
