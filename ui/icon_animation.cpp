/*
 * Draws one frame of an image strip into a window and steps through the frames on a window timer.
 * Measure turns the image and the frame count into a frame size, so the setters call it after
 * changing either; the timer handler advances the frame and repaints at once. Paint composes the
 * picture in a memory bitmap and copies it to the screen in one go. The image is borrowed: nothing
 * here deletes it.
 */
#include "ui/icon_animation.h"

#include "platform/ui/gdi.h"
#include "ui/resource_manager.h"

namespace ui {

CIconAnimation::CIconAnimation() = default;

CIconAnimation::~CIconAnimation() {
    if (wnd::IsWindow(hwnd_)) wnd::DestroyWindow(hwnd_);
    wnd::DeleteObject(markerPen);
}

bool CIconAnimation::Create(ImageHolder* imageIn, wnd::HWND parent, const wnd::RECT& rect) {
    image = imageIn;
    frameCount = 1;
    Measure();
    markerPen = wnd::CreatePen(wnd::PS_DASH, 1, 0);
    return WindowObject::Create(u"VelmoWM_Icon", parent, rect, u"", 0x56000000) != nullptr;
}

void CIconAnimation::Measure() {
    wnd::SIZE size;
    if (image && image->bitmap) wnd::GetBitmapSize(image->bitmap, &size);
    // The division drops the remainder: with 4 frames a bitmap 96 wide gives 24, and one 98 wide
    // also gives 24, so its last 2 columns are not shown.
    frameWidth = frameCount > 0 ? size.cx / frameCount : 0;
    frameHeight = size.cy;
}

void CIconAnimation::SetImage(ImageHolder* imageIn) {
    image = imageIn;
    Measure();
    if (hwnd_) wnd::RedrawWindow(hwnd_, nullptr, nullptr, wnd::RDW_INVALIDATE | wnd::RDW_UPDATENOW);
}

void CIconAnimation::SetImageAndRect(ImageHolder* imageIn, const wnd::RECT& rect) {
    if (hwnd_) wnd::MoveWindow(hwnd_, rect.left, rect.top, rect.Width(), rect.Height(), true);
    SetImage(imageIn);
}

void CIconAnimation::SetFrameCount(int n) {
    frameCount = n > 0 ? n : 1;
    Measure();
}

void CIconAnimation::StartAnimation(int frames, wnd::UINT intervalMs) {
    SetFrameCount(frames);
    currentFrame = 0;
    timerInterval = intervalMs;
    // Needs the window from Create. Starting again with the same timer id replaces the running
    // timer, so a new interval takes effect without a stop.
    wnd::SetTimer(hwnd_, kIconTimer, timerInterval);
    timerRunning = true;
}

void CIconAnimation::StopAnimation() {
    if (timerRunning && hwnd_) wnd::KillTimer(hwnd_, kIconTimer);
    timerRunning = false;
    currentFrame = 0;
    // A count of one makes the whole bitmap the picture again; no repaint is asked for here.
    SetFrameCount(1);
}

void CIconAnimation::Paint() {
    wnd::PAINTSTRUCT ps;
    wnd::HDC screen = wnd::BeginPaint(hwnd_, &ps);
    wnd::RECT client;
    wnd::GetClientRect(hwnd_, &client);
    wnd::HDC dc = wnd::CreateCompatibleDC(screen);
    wnd::HBITMAP buffer = wnd::CreateCompatibleBitmap(screen, client.right, client.bottom);
    wnd::HGDIOBJ oldBuffer = wnd::SelectObject(dc, buffer);
    wnd::FillRect(dc, &client, static_cast<wnd::HBRUSH>(wnd::GetStockObject(wnd::WHITE_BRUSH)));
    int x = client.left;
    if (image && image->bitmap && frameWidth > 0) {
        // With a client 50 wide and a frame of 16, alignRight puts x at 34 and the frame keeps its
        // width; otherwise it is stretched from the left edge over all 50.
        if (alignRight && client.Width() > frameWidth) x = client.right - frameWidth;
        wnd::HDC src = wnd::CreateCompatibleDC(dc);
        wnd::HGDIOBJ old = wnd::SelectObject(src, image->bitmap);
        const int w = client.right - x, h = client.Height();
        // Zero means no transparent colour, so black cannot serve as one.
        if (transparentColour)
            wnd::TransparentImage(dc, x, client.top, w, h, src, currentFrame * frameWidth, 0, frameWidth, frameHeight,
                                  transparentColour);
        else
            wnd::StretchBlt(dc, x, client.top, w, h, src, currentFrame * frameWidth, 0, frameWidth, frameHeight,
                            wnd::SRCCOPY);
        wnd::SelectObject(src, old);
        wnd::DeleteDC(src);
    }
    if (markedCell != -1 && cellCount > 0) {
        // The cells share the width right of x: 100 pixels and 5 cells make 20 each, and with x at
        // 0 markedCell 2 is outlined from 40 to 60. The null brush leaves the picture inside the
        // outline visible.
        const int cell = (client.right - x) / cellCount;
        wnd::HGDIOBJ oldPen = wnd::SelectObject(dc, markerPen);
        wnd::HGDIOBJ oldBrush = wnd::SelectObject(dc, wnd::GetStockObject(wnd::NULL_BRUSH));
        wnd::Rectangle(dc, x + markedCell * cell, client.top, x + (markedCell + 1) * cell, client.bottom);
        wnd::SelectObject(dc, oldPen);
        wnd::SelectObject(dc, oldBrush);
    }
    wnd::BitBlt(screen, 0, 0, client.right, client.bottom, dc, 0, 0, wnd::SRCCOPY);
    // The bitmap must leave the DC first, as GDI does not delete one that is still selected.
    wnd::SelectObject(dc, oldBuffer);
    wnd::DeleteObject(buffer);
    wnd::DeleteDC(dc);
    wnd::EndPaint(hwnd_, &ps);
}

wnd::LRESULT CIconAnimation::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_PAINT: Paint(); return 0;
    case wnd::WM_TIMER:
        if (wParam == kIconTimer) {
            currentFrame = frameCount > 0 ? (currentFrame + 1) % frameCount : 0;
            wnd::RedrawWindow(hwnd_, nullptr, nullptr, wnd::RDW_INVALIDATE | wnd::RDW_ERASE | wnd::RDW_UPDATENOW);
        }
        return 0;
    case wnd::WM_DESTROY:
        if (timerRunning) wnd::KillTimer(hwnd_, kIconTimer);
        timerRunning = false;
        currentFrame = 0;
        return 0;
    // Paint covers the whole client area, so erasing first would only flicker.
    case wnd::WM_ERASEBKGND: return 0;
    default: {
        wnd::LRESULT result = 0;
        if (wnd::ReflectNotification(hwnd_, msg, wParam, lParam, &result)) return result;
        return DefaultHandle(msg, wParam, lParam);
    }
    }
}

}  // namespace ui
