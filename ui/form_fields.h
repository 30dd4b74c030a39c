#pragma once
// Small pieces the entry forms share: the Back key override of the soft-key bar, plain and
// password fields, their text, and the Back key that deletes a character in a field with text.
#include "platform/ui/window.h"

namespace ui {

inline constexpr wnd::DWORD kPlainFieldStyle = 0x50810080;     // child, visible, border, tab stop, auto scroll
inline constexpr wnd::DWORD kPasswordFieldStyle = 0x508100A0;  // the same, masked
inline constexpr wnd::UINT kCmdOk = 116, kCmdCancel = 106, kCmdClose = 110;

// Makes Back arrive at the bar's owner as WM_HOTKEY (press and release).
void OverrideBackKey(wnd::HWND bar);
wnd::HWND CreateField(wnd::HWND parent, wnd::DWORD style, int limit);
// The field's text less one terminating NUL.
WString FieldText(wnd::HWND field);
// A released Back key (WM_HOTKEY lParam): true when it went to `field`, which has the focus and
// holds text; false when the form should navigate back instead. Other keys: true (nothing to do).
bool BackKeyToField(wnd::HWND field, wnd::WPARAM wParam, wnd::LPARAM lParam);
// The part of a form's frame the user sees (the soft-key bar and the input panel left out); the
// form scrolls when its content is taller.
wnd::RECT VisibleArea(wnd::HWND frame);
// Changes a soft key's text; a blank text disables it.
void SetSoftKeyText(wnd::HWND bar, wnd::UINT command, WStringView text);

}  // namespace ui
