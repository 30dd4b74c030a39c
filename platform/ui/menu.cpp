// Menus: items, shared submenus, and the modal popup that TrackPopupMenuEx shows.
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "platform/ui/controls_internal.h"
#include "platform/ui/core.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/screen.h"

namespace wnd {

// Menus form a graph of shared pointers: Owned keeps one reference for each handle not yet
// destroyed, parent items keep others, and Live lists the existing objects so that a raw handle
// can be checked. TrackPopupMenuEx shows a menu and runs a modal loop around a Tracking record on
// its own stack. Keys and outside taps come in through MenuRoute, inside taps through PopupProc.
// Choosing an item sets the result and the done flag, which ends the loop.
struct Menu {
    struct Item {
        UINT flags = 0;  // MF_GRAYED, MF_CHECKED, MF_SEPARATOR, MF_POPUP
        UINT id = 0;
        WString text;
        // This reference keeps a submenu alive after DestroyMenu has dropped its handle.
        std::shared_ptr<Menu> sub;
        uintptr_t data = 0;
    };
    std::vector<Item> items;
    Menu();
    ~Menu();
};

namespace {

// The constructor and destructor of Menu keep this set, so membership means that the object
// exists.
std::set<Menu*>& Live() {
    static std::set<Menu*> live;
    return live;
}
// Menus held by their own handle (created and not yet destroyed).
std::map<Menu*, std::shared_ptr<Menu>>& Owned() {
    static std::map<Menu*, std::shared_ptr<Menu>> owned;
    return owned;
}

// Compares the address without following it, so it can be asked about a menu already freed.
bool Valid(HMENU m) { return m && Live().count(m); }

// Recovers the existing shared pointer for a raw handle. Building a new one from the raw pointer
// would give the menu a second owner count and delete it twice.
std::shared_ptr<Menu> Share(HMENU m) {
    auto it = Owned().find(m);
    if (it != Owned().end()) return it->second;
    // A submenu whose own handle is gone is still held by a parent: find that holder.
    for (Menu* p : Live())
        for (auto& item : p->items)
            if (item.sub.get() == m) return item.sub;
    return nullptr;
}

// Finds the item by command (searching submenus) or by position.
Menu::Item* Find(HMENU menu, UINT item, UINT flags, HMENU* holder = nullptr, size_t* index = nullptr) {
    if (!Valid(menu)) return nullptr;
    // A position counts in this menu alone and does not reach into submenus.
    if (flags & MF_BYPOSITION) {
        if (item >= menu->items.size()) return nullptr;
        if (holder) *holder = menu;
        if (index) *index = item;
        return &menu->items[item];
    }
    for (size_t i = 0; i < menu->items.size(); ++i) {
        auto& it = menu->items[i];
        // Items that open submenus and separators can't be found by command, even if their id
        // field equals the number sought.
        if (!(it.flags & (MF_POPUP | MF_SEPARATOR)) && it.id == item) {
            if (holder) *holder = menu;
            if (index) *index = i;
            return &it;
        }
    }
    // This level is searched first, then the submenus in order. holder and index name the menu
    // that really contains the item, so callers insert or erase there. The returned pointer holds
    // until that menu's item vector changes.
    for (auto& it : menu->items)
        if (it.sub)
            if (auto* found = Find(it.sub.get(), item, flags, holder, index)) return found;
    return nullptr;
}

Menu::Item MakeItem(UINT flags, UINT_PTR idOrPopup, WStringView text) {
    Menu::Item it;
    // Other bits, such as MF_BYPOSITION, describe the call and are not stored with the item.
    it.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP);
    it.text = WString(text);
    if (flags & MF_POPUP) {
        it.sub = Share(reinterpret_cast<HMENU>(idOrPopup));
        // An unknown submenu handle leaves a plain item with id 0, so MF_POPUP is never set here
        // without a submenu.
        if (!it.sub) it.flags &= ~MF_POPUP;
    } else {
        it.id = UINT(idOrPopup);
    }
    return it;
}

}  // namespace

Menu::Menu() { Live().insert(this); }
Menu::~Menu() { Live().erase(this); }

