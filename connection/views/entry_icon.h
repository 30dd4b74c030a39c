#pragma once
// The picture of a connection entry on the connection lists.
#include "platform/ui/types.h"

namespace ui {
struct ImageHolder;
}

namespace connviews {

// Draws icon centred in square, its transparent colour keyed out; nothing without a bitmap.
void DrawEntryIcon(wnd::HDC dc, const ui::ImageHolder* icon, wnd::COLORREF colour, const wnd::RECT& square);

}  // namespace connviews
