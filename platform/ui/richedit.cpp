// "RICHEDIT50W", read-only formatted text: runs of plain text with a colour and bold, appended at
// the end, wrapped to the width; EM_REQUESTRESIZE reports the content height (EN_REQUESTRESIZE).
// Text is never parsed for markup.
#include <algorithm>
#include <unordered_map>

#include "platform/ui/controls_internal.h"
#include "platform/ui/core.h"
#include "platform/ui/gdi.h"

namespace wnd {

namespace {

struct Run {
    WString text;
    COLORREF colour = 0;
    bool bold = false;
};

struct RichState {
    std::vector<Run> runs;
    // Also used by WM_SETTEXT, since both messages add their text through Append.
    CHARFORMAT insertFormat;  // applies to the next EM_REPLACESEL
    COLORREF background = 0xFFFFFF;
    DWORD eventMask = 0;
    HFONT bold = nullptr;
    // The base font from which bold was made. A different base font means the cached bold font is
    // stale.
    HFONT boldFor = nullptr;
};

// Per-window state, created on the first message a window receives. References to the values
// survive insertions for other windows, so a handler can keep its RichState reference while it
// sends messages.
std::unordered_map<HWND, RichState>& States() {
    static std::unordered_map<HWND, RichState> s;
    return s;
}

HFONT BaseFont(HWND h) {
    auto f = reinterpret_cast<HFONT>(SendMessage(h, WM_GETFONT));
    return f ? f : core::DefaultControlFont();
}

HFONT BoldFont(HWND h, RichState& st) {
    HFONT base = BaseFont(h);
    // The cached font is reused until the control's base font changes; then it is deleted and
    // built again from the new base. RichState owns it, and WM_NCDESTROY deletes the last one.
    if (st.bold && st.boldFor == base) return st.bold;
    if (st.bold) DeleteObject(st.bold);
    LOGFONT lf;
    GetObject(base, sizeof lf, &lf);
    lf.lfWeight = FW_BOLD;
    if (lf.lfHeight == 0) lf.lfHeight = 16;
    st.bold = CreateFontIndirect(lf);
    st.boldFor = base;
    return st.bold;
}

struct Piece {
    int x, line;
    WString text;
    // Points into RichState::runs, so pieces are usable only until that vector changes. WM_PAINT
    // builds and draws them within one message.
    const Run* run;
};

// Lays the runs out in lines of the given width; returns the number of lines.
int Layout(HWND h, RichState& st, HDC dc, int width, std::vector<Piece>* out) {
    // The position carries over from run to run, so a change of colour or weight does not start a
    // new line.
    int x = 0, line = 0;
    auto measure = [&](const Run& r, WStringView s) {
        // The run's own font must be selected before measuring, because bold text has different
        // widths. The font stays selected afterwards.
        SelectObject(dc, r.bold ? BoldFont(h, st) : BaseFont(h));
        SIZE sz{};
        GetTextExtentPoint32(dc, s, &sz);
        return int(sz.cx);
    };
    for (const Run& r : st.runs) {
        size_t i = 0;
        while (i < r.text.size()) {
            WChar c = r.text[i];
            if (c == u'\r' || c == u'\n') {
                // CR LF counts as one break, while a lone CR or LF is a break by itself.
                if (c == u'\r' && i + 1 < r.text.size() && r.text[i + 1] == u'\n') ++i;
                ++i;
                x = 0;
                ++line;
                continue;
            }
            // A word with its trailing spaces, or one wide character.
            size_t j = i;
            bool wide = c >= 0x2E80;
            if (wide) {
                j = i + 1;
            } else {
                while (j < r.text.size() && r.text[j] != u' ' && r.text[j] != u'\r' && r.text[j] != u'\n' &&
                       r.text[j] < 0x2E80)
                    ++j;
                while (j < r.text.size() && r.text[j] == u' ') ++j;
            }
            WString word = r.text.substr(i, j - i);
            int w = measure(r, word);
            // Trailing spaces are left out of the fit test, so they cannot push a word to the next
            // line. At width 100 and x = 60, a word 38 wide plus a space of 5 stays, since 98
            // fits; x then becomes 103 and the next word wraps. A piece of spaces alone measures
            // as empty text here.
            if (x > 0 && x + measure(r, WString(word.substr(0, word.find_last_not_of(u' ') + 1))) > width) {
                x = 0;
                ++line;
            }
            // A word longer than the line is cut where it overflows.
            while (w > width && word.size() > 1) {
                // At least one character is taken each time, so the loop advances even when the
                // width is smaller than a character. With 10 pixels per character and width 100, a
                // word of 25 characters starting at x = 0 is cut into 10, 10 and a rest of 5, and
                // x continues at 50.
                size_t fit = 1;
                while (fit < word.size() && measure(r, word.substr(0, fit + 1)) <= width - x) ++fit;
                if (out) out->push_back(Piece{x, line, word.substr(0, fit), &r});
                word = word.substr(fit);
                w = measure(r, word);
                x = 0;
                ++line;
            }
            if (out) out->push_back(Piece{x, line, word, &r});
            x += w;
            i = j;
        }
    }
    // Lines are counted from one, so text ending in a line break has an empty last line, and a
    // control with no runs still yields 1.
    return line + 1;
}

int LineHeight(HWND h, HDC dc) {
    // Layout may have left a bold font selected, so the base font is put back before measuring.
    // Every line uses this height, bold or not.
    SelectObject(dc, BaseFont(h));
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    return tm.tmHeight;
}

int ContentHeight(HWND h, RichState& st) {
    RECT r;
    GetClientRect(h, &r);
    HDC dc = GetDC(nullptr);
    // The width must match the one used in WM_PAINT, or the reported height would not fit the
    // drawn text. The 2 pixels allow for a margin of 1 on each side. No runs gives height 0
    // instead of the single line Layout would report.
    int lines = st.runs.empty() ? 0 : Layout(h, st, dc, std::max<int>(1, r.right - 2), nullptr);
    int height = lines * LineHeight(h, dc);
    ReleaseDC(nullptr, dc);
    return height;
}

void Append(HWND h, RichState& st, WStringView text) {
    Run run;
    run.text = WString(text);
    run.colour = st.insertFormat.crTextColor;
    run.bold = (st.insertFormat.dwEffects & CFE_BOLD) != 0;
    // Text in the same format joins the last run, so a word that arrives in two parts is measured
    // and wrapped as one. In separate runs it could be broken between the parts.
    if (!st.runs.empty() && st.runs.back().colour == run.colour && st.runs.back().bold == run.bold)
        st.runs.back().text += run.text;
    else
        st.runs.push_back(run);
    // The window's plain text is rebuilt from all runs, which keeps it equal to what is shown. The
    // cost of each append grows with the total length.
    WString all;
    for (const Run& r : st.runs) all += r.text;
    core::Get(h)->text = all;
    InvalidateRect(h, nullptr, true);
}

LRESULT RichProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Handled before the lookup below, because States()[hwnd] would create a new record for a
    // window that is going away.
    if (msg == WM_NCDESTROY) {
        auto it = States().find(hwnd);
        if (it != States().end() && it->second.bold) DeleteObject(it->second.bold);
        States().erase(hwnd);
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    RichState& st = States()[hwnd];
    switch (msg) {
    // WM_PAINT fills the whole client area itself, so the separate erase step is reported as done.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        HBRUSH bg = CreateSolidBrush(st.background);
        FillRect(dc, &r, bg);
        DeleteObject(bg);
        SetBkMode(dc, TRANSPARENT);
        int lh = LineHeight(hwnd, dc);
        std::vector<Piece> pieces;
        Layout(hwnd, st, dc, std::max<int>(1, r.right - 2), &pieces);
        for (const Piece& p : pieces) {
            SelectObject(dc, p.run->bold ? BoldFont(hwnd, st) : BaseFont(hwnd));
            SetTextColor(dc, p.run->colour);
            TextOut(dc, 1 + p.x, p.line * lh, p.text);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_SETTEXT:
        st.runs.clear();
        core::Get(hwnd)->text.clear();
        // The new text takes the current insert format. A null lParam only clears the control.
        if (lParam) Append(hwnd, st, reinterpret_cast<const WChar*>(lParam));
        InvalidateRect(hwnd, nullptr, true);
        return TRUE;
    case WM_CHAR:
    case WM_CLEAR: return 0;  // read-only
    case EM_SETBKGNDCOLOR:
        // A nonzero wParam selects white and ignores the colour in lParam.
        st.background = wParam ? 0xFFFFFF : COLORREF(lParam);
        InvalidateRect(hwnd, nullptr, true);
        return 0;
    case EM_GETEVENTMASK: return st.eventMask;
    case EM_SETEVENTMASK: {
        DWORD old = st.eventMask;
        st.eventMask = DWORD(lParam);
        return old;
    }
    case EM_SETCHARFORMAT: {
        auto* cf = reinterpret_cast<const CHARFORMAT*>(lParam);
        if (!cf) return FALSE;
        // Changes only what the mask names: a format with just CFM_BOLD in dwMask leaves the
        // colour as it was. CFE_AUTOCOLOR turns into colour 0.
        auto apply = [cf](bool& bold, COLORREF& colour) {
            if (cf->dwMask & CFM_BOLD) bold = (cf->dwEffects & CFE_BOLD) != 0;
            if (cf->dwMask & CFM_COLOR) colour = (cf->dwEffects & CFE_AUTOCOLOR) ? 0 : cf->crTextColor;
        };
        bool bold = (st.insertFormat.dwEffects & CFE_BOLD) != 0;
        COLORREF colour = st.insertFormat.crTextColor;
        apply(bold, colour);
        st.insertFormat.dwEffects = bold ? CFE_BOLD : 0;
        st.insertFormat.crTextColor = colour;
        // The insert format changes in either case; SCF_ALL also reformats the existing runs.
        // Neighbours that become alike are not merged.
        if (wParam & SCF_ALL) {
            for (Run& run : st.runs) apply(run.bold, run.colour);
            InvalidateRect(hwnd, nullptr, true);
        }
        return TRUE;
    }
    case EM_GETCHARFORMAT: {
        auto* cf = reinterpret_cast<CHARFORMAT*>(lParam);
        if (!cf) return 0;
        cf->dwMask = CFM_BOLD | CFM_COLOR;
        cf->dwEffects = st.insertFormat.dwEffects;
        cf->crTextColor = st.insertFormat.crTextColor;
        return cf->dwMask;
    }
    case EM_EXSETSEL:
    case EM_SETSEL: return 0;  // the insertion point is always the end
    case EM_REPLACESEL:
        if (lParam) Append(hwnd, st, reinterpret_cast<const WChar*>(lParam));
        return 0;
    case EM_REQUESTRESIZE: {
        // The parent is notified only if it asked for this event through EM_SETEVENTMASK.
        if (!(st.eventMask & ENM_REQUESTRESIZE)) return 0;
        REQRESIZE rr;
        rr.nmhdr.hwndFrom = hwnd;
        rr.nmhdr.idFrom = UINT_PTR(GetDlgCtrlID(hwnd));
        rr.nmhdr.code = EN_REQUESTRESIZE;
        RECT r;
        GetClientRect(hwnd, &r);
        rr.rc = RECT{0, 0, r.right, ContentHeight(hwnd, st)};
        // SendMessage returns after the parent has handled the notification, so rr can live on the
        // stack.
        if (HWND p = GetParent(hwnd)) SendMessage(p, WM_NOTIFY, rr.nmhdr.idFrom, reinterpret_cast<LPARAM>(&rr));
        return 0;
    }
    case EM_GETLINECOUNT: {
        RECT r;
        GetClientRect(hwnd, &r);
        HDC dc = GetDC(nullptr);
        int lines = Layout(hwnd, st, dc, std::max<int>(1, r.right - 2), nullptr);
        ReleaseDC(nullptr, dc);
        return lines;
    }
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

namespace core {
void RegisterRichEditClass() {
    // Registering again starts with no records, so a new window cannot pick up state stored under
    // an old handle value.
    States().clear();
    WNDCLASS wc;
    wc.lpfnWndProc = RichProc;
    wc.lpszClassName = u"RICHEDIT50W";
    RegisterClass(wc);
}
}  // namespace core

}  // namespace wnd
