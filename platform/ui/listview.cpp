// The owner-drawn list ("SysListView32" subset): rows without data, one selection, a built-in
// vertical scroll bar, WM_MEASUREITEM once (again after a resize) and WM_DRAWITEM per visible row.
// A tap selects the row (LVN_ITEMCHANGED) and then reports the click (NM_CLICK) when the tap ends.
#include <algorithm>
#include <unordered_map>

#include "platform/ui/controls_internal.h"
#include "platform/ui/core.h"
#include "platform/ui/gdi.h"
#include "platform/ui/screen.h"

namespace wnd {

namespace {

// A list that knows its rows just by number: the parent measures and draws them, and this state
// holds the count, selection and scroll position. ListProc looks the state up by window for each
// message and passes it to the helpers, which share it by reference. Row geometry follows from top
// and the cached item height. The parent is notified with SendMessage, so its code runs, and may
// call back into the list, before the handler goes on.
struct ListState {
    int count = 0;
    int selected = -1;
    int top = 0;
    int itemHeight = 0;  // 0: ask the parent
    bool tapping = false;
    bool dragging = false;  // the stylus moved: the stroke scrolls the rows instead of tapping
    int downY = 0;
    int downTop = 0;
};

// A stroke longer than this scrolls the list with the stylus.
constexpr int kDragThreshold = 6;

// References into an unordered_map survive the insertion of other entries, so a handler's
// ListState stays valid when another list is created meanwhile. Erasing the window's own entry
// ends that.
std::unordered_map<HWND, ListState>& States() {
    static std::unordered_map<HWND, ListState> s;
    return s;
}

HFONT FontOf(HWND h) {
    auto f = reinterpret_cast<HFONT>(SendMessage(h, WM_GETFONT));
    return f ? f : core::DefaultControlFont();
}

// Measures once and caches the result until itemHeight is set back to 0. The proposal is the font
// height plus 2, so a 14 pixel font proposes 16; with LVS_OWNERDRAWFIXED the parent may overwrite
// it.
int ItemHeight(HWND h, ListState& st) {
    if (st.itemHeight > 0) return st.itemHeight;
    HDC dc = GetDC(nullptr);
    SelectObject(dc, FontOf(h));
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    ReleaseDC(nullptr, dc);
    MEASUREITEMSTRUCT mi;
    mi.CtlType = ODT_LISTVIEW;
    mi.CtlID = UINT(GetDlgCtrlID(h));
    mi.itemHeight = UINT(tm.tmHeight + 2);
    if (GetWindowLong(h, GWL_STYLE) & LVS_OWNERDRAWFIXED)
        if (HWND p = GetParent(h)) SendMessage(p, WM_MEASUREITEM, WPARAM(mi.CtlID), reinterpret_cast<LPARAM>(&mi));
    // PerPage, RowAt and the scrolling code divide by this value, so it must not be 0.
    st.itemHeight = std::max<int>(1, int(mi.itemHeight));
    return st.itemHeight;
}

// Counts whole rows: a client 100 high with rows of 16 holds 6. The result is at least 1, even if
// no row fits.
int PerPage(HWND h, ListState& st) {
    RECT r;
    GetClientRect(h, &r);
    return std::max(1, int(r.bottom / ItemHeight(h, st)));
}

bool BarShown(HWND h, ListState& st) { return (GetWindowLong(h, GWL_STYLE) & WS_VSCROLL) && st.count > PerPage(h, st); }

int BarWidth() { return GetSystemMetrics(SM_CXVSCROLL); }

// The largest top still fills the page: 20 rows at 6 per page stop at 14. When all the rows fit,
// top is 0.
void ClampTop(HWND h, ListState& st) { st.top = std::clamp(st.top, 0, std::max(0, st.count - PerPage(h, st))); }

// Positions are relative to top, so a row scrolled off above gets negative coordinates. The width
// leaves out the scroll bar while it is shown.
RECT RowRect(HWND h, ListState& st, int i) {
    RECT r;
    GetClientRect(h, &r);
    int ih = ItemHeight(h, st);
    int right = r.right - (BarShown(h, st) ? BarWidth() : 0);
    return RECT{0, (i - st.top) * ih, right, (i - st.top + 1) * ih};
}

void Notify(HWND h, UINT code, int item) {
    HWND p = GetParent(h);
    if (!p) return;
    NMLISTVIEW nm;
    nm.hdr.hwndFrom = h;
    nm.hdr.idFrom = UINT_PTR(GetDlgCtrlID(h));
    nm.hdr.code = code;
    nm.iItem = item;
    // The state fields are filled in just for a selection change; the click and activation codes
    // carry the row alone.
    if (code == LVN_ITEMCHANGED) {
        nm.uChanged = LVIF_STATE;
        nm.uNewState = LVIS_SELECTED | LVIS_FOCUSED;
    }
    SendMessage(p, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

void InvalidateRow(HWND h, ListState& st, int i) {
    // Select passes -1 here when there was or will be no selection.
    if (i < 0) return;
    RECT r = RowRect(h, st, i);
    InvalidateRect(h, &r, false);
}

// Scrolls no further than needed. With 6 rows per page and top at 0, asking for row 8 sets top to
// 3, which makes row 8 the last whole row.
void EnsureVisible(HWND h, ListState& st, int i) {
    int page = PerPage(h, st);
    if (i < st.top)
        st.top = i;
    else if (i >= st.top + page)
        st.top = i - page + 1;
    ClampTop(h, st);
    InvalidateRect(h, nullptr, true);
}

void Select(HWND h, ListState& st, int i, bool notify) {
    if (i == st.selected) return;
    int old = st.selected;
    // Set before the parent is notified, so a query made from its handler returns the new row.
    // Clearing the selection sends no notification.
    st.selected = i;
    InvalidateRow(h, st, old);
    InvalidateRow(h, st, i);
    if (notify && i >= 0) Notify(h, LVN_ITEMCHANGED, i);
}

void Paint(HWND h, ListState& st) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT client;
    GetClientRect(h, &client);
    int ih = ItemHeight(h, st);
    HWND parent = GetParent(h);
    SelectObject(dc, FontOf(h));
    // The extra row covers one cut off at the bottom: a client 100 high with rows of 16 draws up
    // to 7.
    int last = std::min(st.count, st.top + client.bottom / ih + 1);
    for (int i = st.top; i < last; ++i) {
        RECT row = RowRect(h, st, i);
        RECT hit;
        // Rows outside the update area are skipped, unless the background has to be erased as
        // well.
        if (!IntersectRect(&hit, &row, &ps.rcPaint) && !ps.fErase) continue;
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_LISTVIEW;
        dis.CtlID = UINT(GetDlgCtrlID(h));
        dis.itemID = UINT(i);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = i == st.selected ? ODS_SELECTED : 0;
        dis.hwndItem = h;
        dis.hDC = dc;
        dis.rcItem = row;
        // The parent draws into the shared DC. Saving and restoring it keeps the clip and any font
        // or colour chosen for one row from carrying over to the next.
        int saved = SaveDC(dc);
        IntersectClipRect(dc, row.left, row.top, row.right, row.bottom);
        if (parent) SendMessage(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        RestoreDC(dc, saved);
    }
    if (BarShown(h, st)) {
        int page = PerPage(h, st);
        RECT bar{client.right - BarWidth(), 0, client.right, client.bottom};
        HBRUSH track = CreateSolidBrush(RGB(0xE4, 0xE4, 0xE4));
        FillRect(dc, &bar, track);
        DeleteObject(track);
        // The thumb's share of the bar is the page's share of the rows: 100 pixels with 6 of 20
        // rows shown gives 30, and never less than 8. The product is taken in 64 bits so that a
        // large count can't overflow it.
        int thumbH = std::max<int>(8, int(int64_t(client.bottom) * page / std::max(1, st.count)));
        int span = std::max(1, st.count - page);
        // At the last top this comes to client.bottom - thumbH, so the thumb ends flush with the
        // bar.
        int thumbTop = int(int64_t(client.bottom - thumbH) * st.top / span);
        RECT thumb{bar.left + 1, thumbTop, bar.right - 1, thumbTop + thumbH};
        HBRUSH tb = CreateSolidBrush(RGB(0x90, 0x98, 0xA8));
        FillRect(dc, &thumb, tb);
        DeleteObject(tb);
    }
    EndPaint(h, &ps);
}

// A position below the last row gives -1, which callers take as no row.
int RowAt(HWND h, ListState& st, int y) {
    int i = st.top + y / ItemHeight(h, st);
    return i >= 0 && i < st.count ? i : -1;
}

LRESULT ListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Handled ahead of the lookup below, which would create the entry again for a dying window.
    if (msg == WM_NCDESTROY) {
        States().erase(hwnd);
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    ListState& st = States()[hwnd];
    switch (msg) {
    case WM_PAINT: Paint(hwnd, st); return 0;
    case WM_SIZE:
        st.itemHeight = 0;  // measured again at the new size
        // A taller client fits more rows, so the old top may now lie too far down.
        ClampTop(hwnd, st);
        InvalidateRect(hwnd, nullptr, true);
        return 0;
    case WM_SETFONT: st.itemHeight = 0; return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        RECT client;
        GetClientRect(hwnd, &client);
        SetFocus(hwnd);
        if (BarShown(hwnd, st) && x >= client.right - BarWidth()) {
            int page = PerPage(hwnd, st);
            // Splits the bar in proportion to top: 100 pixels with top at 5 of 20 rows splits at
            // 25. A tap above that goes back a page, any other goes forward one.
            int thumbMid = int(int64_t(client.bottom) * st.top / std::max(1, st.count));
            st.top += y < thumbMid ? -page : page;
            ClampTop(hwnd, st);
            InvalidateRect(hwnd, nullptr, true);
            return 0;
        }
        int i = RowAt(hwnd, st, y);
        if (i >= 0) Select(hwnd, st, i, true);
        if (msg == WM_LBUTTONDBLCLK) {
            if (i >= 0) {
                Notify(hwnd, NM_DBLCLK, i);
                // The parent may have destroyed the list while handling the double click.
                if (IsWindow(hwnd)) Notify(hwnd, LVN_ITEMACTIVATE, i);
            }
            // Leaves before tapping is set, so the second release does not add another NM_CLICK.
            return 0;
        }
        st.tapping = true;
        st.dragging = false;
        st.downY = y;
        st.downTop = st.top;
        // Capture keeps the moves and the release coming here when the stylus leaves the list.
        SetCapture(hwnd);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (st.tapping) {
            const int dy = GET_Y_LPARAM(lParam) - st.downY;
            // Once set, this lasts until the next press, so a stroke that returns to its start
            // still isn't a click.
            if (!st.dragging && (dy > kDragThreshold || dy < -kDragThreshold)) st.dragging = true;
            if (st.dragging) {
                const int oldTop = st.top;
                // Reckoned from the top at the press, not from the previous move, so rounding does
                // not build up. With rows of 16, a stroke 40 pixels upward shows 2 rows further
                // down.
                st.top = st.downTop - dy / ItemHeight(hwnd, st);
                ClampTop(hwnd, st);
                if (st.top != oldTop) InvalidateRect(hwnd, nullptr, true);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (st.tapping) {
            st.tapping = false;
            // Takes the row under the stylus at release, which can differ from the one selected on
            // the press, or be -1.
            int i = RowAt(hwnd, st, GET_Y_LPARAM(lParam));
            ReleaseCapture();
            if (IsWindow(hwnd) && !st.dragging) Notify(hwnd, NM_CLICK, i);
        }
        return 0;
    case WM_KEYDOWN:
        // With no selection, -1 + 1 makes Down start at row 0. Neither arrow wraps round.
        if (wParam == VK_DOWN && st.selected + 1 < st.count) {
            Select(hwnd, st, st.selected + 1, true);
            EnsureVisible(hwnd, st, st.selected);
        } else if (wParam == VK_UP && st.selected > 0) {
            Select(hwnd, st, st.selected - 1, true);
            EnsureVisible(hwnd, st, st.selected);
        } else if (wParam == VK_RETURN && st.selected >= 0) {
            Notify(hwnd, LVN_ITEMACTIVATE, st.selected);
        }
        return 0;
    case LVM_GETITEMCOUNT: return st.count;
    case LVM_SETITEMCOUNT:
        st.count = std::max(0, int(wParam));
        // A selection past the new end is dropped without telling the parent.
        if (st.selected >= st.count) st.selected = -1;
        ClampTop(hwnd, st);
        InvalidateRect(hwnd, nullptr, true);
        return TRUE;
    case LVM_INSERTITEM: {
        auto* item = reinterpret_cast<const LVITEM*>(lParam);
        int i = item ? std::clamp(item->iItem, 0, st.count) : st.count;
        st.count++;
        // The selection stays with its row: inserting at 2 while 3 is selected moves it to 4.
        // Deletion below does the reverse.
        if (st.selected >= i) st.selected++;
        InvalidateRect(hwnd, nullptr, true);
        return i;
    }
    case LVM_DELETEITEM: {
        int i = int(wParam);
        if (i < 0 || i >= st.count) return FALSE;
        st.count--;
        if (st.selected == i)
            st.selected = -1;
        else if (st.selected > i)
            st.selected--;
        ClampTop(hwnd, st);
        InvalidateRect(hwnd, nullptr, true);
        return TRUE;
    }
    case LVM_DELETEALLITEMS:
        st.count = 0;
        st.selected = -1;
        st.top = 0;
        InvalidateRect(hwnd, nullptr, true);
        return TRUE;
    case LVM_GETNEXTITEM: {
        int start = int(intptr_t(wParam));
        if ((LOWORD(lParam) & (LVNI_SELECTED | LVNI_FOCUSED)) == 0) return start + 1 < st.count ? start + 1 : -1;
        // With a single selection, a search finds it just when it lies after start. If row 4 is
        // selected, start -1 gives 4 and start 4 gives -1, which ends a caller's loop.
        return st.selected > start ? st.selected : -1;
    }
    case LVM_SETITEMSTATE: {
        auto* item = reinterpret_cast<const LVITEM*>(lParam);
        if (!item || !(item->stateMask & LVIS_SELECTED)) return TRUE;
        int i = int(intptr_t(wParam));
        bool on = (item->state & LVIS_SELECTED) != 0;
        // Index -1 addresses all the rows. As one row at most can be selected, clearing is the one
        // request that has an effect.
        if (i == -1) {
            if (!on) Select(hwnd, st, -1, false);
            return TRUE;
        }
        if (i < 0 || i >= st.count) return FALSE;
        // Selecting by message notifies the parent just as a tap does; clearing is silent.
        if (on)
            Select(hwnd, st, i, true);
        else if (st.selected == i)
            Select(hwnd, st, -1, false);
        return TRUE;
    }
    case LVM_ENSUREVISIBLE:
        if (int(wParam) >= 0 && int(wParam) < st.count) EnsureVisible(hwnd, st, int(wParam));
        return TRUE;
    case LVM_REDRAWITEMS:
        for (int i = std::max(0, int(wParam)); i <= std::min(st.count - 1, int(lParam)); ++i)
            InvalidateRow(hwnd, st, i);
        return TRUE;
    case LVM_GETTOPINDEX: return st.top;
    case LVM_SCROLL: {  // by pixels, rounded to rows
        // With rows of 16, 40 pixels scroll 2 rows, and fewer than 16 scroll none.
        st.top += int(lParam) / ItemHeight(hwnd, st);
        ClampTop(hwnd, st);
        InvalidateRect(hwnd, nullptr, true);
        return TRUE;
    }
    case LVM_GETCOUNTPERPAGE: return PerPage(hwnd, st);
    case LVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r || int(wParam) < 0 || int(wParam) >= st.count) return FALSE;
        *r = RowRect(hwnd, st, int(wParam));
        return TRUE;
    }
    case LVM_GETSTRINGWIDTH: {
        HDC dc = GetDC(nullptr);
        SelectObject(dc, FontOf(hwnd));
        SIZE s{};
        if (lParam) GetTextExtentPoint32(dc, reinterpret_cast<const WChar*>(lParam), &s);
        ReleaseDC(nullptr, dc);
        return s.cx;
    }
    // Accepted without effect, as the list keeps no columns or extended styles.
    case LVM_SETCOLUMNWIDTH:
    case LVM_SETEXTENDEDLISTVIEWSTYLE: return TRUE;
    case LVM_INSERTCOLUMN: return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

namespace core {
void RegisterListViewClass() {
    States().clear();
    WNDCLASS wc;
    // Asks for WM_LBUTTONDBLCLK, which ListProc turns into NM_DBLCLK and LVN_ITEMACTIVATE.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ListProc;
    wc.lpszClassName = u"SysListView32";
    wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
    RegisterClass(wc);
}
}  // namespace core

}  // namespace wnd
