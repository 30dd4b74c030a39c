// The STATIC and BUTTON controls, and the font controls use by default.
#include <algorithm>

#include "platform/ui/controls_internal.h"
#include "platform/ui/core.h"
#include "platform/ui/gdi.h"
#include "platform/ui/screen.h"

namespace wnd {

namespace core {

HFONT DefaultControlFont() {
    static HFONT small = nullptr, large = nullptr;
    bool big = std::min(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)) >= 480;
    HFONT& f = big ? large : small;
    if (!f) {
        f = CreateFont(big ? 30 : 15, 0, FW_NORMAL);
        if (f) f->stock = true;
    }
    return f;
}

}  // namespace core

namespace {

HFONT FontOf(HWND h) {
    auto f = reinterpret_cast<HFONT>(SendMessage(h, WM_GETFONT));
    return f ? f : core::DefaultControlFont();
}

// Asks the parent for the brush and colours (WM_CTLCOLOR*), as Win32 controls do.
HBRUSH ParentBrush(HWND h, HDC dc, UINT msg) {
    HWND parent = GetParent(h);
    LRESULT r = parent ? SendMessage(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)) : 0;
    return r ? reinterpret_cast<HBRUSH>(r) : HBRUSH(GetStockObject(WHITE_BRUSH));
}

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        SelectObject(dc, FontOf(hwnd));
        HBRUSH b = ParentBrush(hwnd, dc, WM_CTLCOLORSTATIC);
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, b);
        SetBkMode(dc, TRANSPARENT);
        DWORD style = DWORD(GetWindowLong(hwnd, GWL_STYLE));
        UINT align = (style & SS_CENTER) ? DT_CENTER : (style & SS_RIGHT) ? DT_RIGHT : DT_LEFT;
        DrawText(dc, GetWindowText(hwnd), &r, align | DT_WORDBREAK);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_LBUTTONUP:
        if (GetWindowLong(hwnd, GWL_STYLE) & SS_NOTIFY)
            SendMessage(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(WORD(GetDlgCtrlID(hwnd)), 0),
                        reinterpret_cast<LPARAM>(hwnd));
        return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

void Click(HWND hwnd) {
    SendMessage(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(WORD(GetDlgCtrlID(hwnd)), BN_CLICKED),
                reinterpret_cast<LPARAM>(hwnd));
}

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    constexpr int kPressed = -100;
    switch (msg) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        SelectObject(dc, FontOf(hwnd));
        ParentBrush(hwnd, dc, WM_CTLCOLORBTN);
        RECT r;
        GetClientRect(hwnd, &r);
        bool pressed = GetWindowLongPtr(hwnd, kPressed) != 0;
        bool enabled = IsWindowEnabled(hwnd);
        HBRUSH face = CreateSolidBrush(pressed ? RGB(0xB0, 0xC4, 0xDE) : RGB(0xE8, 0xE8, 0xE8));
        FillRect(dc, &r, face);
        DeleteObject(face);
        FrameRect(dc, &r, HBRUSH(GetStockObject(GetFocus() == hwnd ? BLACK_BRUSH : GRAY_BRUSH)));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, enabled ? RGB(0, 0, 0) : RGB(0x90, 0x90, 0x90));
        DrawText(dc, GetWindowText(hwnd), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
        SetFocus(hwnd);
        SetCapture(hwnd);
        SetWindowLongPtr(hwnd, kPressed, 1);
        InvalidateRect(hwnd, nullptr, true);
        return 0;
    case WM_LBUTTONUP: {
        bool was = GetWindowLongPtr(hwnd, kPressed) != 0;
        SetWindowLongPtr(hwnd, kPressed, 0);
        if (GetCapture() == hwnd) ReleaseCapture();
        InvalidateRect(hwnd, nullptr, true);
        RECT r;
        GetClientRect(hwnd, &r);
        if (was && PtInRect(&r, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) Click(hwnd);
        return 0;
    }
    case WM_KEYUP:
        if (wParam == VK_SPACE) Click(hwnd);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: InvalidateRect(hwnd, nullptr, true); return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

namespace core {
void RegisterStaticClasses() {
    WNDCLASS wc;
    wc.lpfnWndProc = StaticProc;
    wc.lpszClassName = u"STATIC";
    RegisterClass(wc);
    wc.lpfnWndProc = ButtonProc;
    wc.lpszClassName = u"BUTTON";
    RegisterClass(wc);
}
}  // namespace core

}  // namespace wnd
