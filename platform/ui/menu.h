#pragma once
// Popup menus, the two-key soft-key bar at the bottom of the screen, and the input panel.
//
// Menus: a submenu may sit in several menus at once; removing it from one (RemoveMenu) or destroying
// a parent leaves it alive while another menu or its own handle still holds it. TrackPopupMenuEx
// runs a modal loop (arrows, Enter, Escape or a tap) and sends WM_COMMAND to the owner, or returns
// the command with TPM_RETURNCMD.
//
// Soft-key bar: SHCreateMenuBar builds a bar from RCDATA nToolBarId of hInstRes; the bar is a
// top-level window owned by hwndParent and destroyed with it. F1/F2 (or a tap) press the left/right
// key: a plain button sends WM_COMMAND(command) to the owner, a drop-down opens its popup. A button
// whose text is "" or " " is disabled. SHCMBM_OVERRIDEKEY makes Back/Talk arrive as WM_HOTKEY.
#include "platform/ui/types.h"

namespace wnd {

// ---- menus ----
inline constexpr UINT MF_STRING = 0x0, MF_ENABLED = 0x0, MF_GRAYED = 0x1, MF_DISABLED = 0x2, MF_CHECKED = 0x8,
                      MF_POPUP = 0x10, MF_BYCOMMAND = 0x0, MF_BYPOSITION = 0x400, MF_SEPARATOR = 0x800;
inline constexpr UINT TPM_LEFTALIGN = 0x0, TPM_RIGHTALIGN = 0x8, TPM_TOPALIGN = 0x0, TPM_BOTTOMALIGN = 0x20,
                      TPM_RETURNCMD = 0x100;
inline constexpr UINT MIIM_STATE = 0x1, MIIM_ID = 0x2, MIIM_SUBMENU = 0x4, MIIM_TYPE = 0x10, MIIM_DATA = 0x20,
                      MIIM_STRING = 0x40;
inline constexpr UINT MFT_STRING = 0x0, MFT_SEPARATOR = 0x800, MFS_ENABLED = 0x0, MFS_GRAYED = 0x3, MFS_CHECKED = 0x8;
struct MENUITEMINFO {
    UINT cbSize = sizeof(MENUITEMINFO);
    UINT fMask = 0;
    UINT fType = 0;
    UINT fState = 0;
    UINT wID = 0;
    HMENU hSubMenu = nullptr;
    uintptr_t dwItemData = 0;
    WString text;  // MIIM_STRING / MIIM_TYPE
};

HMENU CreatePopupMenu();
HMENU CreateMenu();
bool DestroyMenu(HMENU menu);
bool IsMenu(HMENU menu);
// idOrPopup is the command id, or the HMENU of a submenu with MF_POPUP.
bool AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, WStringView text);
bool InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, WStringView text);
// RemoveMenu detaches a submenu; DeleteMenu also destroys it unless another menu still holds it.
bool RemoveMenu(HMENU menu, UINT position, UINT flags);
bool DeleteMenu(HMENU menu, UINT position, UINT flags);
// MF_BYCOMMAND searches submenus too. Returns the previous state (MF_GRAYED etc.) or -1.
int EnableMenuItem(HMENU menu, UINT item, UINT flags);
int CheckMenuItem(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);  // 0xFFFFFFFF for a submenu or a bad position
HMENU GetSubMenu(HMENU menu, int position);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);  // 0xFFFFFFFF when missing
WString GetMenuString(HMENU menu, UINT item, UINT flags);
bool GetMenuItemInfo(HMENU menu, UINT item, bool byPosition, MENUITEMINFO* info);
bool SetMenuItemInfo(HMENU menu, UINT item, bool byPosition, const MENUITEMINFO* info);
// Shows the menu with its top-left (or bottom-left with TPM_BOTTOMALIGN) at the screen point.
// Sends WM_INITMENUPOPUP and WM_ENTERMENULOOP/WM_EXITMENULOOP to the owner.
int TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, void* params = nullptr);
// Closes the open popup menu, if any (as WM_CANCELMODE does).
void EndMenu();

