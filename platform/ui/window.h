#pragma once
// Windows, classes, the GUI thread's message queue, timers, painting, focus and capture.
//
// One thread is the GUI thread: the one that called StartScreen (platform/ui/screen.h). Every call
// here belongs to it, except PostMessage and SendMessage, which any thread may call. A SendMessage
// from another thread blocks its caller until the GUI thread has handled the message; the GUI thread
// serves such messages in GetMessage/PeekMessage, in every modal loop and in WaitWithMessages and
// SleepWithMessages.
//
// A window is deleted from the table when it is destroyed (IsWindow turns false at once), but its
// record lives until its procedure has returned from the last message it was handling; WM_NCDESTROY
// is the last message a window receives. A procedure may destroy its own window.
#include <functional>
#include <vector>

#include "platform/base/event.h"
#include "platform/ui/types.h"

namespace wnd {

struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbWndExtra = 0;              // extra LONG_PTR slots are kept by index, any size
    HBRUSH hbrBackground = nullptr;  // erased by DefWindowProc on WM_ERASEBKGND; null: no erase
    WString lpszClassName;
};

struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = nullptr;
    int cy = 0, cx = 0, y = 0, x = 0;
    LONG style = 0;
    const WChar* lpszName = nullptr;
    const WChar* lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

struct WINDOWPOS {
    HWND hwnd = nullptr;
    HWND hwndInsertAfter = nullptr;
    int x = 0, y = 0, cx = 0, cy = 0;
    UINT flags = 0;
};

// Classes. A class name is unique; registering it again fails (returns false). The built-in classes
// ("STATIC", "BUTTON", "EDIT", "RICHEDIT50W", "SCROLLBAR", "SysListView32", "#32770" dialogs) are
// registered by StartScreen.
bool RegisterClass(const WNDCLASS& wc);
bool GetClassInfo(WStringView className, WNDCLASS* out);
bool UnregisterClass(WStringView className);
int GetClassName(HWND hwnd, WChar* buffer, int size);
WString GetClassName(HWND hwnd);

// Creation and destruction. A top-level window (no WS_CHILD) may have an owner (hwndParent); an owned
// window is destroyed with its owner. CW_USEDEFAULT for x/width gives the default frame rectangle
// (the work area between the top bar and the soft-key bar). hMenu is the control id for a child.
HWND CreateWindowEx(DWORD exStyle, WStringView className, WStringView title, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menuOrId, HINSTANCE instance, void* param);
inline HWND CreateWindow(WStringView className, WStringView title, DWORD style, int x, int y, int w, int h, HWND parent,
                         HMENU menuOrId, HINSTANCE instance, void* param) {
    return CreateWindowEx(0, className, title, style, x, y, w, h, parent, menuOrId, instance, param);
}
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Window data.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);  // returns the previous value
inline LONG GetWindowLong(HWND hwnd, int index) { return LONG(GetWindowLongPtr(hwnd, index)); }
inline LONG SetWindowLong(HWND hwnd, int index, LONG value) { return LONG(SetWindowLongPtr(hwnd, index, value)); }
int GetWindowText(HWND hwnd, WChar* buffer, int size);
WString GetWindowText(HWND hwnd);
int GetWindowTextLength(HWND hwnd);
bool SetWindowText(HWND hwnd, WStringView text);
int GetDlgCtrlID(HWND hwnd);
HWND GetDlgItem(HWND parent, int id);
bool SetDlgItemText(HWND parent, int id, WStringView text);
WString GetDlgItemText(HWND parent, int id);
LRESULT SendDlgItemMessage(HWND parent, int id, UINT msg, WPARAM wParam, LPARAM lParam);

