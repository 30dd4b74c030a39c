#pragma once
// Double-buffered painting: WM_PAINT draws into an off-screen bitmap of the client size, which is
// copied to the window in one blit when the object goes.
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace ui {

class CMemoryPaint {
public:
    explicit CMemoryPaint(wnd::HWND window);
    ~CMemoryPaint();
    CMemoryPaint(const CMemoryPaint&) = delete;
    CMemoryPaint& operator=(const CMemoryPaint&) = delete;
    wnd::HDC dc() const { return dc_; }
    const wnd::RECT& client() const { return client_; }

private:
    wnd::HWND window_;
    wnd::PAINTSTRUCT ps_;
    wnd::HDC screen_;
    wnd::HDC dc_;
    wnd::HBITMAP bitmap_;
    wnd::HGDIOBJ old_;
    wnd::RECT client_;
};

// Copies (or, with a key colour, keys out) part of a bitmap into a DC, stretched.
void DrawBitmapPart(wnd::HDC dc, const wnd::RECT& to, wnd::HBITMAP bitmap, const wnd::RECT& from, wnd::COLORREF key = 0,
                    bool keyed = false);

}  // namespace ui