HMENU CreatePopupMenu() {
    auto m = std::make_shared<Menu>();
    // This reference keeps the menu alive, since the caller receives a bare pointer.
    Owned()[m.get()] = m;
    return m.get();
}

HMENU CreateMenu() { return CreatePopupMenu(); }

// Drops the handle's reference. The menu is freed at once unless a parent item still holds it, and
// a second call returns false.
bool DestroyMenu(HMENU menu) { return Owned().erase(menu) > 0; }

bool IsMenu(HMENU menu) { return Valid(menu); }

bool AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, WStringView text) {
    if (!Valid(menu)) return false;
    menu->items.push_back(MakeItem(flags, idOrPopup, text));
    return true;
}

bool InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, WStringView text) {
    if (!Valid(menu)) return false;
    HMENU holder = menu;
    size_t index = menu->items.size();
    if (flags & MF_BYPOSITION) {
        // A position past the end appends.
        index = std::min<size_t>(position, menu->items.size());
    } else if (!Find(menu, position, MF_BYCOMMAND, &holder, &index)) {
        // An unknown command appends to the given menu; a known one found in a submenu inserts in
        // that submenu, before the item.
        holder = menu;
        index = menu->items.size();
    }
    holder->items.insert(holder->items.begin() + std::ptrdiff_t(index),
                         MakeItem(flags & ~MF_BYPOSITION, idOrPopup, text));
    return true;
}

bool RemoveMenu(HMENU menu, UINT position, UINT flags) {
    HMENU holder = nullptr;
    size_t index = 0;
    if (!Find(menu, position, flags, &holder, &index)) return false;
    // Takes away the item and its hold on a submenu. A submenu whose own handle still exists stays
    // usable.
    holder->items.erase(holder->items.begin() + std::ptrdiff_t(index));
    return true;
}

bool DeleteMenu(HMENU menu, UINT position, UINT flags) {
    HMENU holder = nullptr;
    size_t index = 0;
    Menu::Item* it = Find(menu, position, flags, &holder, &index);
    if (!it) return false;
    // The copy keeps the submenu alive while its item is erased.
    std::shared_ptr<Menu> sub = it->sub;
    holder->items.erase(holder->items.begin() + std::ptrdiff_t(index));
    // The submenu goes too, unless another menu still holds it.
    if (sub && sub.use_count() <= 2) Owned().erase(sub.get());
    return true;
}

int EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    Menu::Item* it = Find(menu, item, flags);
    if (!it) return -1;
    // Returns the earlier bits, so 0 means that the item was enabled and -1 that there is none.
    // Both bits are replaced together, which lets flags of 0 enable the item.
    int old = int(it->flags & (MF_GRAYED | MF_DISABLED));
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return old;
}

int CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    Menu::Item* it = Find(menu, item, flags);
    if (!it) return -1;
    int old = int(it->flags & MF_CHECKED);
    it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return old;
}

int GetMenuItemCount(HMENU menu) { return Valid(menu) ? int(menu->items.size()) : -1; }

UINT GetMenuItemID(HMENU menu, int position) {
    if (!Valid(menu) || position < 0 || size_t(position) >= menu->items.size()) return 0xFFFFFFFFu;
    auto& it = menu->items[size_t(position)];
    // A submenu item gives the same value as a bad position; GetSubMenu tells them apart.
    return it.sub ? 0xFFFFFFFFu : it.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    if (!Valid(menu) || position < 0 || size_t(position) >= menu->items.size()) return nullptr;
    // The item keeps its reference; the caller gets a bare handle, or null for a plain item.
    return menu->items[size_t(position)].sub.get();
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    Menu::Item* it = Find(menu, item, flags);
    return it ? it->flags : 0xFFFFFFFFu;
}

WString GetMenuString(HMENU menu, UINT item, UINT flags) {
    Menu::Item* it = Find(menu, item, flags);
    return it ? it->text : WString();
}

