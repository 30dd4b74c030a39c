/*
 * Gives the window and drawing code one Win32-style vocabulary, so that both sides of a call agree
 * on sizes, bit layouts and numbers. A message travels as an MSG, whose first four fields match
 * the arguments of a WNDPROC. Pairs of 16-bit values are packed into its parameters by the MAKE
 * helpers and taken apart by LOWORD, HIWORD and the signed coordinate readers. Style, state and
 * redraw constants are single bits or masks to be combined, while message, key and command numbers
 * are plain values to be compared. Structures start out zeroed, so a caller fills in only what it
 * needs.
 */
#pragma once
// Basic types and numbers of the window system: handles, rectangles, colours and the message,
// style and flag values that the system's code relies on (they keep their Win32 numbers).
#include <cstdint>

#include "platform/base/types.h"

namespace wnd {

using UINT = uint32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using BOOL = int;
using LONG = int32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using INT_PTR = intptr_t;
using LONG_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using COLORREF = uint32_t;  // 0x00BBGGRR

// BOOL is a plain int, so a true result may be any non-zero value. Test it as a condition rather
// than comparing it with TRUE.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Handles. Window handles are numbers checked against a table, so a stale handle is harmless.
struct HWND__;
using HWND = HWND__*;
// Brushes, pens, fonts and bitmaps share one pointer type, so the compiler does not notice when
// one is passed in place of another.
struct GdiObject;
using HGDIOBJ = GdiObject*;
using HBRUSH = GdiObject*;
using HPEN = GdiObject*;
using HFONT = GdiObject*;
using HBITMAP = GdiObject*;
// Unlike a window handle, this is a real pointer: the text code reads the context's state straight
// through it, so it must point to a live object.
struct DC;
using HDC = DC*;
struct Menu;
using HMENU = Menu*;
class ResourceProvider;
using HINSTANCE = ResourceProvider*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    LONG x = 0, y = 0;
};
struct SIZE {
    LONG cx = 0, cy = 0;
};
// Right and bottom lie just outside the area, so left 10 and right 30 cover 20 pixels, 10 to 29.
// Brace initialisation relies on the order left, top, right, bottom.
struct RECT {
    LONG left = 0, top = 0, right = 0, bottom = 0;
    // A plain difference, negative when the edges are swapped; nothing here puts them in order.
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
    // Compares the four edges, so two empty rectangles at different places are not equal.
    bool operator==(const RECT&) const = default;
};

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

// Red sits in the lowest byte: RGB(0x12, 0x34, 0x56) is 0x00563412. The casts before the shifts
// keep the arithmetic unsigned and 32 bits wide.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16); }
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE((c >> 16) & 0xFF); }
// Takes a pointer-sized value so that either message parameter can be passed; bits above the low
// 32 are ignored by both word readers.
constexpr WORD LOWORD(uintptr_t v) { return WORD(v & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
// The words are joined as an unsigned 32-bit value and then widened, so with 64-bit parameters two
// words of 0xFFFF give 0xFFFFFFFF and not -1.
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return LPARAM(DWORD(lo) | (DWORD(hi) << 16)); }
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return WPARAM(DWORD(lo) | (DWORD(hi) << 16)); }
constexpr LRESULT MAKELRESULT(WORD lo, WORD hi) { return LRESULT(DWORD(lo) | (DWORD(hi) << 16)); }
// Signed coordinates packed in an LPARAM (mouse messages).
constexpr int GET_X_LPARAM(LPARAM l) { return int16_t(l & 0xFFFF); }
// The cast to int16_t restores the sign, which matters for points left of or above the origin: a
// word of 0xFFFB reads as -5, where HIWORD would give 65531.
constexpr int GET_Y_LPARAM(LPARAM l) { return int16_t((l >> 16) & 0xFFFF); }

// These special handles are const and not constexpr because reinterpret_cast is not allowed in a
// constant expression.
inline HWND const HWND_BROADCAST = reinterpret_cast<HWND>(uintptr_t(0xFFFF));
// Has the same value as no window at all, so it carries its meaning only as a position in the
// stacking order.
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(intptr_t(-1));
// The lowest int value, chosen through an unsigned literal; compare against it before doing
// arithmetic on a position or size.
inline constexpr int CW_USEDEFAULT = int(0x80000000u);

