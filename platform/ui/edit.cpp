// The EDIT control: single-line (scrolling sideways to the caret) or multi-line (wrapped), with a
// caret, a selection, a length limit, read-only, password and digits-only modes.
#include <algorithm>
#include <unordered_map>

#include "platform/ui/controls_internal.h"
#include "platform/ui/core.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"

namespace wnd {

namespace {

// Per-window state beside the text itself, which stays in the core window object. Positions count
// WChar units. selStart is the fixed end and may be greater than selEnd, so code that needs a
// range takes the minimum and maximum first.
struct EditState {
    int selStart = 0, selEnd = 0;  // the caret is at selEnd
    // Counts the units of the whole text. Replace applies it; WM_CREATE and WM_SETTEXT store their
    // text without looking at it.
    int limit = 30000;
    // Pixels by which single-line text is shifted left; Paint starts drawing at 2 - scrollX and
    // HitIndex adds it back.
    int scrollX = 0;
    // Stays a whole multiple of LineHeight, because UpdateVScroll and WM_VSCROLL both compute it
    // as a line number times that height.
    int scrollY = 0;  // multi-line: pixels
    LPARAM inputMode = IM_SPELL;
};

// References to elements of an unordered_map survive insertions, so EditProc can hold one entry
// while nested messages add entries for other windows. Erasing an entry or clearing the map ends
// its references.
std::unordered_map<HWND, EditState>& States() {
    static std::unordered_map<HWND, EditState> s;
    return s;
}

DWORD Style(HWND h) { return DWORD(GetWindowLong(h, GWL_STYLE)); }

HFONT FontOf(HWND h) {
    auto f = reinterpret_cast<HFONT>(SendMessage(h, WM_GETFONT));
    return f ? f : core::DefaultControlFont();
}

// Gives the stored string itself. Writing through it sends no WM_SETTEXT, so the writer must look
// after the selection, scrolling, repainting and notification.
WString& Text(HWND h) { return core::Get(h)->text; }

// Sent, not posted: the parent's handler runs before this returns, so callers bring text and
// selection up to date first. A control without a parent notifies nobody.
void Notify(HWND h, WORD code) {
    if (HWND p = GetParent(h))
        SendMessage(p, WM_COMMAND, MAKEWPARAM(WORD(GetDlgCtrlID(h)), code), reinterpret_cast<LPARAM>(h));
}

// The mask has one star per unit ("abc" gives "***"), so selection indexes fit the shown text and
// the real text alike.
WString Shown(HWND h) {
    const WString& t = Text(h);
    return (Style(h) & ES_PASSWORD) ? WString(t.size(), u'*') : t;
}

int Measure(HDC dc, WStringView s) {
    SIZE size{};
    GetTextExtentPoint32(dc, s, &size);
    return size.cx;
}

// Moves scrollX just far enough to bring the caret into view. With 100 usable pixels and scrollX
// 0, a caret at 130 gives scrollX 30; moving the caret back to 10 then gives scrollX 10.
void ScrollToCaret(HWND h, EditState& st) {
    if (Style(h) & ES_MULTILINE) return;
    HDC dc = GetDC(nullptr);
    SelectObject(dc, FontOf(h));
    WString shown = Shown(h);
    int caretX = Measure(dc, WStringView(shown).substr(0, size_t(st.selEnd)));
    ReleaseDC(nullptr, dc);
    RECT r;
    GetClientRect(h, &r);
    // Leaves the 2-pixel margin on both sides, and at least one pixel for a window that has no
    // size yet.
    int width = std::max<int>(1, r.right - 4);
    if (caretX - st.scrollX > width) st.scrollX = caretX - width;
    if (caretX < st.scrollX) st.scrollX = caretX;
    st.scrollX = std::max(0, st.scrollX);
}

int LineHeight(HWND h) {
    HDC dc = GetDC(nullptr);
    SelectObject(dc, FontOf(h));
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    ReleaseDC(nullptr, dc);
    // At least 1, because callers divide by it.
    return std::max<int>(1, tm.tmHeight);
}

// Multi-line: the vertical scroll range in lines (0 .. lines - 1) and a page of the lines that fit.
void UpdateVScroll(HWND h, EditState& st) {
    if (!(Style(h) & ES_MULTILINE)) return;
    // This message comes back through EditProc, which wraps the text at the current width and
    // font; the range therefore has to be updated after text, size or font changes.
    const int lines = int(SendMessage(h, EM_GETLINECOUNT));
    const int lh = LineHeight(h);
    RECT r;
    GetClientRect(h, &r);
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMin = 0;
    si.nMax = std::max(0, lines - 1);
    // A client height of 100 with 16-pixel lines gives a page of 6 whole lines.
    si.nPage = UINT(std::max(1, int(r.bottom) / lh));
    SetScrollInfo(h, SB_VERT, &si, false);
    const int top = std::clamp(st.scrollY / lh, 0, std::max(0, lines - int(si.nPage)));
    st.scrollY = top * lh;
    SetScrollPos(h, SB_VERT, top, false);
}

// Typing, deleting and EM_REPLACESEL all edit through here: the selected range gives way to the
// new text, and an empty one just deletes. The caret ends up behind the insertion with nothing
// selected.
void Replace(HWND h, EditState& st, WStringView with, bool notify) {
    WString& t = Text(h);
    int a = std::min(st.selStart, st.selEnd), b = std::max(st.selStart, st.selEnd);
    a = std::clamp<int>(a, 0, int(t.size()));
    b = std::clamp<int>(b, 0, int(t.size()));
    // The selected part is about to go, so it doesn't count: limit 10, length 8 and 3 selected
    // units leave room for 5. The maximum with 0 covers text that WM_SETTEXT made longer than the
    // limit.
    size_t room = size_t(std::max(0, st.limit - (int(t.size()) - (b - a))));
    // A copy, so the view may even point into the string that is changed next.
    WString add(with.substr(0, std::min(with.size(), room)));
    t.replace(size_t(a), size_t(b - a), add);
    st.selStart = st.selEnd = a + int(add.size());
    ScrollToCaret(h, st);
    UpdateVScroll(h, st);
    InvalidateRect(h, nullptr, true);
    // Text that doesn't fit is cut, not refused: the part that fits is already in place when
    // EN_MAXTEXT goes out, ahead of EN_CHANGE.
    if (add.size() < with.size()) {
        MessageBeep(0);
        Notify(h, EN_MAXTEXT);
    }
    // Deleting an empty range, such as Delete at the end of the text, changes nothing and sends no
    // EN_CHANGE.
    if (notify && (b > a || !add.empty())) Notify(h, EN_CHANGE);
}

// Asked for typed characters only; text from EM_REPLACESEL or WM_SETTEXT isn't filtered. The
// ES_NUMBER style wins over the input mode and is stricter, since IM_NUMBERS also lets *, # and +
// through.
bool Allowed(HWND h, const EditState& st, WChar c) {
    bool digitsOnly = (Style(h) & ES_NUMBER) != 0;
    if (digitsOnly) return c >= u'0' && c <= u'9';
    if (st.inputMode == IM_NUMBERS) return (c >= u'0' && c <= u'9') || c == u'*' || c == u'#' || c == u'+';
    return true;
}

// Measures ever longer prefixes until one reaches the click, then takes the nearer character edge.
// With 8-pixel characters and no scrolling, x = 12 is target 10, between 8 and 16, and gives index
// 1; x = 15 gives 2. A click past the text gives its length.
int HitIndex(HWND h, int x) {
    EditState& st = States()[h];
    HDC dc = GetDC(nullptr);
    SelectObject(dc, FontOf(h));
    WString shown = Shown(h);
    int target = x - 2 + st.scrollX, best = int(shown.size());
    for (size_t i = 0; i <= shown.size(); ++i) {
        int w = Measure(dc, WStringView(shown).substr(0, i));
        if (w >= target) {
            int prev = i ? Measure(dc, WStringView(shown).substr(0, i - 1)) : 0;
            // The test of i keeps a click left of the text at index 0 instead of -1.
            best = (target - prev < w - target && i) ? int(i - 1) : int(i);
            break;
        }
    }
    ReleaseDC(nullptr, dc);
    return best;
}

void Paint(HWND h, EditState& st) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    SelectObject(dc, FontOf(h));
    HWND parent = GetParent(h);
    DWORD style = Style(h);
    UINT colourMsg = (style & ES_READONLY) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    // Defaults are set before the parent is asked, so the colours its handler puts into dc win.
    SetTextColor(dc, 0);
    SetBkColor(dc, RGB(255, 255, 255));
    LRESULT br = parent ? SendMessage(parent, colourMsg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)) : 0;
    HBRUSH brush = br ? reinterpret_cast<HBRUSH>(br) : HBRUSH(GetStockObject(WHITE_BRUSH));
    RECT r;
    GetClientRect(h, &r);
    FillRect(dc, &r, brush);
    SetBkMode(dc, TRANSPARENT);
    WString shown = Shown(h);
    bool focused = GetFocus() == h;
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    if (style & ES_MULTILINE) {
        // The rectangle reaches far below the window so that scrolled text still has room; the
        // clip region keeps the drawing inside the client area.
        RECT tr{2, 1 - st.scrollY, r.right - 2, r.bottom + 100000};
        IntersectClipRect(dc, 0, 0, r.right, r.bottom);
        DrawText(dc, shown, &tr, DT_WORDBREAK | DT_NOPREFIX);
        if (focused && !(style & ES_READONLY) && st.selEnd == int(shown.size())) {
            // The caret after the last character.
            RECT m{2, 0, r.right - 2, 0};
            // Empty text is measured as one space, which gives the caret a line to stand on.
            DrawText(dc, shown.empty() ? u" " : shown, &m, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
            size_t nl = shown.find_last_of(u'\n');
            WString tail = shown.substr(nl == WString::npos ? 0 : nl + 1);
            int x = 2 + std::min<int>(Measure(dc, tail), r.right - 4);
            // The top of the last text line, moved by the scroll offset: three 16-pixel lines with
            // scrollY 16 give 48 - 16 + 1 - 16 = 17.
            int y = m.bottom - tm.tmHeight + 1 - st.scrollY;
            RECT caret{x, y, x + 1, y + tm.tmHeight};
            FillRect(dc, &caret, HBRUSH(GetStockObject(BLACK_BRUSH)));
        }
    } else {
        int y = (r.bottom - tm.tmHeight) / 2;
        int x0 = 2 - st.scrollX;
        int a = std::min(st.selStart, st.selEnd), b = std::max(st.selStart, st.selEnd);
        a = std::clamp<int>(a, 0, int(shown.size()));
        b = std::clamp<int>(b, 0, int(shown.size()));
        IntersectClipRect(dc, 1, 0, r.right - 1, r.bottom);
        TextOut(dc, x0, y, shown);
        // The selected part is painted a second time, white on blue, over the plain text. Its
        // position comes from the width of the text before it.
        if (focused && b > a) {
            int sx = x0 + Measure(dc, WStringView(shown).substr(0, size_t(a)));
            int sw = Measure(dc, WStringView(shown).substr(size_t(a), size_t(b - a)));
            RECT sel{sx, y, sx + sw, y + tm.tmHeight};
            HBRUSH hb = CreateSolidBrush(RGB(0x31, 0x6A, 0xC5));
            FillRect(dc, &sel, hb);
            DeleteObject(hb);
            SetTextColor(dc, RGB(255, 255, 255));
            TextOut(dc, sx, y, WStringView(shown).substr(size_t(a), size_t(b - a)));
        }
        if (focused && !(style & ES_READONLY)) {
            int cx = x0 + Measure(dc, WStringView(shown).substr(
                                          0, size_t(std::clamp<int>(st.selEnd, 0, int(shown.size())))));
            // The caret is part of the painted picture, so each caret move must invalidate the
            // window to show.
            RECT caret{cx, y, cx + 1, y + tm.tmHeight};
            FillRect(dc, &caret, HBRUSH(GetStockObject(BLACK_BRUSH)));
        }
    }
    EndPaint(h, &ps);
}

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Handled before the lookup below, because operator[] would create a new entry for the dying
    // window.
    if (msg == WM_NCDESTROY) {
        States().erase(hwnd);
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    EditState& st = States()[hwnd];
    int len = int(Text(hwnd).size());
    switch (msg) {
    case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
        st.selStart = st.selEnd = 0;
        if (cs && cs->lpszName) Text(hwnd) = cs->lpszName;
        return 0;
    }
    // Paint fills the whole client area itself, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(hwnd, st); return 0;
    case WM_SETTEXT: {
        Text(hwnd) = lParam ? WString(reinterpret_cast<const WChar*>(lParam)) : WString();
        st.selStart = st.selEnd = 0;
        st.scrollX = st.scrollY = 0;
        UpdateVScroll(hwnd, st);
        InvalidateRect(hwnd, nullptr, true);
        // Setting the text by program notifies too, so a parent that does it inside its own
        // EN_CHANGE handler is called again.
        Notify(hwnd, EN_CHANGE);
        return TRUE;
    }
    case WM_SIZE: UpdateVScroll(hwnd, st); return 0;
    case WM_SETFONT: {
        // The default handling comes first so that the new font is in place when the lines are
        // measured again.
        const LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
        UpdateVScroll(hwnd, st);
        return r;
    }
    case WM_VSCROLL: {
        // Multi-line text scrolls by lines and pages; the answer says whether it moved.
        if (!(Style(hwnd) & ES_MULTILINE)) return 0;
        SCROLLINFO si;
        si.fMask = SIF_ALL;
        GetScrollInfo(hwnd, SB_VERT, &si);
        const int page = std::max(1, int(si.nPage));
        int top = si.nPos;
        switch (LOWORD(wParam)) {
        case SB_LINEUP: top -= 1; break;
        case SB_LINEDOWN: top += 1; break;
        case SB_PAGEUP: top -= page; break;
        case SB_PAGEDOWN: top += page; break;
        case SB_TOP: top = 0; break;
        case SB_BOTTOM: top = si.nMax; break;
        default: return 0;
        }
        top = std::clamp(top, 0, std::max(0, si.nMax - page + 1));
        if (top == si.nPos) return 0;
        SetScrollPos(hwnd, SB_VERT, top, false);
        st.scrollY = top * LineHeight(hwnd);
        InvalidateRect(hwnd, nullptr, true);
        return 1;
    }
    case WM_GETDLGCODE: return 0;
    case WM_CHAR: {
        WChar c = WChar(wParam);
        if (GetWindowLong(hwnd, GWL_STYLE) & ES_READONLY) {
            MessageBeep(0);
            return 0;
        }
        if (c == 8) {
            // Without a selection, Backspace selects the unit before the caret and then deletes it
            // like any selection.
            if (st.selStart == st.selEnd) {
                if (st.selEnd == 0) return 0;
                st.selStart = st.selEnd - 1;
            }
            Replace(hwnd, st, u"", true);
        } else if (c == 13) {
            // A line break takes two units of the limit. A single-line control ignores Enter.
            if (Style(hwnd) & ES_MULTILINE) Replace(hwnd, st, u"\r\n", true);
        } else if (c >= 32) {
            if (!Allowed(hwnd, st, c)) {
                MessageBeep(0);
                return 0;
            }
            Replace(hwnd, st, WStringView(&c, 1), true);
        }
        return 0;
    }
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_LEFT:
            // The comparison counts as 1 when nothing is selected: a caret at 5 moves to 4, while
            // a selection from 3 to 7 collapses to 3 without a further step. VK_RIGHT mirrors this
            // and would stop at 7.
            st.selStart = st.selEnd = std::max(0, std::min(st.selStart, st.selEnd) - (st.selStart == st.selEnd));
            break;
        case VK_RIGHT:
            st.selStart = st.selEnd = std::min(len, std::max(st.selStart, st.selEnd) + (st.selStart == st.selEnd));
            break;
        case VK_HOME: st.selStart = st.selEnd = 0; break;
        case VK_END: st.selStart = st.selEnd = len; break;
        case VK_DELETE:
            if (GetWindowLong(hwnd, GWL_STYLE) & ES_READONLY) return 0;
            if (st.selStart == st.selEnd) st.selEnd = std::min(len, st.selEnd + 1);
            Replace(hwnd, st, u"", true);
            return 0;
        default: return 0;
        }
        ScrollToCaret(hwnd, st);
        InvalidateRect(hwnd, nullptr, true);
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(hwnd);
        if (!(Style(hwnd) & ES_MULTILINE)) st.selStart = st.selEnd = HitIndex(hwnd, GET_X_LPARAM(lParam));
        InvalidateRect(hwnd, nullptr, true);
        return 0;
    case WM_SETFOCUS:
        // Caret and selection are drawn only with the focus, so gaining or losing it needs a
        // repaint.
        InvalidateRect(hwnd, nullptr, true);
        Notify(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        InvalidateRect(hwnd, nullptr, true);
        Notify(hwnd, EN_KILLFOCUS);
        return 0;
    case EM_GETSEL: {
        int a = std::min(st.selStart, st.selEnd), b = std::max(st.selStart, st.selEnd);
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = DWORD(a);
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = DWORD(b);
        // The packed result holds 16 bits for each end; the two optional pointers receive the full
        // values.
        return MAKELRESULT(WORD(a), WORD(b));
    }
    case EM_SETSEL: {
        int a = int(intptr_t(wParam)), b = int(lParam);
        // A start of -1 drops the selection and leaves the caret in place. Otherwise a negative or
        // too large end means the end of the text, so (0, -1) selects everything.
        if (a == -1) {
            st.selStart = st.selEnd;
        } else {
            if (b < 0 || b > len) b = len;
            st.selStart = std::clamp(a, 0, len);
            st.selEnd = std::clamp(b, 0, len);
        }
        ScrollToCaret(hwnd, st);
        InvalidateRect(hwnd, nullptr, true);
        return 0;
    }
    case EM_REPLACESEL:
        Replace(hwnd, st, lParam ? WStringView(reinterpret_cast<const WChar*>(lParam)) : WStringView(), true);
        return 0;
    case WM_CLEAR:
        if (!(GetWindowLong(hwnd, GWL_STYLE) & ES_READONLY)) Replace(hwnd, st, u"", true);
        return 0;
    case EM_SCROLLCARET:
        ScrollToCaret(hwnd, st);
        InvalidateRect(hwnd, nullptr, true);
        return TRUE;
    case EM_LIMITTEXT: st.limit = wParam ? int(wParam) : 0x7FFFFFFE; return 0;
    case EM_GETLIMITTEXT: return st.limit;
    case EM_SETREADONLY: {
        DWORD s = Style(hwnd);
        // Read-only lives in the window style alone, where Paint and the key handlers look it up.
        // The repaint is needed because colours and caret depend on it.
        SetWindowLong(hwnd, GWL_STYLE, LONG(wParam ? (s | ES_READONLY) : (s & ~ES_READONLY)));
        InvalidateRect(hwnd, nullptr, true);
        return TRUE;
    }
    case EM_SETINPUTMODE: st.inputMode = lParam; return TRUE;
    case EM_GETINPUTMODE: return st.inputMode;
    case EM_GETLINECOUNT: {
        HDC dc = GetDC(nullptr);
        SelectObject(dc, FontOf(hwnd));
        RECT r;
        GetClientRect(hwnd, &r);
        // The same wrapping width as in Paint, so the count matches the drawn lines: a height of
        // 48 with 16-pixel lines is 3. Empty text counts as one line.
        RECT m{0, 0, r.right - 4, 0};
        TEXTMETRIC tm;
        GetTextMetrics(dc, &tm);
        DrawText(dc, Shown(hwnd), &m, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
        ReleaseDC(nullptr, dc);
        return std::max<LRESULT>(1, m.bottom / std::max<LONG>(1, tm.tmHeight));
    }
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

namespace core {
void RegisterEditClass() {
    // Drops entries left from earlier windows, whose handles could otherwise bring back old state.
    // It must not run while EditProc is active, since its reference would dangle.
    States().clear();
    WNDCLASS wc;
    wc.lpfnWndProc = EditProc;
    wc.lpszClassName = u"EDIT";
    RegisterClass(wc);
}
}  // namespace core

}  // namespace wnd
