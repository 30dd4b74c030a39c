// The two-key soft-key bar: built from RCDATA, pressed with F1/F2 or a tap, with drop-down menus
// and the Back/Talk key overrides.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "platform/ui/controls_internal.h"
#include "platform/ui/core.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"

namespace wnd {

namespace {

// One entry of the bar. popup is the index of its submenu in the bar's menu; 0xFFFF stands for
// none given, and the lookups then take submenu 0.
struct Button {
    int image = 0xFFFE;
    int command = 0;
    BYTE state = TBSTATE_ENABLED;
    BYTE style = TBSTYLE_AUTOSIZE;
    WString text;
    int popup = 0xFFFF;
};

// A bar's data, stored under its window handle. The owner receives its commands and key notices.
// The menu belongs to the bar and is destroyed with its window; it is null when there are no
// drop-downs.
struct Bar {
    HWND owner = nullptr;
    HMENU menu = nullptr;
    std::vector<Button> buttons;
    std::map<UINT, WORD> overrides;  // vk -> SHMBOF flags
};

// An unordered_map keeps pointers to its elements valid when it grows, so a Bar pointer survives
// the creation of other bars, but not the erasing of its own entry.
std::unordered_map<HWND, Bar>& Bars() {
    static std::unordered_map<HWND, Bar> bars;
    return bars;
}

// Null for a window that is not a bar, and also for a bar still inside CreateWindowEx, since
// MakeBar stores the entry afterwards. Callers therefore test the result.
Bar* BarOf(HWND h) {
    auto it = Bars().find(h);
    return it == Bars().end() ? nullptr : &it->second;
}

// A label that is empty or a single space counts as disabled whatever the state bit says, so a
// blank key cannot be pressed.
bool Enabled(const Button& b) {
    return (b.state & TBSTATE_ENABLED) && !(b.style & TBSTYLE_SEP) && !b.text.empty() && b.text != u" ";
}

// The two keys: separators take no key.
std::vector<int> Keys(const Bar& bar) {
    // The result holds indexes into buttons, not key numbers: with a button, a separator and a
    // button it is {0, 2}, and the right key is button 2.
    std::vector<int> keys;
    for (size_t i = 0; i < bar.buttons.size(); ++i)
        if (!(bar.buttons[i].style & TBSTYLE_SEP)) keys.push_back(int(i));
    return keys;
}

// Reads the screen size anew, so the bar returns to the bottom edge at full width after a
// rotation.
void Place(HWND h) {
    int hh = MenuBarHeight();
    MoveWindow(h, 0, GetSystemMetrics(SM_CYSCREEN) - hh, GetSystemMetrics(SM_CXSCREEN), hh, true);
}

// Taps and hardware keys both end here, with key 0 for left and 1 for right. A key with no button
// behind it does nothing.
void Press(HWND h, int key) {
    Bar* bar = BarOf(h);
    if (!bar) return;
    auto keys = Keys(*bar);
    if (key < 0 || size_t(key) >= keys.size()) return;
    Button b = bar->buttons[size_t(keys[size_t(key)])];
    if (!Enabled(b)) return;
    HWND owner = bar->owner;
    // A drop-down button on a bar without a menu falls through and posts its command like a plain
    // one.
    if ((b.style & TBSTYLE_DROPDOWN) && bar->menu) {
        HMENU popup = GetSubMenu(bar->menu, b.popup == 0xFFFF ? 0 : b.popup);
        if (!popup) return;
        RECT r;
        GetWindowRect(h, &r);
        // The menu opens upward from the bar's top edge, flush with the side of its key. On a 240
        // by 320 screen with a bar of 26, the left one is anchored at (0, 294) and the right one
        // at (240, 294).
        int x = key == 0 ? r.left : r.right;
        TrackPopupMenuEx(popup, TPM_BOTTOMALIGN | (key == 0 ? TPM_LEFTALIGN : TPM_RIGHTALIGN), x, r.top, owner);
        return;
    }
    // Posted rather than sent, so the owner's handler runs later, when Press has returned, and may
    // change or destroy the bar. The command is cut to 16 bits.
    if (IsWindow(owner)) PostMessage(owner, WM_COMMAND, MAKEWPARAM(WORD(b.command), 0), 0);
}

LRESULT BarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Bar* bar = BarOf(hwnd);
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        HBRUSH bg = CreateSolidBrush(RGB(0x1F, 0x3A, 0x60));
        FillRect(dc, &r, bg);
        DeleteObject(bg);
        if (bar) {
            SelectObject(dc, core::DefaultControlFont());
            SetBkMode(dc, TRANSPARENT);
            auto keys = Keys(*bar);
            // Further buttons are not painted, but the TB_ messages still reach them by index or
            // command.
            for (size_t k = 0; k < keys.size() && k < 2; ++k) {
                const Button& b = bar->buttons[size_t(keys[k])];
                RECT half{k == 0 ? 0 : r.right / 2, 0, k == 0 ? r.right / 2 : r.right, r.bottom};
                SetTextColor(dc, Enabled(b) ? RGB(255, 255, 255) : RGB(0x80, 0x8C, 0xA0));
                DrawText(dc, b.text, &half, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
            }
            RECT sep{r.right / 2, 4, r.right / 2 + 1, r.bottom - 4};
            HBRUSH line = CreateSolidBrush(RGB(0x60, 0x78, 0x98));
            FillRect(dc, &sep, line);
            DeleteObject(line);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_LBUTTONUP: {
        RECT r;
        GetClientRect(hwnd, &r);
        // The same halfway point as in painting: on a bar 240 wide, x = 119 is the left key and x
        // = 120 the right.
        Press(hwnd, GET_X_LPARAM(lParam) < r.right / 2 ? 0 : 1);
        return 0;
    }
    // RotateScreen sends this to the top-level windows once the screen has its new size.
    case WM_SETTINGCHANGE: Place(hwnd); return 0;
    case WM_NCDESTROY:
        // The menu must go first, because erasing the entry frees the Bar that holds its handle.
        if (bar && bar->menu) DestroyMenu(bar->menu);
        Bars().erase(hwnd);
        return 0;
    case TB_BUTTONCOUNT: return bar ? LRESULT(bar->buttons.size()) : 0;
    case TB_GETBUTTON: {
        auto* out = reinterpret_cast<TBBUTTON*>(lParam);
        if (!bar || !out || wParam >= bar->buttons.size()) return FALSE;
        const Button& b = bar->buttons[wParam];
        *out = TBBUTTON{b.image, b.command, b.state, b.style, 0, 0};
        return TRUE;
    }
    case TB_DELETEBUTTON:
        if (!bar || wParam >= bar->buttons.size()) return FALSE;
        // Later buttons move down by one, so removing the left key's button makes the next
        // non-separator the left key.
        bar->buttons.erase(bar->buttons.begin() + std::ptrdiff_t(wParam));
        InvalidateRect(hwnd, nullptr, true);
        return TRUE;
    case TB_GETBUTTONINFO:
    case TB_SETBUTTONINFO: {
        auto* info = reinterpret_cast<TBBUTTONINFO*>(lParam);
        if (!bar || !info) return -1;
        int index = -1;
        // wParam is an index with TBIF_BYINDEX and a command otherwise; -1 is returned when
        // nothing matches.
        if (info->dwMask & TBIF_BYINDEX) {
            index = wParam < bar->buttons.size() ? int(wParam) : -1;
        } else {
            // The search runs to the end, so if buttons share a command the last of them is used.
            for (size_t i = 0; i < bar->buttons.size(); ++i)
                if (bar->buttons[i].command == int(wParam)) index = int(i);
        }
        if (index < 0) return -1;
        Button& b = bar->buttons[size_t(index)];
        // Both directions copy just the fields named in dwMask. Reading returns the button's
        // index, writing returns TRUE and repaints.
        if (msg == TB_GETBUTTONINFO) {
            if (info->dwMask & TBIF_TEXT) info->text = b.text;
            if (info->dwMask & TBIF_STATE) info->fsState = b.state;
            if (info->dwMask & TBIF_STYLE) info->fsStyle = b.style;
            if (info->dwMask & TBIF_COMMAND) info->idCommand = b.command;
            if (info->dwMask & TBIF_IMAGE) info->iImage = b.image;
            return index;
        }
        if (info->dwMask & TBIF_TEXT) b.text = info->text;
        if (info->dwMask & TBIF_STATE) b.state = info->fsState;
        if (info->dwMask & TBIF_STYLE) b.style = info->fsStyle;
        if (info->dwMask & TBIF_COMMAND) b.command = info->idCommand;
        if (info->dwMask & TBIF_IMAGE) b.image = info->iImage;
        InvalidateRect(hwnd, nullptr, true);
        return TRUE;
    }
    case TB_ENABLEBUTTON:
        if (!bar) return FALSE;
        for (auto& b : bar->buttons)
            if (b.command == int(wParam)) {
                // The low word of lParam switches the enabled bit and leaves the other state bits
                // alone. The first button with the command is changed, then the search stops.
                b.state = LOWORD(lParam) ? BYTE(b.state | TBSTATE_ENABLED) : BYTE(b.state & ~TBSTATE_ENABLED);
                InvalidateRect(hwnd, nullptr, true);
                return TRUE;
            }
        return FALSE;
    case SHCMBM_GETMENU: return bar ? reinterpret_cast<LRESULT>(bar->menu) : 0;
    // Here the command comes in lParam, not wParam. The submenu is chosen as in Press, so a caller
    // can alter the menu that the key will open.
    case SHCMBM_GETSUBMENU:
        if (!bar || !bar->menu) return 0;
        for (auto& b : bar->buttons)
            if (b.command == int(lParam))
                return reinterpret_cast<LRESULT>(GetSubMenu(bar->menu, b.popup == 0xFFFF ? 0 : b.popup));
        return 0;
    case SHCMBM_OVERRIDEKEY:
        if (!bar) return FALSE;
        // The low word says which flags to change and the high word gives their new values; flags
        // outside the low word stay. Old flags 2 with mask 3 and value 1 become 1. A key seen for
        // the first time starts from 0.
        bar->overrides[UINT(wParam)] =
            WORD((bar->overrides[UINT(wParam)] & ~LOWORD(lParam)) | (HIWORD(lParam) & LOWORD(lParam)));
        return TRUE;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

HWND MakeBar(HWND owner, Bar bar) {
    int hh = MenuBarHeight();
    // The window must not take the activation, here or in SW_SHOWNA below, because CurrentBar
    // finds the bar through the active window.
    HWND h = CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, u"menu_worker", u"", WS_POPUP, 0,
                            GetSystemMetrics(SM_CYSCREEN) - hh, GetSystemMetrics(SM_CXSCREEN), hh, owner, nullptr,
                            nullptr, nullptr);
    if (!h) return nullptr;
    Bars()[h] = std::move(bar);
    // Set here because callers leave the owner empty in the Bar they pass.
    Bars()[h].owner = owner;
    ShowWindow(h, SW_SHOWNA);
    return h;
}

// The bar that the soft keys press: the active window's, else the topmost one shown.
HWND CurrentBar() {
    HWND active = GetActiveWindow();
    // A hidden bar of the active window does not count, and the search goes on to other visible
    // bars.
    if (HWND b = SHFindMenuBar(active); b && IsWindowVisible(b)) return b;
    for (HWND h : GetTopLevelWindows())
        if (BarOf(h) && IsWindowVisible(h)) return h;
    return nullptr;
}

// Sees key messages before the focus window does and returns true for those that should go no
// further. Without a visible bar, keys pass through untouched.
bool SoftKeyRoute(MSG& m) {
    if (m.message != WM_KEYDOWN && m.message != WM_KEYUP) return false;
    HWND h = CurrentBar();
    Bar* bar = BarOf(h);
    if (!bar) return false;
    UINT vk = UINT(m.wParam);
    bool up = m.message == WM_KEYUP;
    if (vk == VK_TSOFT1 || vk == VK_TSOFT2) {
        // The key acts on release; its press is taken too, so the focus window sees neither half.
        if (up) Press(h, vk == VK_TSOFT1 ? 0 : 1);
        return true;
    }
    auto it = bar->overrides.find(vk);
    if (it == bar->overrides.end()) return false;
    WORD flags = it->second;
    // The owner is told of both press and release, with MOD_KEYUP marking the latter. Notifying
    // and blocking are separate flags: with SHMBOF_NOTIFY alone the key also takes its normal
    // course.
    if (flags & SHMBOF_NOTIFY) PostMessage(bar->owner, WM_HOTKEY, 0, MAKELPARAM(up ? MOD_KEYUP : 0, WORD(vk)));
    return (flags & SHMBOF_NODEFAULT) != 0;
}

}  // namespace

// Builds a bar from a resource of 16-bit words: menu id, button count, then 14 bytes per button.
// With SHCMBF_EMPTYBAR no resource is read and the bar has no buttons. hwndMB is written on
// success alone.
bool SHCreateMenuBar(SHMENUBARINFO* info) {
    if (!info || !IsWindow(info->hwndParent)) return false;
    Bar bar;
    if (!(info->dwFlags & SHCMBF_EMPTYBAR)) {
        HINSTANCE res = info->hInstRes ? info->hInstRes : GetDefaultResources();
        const std::vector<uint8_t>* data = res ? res->GetRcData(info->nToolBarId) : nullptr;
        if (!data || data->size() < 4) return false;
        // Low byte first: bytes 0x34 0x12 give 0x1234. An offset past the end gives 0.
        auto word = [&](size_t off) -> int {
            return off + 1 < data->size() ? (*data)[off] | ((*data)[off + 1] << 8) : 0;
        };
        int menuId = word(0);
        int count = word(2);
        // Two buttons need 4 + 28 = 32 bytes. Checking before the menu is loaded means a short
        // resource fails with nothing to release.
        if (data->size() < size_t(4 + 14 * count)) return false;
        // A missing menu is allowed: the bar works without its drop-downs.
        if (menuId != 0xFFFF) bar.menu = LoadMenu(res, UINT(menuId));
        for (int i = 0; i < count; ++i) {
            size_t o = size_t(4 + 14 * i);
            Button b;
            b.image = word(o);
            b.command = word(o + 2);
            b.state = BYTE(word(o + 4));
            b.style = BYTE(word(o + 6));
            // The resource holds a string id, not the text. The word after it, at offset 10, is
            // not read.
            b.text = LoadString(res, UINT(word(o + 8)));
            b.popup = word(o + 12);
            bar.buttons.push_back(b);
        }
    }
    HWND h = MakeBar(info->hwndParent, std::move(bar));
    if (!h) return false;
    // MakeBar shows the window, so a bar wanted hidden is hidden afterwards.
    if (info->dwFlags & SHCMBF_HIDDEN) ShowWindow(h, SW_HIDE);
    info->hwndMB = h;
    return true;
}

HWND SHFindMenuBar(HWND owner) {
    if (!owner) return nullptr;
    // The map has no order, so with several bars for one owner any of them may be returned.
    for (auto& [h, bar] : Bars())
        if (bar.owner == owner) return h;
    return nullptr;
}

// An index counts separators as well, so it can differ from the key number used by Press. The
// first match is changed; false means there is no such bar or button. Enabling a button with a
// blank label still leaves it unpressable.
bool SHEnableSoftkey(HWND barWnd, UINT item, bool byIndex, bool enable) {
    Bar* bar = BarOf(barWnd);
    if (!bar) return false;
    for (size_t i = 0; i < bar->buttons.size(); ++i) {
        Button& b = bar->buttons[i];
        if (byIndex ? i == item : b.command == int(item)) {
            b.state = enable ? BYTE(b.state | TBSTATE_ENABLED) : BYTE(b.state & ~TBSTATE_ENABLED);
            InvalidateRect(barWnd, nullptr, true);
            return true;
        }
    }
    return false;
}

namespace core {

// Builds a bar from two labels without any resource. It has no menu, so both keys post their
// commands, and an empty label gives a dead key.
HWND CreateSoftKeyBar(HWND owner, UINT leftCmd, WStringView leftText, UINT rightCmd, WStringView rightText) {
    Bar bar;
    Button l, r;
    l.command = int(leftCmd);
    l.text = WString(leftText);
    r.command = int(rightCmd);
    r.text = WString(rightText);
    bar.buttons = {l, r};
    return MakeBar(owner, std::move(bar));
}

// Must run before a bar is created, since MakeBar names this window class. It also adds the route
// that brings the soft keys to the bar.
void RegisterSoftKeyClass() {
    WNDCLASS wc;
    wc.lpfnWndProc = BarProc;
    wc.lpszClassName = u"menu_worker";
    RegisterClass(wc);
    AddInputRoute(SoftKeyRoute);
}

}  // namespace core

}  // namespace wnd
