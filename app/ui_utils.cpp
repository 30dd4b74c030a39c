/*
 * Small helpers over the window API for the client's screens: they read window texts, edit a text
 * at its caret, pass arrow keys from an edit to the tab bar, and set the texts of menus and menu
 * bars. They keep no state; each call reads the control, works out the new value and writes it
 * back. The edit helpers share GetSelection for the caret, and the menu bar helpers share
 * IsBlankLabel, which decides when a key is disabled.
 */
#include "app/ui_utils.h"

#include <algorithm>

#include "platform/ui/controls.h"
#include "ui/resource_manager.h"
#include "resources/string_ids.h"

namespace {

// A single space is the label of an unused key; two spaces already count as a text.
bool IsBlankLabel(WStringView text) { return text.empty() || text == u" "; }

// The selection of an edit control, clamped to its text.
void GetSelection(wnd::HWND edit, size_t length, size_t& start, size_t& end) {
    wnd::DWORD a = 0, b = 0;
    wnd::SendMessage(edit, wnd::EM_GETSEL, reinterpret_cast<wnd::WPARAM>(&a), reinterpret_cast<wnd::LPARAM>(&b));
    // Guarantees start <= end <= length, which the replacement in InsertCharInEdit needs. With
    // length 3, a reported 5 and 9 become 3 and 3.
    start = std::min<size_t>(a, length);
    end = std::clamp<size_t>(b, start, length);
}

}  // namespace

WString GetWindowTextByHandle(wnd::HWND hwnd) {
    if (!hwnd || !wnd::IsWindow(hwnd)) return WString();
    return wnd::GetWindowText(hwnd);
}

WString GetWindowTextString(const wnd::WindowObject* window) {
    return window ? GetWindowTextByHandle(window->Handle()) : WString();
}

void InsertCharInEdit(wnd::HWND edit, WChar character) {
    if (!wnd::IsWindow(edit)) return;
    WString text = wnd::GetWindowText(edit);
    size_t start = 0, end = 0;
    GetSelection(edit, text.size(), start, end);
    // Replaces the selected characters by one; with an empty selection this is a plain insertion.
    text.replace(start, end - start, 1, character);
    wnd::SetWindowText(edit, text);
    const wnd::WPARAM caret = start + 1;
    // Setting the whole text does not keep the caret, so it is put behind the new character
    // afterwards: a selection 1-3 gives caret 2.
    wnd::SendMessage(edit, wnd::EM_SETSEL, caret, wnd::LPARAM(caret));
    wnd::SendMessage(edit, wnd::EM_SCROLLCARET, 0, 0);
    wnd::SetFocus(edit);
}

void EditLeftKeyToTab(wnd::HWND edit, ITabNavigation& tabs, bool& handled) {
    if (wnd::IsWindow(edit) && wnd::GetFocus() == edit) {
        const WString text = wnd::GetWindowText(edit);
        size_t start = 0, end = 0;
        GetSelection(edit, text.size(), start, end);
        // The end is tested, not the start: with 0-2 selected the key still belongs to the edit.
        // An end of 0 means that the start is 0 too.
        if (end != 0) {
            handled = false;
            return;
        }
    }
    // Set before the check for the first tab, so the key is used up there although no tab changes.
    handled = true;
    const int current = tabs.CurrentTabIndex();
    if (current <= 0) return;
    const int previous = current - 1;
    // Scrolls the tab into view before selecting it: with tab 3 current and first visible, 2
    // becomes the first visible one.
    if (tabs.FirstVisibleTabIndex() > previous) tabs.SetFirstVisibleTabIndex(previous);
    tabs.SelectTab(previous);
}

void EditRightKeyToTab(wnd::HWND edit, ITabNavigation& tabs, bool& handled) {
    // Stays true when the edit is gone or lacks the focus, so the key then goes to the tabs.
    bool atEnd = true;
    if (wnd::IsWindow(edit) && wnd::GetFocus() == edit) {
        WString text = wnd::GetWindowText(edit);
        while (!text.empty() && text.back() == u'\0') text.pop_back();
        // Taken after trailing null characters are cut off, so a caret behind them is clamped to
        // the end: "abc" plus one null with caret 4 gives end 3, which counts as the end.
        size_t start = 0, end = 0;
        GetSelection(edit, text.size(), start, end);
        atEnd = end == text.size();
    }
    handled = atEnd;
    // What happens on the last tab is left to SelectNextTab.
    if (atEnd) tabs.SelectNextTab();
}

void SetMenuBarButtonText(wnd::HWND bar, int command, WStringView text) {
    wnd::TBBUTTONINFO info;
    info.dwMask = wnd::TBIF_TEXT | wnd::TBIF_STATE | wnd::TBIF_COMMAND;
    // A negative answer means the bar has no such command, and nothing is changed.
    if (wnd::SendMessage(bar, wnd::TB_GETBUTTONINFO, wnd::WPARAM(command), reinterpret_cast<wnd::LPARAM>(&info)) < 0)
        return;
    info.text = WString(text);
    // Just the enabled bit changes; the other state bits are written back as read.
    info.fsState = IsBlankLabel(text) ? wnd::BYTE(info.fsState & ~wnd::TBSTATE_ENABLED)
                                      : wnd::BYTE(info.fsState | wnd::TBSTATE_ENABLED);
    wnd::SendMessage(bar, wnd::TB_SETBUTTONINFO, wnd::WPARAM(command), reinterpret_cast<wnd::LPARAM>(&info));
}