// Tree and z-order. GetWindow(GW_CHILD) is the top child; GW_HWNDNEXT goes down the z-order.
HWND GetParent(HWND hwnd);  // the parent of a child, the owner of a top-level window
HWND SetParent(HWND child, HWND newParent);
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetDesktopWindow();
HWND FindWindow(WStringView className, WStringView title = {});  // top-level windows; empty: any
bool IsChild(HWND parent, HWND hwnd);
std::vector<HWND> GetTopLevelWindows();  // top first

// Geometry. Window rectangles are in screen coordinates; a child's position is relative to its
// parent's client area. WS_BORDER takes one pixel on each side outside the client area.
bool GetWindowRect(HWND hwnd, RECT* r);
bool GetClientRect(HWND hwnd, RECT* r);
bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint = true);
bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
int MapWindowPoints(HWND from, HWND to, POINT* points, int count);
int MapWindowPoints(HWND from, HWND to, RECT* rect);
bool ClientToScreen(HWND hwnd, POINT* p);
bool ScreenToClient(HWND hwnd, POINT* p);
HWND WindowFromPoint(POINT screenPoint);
// Gives the window a shape (window coordinates); it then paints, hides what is below and takes taps
// only inside it. The window owns the region afterwards; null restores the rectangle.
bool SetWindowRgn(HWND hwnd, GdiObject* region, bool redraw);

// Visibility, enabling, activation. IsWindowVisible looks at the whole parent chain.
bool ShowWindow(HWND hwnd, int cmd);  // returns whether the window was visible before
bool IsWindowVisible(HWND hwnd);
bool EnableWindow(HWND hwnd, bool enable);  // returns whether it was disabled before
bool IsWindowEnabled(HWND hwnd);
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
bool SetForegroundWindow(HWND hwnd);  // the low bit of the handle (h | 1) is ignored
HWND GetForegroundWindow();
// A key event as if typed. The shell takes the Windows key (VK_LWIN) itself: its release brings the
// device's home screen to the front, so no window of the program is in front any more; other keys
// go to the queue as typed keys do.
inline constexpr DWORD KEYEVENTF_KEYUP = 0x2;
void keybd_event(BYTE vk, BYTE scan, DWORD flags, uintptr_t extra);
// How often the home screen has come to the front (tests).
int HomeScreenShows();

// Focus and capture (WM_SETFOCUS/WM_KILLFOCUS, WM_CAPTURECHANGED).
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetCapture(HWND hwnd);
bool ReleaseCapture();
HWND GetCapture();

// Messages.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);  // HWND_BROADCAST: all top-level
void PostQuitMessage(int exitCode);
// Waits for a message (serving sent messages meanwhile); false on WM_QUIT.
bool GetMessage(MSG* msg, HWND hwnd = nullptr, UINT minMsg = 0, UINT maxMsg = 0);
bool PeekMessage(MSG* msg, HWND hwnd, UINT minMsg, UINT maxMsg, UINT remove);
bool TranslateMessage(const MSG* msg);  // WM_CHAR for Back, Enter and Escape key presses
LRESULT DispatchMessage(const MSG* msg);
// The application's pre-translate step, called by every message loop (also modal ones) for each
// posted message before it is translated and dispatched. Returning true swallows the message.
using PreTranslateHook = std::function<bool(MSG&)>;
void SetPreTranslateHook(PreTranslateHook hook);
// The standard loop: GetMessage, the hook, TranslateMessage, DispatchMessage until WM_QUIT.
int RunMessageLoop();
// Handles every message that is ready, then returns (the clock does not move).
void PumpMessages();
// GUI-thread waits that keep serving sent messages. WaitWithMessages returns the index of the
// signalled event, or -1 on timeout (ms on the platform clock, plat::kInfinite: no limit).
int WaitWithMessages(const std::vector<plat::Event*>& events, uint32_t ms);
void SleepWithMessages(uint32_t ms);
bool InSendMessage();
DWORD GetMessageTime();
bool IsGuiThread();

