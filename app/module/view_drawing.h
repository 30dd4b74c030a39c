#pragma once
// Drawing shared by the module's views.
#include "platform/ui/types.h"

namespace ui {
struct ImageHolder;
}

// Draws the whole image stretched into `to`, with `key` transparent. Nothing for a missing image.
void DrawImage(wnd::HDC dc, const ui::ImageHolder* image, const wnd::RECT& to, wnd::COLORREF key);

// Draws the image centred in the rectangle, `size` pixels square (0: its own size), with `key`
// (white unless told) transparent. Nothing for a missing image.
void DrawImageCentred(wnd::HDC dc, const ui::ImageHolder* image, const wnd::RECT& r, int size,
                      wnd::COLORREF key = 0xFFFFFF);