// ---- soft-key bar ----
struct SHMENUBARINFO {
    DWORD cbSize = 36;
    HWND hwndParent = nullptr;
    DWORD dwFlags = 0;
    UINT nToolBarId = 0;
    HINSTANCE hInstRes = nullptr;
    int nBmpId = 0;
    int cBmpImages = 0;
    HWND hwndMB = nullptr;  // out: the bar
    COLORREF clrBk = 0;
};
inline constexpr DWORD SHCMBF_EMPTYBAR = 0x1, SHCMBF_HIDDEN = 0x2;
bool SHCreateMenuBar(SHMENUBARINFO* info);
HWND SHFindMenuBar(HWND owner);

inline constexpr UINT SHCMBM_GETSUBMENU = WM_USER + 401, SHCMBM_GETMENU = WM_USER + 402,
                      SHCMBM_OVERRIDEKEY = WM_USER + 403;
inline constexpr WORD SHMBOF_NODEFAULT = 0x1, SHMBOF_NOTIFY = 0x2;
inline constexpr UINT TB_ENABLEBUTTON = WM_USER + 1, TB_DELETEBUTTON = WM_USER + 22, TB_GETBUTTON = WM_USER + 23,
                      TB_BUTTONCOUNT = WM_USER + 24, TB_GETBUTTONINFO = WM_USER + 63, TB_SETBUTTONINFO = WM_USER + 64;
inline constexpr BYTE TBSTATE_ENABLED = 0x4, TBSTATE_HIDDEN = 0x8;
inline constexpr BYTE TBSTYLE_BUTTON = 0x0, TBSTYLE_SEP = 0x1, TBSTYLE_DROPDOWN = 0x8, TBSTYLE_AUTOSIZE = 0x10;
inline constexpr DWORD TBIF_IMAGE = 0x1, TBIF_TEXT = 0x2, TBIF_STATE = 0x4, TBIF_STYLE = 0x8, TBIF_LPARAM = 0x10,
                       TBIF_COMMAND = 0x20, TBIF_BYINDEX = 0x80000000u;
struct TBBUTTON {
    int iBitmap = 0;
    int idCommand = 0;
    BYTE fsState = 0;
    BYTE fsStyle = 0;
    uintptr_t dwData = 0;
    intptr_t iString = 0;
};
struct TBBUTTONINFO {
    UINT cbSize = sizeof(TBBUTTONINFO);
    DWORD dwMask = 0;
    int idCommand = 0;
    int iImage = 0;
    BYTE fsState = 0;
    BYTE fsStyle = 0;
    WORD cx = 0;
    uintptr_t lParam = 0;
    WString text;  // TBIF_TEXT
};
// Enables or disables a soft key by command (or by index).
bool SHEnableSoftkey(HWND bar, UINT item, bool byIndex, bool enable);

// ---- input panel ----
inline constexpr DWORD SIPF_OFF = 0x0, SIPF_ON = 0x1;
struct SIPINFO {
    DWORD cbSize = sizeof(SIPINFO);
    DWORD fdwFlags = 0;
    RECT rcVisibleDesktop;
    RECT rcSipRect;
};
// Shows or hides the on-screen keypad above the soft-key bar; a change sends WM_SETTINGCHANGE
// (SPI_SETSIPINFO) to the top-level windows.
bool SipShowIM(DWORD flags);
bool SipGetInfo(SIPINFO* info);
// Delivers a Back press to the focus window: an edit deletes the character before the caret.
void SHSendBackToFocusWindow(UINT msg, WPARAM wParam, LPARAM lParam);

// ---- tap-and-hold ----
struct SHRGINFO {
    DWORD cbSize = 20;
    HWND hwndClient = nullptr;
    POINT ptDown;  // client coordinates of hwndClient
    DWORD dwFlags = 0;
};
inline constexpr DWORD SHRG_RETURNCMD = 0x1, SHRG_NOTIFYPARENT = 0x2, SHRG_LONGDELAY = 0x8;
inline constexpr DWORD GN_CONTEXTMENU = 1000;
inline constexpr UINT kTapAndHoldMs = 500;
// Called while the stylus is down: waits (serving sent messages) until it is lifted or moved away,
// which gives 0, or until it has been held kTapAndHoldMs on the platform clock, which gives
// GN_CONTEXTMENU (with SHRG_NOTIFYPARENT a WM_NOTIFY of that code goes to the parent instead).
// The button-up stays in the queue for the window.
DWORD SHRecognizeGesture(SHRGINFO* info);

}  // namespace wnd
