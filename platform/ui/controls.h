#pragma once
// The built-in controls, registered by StartScreen. Create them with CreateWindowEx and these class
// names; they talk to their parent with WM_COMMAND/WM_NOTIFY and the owner-draw messages.
//
//   u"STATIC"        text label (SS_LEFT/SS_CENTER/SS_RIGHT), WM_CTLCOLORSTATIC to the parent
//   u"BUTTON"        push button, BN_CLICKED
//   u"EDIT"          single or multi-line text entry (ES_MULTILINE, ES_READONLY, ES_PASSWORD,
//                    ES_NUMBER), caret and selection, EN_CHANGE, WM_CTLCOLOREDIT to the parent
//   u"RICHEDIT50W"   read-only formatted text: runs with colour and bold, word wrap, EN_REQUESTRESIZE
//   u"SCROLLBAR"     vertical scroll bar (SBS_VERT), WM_VSCROLL to the parent
//   u"SysListView32" owner-drawn list of rows without data (LVS_OWNERDRAWFIXED), WM_MEASUREITEM once
//                    and WM_DRAWITEM per row to the parent, selection, built-in vertical scroll bar;
//                    a stroke of the stylus scrolls the rows (no click is reported for it)
#include "platform/ui/types.h"
#include "platform/ui/window.h"

