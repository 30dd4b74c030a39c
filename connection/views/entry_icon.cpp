/*
 * Fits a connection entry's picture into its square on a list row, shrinking it where needed.
 */
#include "connection/views/entry_icon.h"

#include <algorithm>

#include "platform/ui/gdi.h"
#include "ui/memory_paint.h"
#include "ui/resource_manager.h"

namespace connviews {

void DrawEntryIcon(wnd::HDC dc, const ui::ImageHolder* icon, wnd::COLORREF colour, const wnd::RECT& square) {
    wnd::SIZE size{};
    if (!icon || !icon->bitmap || !wnd::GetBitmapSize(icon->bitmap, &size)) return;
    // Each side is capped on its own: a 40x20 bitmap in a 32x32 square becomes 32x20, 6 below the
    // top. Smaller ones keep their size.
    const int w = std::min<int>(size.cx, square.right - square.left),
              h = std::min<int>(size.cy, square.bottom - square.top);
    const int x = (square.left + square.right - w) / 2, y = (square.top + square.bottom - h) / 2;
    ui::DrawBitmapPart(dc, wnd::RECT{x, y, x + w, y + h}, icon->bitmap, wnd::RECT{0, 0, size.cx, size.cy}, colour,
                       true);
}

}  // namespace connviews
