#pragma once
// Helpers of the views and dialogs on the window system: window texts, a character typed into an
// edit control, the left and right keys that leave an edit control for the tab bar, menu items,
// the call-type menu, and the buttons of soft-key bars.
#include <cstdint>

#include "platform/base/types.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"

namespace ui {
class CResourceManager;
}

// Command ids of the call-type menu.
inline constexpr wnd::UINT ID_CALL_CELLULAR = 128;
inline constexpr wnd::UINT ID_CALL_SKYPEOUT = 114;
inline constexpr wnd::UINT ID_CALL_SIP = 129;
// The command of the trailing soft-key button that TrimMenuBarButtons removes.
inline constexpr int ID_TRIMMED_BUTTON = 16;

// The window's text; empty for a null handle or one that is not a window.
WString GetWindowTextByHandle(wnd::HWND hwnd);
// The same for a window object; empty for a null object.
WString GetWindowTextString(const wnd::WindowObject* window);

// Replaces the selection (or inserts at the caret) with the character, puts the caret behind it,
// scrolls it into view and focuses the control.
void InsertCharInEdit(wnd::HWND edit, WChar character);

// The tab bar as the edit keys move it (the tab control implements it).
class ITabNavigation {
public:
    virtual ~ITabNavigation() = default;
    virtual int CurrentTabIndex() const = 0;  // -1 when none
    virtual int FirstVisibleTabIndex() const = 0;
    virtual void SetFirstVisibleTabIndex(int index) = 0;
    virtual void SelectTab(int index) = 0;
    virtual void SelectNextTab() = 0;
};

// Left key: a focused edit control with its selection end past the start moves its caret (handled
// false); otherwise the tab bar selects the tab before the current one (handled true).
void EditLeftKeyToTab(wnd::HWND edit, ITabNavigation& tabs, bool& handled);
// Right key: an edit control without the focus, or with its selection end at the end of its text,
// gives the key to the tab bar, which selects the next tab (handled true); otherwise handled false.
void EditRightKeyToTab(wnd::HWND edit, ITabNavigation& tabs, bool& handled);

// A soft key's new text; the key is disabled when the text is "" or " ", else enabled.
void SetMenuBarButtonText(wnd::HWND bar, int command, WStringView text);
// A menu item's text by command; the item keeps its state. False when there is no such item.
[[nodiscard]] bool SetMenuItemString(wnd::HMENU menu, wnd::UINT command, WStringView text);
[[nodiscard]] bool SetMenuItemText(wnd::HMENU menu, wnd::UINT command, WStringView text);
// The item's application data; 0 when the item is missing.
uintptr_t GetMenuItemData(wnd::HMENU menu, wnd::UINT command);

// A new popup menu: "Cellular call", "SkypeOut call", "SIP call" in the UI language. The caller
// destroys it.
wnd::HMENU CreateCallTypeMenu(const ui::CResourceManager& resources);

// Removes a trailing separator and button 16 from a bar that has at least two buttons.
void TrimMenuBarButtons(wnd::HWND bar);
// Gives each button the text of its string id (as it stands, no language offset), or keeps the text
// it carries when it has no id; buttons whose text is "" or " " are disabled.
void LocalizeMenuBar(wnd::HWND bar, const ui::CResourceManager& resources);