bool SetMenuItemString(wnd::HMENU menu, wnd::UINT command, WStringView text) {
    wnd::MENUITEMINFO info;
    // The mask names the text alone, so the item's state and data stay. The result is false when
    // no item has the command.
    info.fMask = wnd::MIIM_STRING;
    info.fType = wnd::MFT_STRING;
    info.text = WString(text);
    return wnd::SetMenuItemInfo(menu, command, false, &info);
}

bool SetMenuItemText(wnd::HMENU menu, wnd::UINT command, WStringView text) {
    const WString copy(text);
    return SetMenuItemString(menu, command, copy);
}

uintptr_t GetMenuItemData(wnd::HMENU menu, wnd::UINT command) {
    wnd::MENUITEMINFO info;
    info.fMask = wnd::MIIM_DATA;
    return wnd::GetMenuItemInfo(menu, command, false, &info) ? info.dwItemData : 0;
}

// The caller owns the menu and destroys it; null when it cannot be created.
wnd::HMENU CreateCallTypeMenu(const ui::CResourceManager& resources) {
    wnd::HMENU menu = wnd::CreatePopupMenu();
    if (!menu) return nullptr;
    wnd::AppendMenu(menu, wnd::MF_STRING, ID_CALL_CELLULAR, resources.GetString(res::kTextCellularCall, true));
    wnd::AppendMenu(menu, wnd::MF_STRING, ID_CALL_SKYPEOUT, resources.GetString(res::kTextSkypeOutCall, true));
    wnd::AppendMenu(menu, wnd::MF_STRING, ID_CALL_SIP, resources.GetString(res::kTextSIPCall, true));
    return menu;
}

void TrimMenuBarButtons(wnd::HWND bar) {
    const auto count = wnd::SendMessage(bar, wnd::TB_BUTTONCOUNT, 0, 0);
    // A lone button has no separator before it, and count - 2 would be negative.
    if (count < 2) return;
    wnd::TBBUTTON last, beforeLast;
    if (!wnd::SendMessage(bar, wnd::TB_GETBUTTON, wnd::WPARAM(count - 1), reinterpret_cast<wnd::LPARAM>(&last)) ||
        !wnd::SendMessage(bar, wnd::TB_GETBUTTON, wnd::WPARAM(count - 2), reinterpret_cast<wnd::LPARAM>(&beforeLast)))
        return;
    if (last.idCommand != ID_TRIMMED_BUTTON || !(beforeLast.fsStyle & wnd::TBSTYLE_SEP)) return;
    // The last button goes first, so that the separator's index stays valid: of three buttons, 2
    // is deleted and then 1.
    wnd::SendMessage(bar, wnd::TB_DELETEBUTTON, wnd::WPARAM(count - 1), 0);
    wnd::SendMessage(bar, wnd::TB_DELETEBUTTON, wnd::WPARAM(count - 2), 0);
}

void LocalizeMenuBar(wnd::HWND bar, const ui::CResourceManager& resources) {
    const auto count = wnd::SendMessage(bar, wnd::TB_BUTTONCOUNT, 0, 0);
    for (wnd::LRESULT i = 0; i < count; ++i) {
        wnd::TBBUTTON button;
        if (!wnd::SendMessage(bar, wnd::TB_GETBUTTON, wnd::WPARAM(i), reinterpret_cast<wnd::LPARAM>(&button))) continue;
        wnd::TBBUTTONINFO info;
        // By index, since several buttons can share a command. The string id comes from
        // TB_GETBUTTON, the current text and state from this second query.
        info.dwMask = wnd::TBIF_BYINDEX | wnd::TBIF_TEXT | wnd::TBIF_STATE;
        if (wnd::SendMessage(bar, wnd::TB_GETBUTTONINFO, wnd::WPARAM(i), reinterpret_cast<wnd::LPARAM>(&info)) < 0)
            continue;
        // A bar that reports no string id (0) carries its text already loaded.
        if (button.iString > 0 && button.iString <= 0xFFFF)
            info.text = resources.GetString(static_cast<uint32_t>(button.iString), false);
        // Disables a blank key but does not enable one that has a text, unlike
        // SetMenuBarButtonText; a key disabled by its bar's record stays so.
        if (IsBlankLabel(info.text)) info.fsState = wnd::BYTE(info.fsState & ~wnd::TBSTATE_ENABLED);
        wnd::SendMessage(bar, wnd::TB_SETBUTTONINFO, wnd::WPARAM(i), reinterpret_cast<wnd::LPARAM>(&info));
    }
}