// ---- window messages ----
inline constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
                      WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A,
                      WM_SETREDRAW = 0x000B, WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E,
                      WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014,
                      WM_SHOWWINDOW = 0x0018, WM_SETTINGCHANGE = 0x001A, WM_CANCELMODE = 0x001F, WM_NEXTDLGCTL = 0x0028,
                      WM_DRAWITEM = 0x002B, WM_MEASUREITEM = 0x002C, WM_SETFONT = 0x0030, WM_GETFONT = 0x0031,
                      WM_WINDOWPOSCHANGED = 0x0047, WM_NOTIFY = 0x004E, WM_NCCREATE = 0x0081, WM_NCDESTROY = 0x0082,
                      WM_GETDLGCODE = 0x0087, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102,
                      WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_TIMER = 0x0113, WM_HSCROLL = 0x0114,
                      WM_VSCROLL = 0x0115, WM_INITMENUPOPUP = 0x0117, WM_CTLCOLOREDIT = 0x0133,
                      WM_CTLCOLORLISTBOX = 0x0134, WM_CTLCOLORBTN = 0x0135, WM_CTLCOLORDLG = 0x0136,
                      WM_CTLCOLORSCROLLBAR = 0x0137, WM_CTLCOLORSTATIC = 0x0138, WM_MOUSEMOVE = 0x0200,
                      WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203,
                      WM_ENTERMENULOOP = 0x0211, WM_EXITMENULOOP = 0x0212, WM_CAPTURECHANGED = 0x0215,
                      WM_CLEAR = 0x0303, WM_HOTKEY = 0x0312, WM_USER = 0x0400, WM_APP = 0x8000;
// Notifications reflected back to the control that sent them: OCM_BASE + the original message.
inline constexpr UINT OCM_BASE = WM_USER + 0x1C00;
// The base works out as 0x0400 + 0x1C00 = 0x2000, so a reflected WM_COMMAND is 0x2111. The sums
// stay above the system messages and below WM_APP.
inline constexpr UINT OCM_COMMAND = OCM_BASE + WM_COMMAND, OCM_NOTIFY = OCM_BASE + WM_NOTIFY,
                      OCM_DRAWITEM = OCM_BASE + WM_DRAWITEM, OCM_MEASUREITEM = OCM_BASE + WM_MEASUREITEM,
                      OCM_CTLCOLOREDIT = OCM_BASE + WM_CTLCOLOREDIT;

// WM_ACTIVATE
inline constexpr WORD WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
// WM_SIZE
inline constexpr WPARAM SIZE_RESTORED = 0;
// WM_SETTINGCHANGE
inline constexpr WPARAM SPI_SETSIPINFO = 224, SETTINGCHANGE_RESET = 0x3002;
inline constexpr UINT SPI_GETWORKAREA = 48;

// ---- window styles ----
inline constexpr DWORD WS_OVERLAPPED = 0, WS_POPUP = 0x80000000u, WS_CHILD = 0x40000000u, WS_VISIBLE = 0x10000000u,
                       WS_DISABLED = 0x08000000u, WS_CLIPSIBLINGS = 0x04000000u, WS_CLIPCHILDREN = 0x02000000u,
                       WS_CAPTION = 0x00C00000u, WS_BORDER = 0x00800000u, WS_DLGFRAME = 0x00400000u,
                       WS_VSCROLL = 0x00200000u, WS_HSCROLL = 0x00100000u, WS_SYSMENU = 0x00080000u,
                       WS_GROUP = 0x00020000u, WS_TABSTOP = 0x00010000u;
// Extended styles belong in their own word, the one at GWL_EXSTYLE. The bits overlap with the
// ordinary styles: WS_EX_NOACTIVATE has the same value as WS_DISABLED, so mixing the words up
// compiles but means something else.
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008u, WS_EX_NOACTIVATE = 0x08000000u;
// class styles
inline constexpr UINT CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008;

// GetWindowLongPtr indexes
inline constexpr int GWL_STYLE = -16, GWL_EXSTYLE = -20, GWL_ID = -12, GWLP_USERDATA = -21, GWLP_WNDPROC = -4,
                     DWLP_MSGRESULT = 0, DWLP_USER = 16;
