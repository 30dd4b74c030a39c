// Dialogs from templates, their modal loops and the Enter/Escape keys, and message boxes.
#include <algorithm>
#include <unordered_map>

#include "platform/ui/controls_internal.h"
#include "platform/ui/core.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/screen.h"

namespace wnd {

namespace {

// State kept for each dialog window from WM_NCCREATE to WM_NCDESTROY. The entry in Dialogs() owns
// the font.
struct DialogState {
    DLGPROC proc = nullptr;
    bool modal = false;
    // Set by EndDialog and polled by RunModal, which does the destroying for modal dialogs.
    bool ended = false;
    INT_PTR result = 0;
    HFONT font = nullptr;
    int baseX = 4, baseY = 8;  // pixels per 4 horizontal and 8 vertical dialog units
};

std::unordered_map<HWND, DialogState>& Dialogs() {
    static std::unordered_map<HWND, DialogState> d;
    return d;
}

// The pointer survives insertions of other dialogs but not the erase in WM_NCDESTROY, so look the
// state up again after any call that may destroy the window.
DialogState* StateOf(HWND h) {
    auto it = Dialogs().find(h);
    return it == Dialogs().end() ? nullptr : &it->second;
}

MessageBoxHook g_boxHook;
ModalHook g_modalHook;
int g_beeps = 0;

// Template being created, picked up by the dialog's WM_NCCREATE.
DialogState* g_pending = nullptr;

bool IsColourMessage(UINT msg) { return msg >= WM_CTLCOLOREDIT && msg <= WM_CTLCOLORSTATIC; }

LRESULT DialogClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Adopt the pending state before the lookup, so that the dialog procedure already gets
    // WM_NCCREATE. Clearing the pointer keeps a dialog created from inside that procedure from
    // taking the same state.
    if (msg == WM_NCCREATE && g_pending) {
        Dialogs()[hwnd] = *g_pending;
        g_pending = nullptr;
    }
    DialogState* st = StateOf(hwnd);
    if (msg == WM_NCDESTROY) {
        DLGPROC proc = st ? st->proc : nullptr;
        if (proc) proc(hwnd, msg, wParam, lParam);
        // The procedure has just run and may have changed the map, hence the second lookup before
        // the font is deleted.
        if ((st = StateOf(hwnd))) DeleteObject(st->font);
        Dialogs().erase(hwnd);
        return 0;
    }
    if (st && st->proc) {
        INT_PTR r = st->proc(hwnd, msg, wParam, lParam);
        // A nonzero return means handled. Colour messages and WM_INITDIALOG hand that value itself
        // to the sender; for other messages the answer is what the procedure stored in
        // DWLP_MSGRESULT.
        if (r) {
            if (IsColourMessage(msg) || msg == WM_INITDIALOG) return r;
            return GetWindowLongPtr(hwnd, DWLP_MSGRESULT);
        }
    }
    return DefDlgProc(hwnd, msg, wParam, lParam);
}

// Looks at direct children only and returns null when none qualifies.
HWND FirstTabStop(HWND dlg) {
    std::vector<HWND> kids;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) kids.push_back(c);
    // GW_CHILD walks from the top; the creation order is the reverse.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if ((GetWindowLong(*it, GWL_STYLE) & WS_TABSTOP) && IsWindowEnabled(*it) && IsWindowVisible(*it)) return *it;
    return nullptr;
}