// Timers: WM_TIMER to hwnd every elapse ms on the platform clock. Setting an existing id restarts it.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, void* unused = nullptr);
bool KillTimer(HWND hwnd, UINT_PTR id);
// When the next timer is due on the platform clock (UINT64_MAX: none), for a test that serves the
// queue itself and sleeps between looks; and when the window's timer id is (UINT64_MAX: not set).
uint64_t NextTimerDueMs();
uint64_t TimerDueMs(HWND hwnd, UINT_PTR id);

// Painting.
struct PAINTSTRUCT {
    HDC hdc = nullptr;
    bool fErase = false;
    RECT rcPaint;
};
bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase);  // null hwnd: the whole screen
bool ValidateRect(HWND hwnd, const RECT* rect);
bool GetUpdateRect(HWND hwnd, RECT* rect, bool erase);
bool UpdateWindow(HWND hwnd);
bool RedrawWindow(HWND hwnd, const RECT* rect, void* region, UINT flags);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
bool EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);  // null: the whole screen
// A DC of the window's client area whose clip leaves out its children only with DCX_CLIPCHILDREN,
// whatever the window's style; the region argument is not used.
inline constexpr DWORD DCX_CLIPCHILDREN = 0x8;
HDC GetDCEx(HWND hwnd, void* region, DWORD flags);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
// Moves the client contents by (dx, dy). SW_SCROLLCHILDREN moves the children too; the uncovered
// strip is invalidated (erased with SW_ERASE).
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, void* rgnUpdate, RECT* rcUpdate,
                   UINT flags);
// The part of the client area that can be seen; its type tells how much (NULLREGION 1: none,
// SIMPLEREGION 2: one rectangle, COMPLEXREGION 3: partly covered).
int GetClipBox(HDC hdc, RECT* rect);
inline constexpr int NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;

// Reflection: messages that a control sends to its parent come back to the control as OCM_*.
// Parents call this from their procedures to pass WM_COMMAND/WM_NOTIFY/WM_DRAWITEM/WM_MEASUREITEM
// and WM_CTLCOLOR* on; returns true (and the result) when a child took it.
bool ReflectNotification(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

// Broadcast of a settings change to every top-level window (sent, not posted).
void BroadcastSettingChange(WPARAM what);

// C++ objects behind windows. Derive, override HandleMessage and call Create. The object gets
// OnFinalMessage after its procedure has returned from WM_NCDESTROY (and from every message it was
// handling when it was destroyed); the default deletes nothing. For superclassed controls, pass the
// base class's procedure in baseProc and let HandleMessage fall back to DefaultHandle.
class WindowObject {
public:
    WindowObject() = default;
    virtual ~WindowObject();
    WindowObject(const WindowObject&) = delete;
    WindowObject& operator=(const WindowObject&) = delete;

    // Registers the class (once, with CS_DBLCLKS and a white background unless told otherwise) and
    // creates the window.
    HWND Create(WStringView className, HWND parent, const RECT& rect, WStringView title, DWORD style, DWORD exStyle = 0,
                int id = 0, HBRUSH background = nullptr);
    // Creates a window of an existing class (a built-in control or another class) and attaches this
    // object to it: the class procedure keeps working underneath through DefaultHandle.
    HWND CreateOver(WStringView className, HWND parent, const RECT& rect, WStringView title, DWORD style,
                    DWORD exStyle = 0, int id = 0);
    HWND Handle() const { return hwnd_; }
    operator HWND() const { return hwnd_; }
    static WindowObject* FromHandle(HWND hwnd);

protected:
    virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultHandle(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual void OnFinalMessage(HWND) {}
    HWND hwnd_ = nullptr;

private:
    friend LRESULT ObjectProc(HWND, UINT, WPARAM, LPARAM);
    friend HWND CreateWindowEx(DWORD, WStringView, WStringView, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                               void*);
    WNDPROC baseProc_ = nullptr;
    int depth_ = 0;
    bool destroyed_ = false;
};

}  // namespace wnd