bool GetMenuItemInfo(HMENU menu, UINT item, bool byPosition, MENUITEMINFO* info) {
    Menu::Item* it = Find(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!it || !info) return false;
    // All the fields are filled in, whatever fMask holds, unlike in SetMenuItemInfo.
    info->fType = (it->flags & MF_SEPARATOR) ? MFT_SEPARATOR : MFT_STRING;
    info->fState = ((it->flags & MF_GRAYED) ? MFS_GRAYED : 0) | (it->flags & MF_CHECKED);
    info->wID = it->id;
    info->hSubMenu = it->sub.get();
    info->dwItemData = it->data;
    info->text = it->text;
    return true;
}

bool SetMenuItemInfo(HMENU menu, UINT item, bool byPosition, const MENUITEMINFO* info) {
    Menu::Item* it = Find(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!it || !info) return false;
    if (info->fMask & MIIM_ID) it->id = info->wID;
    if (info->fMask & MIIM_DATA) it->data = info->dwItemData;
    if (info->fMask & (MIIM_STRING | MIIM_TYPE)) it->text = info->text;
    if (info->fMask & MIIM_STATE)
        it->flags = (it->flags & ~(MF_GRAYED | MF_CHECKED)) | ((info->fState & MFS_GRAYED) ? MF_GRAYED : 0) |
                    (info->fState & MFS_CHECKED);
    if (info->fMask & MIIM_SUBMENU) {
        it->sub = info->hSubMenu ? Share(info->hSubMenu) : nullptr;
        // Keeps MF_POPUP in step with the pointer: a null or unknown handle turns the item back
        // into a plain one.
        it->flags = it->sub ? (it->flags | MF_POPUP) : (it->flags & ~MF_POPUP);
    }
    return true;
}

// ---- the popup ----

namespace {

struct Popup {
    HMENU menu = nullptr;
    HWND hwnd = nullptr;
    int hot = -1;
};

// Lives on the stack of TrackPopupMenuEx for as long as the menu is open. A result of 0 stands for
// nothing chosen.
struct Tracking {
    HWND owner = nullptr;
    std::vector<Popup> stack;  // cascaded popups, the deepest last
    bool done = false;
    UINT result = 0;
};
// Non-null just while a menu is tracked, which also serves to refuse a second one.
Tracking* g_track = nullptr;

constexpr int kPad = 6;

HFONT MenuFont() {
    static HFONT small = nullptr, large = nullptr;
    // The shorter side decides, so rotating the screen keeps the size: 320 by 240 gets the 16
    // font, 640 by 480 the 32. Each size is created once and then reused.
    bool big = std::min(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)) >= 480;
    HFONT& f = big ? large : small;
    if (!f) {
        f = CreateFont(big ? 32 : 16, 0, FW_NORMAL);
        if (f) f->stock = true;
    }
    return f;
}

int ItemHeight(const Menu::Item& it) {
    if (it.flags & MF_SEPARATOR) return 5;
    HDC dc = GetDC(nullptr);
    SelectObject(dc, MenuFont());
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    ReleaseDC(nullptr, dc);
    return tm.tmHeight + kPad;
}

bool Selectable(const Menu::Item& it) { return !(it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)); }

SIZE MeasureMenu(HMENU menu) {
    HDC dc = GetDC(nullptr);
    SelectObject(dc, MenuFont());
    // The 2 is one pixel of frame at top and bottom, which is why painting and ItemAt start at 1.
    // The width is the text plus 34, so a text of 50 gives 84, with 60 as the minimum and the
    // screen as the limit.
    int w = 60, h = 2;
    for (auto& it : menu->items) {
        SIZE s{};
        GetTextExtentPoint32(dc, it.text, &s);
        w = std::max<int>(w, s.cx + 4 * kPad + 10);
        h += ItemHeight(it);
    }
    ReleaseDC(nullptr, dc);
    return SIZE{std::min<int>(w, GetSystemMetrics(SM_CXSCREEN)), h};
}

// Adds up the same heights as the painting code, so the two must change together. The frame and
// the space below the last item give -1.
int ItemAt(HMENU menu, int y) {
    int top = 1;
    for (size_t i = 0; i < menu->items.size(); ++i) {
        int h = ItemHeight(menu->items[i]);
        if (y >= top && y < top + h) return int(i);
        top += h;
    }
    return -1;
}

