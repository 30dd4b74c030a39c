#pragma once
// Drawing shared by the buddy list and the chat view.
#include "platform/ui/types.h"

namespace ui {
struct ImageHolder;
}

// Draws the image centred in the rectangle, `size` pixels square (0: its own size), with white
// transparent. Nothing for a missing image.
void DrawImageCentred(wnd::HDC dc, const ui::ImageHolder* image, const wnd::RECT& r, int size);