namespace wnd {

// ---- common controls ----
// The controls are registered by StartScreen; the call reports whether they are there.
inline constexpr DWORD ICC_DATE_CLASSES = 0x100;
struct INITCOMMONCONTROLSEX {
    DWORD dwSize = 8;
    DWORD dwICC = 0;
};
// False for a malformed structure, before StartScreen, or while refused.
bool InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
// Test control: the device's control library fails to start.
void RefuseCommonControls(bool refuse);

// ---- dialog keys ----
// A control that answers WM_GETDLGCODE with DLGC_WANTALLKEYS gets Enter and Escape itself instead
// of the dialog turning them into IDOK / IDCANCEL.
inline constexpr LRESULT DLGC_WANTARROWS = 0x1, DLGC_WANTTAB = 0x2, DLGC_WANTALLKEYS = 0x4, DLGC_WANTCHARS = 0x80;

// ---- static and button ----
inline constexpr DWORD SS_LEFT = 0x0, SS_CENTER = 0x1, SS_RIGHT = 0x2, SS_NOTIFY = 0x100;
inline constexpr DWORD BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_AUTORADIOBUTTON = 0x9, BS_TYPEMASK = 0xF;
inline constexpr WORD BN_CLICKED = 0;
// An automatic radio button checks itself when clicked and unchecks its sibling radio buttons.
inline constexpr UINT BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_CLICK = 0x00F5;
inline constexpr WPARAM BST_UNCHECKED = 0, BST_CHECKED = 1;

// ---- edit ----
inline constexpr DWORD ES_LEFT = 0x0, ES_CENTER = 0x1, ES_MULTILINE = 0x4, ES_PASSWORD = 0x20, ES_AUTOVSCROLL = 0x40,
                       ES_AUTOHSCROLL = 0x80, ES_READONLY = 0x800, ES_WANTRETURN = 0x1000, ES_NUMBER = 0x2000;
inline constexpr UINT EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_SCROLLCARET = 0x00B7, EM_GETLINECOUNT = 0x00BA,
                      EM_REPLACESEL = 0x00C2, EM_LIMITTEXT = 0x00C5, EM_SETREADONLY = 0x00CF, EM_GETLIMITTEXT = 0x00D5,
                      EM_SETINPUTMODE = 0x00DE, EM_GETINPUTMODE = 0x00DD;
inline constexpr WORD EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300, EN_UPDATE = 0x0400,
                      EN_MAXTEXT = 0x0501;
// Input modes (EM_SETINPUTMODE): IM_NUMBERS lets only digits and * # + through.
inline constexpr LPARAM IM_SPELL = 0, IM_AMBIG = 1, IM_NUMBERS = 2;

// ---- rich edit (read-only formatted text) ----
inline constexpr UINT EM_EXSETSEL = 0x0437, EM_GETCHARFORMAT = 0x043A, EM_GETEVENTMASK = 0x043B,
                      EM_REQUESTRESIZE = 0x0441, EM_SETBKGNDCOLOR = 0x0443, EM_SETCHARFORMAT = 0x0444,
                      EM_SETEVENTMASK = 0x0445;
inline constexpr UINT EN_REQUESTRESIZE = 0x0701;
inline constexpr DWORD ENM_CHANGE = 0x1, ENM_REQUESTRESIZE = 0x00040000;
inline constexpr DWORD CFM_BOLD = 0x1, CFM_COLOR = 0x40000000, CFE_BOLD = 0x1, CFE_AUTOCOLOR = 0x40000000;
inline constexpr WPARAM SCF_DEFAULT = 0, SCF_SELECTION = 1, SCF_WORD = 2, SCF_ALL = 4;
struct CHARFORMAT {
    UINT cbSize = sizeof(CHARFORMAT);
    DWORD dwMask = 0;
    DWORD dwEffects = 0;
    LONG yHeight = 0;
    LONG yOffset = 0;
    COLORREF crTextColor = 0;
};
struct CHARRANGE {
    LONG cpMin = 0, cpMax = 0;
};
struct REQRESIZE {
    NMHDR nmhdr;
    RECT rc;
};

// ---- scroll bar ----
inline constexpr DWORD SBS_HORZ = 0x0, SBS_VERT = 0x1;
inline constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2;
inline constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8, SIF_TRACKPOS = 0x10,
                      SIF_ALL = 0x17;
inline constexpr WORD SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4,
                      SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8;
inline constexpr UINT SBM_SETPOS = 0x00E0, SBM_GETPOS = 0x00E1, SBM_SETSCROLLINFO = 0x00E9, SBM_GETSCROLLINFO = 0x00EA;
struct SCROLLINFO {
    UINT cbSize = 28;
    UINT fMask = 0;
    int nMin = 0, nMax = 0;
    UINT nPage = 0;
    int nPos = 0, nTrackPos = 0;
};
// For a "SCROLLBAR" control use SB_CTL. The position is kept within nMin .. max(nMin, nMax - nPage + 1):
// a page larger than the range gives position nMin, never a negative offset below it.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, bool redraw);
bool GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
int SetScrollPos(HWND hwnd, int bar, int pos, bool redraw);
int GetScrollPos(HWND hwnd, int bar);

// ---- list view (owner-drawn rows without data) ----
inline constexpr DWORD LVS_REPORT = 0x1, LVS_SINGLESEL = 0x4, LVS_SHOWSELALWAYS = 0x8, LVS_OWNERDRAWFIXED = 0x400,
                       LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x20;
inline constexpr UINT LVM_FIRST = 0x1000;
inline constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4, LVM_DELETEITEM = LVM_FIRST + 8,
                      LVM_DELETEALLITEMS = LVM_FIRST + 9, LVM_GETNEXTITEM = LVM_FIRST + 12,
                      LVM_GETITEMRECT = LVM_FIRST + 14, LVM_ENSUREVISIBLE = LVM_FIRST + 19,
                      LVM_REDRAWITEMS = LVM_FIRST + 21, LVM_SETCOLUMNWIDTH = LVM_FIRST + 30,
                      LVM_GETTOPINDEX = LVM_FIRST + 39, LVM_SCROLL = LVM_FIRST + 20,
                      LVM_GETCOUNTPERPAGE = LVM_FIRST + 40, LVM_SETITEMSTATE = LVM_FIRST + 43,
                      LVM_SETITEMCOUNT = LVM_FIRST + 47, LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54,
                      LVM_INSERTITEM = LVM_FIRST + 77, LVM_GETSTRINGWIDTH = LVM_FIRST + 87,
                      LVM_INSERTCOLUMN = LVM_FIRST + 97;
inline constexpr UINT LVNI_ALL = 0x0, LVNI_FOCUSED = 0x1, LVNI_SELECTED = 0x2;
inline constexpr UINT LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2;
inline constexpr UINT LVIF_TEXT = 0x1, LVIF_STATE = 0x8;
inline constexpr UINT LVIR_BOUNDS = 0;
struct LVITEM {
    UINT mask = 0;
    int iItem = 0, iSubItem = 0;
    UINT state = 0, stateMask = 0;
    WChar* pszText = nullptr;
    int cchTextMax = 0;
    LPARAM lParam = 0;
};
struct LVCOLUMN {
    UINT mask = 0;
    int fmt = 0, cx = 0;
    WChar* pszText = nullptr;
};
// Notifications (WM_NOTIFY codes).
inline constexpr UINT NM_CLICK = UINT(-2), NM_DBLCLK = UINT(-3), NM_SETFOCUS = UINT(-7), LVN_ITEMCHANGED = UINT(-101),
                      LVN_ITEMACTIVATE = UINT(-114);
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1, iSubItem = 0;
    UINT uNewState = 0, uOldState = 0, uChanged = 0;
    POINT ptAction;
    LPARAM lParam = 0;
};

// Built-in class registration (StartScreen calls it).
void RegisterBuiltinControls();

}  // namespace wnd