// GetWindow
inline constexpr UINT GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4, GW_CHILD = 5;
// ShowWindow
inline constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_SHOWNA = 8;
// SetWindowPos
inline constexpr UINT SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004, SWP_NOACTIVATE = 0x0010,
                      SWP_FRAMECHANGED = 0x0020, SWP_SHOWWINDOW = 0x0040, SWP_HIDEWINDOW = 0x0080;
// RedrawWindow
inline constexpr UINT RDW_INVALIDATE = 0x0001, RDW_INTERNALPAINT = 0x0002, RDW_ERASE = 0x0004, RDW_VALIDATE = 0x0008,
                      RDW_ALLCHILDREN = 0x0080, RDW_UPDATENOW = 0x0100, RDW_ERASENOW = 0x0200;
// ScrollWindowEx
inline constexpr UINT SW_SCROLLCHILDREN = 0x0001, SW_INVALIDATE = 0x0002, SW_ERASE = 0x0004;
// PeekMessage
inline constexpr UINT PM_NOREMOVE = 0x0000, PM_REMOVE = 0x0001;

// ---- keys ----
inline constexpr UINT VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
                      VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
                      VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_DELETE = 0x2E, VK_LWIN = 0x5B, VK_F1 = 0x70, VK_F2 = 0x71,
                      VK_F3 = 0x72, VK_F4 = 0x73, VK_F21 = 0x84;
// Phone keys.
inline constexpr UINT VK_TSOFT1 = VK_F1, VK_TSOFT2 = VK_F2, VK_TTALK = VK_F3, VK_TEND = VK_F4, VK_TBACK = VK_ESCAPE,
                      VK_THOME = VK_LWIN, VK_TACTION = VK_RETURN, VK_TUP = VK_UP, VK_TDOWN = VK_DOWN,
                      VK_TLEFT = VK_LEFT, VK_TRIGHT = VK_RIGHT;
// WM_HOTKEY modifiers
inline constexpr WORD MOD_KEYUP = 0x1000;

// ---- dialogs and commands ----
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// ---- notifications (WM_NOTIFY header) ----
struct NMHDR {
    // Richer notification structures begin with this header, so a WM_NOTIFY handler can read it
    // first and cast to the fuller type once the sender and code are known.
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};

// ---- owner draw (WM_DRAWITEM, WM_MEASUREITEM) ----
inline constexpr UINT ODT_MENU = 1, ODT_LISTVIEW = 102;
// Bits saying why an item is drawn, kept apart from the ODS bits, which say what state it is in.
inline constexpr UINT ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4;
inline constexpr UINT ODS_SELECTED = 0x0001, ODS_DISABLED = 0x0004, ODS_FOCUS = 0x0010;
// Describes one item to paint. WM_DRAWITEM passes a pointer to it in lParam, and painting goes to
// hDC within rcItem.
struct DRAWITEMSTRUCT {
    UINT CtlType = 0, CtlID = 0, itemID = 0, itemAction = 0, itemState = 0;
    HWND hwndItem = nullptr;
    HDC hDC = nullptr;
    RECT rcItem;
    // Wide enough to hold a pointer, so an owner can attach its own record to an item.
    uintptr_t itemData = 0;
};
// Travels both ways: the sender identifies the item, and the handler of WM_MEASUREITEM writes
// itemWidth and itemHeight back into it.
struct MEASUREITEMSTRUCT {
    UINT CtlType = 0, CtlID = 0, itemID = 0, itemWidth = 0, itemHeight = 0;
    uintptr_t itemData = 0;
};

// ---- rectangles ----
bool SetRect(RECT* r, int left, int top, int right, int bottom);
bool SetRectEmpty(RECT* r);
bool IsRectEmpty(const RECT* r);
bool PtInRect(const RECT* r, POINT p);
// Moves the rectangle in place, so work on a copy if the original is still needed. The text code
// does this to turn logical coordinates into device ones by adding the origin.
bool OffsetRect(RECT* r, int dx, int dy);
bool InflateRect(RECT* r, int dx, int dy);
// Both return false (and an empty out) when the result is empty.
bool IntersectRect(RECT* out, const RECT* a, const RECT* b);
bool UnionRect(RECT* out, const RECT* a, const RECT* b);
bool EqualRect(const RECT* a, const RECT* b);

}  // namespace wnd