// Creates the dialog hidden, then its controls, then sends WM_INITDIALOG, and shows it last.
// Returns null when there is no template, when the window can't be created, or when the dialog was
// destroyed during its own initialisation.
HWND Build(HINSTANCE, const DialogTemplate* t, HWND owner, DLGPROC proc, LPARAM param, bool modal) {
    if (!t) return nullptr;
    DialogState st;
    st.proc = proc;
    st.modal = modal;
    // Two pixels per point with a floor of 8, doubled on screens of at least 480 both ways: size 9
    // gives 18, or 36 on a 480x640 screen.
    int px = t->fontSize > 0 ? std::max(8, t->fontSize * 2) : 16;
    if (GetSystemMetrics(SM_CXSCREEN) >= 480 && GetSystemMetrics(SM_CYSCREEN) >= 480) px *= 2;
    st.font = CreateFont(px, 0, FW_NORMAL);
    {
        HDC dc = GetDC(nullptr);
        SelectObject(dc, st.font);
        TEXTMETRIC tm;
        GetTextMetrics(dc, &tm);
        SIZE s;
        GetTextExtentPoint32(dc, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &s);
        ReleaseDC(nullptr, dc);
        // The sample has 52 letters, so dividing by 26 gives twice the average width and the rest
        // rounds to the nearest pixel: 390 px gives 15, then 8. The floor of 1 keeps units from
        // collapsing to nothing.
        st.baseX = std::max<int>(1, (s.cx / 26 + 1) / 2);
        st.baseY = std::max<int>(1, tm.tmHeight);
    }
    // Both edges are converted, not the size, so neighbours meet without a gap. With baseX 7, x 3
    // and cx 5 give 5 to 14, and a control at x 8 starts at 14.
    auto toPx = [&](int x, int y, int cx, int cy) {
        return RECT{x * st.baseX / 4, y * st.baseY / 8, (x + cx) * st.baseX / 4, (y + cy) * st.baseY / 8};
    };
    RECT work = DefaultFrameRect();
    RECT r = toPx(t->x, t->y, t->cx, t->cy);
    // Cut to the work rectangle and centred in it; the template's x and y do not place the dialog.
    // A width of 200 in 240 leaves 20 on each side.
    int w = std::min<int>(r.Width(), work.Width()), h = std::min<int>(r.Height(), work.Height());
    int x = work.left + (work.Width() - w) / 2, y = work.top + (work.Height() - h) / 2;
    HFONT font = st.font;
    // Points at a local, so it may be set only while CreateWindowEx runs. It is cleared afterwards
    // as well, in case creation failed before WM_NCCREATE took it.
    g_pending = &st;
    HWND dlg = CreateWindowEx(0, u"#32770", t->caption, (t->style & ~WS_VISIBLE & ~WS_CHILD) | WS_POPUP, x, y, w, h,
                              owner, nullptr, nullptr, nullptr);
    g_pending = nullptr;
    if (!dlg) {
        DeleteObject(font);
        return nullptr;
    }
    SendMessage(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    for (const DialogItemTemplate& item : t->items) {
        RECT cr = toPx(item.x, item.y, item.cx, item.cy);
        HWND c =
            CreateWindowEx(item.exStyle, item.className, item.text, item.style | WS_CHILD, cr.left, cr.top, cr.Width(),
                           cr.Height(), dlg, reinterpret_cast<HMENU>(intptr_t(item.id)), nullptr, nullptr);
        // A control that can't be created is left out and the dialog goes on without it. The
        // controls share the dialog's font and must not delete it.
        if (c) SendMessage(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    }
    HWND first = FirstTabStop(dlg);
    // Nonzero from WM_INITDIALOG asks for the default focus. The procedure may have destroyed the
    // dialog or the control meanwhile, so both are checked again.
    if (SendMessage(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && IsWindow(dlg) && first &&
        IsWindow(first))
        SetFocus(first);
    if (IsWindow(dlg) && (t->style & WS_VISIBLE || modal)) ShowWindow(dlg, SW_SHOW);
    return IsWindow(dlg) ? dlg : nullptr;
}

// Runs messages until the dialog is ended or destroyed or WM_QUIT comes, then cleans up. The
// result stays 0 if EndDialog was never called.
INT_PTR RunModal(HWND dlg, HWND owner, ModalKind kind) {
    HWND ownerTop = owner;
    while (ownerTop && GetWindowLong(ownerTop, GWL_STYLE) & WS_CHILD) ownerTop = GetParent(ownerTop);
    // Only an owner that was enabled is enabled again later. With nested dialogs, an owner that an
    // outer loop disabled stays disabled until that loop ends.
    bool reenable = ownerTop && IsWindowEnabled(ownerTop);
    if (reenable) EnableWindow(ownerTop, false);
    core::NotifyModal(kind, dlg);
    while (IsWindow(dlg)) {
        DialogState* st = StateOf(dlg);
        if (!st || st->ended) break;
        if (!core::ModalStep()) break;
    }
    INT_PTR result = 0;
    // Read the result before DestroyWindow, because WM_NCDESTROY erases the state.
    if (DialogState* st = StateOf(dlg)) result = st->result;
    // The owner is enabled before the dialog goes, so that it can take the activation below.
    if (reenable && IsWindow(ownerTop)) EnableWindow(ownerTop, true);
    if (IsWindow(dlg)) DestroyWindow(dlg);
    if (ownerTop && IsWindow(ownerTop)) SetActiveWindow(ownerTop);
    return result;
}

// Enter and Escape in a dialog give IDOK and IDCANCEL, unless the focus control wants them.
bool DialogRoute(MSG& m) {
    if (m.message != WM_KEYDOWN || (m.wParam != VK_RETURN && m.wParam != VK_ESCAPE)) return false;
    HWND top = m.hwnd;
    while (top && (GetWindowLong(top, GWL_STYLE) & WS_CHILD)) top = GetParent(top);
    if (!StateOf(top)) return false;
    // The control is asked first, unless the dialog itself is the target.
    if (m.hwnd != top &&
        (SendMessage(m.hwnd, WM_GETDLGCODE, m.wParam, reinterpret_cast<LPARAM>(&m)) & DLGC_WANTALLKEYS))
        return false;
    // A multi-line edit keeps Enter for line breaks, while Escape still cancels. The class name is
    // needed because the same style bit means other things in other classes.
    if (m.wParam == VK_RETURN && (GetWindowLong(m.hwnd, GWL_STYLE) & 0x4 /*ES_MULTILINE*/) &&
        GetClassName(m.hwnd) == u"EDIT")
        return false;
    SendMessage(top, WM_COMMAND, m.wParam == VK_RETURN ? IDOK : IDCANCEL, 0);
    return true;
}

}  // namespace

namespace core {
void NotifyModal(ModalKind kind, HWND window) {
    if (g_modalHook) g_modalHook(kind, window);
}
void RegisterDialogClass() {
    // Drops states left from an earlier registration, whose handles no longer count.
    Dialogs().clear();
    WNDCLASS wc;
    wc.lpfnWndProc = DialogClassProc;
    wc.lpszClassName = u"#32770";
    wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
    RegisterClass(wc);
    AddInputRoute(DialogRoute);
}
}  // namespace core

LRESULT DefDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    // Closing takes the same path as Escape, so a procedure that ignores IDCANCEL keeps the dialog
    // open.
    case WM_CLOSE: SendMessage(hwnd, WM_COMMAND, IDCANCEL, 0); return 0;
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM: {
        LRESULT r = 0;
        if (ReflectNotification(hwnd, msg, wParam, lParam, &r)) return r;
        return 0;
    }
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// Returns -1 when the dialog can't be built, otherwise the value given to EndDialog.
INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner, DLGPROC proc, LPARAM param) {
    HWND dlg = Build(instance, tmpl, owner, proc, param, true);
    if (!dlg) return -1;
    return RunModal(dlg, owner, ModalKind::Dialog);
}

// A null instance falls back to the default resources. With no resources at all the template is
// null and the result is -1.
INT_PTR DialogBoxParam(HINSTANCE instance, UINT templateId, HWND owner, DLGPROC proc, LPARAM param) {
    HINSTANCE r = instance ? instance : GetDefaultResources();
    return DialogBoxIndirectParam(r, r ? r->GetDialog(templateId) : nullptr, owner, proc, param);
}

// Modeless: returns at once, runs no loop and leaves the owner enabled.
HWND CreateDialogIndirectParam(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner, DLGPROC proc, LPARAM param) {
    return Build(instance, tmpl, owner, proc, param, false);
}

HWND CreateDialogParam(HINSTANCE instance, UINT templateId, HWND owner, DLGPROC proc, LPARAM param) {
    HINSTANCE r = instance ? instance : GetDefaultResources();
    return CreateDialogIndirectParam(r, r ? r->GetDialog(templateId) : nullptr, owner, proc, param);
}

bool EndDialog(HWND dialog, INT_PTR result) {
    DialogState* st = StateOf(dialog);
    if (!st) return false;
    st->result = result;
    st->ended = true;
    // A modeless dialog goes right away, and st is dead after that. A modal one must live until
    // RunModal has read the result; the posted WM_NULL wakes its loop to see the flag.
    if (!st->modal)
        DestroyWindow(dialog);
    else
        PostMessage(dialog, WM_NULL);
    return true;
}

// Converts dialog units to pixels in place, rounding toward zero: with baseX 7, a left of 50
// becomes 87.
bool MapDialogRect(HWND dialog, RECT* rect) {
    DialogState* st = StateOf(dialog);
    if (!st || !rect) return false;
    *rect = RECT{rect->left * st->baseX / 4, rect->top * st->baseY / 8, rect->right * st->baseX / 4,
                 rect->bottom * st->baseY / 8};
    return true;
}

bool SHInitDialog(SHINITDLGINFO* info) {
    if (!info || !IsWindow(info->hDlg)) return false;
    if (info->dwFlags & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR | SHIDIF_SIZEDLG)) {
        // SHIDIF_FULLSCREENNOMENUBAR wins when several sizing flags are set. Without any of them
        // the dialog keeps its place and the call still succeeds.
        RECT r = (info->dwFlags & SHIDIF_FULLSCREENNOMENUBAR) ? GetWorkArea() : DefaultFrameRect();
        MoveWindow(info->hDlg, r.left, r.top, r.Width(), r.Height(), true);
    }
    return true;
}

