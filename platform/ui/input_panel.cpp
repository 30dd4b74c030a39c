// The input panel: an on-screen keypad above the soft-key bar that types into the focus window.
#include <algorithm>

#include "platform/ui/controls_internal.h"
#include "platform/ui/core.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/screen.h"

namespace wnd {

namespace {

// One key table drives both the drawing and the hit test of the panel, and a tapped key is posted
// as WM_CHAR to the focus window. SipShowIM creates the panel on first use, then hides and shows
// the same window. SipGetInfo reports the panel's place and the desktop area left above it.
const char16_t* const kRows[] = {u"1234567890", u"qwertyuiop", u"asdfghjkl\b", u"zxcvbnm ,."};
constexpr int kRowCount = 4;
// Null until the panel is first shown, and again once its window is destroyed.
HWND g_panel = nullptr;
int g_height = 80;

RECT PanelRect() {
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    int bottom = h - MenuBarHeight();
    return RECT{0, bottom - g_height, w, bottom};
}

RECT KeyRect(const RECT& client, int row, int col) {
    int rows = kRowCount, cols = 10;
    // Whole pixels per key: a client 245 wide gives keys of 24 and leaves 5 unused at the right.
    int kw = client.right / cols, kh = client.bottom / rows;
    return RECT{col * kw, row * kh, (col + 1) * kw, (row + 1) * kh};
}

LRESULT PanelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, HBRUSH(GetStockObject(LTGRAY_BRUSH)));
        SelectObject(dc, core::DefaultControlFont());
        SetBkMode(dc, TRANSPARENT);
        // A row ends at its string's terminating zero, so a shorter row would simply draw fewer
        // keys.
        for (int row = 0; row < kRowCount; ++row)
            for (int col = 0; kRows[row][col]; ++col) {
                RECT k = KeyRect(r, row, col);
                InflateRect(&k, -1, -1);
                FillRect(dc, &k, HBRUSH(GetStockObject(WHITE_BRUSH)));
                FrameRect(dc, &k, HBRUSH(GetStockObject(GRAY_BRUSH)));
                WChar c = kRows[row][col];
                WString label = c == u'\b' ? u"<" : c == u' ' ? u"_" : WString(1, c);
                DrawText(dc, label, &k, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_LBUTTONUP: {
        RECT r;
        GetClientRect(hwnd, &r);
        // Scales the tap to the key grid: y = 45 in a client 80 high gives 45 * 4 / 80 = 2, the
        // third row. The floor of 1 prevents a division by zero in an empty client.
        int row = GET_Y_LPARAM(lParam) * kRowCount / std::max<int>(1, r.bottom);
        int col = GET_X_LPARAM(lParam) * 10 / std::max<int>(1, r.right);
        if (row < 0 || row >= kRowCount || col < 0) return 0;
        std::u16string_view keys(kRows[row]);
        if (size_t(col) >= keys.size()) return 0;
        if (HWND focus = GetFocus())
            PostMessage(focus, WM_CHAR, WPARAM(keys[size_t(col)] == u'\b' ? 8 : keys[size_t(col)]), 1);
        return 0;
    }
    case WM_NCDESTROY: g_panel = nullptr; return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

bool SipShowIM(DWORD flags) {
    bool on = (flags & SIPF_ON) != 0;
    bool shown = g_panel && IsWindowVisible(g_panel);
    // Asking for the current state changes nothing and broadcasts nothing.
    if (on == shown) return true;
    if (on) {
        // Worked out at each showing, so a height set while the panel was hidden takes effect
        // here.
        RECT r = PanelRect();
        if (!g_panel)
            g_panel = CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, u"SipWndClass", u"", WS_POPUP, r.left, r.top,
                                     r.Width(), r.Height(), nullptr, nullptr, nullptr, nullptr);
        else
            MoveWindow(g_panel, r.left, r.top, r.Width(), r.Height(), true);
        ShowWindow(g_panel, SW_SHOWNA);
    } else {
        ShowWindow(g_panel, SW_HIDE);
    }
    // Sent after the change, so a listener that calls SipGetInfo gets the new state.
    BroadcastSettingChange(SPI_SETSIPINFO);
    return true;
}

bool SipGetInfo(SIPINFO* info) {
    if (!info) return false;
    bool on = g_panel && IsWindowVisible(g_panel);
    info->fdwFlags = on ? SIPF_ON : SIPF_OFF;
    // Filled in even while the panel is hidden, when it tells where the panel would appear.
    info->rcSipRect = PanelRect();
    RECT visible = DefaultFrameRect();
    if (on) visible.bottom = info->rcSipRect.top;
    info->rcVisibleDesktop = visible;
    return true;
}

// Ignores its arguments and sends a backspace (8) directly, whereas the keypad posts its
// characters.
void SHSendBackToFocusWindow(UINT, WPARAM, LPARAM) {
    if (HWND focus = GetFocus()) SendMessage(focus, WM_CHAR, 8, 1);
}

namespace core {
// Stores the value without moving a panel that is already visible.
void SetInputPanelHeight(int height) { g_height = height; }

void RegisterInputPanelClass() {
    g_panel = nullptr;
    WNDCLASS wc;
    wc.lpfnWndProc = PanelProc;
    wc.lpszClassName = u"SipWndClass";
    RegisterClass(wc);
}
}  // namespace core

}  // namespace wnd
