// The vertical SCROLLBAR control and the scroll state of windows (SetScrollInfo/GetScrollInfo).
#include <algorithm>
#include <map>

#include "platform/ui/controls_internal.h"
#include "platform/ui/core.h"
#include "platform/ui/gdi.h"

namespace wnd {

namespace {

// Scroll state of one bar. While dragging, dragOffset is the distance from the thumb's top to the
// point that was pressed, so the thumb keeps its place under the stylus instead of jumping to it.
struct ScrollState {
    SCROLLINFO si;
    bool dragging = false;
    int dragOffset = 0;
};

// Keyed by window and bar: SB_CTL for the control itself, SB_VERT and SB_HORZ for a window's own
// bars. A map keeps references valid while other entries are added, which ScrollBarProc needs
// because it holds one while its parent handles a message.
std::map<std::pair<HWND, int>, ScrollState>& States() {
    static std::map<std::pair<HWND, int>, ScrollState> s;
    return s;
}

// The highest position: the page must fit, and the range may be smaller than the page.
int MaxPos(const SCROLLINFO& si) {
    // The last page starts at this position: a range of 0 to 99 with a page of 10 gives 99 - 9 =
    // 90. Pages of 0 and 1 both give nMax.
    int page = int(si.nPage);
    return std::max(si.nMin, si.nMax - std::max(page - 1, 0));
}

// Takes the fields named in the mask, then limits page and position again even when they were not
// given, since a smaller range can leave the old ones outside it. Returns the stored position,
// which may differ from the one asked for.
int Apply(ScrollState& st, const SCROLLINFO* in) {
    SCROLLINFO& si = st.si;
    if (in->fMask & SIF_RANGE) {
        si.nMin = in->nMin;
        // A reversed range collapses to the single position nMin.
        si.nMax = std::max(in->nMin, in->nMax);
    }
    if (in->fMask & SIF_PAGE) si.nPage = in->nPage;
    if (in->fMask & SIF_POS) si.nPos = in->nPos;
    si.nPage = std::min<UINT>(si.nPage, UINT(si.nMax - si.nMin + 1));
    // Upper bound first, then the lower one, so that a page larger than the range gives nMin.
    si.nPos = std::max(si.nMin, std::min(si.nPos, MaxPos(si)));
    return si.nPos;
}

// Writes just the fields the caller's mask asks for; the others keep what the caller had in them.
void Fill(const ScrollState& st, SCROLLINFO* out) {
    UINT mask = out->fMask;
    if (mask & SIF_RANGE) out->nMin = st.si.nMin, out->nMax = st.si.nMax;
    if (mask & SIF_PAGE) out->nPage = st.si.nPage;
    if (mask & SIF_POS) out->nPos = st.si.nPos;
    if (mask & SIF_TRACKPOS) out->nTrackPos = st.si.nTrackPos;
}

struct Geometry {
    int arrow, trackTop, trackBottom, thumbTop, thumbBottom;
};

// Works out the layout in client pixels. Painting, hit testing and dragging all go through here,
// so what is drawn and what is pressed agree.
Geometry Measure(HWND h, const SCROLLINFO& si) {
    RECT r;
    GetClientRect(h, &r);
    Geometry g;
    // Arrow boxes are square unless the control is short; a third of the height at most leaves
    // room for the track. Width 26 and height 60 give 20.
    g.arrow = std::min<int>(r.right, r.bottom / 3);
    g.trackTop = g.arrow;
    g.trackBottom = r.bottom - g.arrow;
    int track = std::max(0, g.trackBottom - g.trackTop);
    int range = si.nMax - si.nMin + 1;
    // With a track of 100 pixels, a range of 0 to 99 and a page of 10, the thumb is 10 pixels. It
    // is at least 8 so that it can be hit, but not longer than the track; a page of 0 fills the
    // track.
    int thumb = range > 0 && si.nPage ? std::max(8, int(int64_t(track) * int(si.nPage) / range)) : track;
    thumb = std::min(thumb, track);
    int span = MaxPos(si) - si.nMin;
    // The thumb travels over the track left beside it: 90 free pixels, span 90 and position 45 put
    // it 45 pixels down. The product is 64-bit because large ranges would overflow an int.
    int off = span > 0 ? int(int64_t(track - thumb) * (si.nPos - si.nMin) / span) : 0;
    g.thumbTop = g.trackTop + off;
    g.thumbBottom = g.thumbTop + thumb;
    return g;
}

// The parent gets the control's handle in lParam and the position cut to 16 bits, so 70000 arrives
// as 4464. The full value of a drag can be read with SIF_TRACKPOS.
void SendScroll(HWND h, WORD code, int pos) {
    if (HWND p = GetParent(h)) SendMessage(p, WM_VSCROLL, MAKEWPARAM(code, WORD(pos)), reinterpret_cast<LPARAM>(h));
}

void DrawArrow(HDC dc, RECT box, bool up) {
    int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    int s = std::max(2, std::min(box.Width(), box.Height()) / 4);
    // The triangle is built from one-pixel rows, starting at the tip and growing by two pixels a
    // row: 1, 3, 5 and so on.
    for (int i = 0; i < s; ++i) {
        int y = up ? cy - s / 2 + i : cy + s / 2 - i;
        RECT line{cx - i, y, cx + i + 1, y + 1};
        FillRect(dc, &line, HBRUSH(GetStockObject(BLACK_BRUSH)));
    }
}

LRESULT ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCDESTROY) {
        // This must come before the lookup below, which would create the entry again.
        States().erase({hwnd, SB_CTL});
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    ScrollState& st = States()[{hwnd, SB_CTL}];
    switch (msg) {
    // WM_PAINT fills the whole client area, so erasing first would just add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        Geometry g = Measure(hwnd, st.si);
        HBRUSH track = CreateSolidBrush(RGB(0xE4, 0xE4, 0xE4));
        FillRect(dc, &r, track);
        DeleteObject(track);
        RECT up{0, 0, r.right, g.arrow}, down{0, g.trackBottom, r.right, r.bottom};
        HBRUSH face = CreateSolidBrush(RGB(0xC8, 0xC8, 0xC8));
        FillRect(dc, &up, face);
        FillRect(dc, &down, face);
        FrameRect(dc, &up, HBRUSH(GetStockObject(GRAY_BRUSH)));
        FrameRect(dc, &down, HBRUSH(GetStockObject(GRAY_BRUSH)));
        DrawArrow(dc, up, true);
        DrawArrow(dc, down, false);
        RECT thumb{1, g.thumbTop, r.right - 1, g.thumbBottom};
        HBRUSH tb = CreateSolidBrush(RGB(0x90, 0x98, 0xA8));
        FillRect(dc, &thumb, tb);
        DeleteObject(tb);
        DeleteObject(face);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Presses are reported to the parent and do not change nPos here; the thumb moves once the
    // parent sets a new position.
    case WM_LBUTTONDOWN: {
        int y = GET_Y_LPARAM(lParam);
        Geometry g = Measure(hwnd, st.si);
        if (y < g.arrow)
            SendScroll(hwnd, SB_LINEUP, 0);
        else if (y >= g.trackBottom)
            SendScroll(hwnd, SB_LINEDOWN, 0);
        else if (y < g.thumbTop)
            SendScroll(hwnd, SB_PAGEUP, 0);
        else if (y >= g.thumbBottom)
            SendScroll(hwnd, SB_PAGEDOWN, 0);
        else {
            st.dragging = true;
            st.dragOffset = y - g.thumbTop;
            // With the capture, moves and the release still arrive when the stylus slides off the
            // bar.
            SetCapture(hwnd);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (st.dragging) {
            Geometry g = Measure(hwnd, st.si);
            int track = g.trackBottom - g.trackTop - (g.thumbBottom - g.thumbTop);
            int span = MaxPos(st.si) - st.si.nMin;
            int top = GET_Y_LPARAM(lParam) - st.dragOffset - g.trackTop;
            // The reverse of Measure: 90 free pixels, span 180 and the thumb 45 pixels down give
            // position 90. Clamping makes a pull past either end stop at the first or last
            // position.
            int pos = st.si.nMin + (track > 0 ? int(int64_t(std::clamp(top, 0, track)) * span / track) : 0);
            st.si.nTrackPos = pos;
            SendScroll(hwnd, SB_THUMBTRACK, pos);
        }
        return 0;
    case WM_LBUTTONUP:
        if (st.dragging) {
            st.dragging = false;
            ReleaseCapture();
            SendScroll(hwnd, SB_THUMBPOSITION, st.si.nTrackPos);
        }
        // Also sent after a press on an arrow or the track, so the parent learns that the action
        // has ended.
        SendScroll(hwnd, SB_ENDSCROLL, 0);
        return 0;
    case SBM_SETSCROLLINFO: {
        int pos = Apply(st, reinterpret_cast<const SCROLLINFO*>(lParam));
        if (wParam) InvalidateRect(hwnd, nullptr, true);
        return pos;
    }
    case SBM_GETSCROLLINFO: Fill(st, reinterpret_cast<SCROLLINFO*>(lParam)); return TRUE;
    case SBM_SETPOS: {
        SCROLLINFO si;
        si.fMask = SIF_POS;
        si.nPos = int(wParam);
        // Read before Apply overwrites it, because the message returns the previous position.
        int old = st.si.nPos;
        Apply(st, &si);
        if (lParam) InvalidateRect(hwnd, nullptr, true);
        return old;
    }
    case SBM_GETPOS: return st.si.nPos;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

// A control is updated through its own window procedure, a window's own bar directly in the map.
// Returns the position after limiting, or 0 without info or a live window.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, bool redraw) {
    if (!info || !IsWindow(hwnd)) return 0;
    if (bar == SB_CTL) return int(SendMessage(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
    int pos = Apply(States()[{hwnd, bar}], info);
    if (redraw) InvalidateRect(hwnd, nullptr, false);
    return pos;
}

bool GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
    if (!info || !IsWindow(hwnd)) return false;
    if (bar == SB_CTL) return SendMessage(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)) != 0;
    // A lookup that does not insert, so asking about a bar that was never set fails and leaves no
    // entry behind.
    auto it = States().find({hwnd, bar});
    if (it == States().end()) return false;
    Fill(it->second, info);
    return true;
}

int SetScrollPos(HWND hwnd, int bar, int pos, bool redraw) {
    SCROLLINFO si;
    si.fMask = SIF_POS;
    GetScrollInfo(hwnd, bar, &si);
    int old = si.nPos;
    // The mask keeps the change to the position; range and page stay as they were.
    si.fMask = SIF_POS;
    si.nPos = pos;
    SetScrollInfo(hwnd, bar, &si, redraw);
    return old;
}

int GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO si;
    si.fMask = SIF_POS;
    return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

namespace core {
void RegisterScrollBarClass() {
    // The map is static and outlives a screen, so registering again starts without old entries.
    States().clear();
    WNDCLASS wc;
    wc.lpfnWndProc = ScrollBarProc;
    wc.lpszClassName = u"SCROLLBAR";
    RegisterClass(wc);
}
// Scroll state of windows is dropped with the window.
void ForgetScrollState(HWND hwnd) {
    // Just the window's own bars; the SB_CTL entry goes in ScrollBarProc on WM_NCDESTROY.
    States().erase({hwnd, SB_VERT});
    States().erase({hwnd, SB_HORZ});
}
}  // namespace core

}  // namespace wnd
