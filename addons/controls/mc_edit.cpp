/*
 * Gives the edit window a class of its own over the system EDIT and adds to its handling of taps,
 * focus and keys. A tap reaches the owner through the callback, and tap-and-hold or a double click
 * adds an activation. A plain tap on a writable box shows the input panel.
 */
#include "addons/controls/mc_edit.h"

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"

wnd::HWND CMCEdit::CreateEdit(wnd::HWND parent, const wnd::RECT& rect, wnd::DWORD style, int id) {
    // The class superclasses EDIT once: same procedure underneath, its own name.
    if (!wnd::GetClassInfo(kMCEditClass, nullptr)) {
        wnd::WNDCLASS edit;
        wnd::GetClassInfo(u"EDIT", &edit);
        edit.lpszClassName = kMCEditClass;
        wnd::RegisterClass(edit);
    }
    return CreateOver(kMCEditClass, parent, rect, u"", style ? style : kMCEditDefaultStyle, 0, id);
}

wnd::LRESULT CMCEdit::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_ERASEBKGND: {
        wnd::RECT r;
        wnd::GetClientRect(hwnd_, &r);
        wnd::FillRect(reinterpret_cast<wnd::HDC>(wParam), &r,
                      static_cast<wnd::HBRUSH>(wnd::GetStockObject(wnd::WHITE_BRUSH)));
        return 1;
    }
    case wnd::WM_LBUTTONDOWN: {
        const wnd::HWND self = hwnd_;
        // The edit handles the press first, so its caret is in place when the owner hears of the
        // tap.
        const wnd::LRESULT r = DefaultHandle(msg, wParam, lParam);
        if (tapCallback) {
            wnd::SHRGINFO info;
            info.hwndClient = self;
            info.ptDown = wnd::POINT{wnd::GET_X_LPARAM(lParam), wnd::GET_Y_LPARAM(lParam)};
            info.dwFlags = wnd::SHRG_RETURNCMD;
            if (wnd::SHRecognizeGesture(&info) == wnd::GN_CONTEXTMENU) {
                tapCallback->OnTap(self);
                tapCallback->OnActivate(self);
                return r;
            }
            tapCallback->OnTap(self);
        }
        // The callback may have destroyed the window, hence the test on the copied handle.
        if (wnd::IsWindow(self) && !(wnd::GetWindowLong(self, wnd::GWL_STYLE) & wnd::ES_READONLY))
            wnd::SipShowIM(wnd::SIPF_ON);
        return r;
    }
    case wnd::WM_LBUTTONDBLCLK:
        if (tapCallback) {
            tapCallback->OnTap(hwnd_);
            tapCallback->OnActivate(hwnd_);
        }
        return DefaultHandle(msg, wParam, lParam);
    case wnd::WM_KILLFOCUS: {
        const auto next = reinterpret_cast<wnd::HWND>(wParam);
        // Moving from one of these edits to another keeps the panel up instead of closing and
        // reopening it.
        if (!next || wnd::GetClassName(next) != kMCEditClass) wnd::SipShowIM(wnd::SIPF_OFF);
        return DefaultHandle(msg, wParam, lParam);
    }
    case wnd::WM_KEYDOWN:
        // Posted, not sent, so the parent reads the text after the edit has dealt with the key.
        if (wnd::HWND parent = wnd::GetParent(hwnd_))
            wnd::PostMessage(parent, wnd::WM_COMMAND,
                             wnd::MAKEWPARAM(wnd::WORD(wnd::GetDlgCtrlID(hwnd_)), wnd::EN_CHANGE),
                             reinterpret_cast<wnd::LPARAM>(hwnd_));
        return DefaultHandle(msg, wParam, lParam);
    default: return DefaultHandle(msg, wParam, lParam);
    }
}
