/*
 * Covers the screen with a centred picture, hides the shell's own elements while the view is
 * shown, and posts a message to the main window after each paint. Showing, relayout and activation
 * all size the window through FillScreen; the background brush lives from WM_CREATE to WM_DESTROY.
 * A separate small store keeps one text per key for the whole process.
 */
#include "ui/splash_view.h"

#include "platform/ui/gdi.h"
#include "platform/ui/screen.h"
#include "ui/layout_metrics.h"
#include "ui/resource_manager.h"
#include "ui/view_core.h"

namespace ui {
namespace {
constexpr int kSplashSlot = 2;
constexpr wnd::DWORD kHideShell = 0x2A, kShowShell = 0x15;
}  // namespace

CSplashView::CSplashView(wnd::HWND main) : mainWindow(main) {}

void CSplashView::FillScreen() {
    CViewCore* core = CViewCore::Instance();
    if (!core) return;
    const wnd::RECT& r = core->metrics.screenRect;
    wnd::MoveWindow(hwnd_, r.left, r.top, r.Width(), r.Height(), true);
}

void CSplashView::OnShow(bool, bool) {
    FillScreen();
    wnd::SHFullScreen(hwnd_, kHideShell);
    // RDW_UPDATENOW paints before OnShow returns, instead of when the message queue next runs
    // empty.
    wnd::RedrawWindow(hwnd_, nullptr, nullptr, wnd::RDW_INVALIDATE | wnd::RDW_ERASE | wnd::RDW_UPDATENOW);
}

void CSplashView::OnHide() { wnd::SHFullScreen(hwnd_, kShowShell); }

void CSplashView::OnRelayout() { FillScreen(); }

void CSplashView::Paint() {
    wnd::PAINTSTRUCT ps;
    wnd::HDC dc = wnd::BeginPaint(hwnd_, &ps);
    CViewCore* core = CViewCore::Instance();
    // Without a core or a picture nothing is drawn, but the paint still ends properly and the main
    // window is still told, so start-up does not depend on the image.
    ImageHolder* picture = core ? core->skin.Image(kSplashSlot) : nullptr;
    if (picture && picture->bitmap) {
        wnd::SIZE size;
        wnd::GetBitmapSize(picture->bitmap, &size);
        wnd::RECT client;
        wnd::GetClientRect(hwnd_, &client);
        // A 200 pixel wide picture in a 240 pixel client starts at 20. A larger picture gets a
        // negative start and is cropped equally at both sides.
        const int left = (client.Width() - size.cx) / 2, top = (client.Height() - size.cy) / 2;
        wnd::RECT rest{left, top, client.right, client.bottom};
        wnd::FillRect(dc, &rest, backgroundBrush);
        wnd::HDC src = wnd::CreateCompatibleDC(dc);
        wnd::HGDIOBJ old = wnd::SelectObject(src, picture->bitmap);
        wnd::BitBlt(dc, left, top, size.cx, size.cy, src, 0, 0, wnd::SRCCOPY);
        // The skin's bitmap has to leave the memory DC before the DC is deleted, as a bitmap can
        // be selected into only one DC at a time.
        wnd::SelectObject(src, old);
        wnd::DeleteDC(src);
    }
    wnd::EndPaint(hwnd_, &ps);
    // Posted, not sent, so the main window reacts only after this paint has finished.
    wnd::PostMessage(mainWindow, kMsgSplashPainted);
}

wnd::LRESULT CSplashView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_CREATE:
        backgroundBrush = wnd::CreateSolidBrush(0xFFFFFF);
        return CBaseView::HandleMessage(msg, wParam, lParam);
    case wnd::WM_DESTROY:
        wnd::DeleteObject(backgroundBrush);
        backgroundBrush = nullptr;
        return 0;
    case wnd::WM_ACTIVATE:
        if (wnd::LOWORD(wParam) == wnd::WA_ACTIVE) {
            FillScreen();
            wnd::SHFullScreen(hwnd_, kHideShell);
        }
        return CBaseView::HandleMessage(msg, wParam, lParam);
    case wnd::WM_PAINT: Paint(); return 0;
    default: return CBaseView::HandleMessage(msg, wParam, lParam);
    }
}

CDescriptionWorkaround& CDescriptionWorkaround::Instance() {
    static CDescriptionWorkaround store;  // created once, under the runtime's guard
    return store;
}

// The old entry is removed before the new one is appended, so a key occurs at most once and the
// latest text wins.
void CDescriptionWorkaround::Store(uint32_t key, WStringView text) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->key == key) {
            entries_.erase(it);
            break;
        }
    entries_.push_back(Entry{key, WString(text)});
}

// An unknown key gives an empty string, the same as a stored empty text.
WString CDescriptionWorkaround::Lookup(uint32_t key) const {
    for (const Entry& e : entries_)
        if (e.key == key) return e.text;
    return WString();
}

}  // namespace ui
