/*
 * Carries a view from creation to deletion: CreateFrame registers it with the core, CreateMenuBar
 * attaches its soft keys and leaves bar and frame hidden, and Activate prepares the content before
 * showing both. Messages a subclass passes on get the shared painting, layout checks and
 * notification reflection here. The last window message deletes the object, whose destructor takes
 * it off the core's list.
 */
#include "ui/base_view.h"

#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/screen.h"
#include "ui/resource_manager.h"
#include "ui/view_core.h"

namespace ui {

CBaseView::CBaseView() {
    if (CViewCore* core = CViewCore::Instance()) languageIndex = core->skin.languageIndex;
}

CBaseView::~CBaseView() {
    if (CViewCore* core = CViewCore::Instance()) core->RemoveView(this);
}

int CBaseView::OnKey(wnd::UINT, bool) { return 0; }

wnd::HWND CBaseView::CreateFrame(WStringView title) {
    Create(kViewClass, nullptr, wnd::DefaultFrameRect(), title, kViewFrameStyle);
    if (CViewCore* core = CViewCore::Instance(); core && hwnd_) core->AddView(this);
    return hwnd_;
}

bool CBaseView::CreateMenuBar(wnd::HWND frame, uint32_t barId) {
    menuBar = nullptr;
    frameWindow = frame;
    wnd::SHMENUBARINFO info;
    info.hwndParent = frame;
    // Each language's bars lie 700 ids after the previous one's: barId 201 in language 2 asks for
    // 201 + 1400 = 1601.
    info.nToolBarId = barId + 700u * uint32_t(languageIndex);
    const bool ok = wnd::SHCreateMenuBar(&info);
    if (ok) {
        menuBar = info.hwndMB;
        TrimMenuBarButtons(menuBar);
        DisableBlankButtons(menuBar);
    }
    // Bar and frame stay hidden until Activate, even when the bar could not be made.
    if (menuBar) wnd::ShowWindow(menuBar, wnd::SW_HIDE);
    if (frameWindow) wnd::ShowWindow(frameWindow, wnd::SW_HIDE);
    return ok;
}

void CBaseView::Activate(bool online) {
    active = true;
    // Runs while the windows are still hidden on a first showing, so the view appears already
    // filled; active is set by then.
    OnShow(online, true);
    SetOnline(online);
    if (menuBar) wnd::ShowWindow(menuBar, wnd::SW_SHOWNORMAL);
    if (frameWindow) wnd::ShowWindow(frameWindow, wnd::SW_SHOWNORMAL);
}

void CBaseView::Relayout() {
    if (wnd::IsWindow(frameWindow)) OnRelayout();
}

wnd::LRESULT CBaseView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_CREATE:
        frameWindow = hwnd_;
        created = true;
        if (menuBar) wnd::ShowWindow(menuBar, wnd::SW_HIDE);
        return 0;
    case wnd::WM_ERASEBKGND: return EraseViewBackground(hwnd_, reinterpret_cast<wnd::HDC>(wParam));
    case wnd::WM_CTLCOLOREDIT:
    case wnd::WM_CTLCOLORSTATIC:
    case wnd::WM_CTLCOLORBTN:
        return reinterpret_cast<wnd::LRESULT>(SetViewControlColors(reinterpret_cast<wnd::HDC>(wParam)));
    case wnd::WM_ACTIVATE:
        if (wnd::LOWORD(wParam) == wnd::WA_ACTIVE)
            if (CViewCore* core = CViewCore::Instance()) core->CheckScreenLayout();
        return 0;
    case wnd::WM_SETTINGCHANGE:
        if (wParam == wnd::SPI_SETSIPINFO || wParam == wnd::SETTINGCHANGE_RESET)
            if (CViewCore* core = CViewCore::Instance()) core->CheckScreenLayout();
        return 0;
    default: break;
    }
    wnd::LRESULT result = 0;
    // A control's notification goes back to the control first; only what it leaves unanswered
    // reaches the default handling.
    if (wnd::ReflectNotification(hwnd_, msg, wParam, lParam, &result)) return result;
    return DefaultHandle(msg, wParam, lParam);
}

// Nothing may touch the view after this, so it must have been allocated with new.
void CBaseView::OnFinalMessage(wnd::HWND) { delete this; }

wnd::HBRUSH SetViewControlColors(wnd::HDC dc) {
    static wnd::HBRUSH white = wnd::CreateSolidBrush(0xFFFFFF);
    wnd::SetBkColor(dc, 0xFFFFFF);
    wnd::SetTextColor(dc, 0x000000);
    return white;
}

wnd::LRESULT EraseViewBackground(wnd::HWND window, wnd::HDC dc) {
    // The exclusions below shrink the clip region of a DC that belongs to the caller; RestoreDC
    // gives it back whole.
    const int saved = wnd::SaveDC(dc);
    for (wnd::HWND child = wnd::GetWindow(window, wnd::GW_CHILD); child;
         child = wnd::GetWindow(child, wnd::GW_HWNDNEXT)) {
        if (!wnd::IsWindowVisible(child) || wnd::GetClassName(child) == kSelectionFrameClass) continue;
        wnd::RECT r;
        wnd::GetWindowRect(child, &r);
        // GetWindowRect answers in screen coordinates, but clipping needs client ones: with the
        // client origin at (0, 26), a child at (10, 60) is excluded at (10, 34).
        wnd::MapWindowPoints(nullptr, wnd::GetParent(child), &r);
        wnd::ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
    }
    wnd::RECT client;
    wnd::GetClientRect(window, &client);
    static wnd::HBRUSH white = wnd::CreateSolidBrush(0xFFFFFF);
    wnd::FillRect(dc, &client, white);
    wnd::RestoreDC(dc, saved);
    return 1;
}

}  // namespace ui
