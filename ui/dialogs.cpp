/*
 * Runs two modal dialogs on the window system. Each DoModal passes `this` as the creation
 * parameter; Proc stores it in DWLP_USER at WM_INITDIALOG and finds the object there for later
 * messages, so earlier ones see a null pointer. OnInit then builds the soft-key bar and places the
 * controls from the view core's metrics, and a change of the screen settings places them again.
 * The keys overridden on the bar come back to Proc as WM_HOTKEY. Without a view core the placing
 * is skipped.
 */
#include "ui/dialogs.h"

#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "ui/base_view.h"
#include "ui/layout_metrics.h"
#include "ui/message_boxes.h"
#include "ui/resource_manager.h"
#include "ui/view_core.h"

namespace ui {
namespace {

constexpr wnd::UINT kAboutTemplate = 16;
constexpr uint32_t kAboutBar = 508, kEntryBar = 507;  // English blocks, as on the device
constexpr int kAboutLines[] = {538, 539, 540, 541, 542, 546};
// Pairs of control id and string id. The ids of kAboutLines that are not listed here keep the text
// their template gives them.
constexpr uint32_t kAboutTexts[][2] = {{539, 864}, {541, 865}, {546, 866}};
constexpr int kAboutImageSlot = 64;
constexpr const char16_t* kProductName = u"velmo\u2122";
constexpr wnd::UINT kHomeKey = 91;

CViewCore* Core() { return CViewCore::Instance(); }

wnd::HWND MakeBar(wnd::HWND dialog, uint32_t id) {
    wnd::SHMENUBARINFO bar;
    bar.hwndParent = dialog;
    bar.nToolBarId = id;
    if (!wnd::SHCreateMenuBar(&bar)) return nullptr;
    TrimMenuBarButtons(bar.hwndMB);
    return bar.hwndMB;
}

void OverrideKey(wnd::HWND bar, wnd::UINT vk) {
    // The flags fill both halves of lParam: the low word says which flags to change, the high word
    // gives their values. Together they suppress the key's default action and send it to the bar's
    // parent.
    const wnd::WORD flags = wnd::SHMBOF_NODEFAULT | wnd::SHMBOF_NOTIFY;
    wnd::SendMessage(bar, wnd::SHCMBM_OVERRIDEKEY, vk, wnd::MAKELPARAM(flags, flags));
}

void FullScreen(wnd::HWND dialog) {
    wnd::SHINITDLGINFO init;
    init.dwMask = wnd::SHIDIM_FLAGS;
    init.hDlg = dialog;
    init.dwFlags = wnd::SHIDIF_SIZEDLGFULLSCREEN;
    wnd::SHInitDialog(&init);
}

}  // namespace

int CAboutDlg::DoModal(wnd::HWND owner) {
    return int(wnd::DialogBoxParam(nullptr, kAboutTemplate, owner, Proc, reinterpret_cast<wnd::LPARAM>(this)));
}

void CAboutDlg::OnInit(wnd::HWND dialog) {
    FullScreen(dialog);
    if (wnd::HWND bar = MakeBar(dialog, kAboutBar)) {
        // A Smartphone gets its second soft key switched off, addressed by position (index 1) and
        // not by command. A Pocket PC, or a missing core, takes the other branch.
        if (Core() && !Core()->isPocketPC)
            wnd::SHEnableSoftkey(bar, 1, true, false);
        else
            DisableBlankButtons(bar);
        // Enter, Home and Back come to the dialog as hot keys and close it on release.
        for (wnd::UINT vk : {wnd::VK_RETURN, kHomeKey, wnd::VK_ESCAPE}) OverrideKey(bar, vk);
    }
    if (Core())
        for (const auto& t : kAboutTexts) wnd::SetDlgItemText(dialog, int(t[0]), Core()->skin.GetString(t[1], true));
    // Must follow the setting of the texts, because the height of each line is measured from its
    // text.
    LayOut(dialog);
}

void CAboutDlg::LayOut(wnd::HWND dialog) {
    if (!Core()) return;
    const CLayoutMetrics& m = Core()->metrics;
    const int h = m.screenRect.Height() / 15;
    // Line k at y0 + k x h; a text too wide for one line takes as many lines of h as it needs and
    // the lines below move down, so nothing is cut off.
    int y = h + m.belowLargeTitle.top - 5;
    for (int id : kAboutLines) {
        wnd::HWND line = wnd::GetDlgItem(dialog, id);
        if (!line) continue;
        int rows = 1;
        // A fresh device context holds the default font, so the control's own font is selected
        // before measuring; otherwise the height would not match what the control draws.
        wnd::HDC dc = wnd::GetDC(line);
        if (auto font = reinterpret_cast<wnd::HFONT>(wnd::SendMessage(line, wnd::WM_GETFONT)))
            wnd::SelectObject(dc, font);
        // Only the width is given; DT_CALCRECT wraps the text to it and returns the height without
        // drawing. With h = 21, as on a 320-pixel-high screen, a text 50 high takes 3 rows, and
        // the next line starts 63 lower.
        wnd::RECT measure{0, 0, m.workArea.Width(), 0};
        const int textHeight = wnd::DrawText(dc, wnd::GetWindowText(line), &measure,
                                             wnd::DT_CALCRECT | wnd::DT_WORDBREAK | wnd::DT_CENTER);
        wnd::ReleaseDC(line, dc);
        while (rows * h < textHeight) ++rows;
        wnd::MoveWindow(line, m.workArea.left, y, m.workArea.Width(), rows * h, true);
        y += rows * h;
    }
}

void CAboutDlg::Paint(wnd::HWND dialog) {
    wnd::PAINTSTRUCT ps;
    // Begin and end of painting stand outside the core check: without them the window would stay
    // invalid and WM_PAINT would keep coming.
    wnd::HDC dc = wnd::BeginPaint(dialog, &ps);
    if (CViewCore* core = Core()) {
        const CLayoutMetrics& m = core->metrics;
        // The name centred in its rectangle; when the font is wider than the device's, the
        // rectangle grows to the right edge so the name is never cut.
        wnd::RECT title = m.largeTitleText;
        wnd::HGDIOBJ oldFont = wnd::SelectObject(dc, m.fonts[4].font);
        wnd::SIZE name;
        wnd::GetTextExtentPoint32(dc, kProductName, &name);
        wnd::SelectObject(dc, oldFont);
        if (name.cx > title.Width()) title.right = std::max<int>(title.right, m.workArea.right);
        // Still too narrow after growing to the right, the rectangle grows left, but not over the
        // image. A title from 40 to 200, a work area ending at 240 and a name 210 wide give a
        // right edge of 240 and a left edge of 30, or the image's right edge if that is larger.
        if (name.cx > title.Width()) title.left = std::max<int>(m.largeTitleImage.right, title.right - name.cx);
        DrawTextWithFont(dc, title, kProductName, wnd::DT_CENTER | wnd::DT_SINGLELINE | wnd::DT_VCENTER,
                         m.fonts[4].font, 0, true);
        if (ImageHolder* img = core->skin.Image(kAboutImageSlot); img && img->bitmap) {
            wnd::SIZE size;
            wnd::GetBitmapSize(img->bitmap, &size);
            wnd::HDC src = wnd::CreateCompatibleDC(dc);
            wnd::HGDIOBJ old = wnd::SelectObject(src, img->bitmap);
            const wnd::RECT& r = m.largeTitleImage;
            wnd::StretchBlt(dc, r.left, r.top, r.Width(), r.Height(), src, 0, 0, size.cx, size.cy, wnd::SRCCOPY);
            // The skin's bitmap has to leave the memory context before that is deleted, since the
            // next paint selects it again.
            wnd::SelectObject(src, old);
            wnd::DeleteDC(src);
        }
    }
    wnd::EndPaint(dialog, &ps);
}

wnd::INT_PTR CAboutDlg::Proc(wnd::HWND h, wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    auto* self = reinterpret_cast<CAboutDlg*>(wnd::GetWindowLongPtr(h, wnd::DWLP_USER));
    switch (msg) {
    case wnd::WM_INITDIALOG:
        wnd::SetWindowLongPtr(h, wnd::DWLP_USER, lParam);
        // `self` was read before the pointer was stored, so this one message has to use lParam.
        reinterpret_cast<CAboutDlg*>(lParam)->OnInit(h);
        return wnd::TRUE;
    case wnd::WM_COMMAND:
        if (wnd::LOWORD(wParam) == kOkCommand || wnd::LOWORD(wParam) == wnd::IDOK) wnd::EndDialog(h, 0);
        return wnd::TRUE;
    case wnd::WM_HOTKEY: {
        const wnd::UINT vk = wnd::HIWORD(lParam);
        const bool released = (wnd::LOWORD(lParam) & wnd::MOD_KEYUP) != 0;
        if (released && (vk == wnd::VK_RETURN || vk == kHomeKey || vk == wnd::VK_ESCAPE)) wnd::EndDialog(h, 0);
        return wnd::TRUE;
    }
    case wnd::WM_ACTIVATE:
        // The screen may have turned while the dialog was behind.
        if (wnd::LOWORD(wParam) == wnd::WA_ACTIVE && Core()) Core()->CheckScreenLayout();
        return wnd::FALSE;
    case wnd::WM_SETTINGCHANGE:
        if (wParam == wnd::SETTINGCHANGE_RESET || wParam == wnd::SPI_SETSIPINFO) {
            // The core checks the screen first, because LayOut works from the core's metrics.
            if (Core()) Core()->CheckScreenLayout();
            if (self) self->LayOut(h);
            wnd::InvalidateRect(h, nullptr, true);
        }
        return wnd::TRUE;
    case wnd::WM_PAINT:
        if (self) self->Paint(h);
        return wnd::TRUE;
    case wnd::WM_ERASEBKGND: EraseViewBackground(h, reinterpret_cast<wnd::HDC>(wParam)); return wnd::TRUE;
    case wnd::WM_CTLCOLOREDIT:
    case wnd::WM_CTLCOLORSTATIC:
        return reinterpret_cast<wnd::INT_PTR>(SetViewControlColors(reinterpret_cast<wnd::HDC>(wParam)));
    default: return wnd::FALSE;
    }
}

int CEditFieldPopupDialog::DoModal(wnd::HWND owner) {
    return int(wnd::DialogBoxParam(nullptr, templateId, owner, Proc, reinterpret_cast<wnd::LPARAM>(this)));
}

void CEditFieldPopupDialog::OnInit(wnd::HWND dialog) {
    dialog_ = dialog;
    menuBar = MakeBar(dialog, kEntryBar);
    if (menuBar) {
        OverrideKey(menuBar, wnd::VK_TBACK);
        OverrideKey(menuBar, wnd::VK_TTALK);
    }
    // The size is a placeholder until Place runs. For a child window the menu argument carries the
    // control id, which lets SendDlgItemMessage below find the field.
    editControl = wnd::CreateWindowEx(0, u"EDIT", u"", 0x50810080, 0, 0, 10, 10, dialog,
                                      reinterpret_cast<wnd::HMENU>(intptr_t(kEditFieldId)), nullptr, nullptr);
    if (editControl) {
        // The old procedure and `this` are stored before EditProc is installed, because EditProc
        // needs both from its first message on.
        editBase_ = reinterpret_cast<wnd::WNDPROC>(wnd::GetWindowLongPtr(editControl, wnd::GWLP_WNDPROC));
        wnd::SetWindowLongPtr(editControl, wnd::GWLP_USERDATA, reinterpret_cast<wnd::LONG_PTR>(this));
        wnd::SetWindowLongPtr(editControl, wnd::GWLP_WNDPROC, reinterpret_cast<wnd::LONG_PTR>(&EditProc));
    }
    Place();
    // Zero means unset for both numericControlId and maxLength: the input mode and the control's
    // own length limit then stay as they are.
    if (numericControlId) wnd::SendDlgItemMessage(dialog, numericControlId, wnd::EM_SETINPUTMODE, 0, wnd::IM_NUMBERS);
    if (maxLength) wnd::SendMessage(editControl, wnd::EM_LIMITTEXT, wnd::WPARAM(maxLength));
    if (!wnd::SetWindowText(editControl, text)) {
        wnd::MessageBeep(0);
        wnd::SetFocus(editControl);
    }
    wnd::SendMessage(editControl, wnd::EM_SETSEL, 0, -1);
    wnd::SendMessage(editControl, wnd::EM_SCROLLCARET);
    wnd::SetFocus(editControl);
}

void CEditFieldPopupDialog::Place() {
    CViewCore* core = Core();
    if (!core) return;
    const CLayoutMetrics& m = core->metrics;
    const wnd::RECT& a = m.popupArea;
    wnd::MoveWindow(dialog_, a.left, a.top, a.Width(), a.Height(), true);
    // Without a width in the metrics the field leaves 5 pixels free on each side: an area 230 wide
    // gives a field of 220 starting at 5.
    const int width = m.popupFieldWidth > 0 ? m.popupFieldWidth : a.Width() - 10;
    wnd::MoveWindow(editControl, 5, 10, width, m.fonts[5].ih + 12, true);
}

void CEditFieldPopupDialog::Accept() {
    const WString entry = wnd::GetWindowText(editControl);
    // The longest entry taken is 259 characters, one below kBufferSize. A longer one leaves `text`
    // unchanged and the dialog open.
    if (int(entry.size()) >= kBufferSize) {
        wnd::MessageBeep(0);
        wnd::SetFocus(editControl);
        return;
    }
    text = entry;
    // `text` already holds the entry at this point, so after a too short entry and then Cancel it
    // differs from what the caller put in.
    if (int(text.size()) < minLength) {
        ShowErrorMessage(errorId);
        wnd::SetFocus(editControl);
        return;
    }
    wnd::EndDialog(dialog_, 1);
}

wnd::LRESULT CEditFieldPopupDialog::EditProc(wnd::HWND h, wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    auto* self = reinterpret_cast<CEditFieldPopupDialog*>(wnd::GetWindowLongPtr(h, wnd::GWLP_USERDATA));
    if (msg == wnd::WM_KEYDOWN && wParam == wnd::VK_RETURN && self) {
        self->Accept();
        return 0;
    }
    // Claiming all keys keeps the dialog manager from using Enter for its default button, so that
    // it reaches the WM_KEYDOWN branch above.
    if (msg == wnd::WM_GETDLGCODE)
        return wnd::DLGC_WANTALLKEYS | wnd::CallWindowProc(self->editBase_, h, msg, wParam, lParam);
    return wnd::CallWindowProc(self ? self->editBase_ : wnd::DefWindowProc, h, msg, wParam, lParam);
}

wnd::INT_PTR CEditFieldPopupDialog::Proc(wnd::HWND h, wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    auto* self = reinterpret_cast<CEditFieldPopupDialog*>(wnd::GetWindowLongPtr(h, wnd::DWLP_USER));
    switch (msg) {
    case wnd::WM_INITDIALOG:
        wnd::SetWindowLongPtr(h, wnd::DWLP_USER, lParam);
        reinterpret_cast<CEditFieldPopupDialog*>(lParam)->OnInit(h);
        return wnd::FALSE;  // the focus is set
    case wnd::WM_COMMAND: {
        const wnd::UINT id = wnd::LOWORD(wParam);
        if (self && (id == wnd::IDOK || id == kOkCommand))
            self->Accept();
        else if (id == wnd::IDCANCEL || id == kCancelCommand)
            wnd::EndDialog(h, 0);
        return wnd::TRUE;
    }
    case wnd::WM_HOTKEY: {
        if (!self) return wnd::TRUE;
        const wnd::UINT vk = wnd::HIWORD(lParam);
        const bool released = (wnd::LOWORD(lParam) & wnd::MOD_KEYUP) != 0;
        // A missing core counts as a Pocket PC. There the press passes the Talk test below (false
        // != true) and the release does not; on a Smartphone pocketPC is false, so the release
        // passes instead.
        const bool pocketPC = !Core() || Core()->isPocketPC;
        if (vk == wnd::VK_TBACK && released) {
            wnd::SHSendBackToFocusWindow(wnd::WM_HOTKEY, wParam, lParam);
        } else if (vk == wnd::VK_TTALK && released != pocketPC) {
            // One press accepts once: on the press on a Pocket PC, on the release on a Smartphone.
            self->Accept();
        }
        return wnd::TRUE;
    }
    case wnd::WM_SETTINGCHANGE:
        if (self && (wParam == wnd::SETTINGCHANGE_RESET || wParam == wnd::SPI_SETSIPINFO)) {
            if (Core()) Core()->CheckScreenLayout();
            self->Place();
        }
        return wnd::TRUE;
    case wnd::WM_SETFOCUS:
        if (self) wnd::SetFocus(self->editControl);
        return wnd::TRUE;
    case wnd::WM_CTLCOLOREDIT:
        return reinterpret_cast<wnd::INT_PTR>(SetViewControlColors(reinterpret_cast<wnd::HDC>(wParam)));
    case wnd::WM_PAINT: {
        wnd::PAINTSTRUCT ps;
        wnd::HDC dc = wnd::BeginPaint(h, &ps);
        wnd::RECT client;
        wnd::GetClientRect(h, &client);
        // Made at the first paint and kept for the whole run, so repeated painting creates no
        // further brushes.
        static wnd::HBRUSH white = wnd::CreateSolidBrush(0xFFFFFF);
        wnd::FrameRect(dc, &client, white);
        wnd::EndPaint(h, &ps);
        return wnd::TRUE;
    }
    case wnd::WM_ERASEBKGND: EraseViewBackground(h, reinterpret_cast<wnd::HDC>(wParam)); return wnd::TRUE;
    default: return wnd::FALSE;
    }
}

}  // namespace ui