// Null marks a window outside the open menu, which MenuRoute relies on. The pointer leads into the
// stack vector and is lost when that grows.
Popup* PopupOf(HWND hwnd) {
    if (!g_track) return nullptr;
    for (auto& p : g_track->stack)
        if (p.hwnd == hwnd) return &p;
    return nullptr;
}

void OpenPopup(HMENU menu, int x, int y, UINT flags);

void Choose(Popup& p, int index) {
    if (index < 0 || size_t(index) >= p.menu->items.size()) return;
    auto& it = p.menu->items[size_t(index)];
    if (!Selectable(it)) return;
    if (it.sub) {
        RECT r;
        GetWindowRect(p.hwnd, &r);
        int top = r.top + 1;
        // Adds up the rows above, so the submenu opens level with its item.
        for (int i = 0; i < index; ++i) top += ItemHeight(p.menu->items[size_t(i)]);
        // Close deeper popups first.
        while (!g_track->stack.empty() && g_track->stack.back().hwnd != p.hwnd) {
            DestroyWindow(g_track->stack.back().hwnd);
            g_track->stack.pop_back();
        }
        // Sent before OpenPopup measures the submenu, so the owner can still change its items.
        if (g_track->owner) SendMessage(g_track->owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(it.sub.get()), 0);
        // This pushes onto the stack and may move p, so p must not be used after it.
        OpenPopup(it.sub.get(), r.right - 8, top, 0);
        return;
    }
    g_track->result = it.id;
    g_track->done = true;
}

void MoveHot(Popup& p, int dir) {
    int n = int(p.menu->items.size());
    if (!n) return;
    int i = p.hot;
    // At most n steps, so a menu with nothing selectable still ends the loop; Choose then refuses
    // the item it stops on. With 5 items, Down from 4 gives (4 + 1 + 5) % 5 = 0.
    for (int k = 0; k < n; ++k) {
        i = (i + dir + n) % n;
        if (i < 0) i = n - 1;
        if (Selectable(p.menu->items[size_t(i)])) break;
    }
    p.hot = i;
    InvalidateRect(p.hwnd, nullptr, true);
}

