// The STATIC and BUTTON controls, and the font controls use by default.
#include <algorithm>

#include "platform/ui/controls_internal.h"
#include "platform/ui/core.h"
#include "platform/ui/gdi.h"
#include "platform/ui/screen.h"

namespace wnd {

namespace core {

// Draws and runs the STATIC and BUTTON window classes, which become usable once
// RegisterStaticClasses has run. Both procedures paint in the same order: pick the font the
// control was given or the shared default, ask the parent for brush and colours, fill, then draw
// the text. A button keeps its pressed and checked state in per-window slots, changes them on
// input and repaints. Mouse, Space and BM_CLICK all end in Click, which settles the radio group
// before telling the parent.
HFONT DefaultControlFont() {
    static HFONT small = nullptr, large = nullptr;
    // The shorter side decides, so turning the screen keeps the size: 240x320 and 320x240 both
    // give 15, while 480x640 gives 30.
    bool big = std::min(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)) >= 480;
    // A reference to the static slot, so the font made below is kept for later calls. If creation
    // fails the slot stays null and the next call tries again.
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
    // The parent may also change the DC while it handles the message, so callers set whatever they
    // insist on afterwards. The brush is borrowed and must not be deleted here; a zero answer or
    // no parent gives white.
    HWND parent = GetParent(h);
    LRESULT r = parent ? SendMessage(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)) : 0;
    return r ? reinterpret_cast<HBRUSH>(r) : HBRUSH(GetStockObject(WHITE_BRUSH));
}

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    // WM_PAINT fills the whole client area itself, so a separate erase would only add flicker.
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
        // The zero in the high word is STN_CLICKED. Without SS_NOTIFY the tap is swallowed and the
        // parent hears nothing.
        if (GetWindowLong(hwnd, GWL_STYLE) & SS_NOTIFY)
            SendMessage(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(WORD(GetDlgCtrlID(hwnd)), 0),
                        reinterpret_cast<LPARAM>(hwnd));
        return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

constexpr int kChecked = -101;

// The button type is a number in the masked bits, not a flag, so it has to be compared whole.
bool IsRadio(HWND h) { return (DWORD(GetWindowLong(h, GWL_STYLE)) & BS_TYPEMASK) == BS_AUTORADIOBUTTON; }

// A radio group here is every auto radio button directly under the same parent. The checks are
// settled before WM_COMMAND goes out, so a handler that sends BM_GETCHECK sees the final state.
void Click(HWND hwnd) {
    if (IsRadio(hwnd)) {
        if (HWND parent = GetParent(hwnd))
            for (HWND sibling = GetWindow(parent, GW_CHILD); sibling; sibling = GetWindow(sibling, GW_HWNDNEXT))
                if (sibling != hwnd && GetClassName(sibling) == u"BUTTON" && IsRadio(sibling))
                    SendMessage(sibling, BM_SETCHECK, BST_UNCHECKED);
        SendMessage(hwnd, BM_SETCHECK, BST_CHECKED);
    }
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
        if (IsRadio(hwnd)) {
            // A round mark, filled when checked, then the text; the focus shows as a dotted frame.
            FillRect(dc, &r, ParentBrush(hwnd, dc, WM_CTLCOLORBTN));
            // In a button 18 high, size is 12 and top is 3: the circle spans 1 to 13 across and 3
            // to 15 down, and the dot fills 4 to 10 by 6 to 12.
            const int size = std::min<int>(12, r.bottom - r.top), top = (r.top + r.bottom - size) / 2;
            Ellipse(dc, r.left + 1, top, r.left + 1 + size, top + size);
            if (GetWindowLongPtr(hwnd, kChecked)) {
                HBRUSH dot = HBRUSH(GetStockObject(BLACK_BRUSH));
                const RECT inner{r.left + 4, top + 3, r.left + size - 2, top + size - 3};
                FillRect(dc, &inner, dot);
            }
            RECT text = r;
            text.left += size + 5;
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, enabled ? RGB(0, 0, 0) : RGB(0x90, 0x90, 0x90));
            DrawText(dc, GetWindowText(hwnd), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            if (GetFocus() == hwnd) FrameRect(dc, &r, HBRUSH(GetStockObject(GRAY_BRUSH)));
            EndPaint(hwnd, &ps);
            return 0;
        }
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
        // With the capture, the release arrives even when the pointer has left the button, so the
        // pressed look can be undone.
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
        // Sliding off before the release cancels the click. Click comes last because the parent's
        // handler may destroy this window.
        if (was && PtInRect(&r, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) Click(hwnd);
        return 0;
    }
    case WM_KEYUP:
        if (wParam == VK_SPACE) Click(hwnd);
        return 0;
    case BM_GETCHECK: return GetWindowLongPtr(hwnd, kChecked) ? LRESULT(BST_CHECKED) : LRESULT(BST_UNCHECKED);
    // Sends the parent nothing, which lets Click clear the siblings without a notice from each.
    case BM_SETCHECK:
        SetWindowLongPtr(hwnd, kChecked, wParam == BST_CHECKED ? 1 : 0);
        InvalidateRect(hwnd, nullptr, true);
        return 0;
    case BM_CLICK: Click(hwnd); return 0;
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