void SetMessageBoxHook(MessageBoxHook hook) { g_boxHook = std::move(hook); }
void SetModalHook(ModalHook hook) { g_modalHook = std::move(hook); }

bool MessageBeep(UINT) {
    ++g_beeps;
    return true;
}
int GetMessageBeepCount() { return g_beeps; }

// ---- message boxes ----

namespace {

// Lives on the stack of MessageBox. BoxProc reads it through DWLP_USER, which holds because
// RunModal destroys the dialog before MessageBox returns.
struct BoxData {
    WString text;
    WString caption;
    UINT type = 0;
};

INT_PTR BoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the pointer, so the cases below check it.
    auto* data = reinterpret_cast<BoxData*>(GetWindowLongPtr(hwnd, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG: SetWindowLongPtr(hwnd, DWLP_USER, lParam); return TRUE;
    case WM_ERASEBKGND: return FALSE;
    case WM_PAINT: {
        if (!data) return FALSE;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
        HBRUSH frame = CreateSolidBrush(RGB(0x1F, 0x3A, 0x60));
        FrameRect(dc, &r, frame);
        HFONT font = reinterpret_cast<HFONT>(SendMessage(hwnd, WM_GETFONT));
        TEXTMETRIC tm;
        SelectObject(dc, font ? font : core::DefaultControlFont());
        GetTextMetrics(dc, &tm);
        int pad = tm.tmHeight / 2;
        // With a text height of 16, pad is 8, the title is 24 high, the icon covers 8 to 40 across
        // and the text starts at 48.
        RECT title{0, 0, r.right, tm.tmHeight + pad};
        FillRect(dc, &title, frame);
        DeleteObject(frame);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        RECT tt{pad, 0, r.right - pad, title.bottom};
        DrawText(dc, data->caption, &tt, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        // The icon: a coloured disc with its sign.
        UINT icon = data->type & 0xF0;
        int d = tm.tmHeight * 2;
        RECT ir{pad, title.bottom + pad, pad + d, title.bottom + pad + d};
        if (icon) {
            COLORREF c = icon == MB_ICONHAND          ? RGB(0xC8, 0x1E, 0x1E)
                         : icon == MB_ICONEXCLAMATION ? RGB(0xE8, 0xA0, 0x00)
                                                      : RGB(0x1F, 0x5F, 0xC0);
            HBRUSH b = CreateSolidBrush(c);
            HGDIOBJ oldBrush = SelectObject(dc, b);
            HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
            Ellipse(dc, ir.left, ir.top, ir.right, ir.bottom);
            // The brush must be out of the device context before it is deleted.
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldPen);
            DeleteObject(b);
            const WChar* sign = icon == MB_ICONHAND          ? u"x"
                                : icon == MB_ICONEXCLAMATION ? u"!"
                                : icon == MB_ICONQUESTION    ? u"?"
                                                             : u"i";
            // Drawn in the white still set for the caption; black comes only after the sign.
            DrawText(dc, sign, &ir, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        SetTextColor(dc, RGB(0, 0, 0));
        RECT text{icon ? ir.right + pad : pad, title.bottom + pad, r.right - pad, r.bottom - pad};
        DrawText(dc, data->text, &text, DT_WORDBREAK | DT_NOPREFIX);
        EndPaint(hwnd, &ps);
        return TRUE;
    }
    case WM_COMMAND: {
        WORD id = LOWORD(wParam);
        UINT buttons = data ? data->type & 0xF : MB_OK;
        // Escape and closing arrive as IDCANCEL and become an answer the box offers: IDNO for
        // MB_YESNO, IDOK for MB_OK. The other types report IDCANCEL.
        if (id == IDCANCEL) id = buttons == MB_YESNO ? IDNO : buttons == MB_OK ? IDOK : IDCANCEL;
        // Enter arrives as IDOK, which means Yes in a box that has a Yes button.
        if (id == IDOK && (buttons == MB_YESNO || buttons == MB_YESNOCANCEL)) id = IDYES;
        EndDialog(hwnd, id);
        return TRUE;
    }
    default: return FALSE;
    }
}

}  // namespace

int MessageBox(HWND owner, WStringView text, WStringView caption, UINT type) {
    MessageBoxRecord rec{owner, WString(text), WString(caption), type};
    // A nonzero answer from the hook is returned without any window; 0 lets the box appear.
    if (g_boxHook)
        if (int answer = g_boxHook(rec)) return answer;
    BoxData data{rec.text, rec.caption, type};
    DialogTemplate t;
    t.caption = rec.caption;
    // Provisional size, replaced by MoveWindow once the text is measured.
    t.cx = 100;
    t.cy = 60;
    HWND dlg = Build(nullptr, &t, owner, BoxProc, reinterpret_cast<LPARAM>(&data), true);
    if (!dlg) return 0;
    // Full width, tall enough for the text, just above the soft-key bar.
    RECT work = DefaultFrameRect();
    HDC dc = GetDC(nullptr);
    SelectObject(dc, core::DefaultControlFont());
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    int pad = tm.tmHeight / 2;
    int iconW = (type & 0xF0) ? tm.tmHeight * 2 + pad : 0;
    // Must match the text rectangle in BoxProc: with a 240 wide area, a text height of 16 and an
    // icon, 240 - 16 - 40 = 184, the same as 48 to 232 there.
    RECT measure{0, 0, work.Width() - 2 * pad - iconW, 0};
    DrawText(dc, rec.text, &measure, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
    ReleaseDC(nullptr, dc);
    // The body is at least two lines high so that the icon fits. A one-line text at height 16
    // gives 16 + 24 + 32 + 8 = 80. Text taller than the work rectangle is cut off.
    int h = std::clamp<int>(tm.tmHeight + 3 * pad + std::max<int>(measure.Height(), tm.tmHeight * 2) + pad, 0,
                            work.Height());
    // Painting must use the font that was measured. The dialog state still owns the font from
    // Build and deletes that one, not this shared one.
    SendMessage(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(core::DefaultControlFont()), 0);
    MoveWindow(dlg, work.left, work.bottom - h, work.Width(), h, true);
    UINT buttons = type & 0xF;
    // The bar has two keys, so MB_YESNOCANCEL gets no Cancel key; Escape still gives IDCANCEL.
    // Types not named here get a single OK.
    if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL)
        core::CreateSoftKeyBar(dlg, IDYES, u"Yes", IDNO, u"No");
    else if (buttons == MB_OKCANCEL)
        core::CreateSoftKeyBar(dlg, IDOK, u"OK", IDCANCEL, u"Cancel");
    else
        core::CreateSoftKeyBar(dlg, IDOK, u"OK", 0, u"");
    return int(RunModal(dlg, owner, ModalKind::MessageBox));
}

}  // namespace wnd