LRESULT PopupProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Null for messages that arrive during creation, because OpenPopup records the handle after
    // CreateWindowEx returns.
    Popup* p = PopupOf(hwnd);
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
        FrameRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
        if (p) {
            SelectObject(dc, MenuFont());
            SetBkMode(dc, TRANSPARENT);
            int top = 1;
            for (size_t i = 0; i < p->menu->items.size(); ++i) {
                auto& it = p->menu->items[i];
                int h = ItemHeight(it);
                RECT row{1, top, r.right - 1, top + h};
                if (it.flags & MF_SEPARATOR) {
                    RECT line{kPad, top + 2, r.right - kPad, top + 3};
                    FillRect(dc, &line, HBRUSH(GetStockObject(GRAY_BRUSH)));
                } else {
                    bool hot = int(i) == p->hot;
                    if (hot) {
                        HBRUSH b = CreateSolidBrush(RGB(0x31, 0x6A, 0xC5));
                        FillRect(dc, &row, b);
                        DeleteObject(b);
                    }
                    // Grey is tested before the highlight, so a disabled item stays grey even when
                    // hot.
                    SetTextColor(dc, (it.flags & (MF_GRAYED | MF_DISABLED)) ? RGB(0x90, 0x90, 0x90)
                                     : hot                                  ? RGB(255, 255, 255)
                                                                            : RGB(0, 0, 0));
                    RECT tr{row.left + 2 * kPad, row.top, row.right - 2 * kPad, row.bottom};
                    DrawText(dc, it.text, &tr, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
                    if (it.sub) DrawText(dc, u">", &tr, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
                    if (it.flags & MF_CHECKED) {
                        // The check mark sits in the 12 pixels that the text rectangle leaves free
                        // on the left.
                        RECT cr{row.left + 2, row.top, row.left + 2 * kPad, row.bottom};
                        DrawText(dc, u"*", &cr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
                    }
                }
                top += h;
            }
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_CANCELMODE: EndMenu(); return 0;
    case WM_LBUTTONUP:
        if (p) {
            int i = ItemAt(p->menu, GET_Y_LPARAM(lParam));
            // A tap on the frame gives -1, which clears the highlight and which Choose ignores.
            p->hot = i;
            Choose(*p, i);
        }
        return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

void OpenPopup(HMENU menu, int x, int y, UINT flags) {
    SIZE s = MeasureMenu(menu);
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    if (flags & TPM_RIGHTALIGN) x -= s.cx;
    if (flags & TPM_BOTTOMALIGN) y -= s.cy;
    // Shifts the popup to stay on the screen: 100 wide at x = 200 on a screen of 240 moves to 140.
    // One larger than the screen starts at 0.
    x = std::clamp<int>(x, 0, std::max<int>(0, sw - s.cx));
    y = std::clamp<int>(y, 0, std::max<int>(0, sh - s.cy));
    Popup p;
    p.menu = menu;
    g_track->stack.push_back(p);
    HWND h = CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, u"MenuPopup", u"", WS_POPUP, x, y, s.cx, s.cy, nullptr,
                            nullptr, nullptr, nullptr);
    g_track->stack.back().hwnd = h;
    ShowWindow(h, SW_SHOWNA);
}

// While a menu is open it takes the keys, and a tap outside it closes it.
bool MenuRoute(MSG& m) {
    if (!g_track || g_track->stack.empty()) return false;
    if (m.message == WM_KEYDOWN) {
        Popup& p = g_track->stack.back();
        switch (m.wParam) {
        case VK_UP: MoveHot(p, -1); break;
        case VK_DOWN: MoveHot(p, 1); break;
        case VK_RIGHT:
        case VK_RETURN: Choose(p, p.hot); break;
        case VK_LEFT:
        case VK_ESCAPE:
            // Left and Escape close the deepest popup; at the root they end the tracking with no
            // result.
            if (g_track->stack.size() > 1) {
                DestroyWindow(p.hwnd);
                g_track->stack.pop_back();
            } else {
                g_track->done = true;
            }
            break;
        default: break;
        }
        // Keys without a meaning here are swallowed too, so the focus window gets none of them
        // while a menu is open.
        return true;
    }
    if (m.message == WM_KEYUP || m.message == WM_CHAR) return true;
    if (m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONDBLCLK) {
        if (!PopupOf(m.hwnd)) {
            // The press that closes the menu is swallowed, so the window under it doesn't react.
            g_track->done = true;
            return true;
        }
    }
    return false;
}

}  // namespace

int TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, void*) {
    if (!Valid(menu) || g_track) return 0;
    Tracking track;
    track.owner = owner;
    g_track = &track;
    // The owner hears first, so changes it makes to the items are in place when the popup is
    // measured.
    if (owner) {
        SendMessage(owner, WM_ENTERMENULOOP, 1, 0);
        SendMessage(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    }
    OpenPopup(menu, x, y, flags);
    core::NotifyModal(ModalKind::Menu, track.stack.front().hwnd);
    while (!track.done && core::ModalStep()) {
    }
    // Submenus go before the popups that opened them.
    for (auto it = track.stack.rbegin(); it != track.stack.rend(); ++it) DestroyWindow(it->hwnd);
    g_track = nullptr;
    // The owner may have been destroyed while the loop ran.
    if (owner && IsWindow(owner)) SendMessage(owner, WM_EXITMENULOOP, 1, 0);
    // The command is posted, so the owner handles it after the exit message. TPM_RETURNCMD leaves
    // the return value as the sole report.
    if (track.result && !(flags & TPM_RETURNCMD) && IsWindow(owner))
        PostMessage(owner, WM_COMMAND, MAKEWPARAM(WORD(track.result), 0), 0);
    return int(track.result);
}

void EndMenu() {
    // Sets the flag and no more; the windows come down when the loop in TrackPopupMenuEx notices
    // it.
    if (g_track) g_track->done = true;
}

namespace core {
void RegisterMenuClasses() {
    WNDCLASS wc;
    wc.lpfnWndProc = PopupProc;
    wc.lpszClassName = u"MenuPopup";
    RegisterClass(wc);
    // Puts MenuRoute in the input path for good; it passes messages on while no menu is open.
    AddInputRoute(MenuRoute);
}
}  // namespace core

}  // namespace wnd
