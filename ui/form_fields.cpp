/*
 * Gives entry forms their fields and soft-key handling, without any state of its own.
 * OverrideBackKey makes Back reach the form as WM_HOTKEY. The form passes that message to
 * BackKeyToField, whose answer decides whether it navigates back.
 */
#include "ui/form_fields.h"

#include "platform/ui/controls.h"
#include "platform/ui/menu.h"

namespace ui {

void OverrideBackKey(wnd::HWND bar) {
    if (!bar) return;
    const wnd::WORD flags = wnd::SHMBOF_NODEFAULT | wnd::SHMBOF_NOTIFY;
    wnd::SendMessage(bar, wnd::SHCMBM_OVERRIDEKEY, wnd::VK_TBACK, wnd::MAKELPARAM(flags, flags));
}

wnd::HWND CreateField(wnd::HWND parent, wnd::DWORD style, int limit) {
    wnd::HWND field = wnd::CreateWindowEx(0, u"EDIT", u"", style, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
    if (field) wnd::SendMessage(field, wnd::EM_LIMITTEXT, wnd::WPARAM(limit));
    return field;
}

WString FieldText(wnd::HWND field) {
    WString text = field ? wnd::GetWindowText(field) : WString();
    // The empty test comes first because back() is undefined on an empty string.
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

bool BackKeyToField(wnd::HWND field, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    if (wnd::HIWORD(lParam) != wnd::VK_TBACK || !(wnd::LOWORD(lParam) & wnd::MOD_KEYUP)) return true;
    // Repeated Back deletes until the field is empty; the next release then returns false and
    // leaves the form.
    if (!field || wnd::GetFocus() != field || FieldText(field).empty()) return false;
    wnd::SHSendBackToFocusWindow(wnd::WM_HOTKEY, wParam, lParam);
    return true;
}

wnd::RECT VisibleArea(wnd::HWND frame) {
    wnd::RECT r;
    wnd::GetClientRect(frame, &r);
    return r;
}

void SetSoftKeyText(wnd::HWND bar, wnd::UINT command, WStringView text) {
    if (!bar) return;
    wnd::TBBUTTONINFO info;
    info.dwMask = wnd::TBIF_TEXT;
    info.text = WString(text);
    wnd::SendMessage(bar, wnd::TB_SETBUTTONINFO, command, reinterpret_cast<wnd::LPARAM>(&info));
    // Only an empty text or exactly one space counts as blank.
    const bool blank = text.empty() || text == u" ";
    wnd::SHEnableSoftkey(bar, command, false, !blank);
}

}  // namespace ui
