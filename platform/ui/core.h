#pragma once
// Internal: window records and the state of the GUI thread, shared by the window manager, the screen
// and the controls.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/base/event.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/window.h"

namespace wnd {
LRESULT ObjectProc(HWND, UINT, WPARAM, LPARAM);
}

namespace wnd::core {

struct ClassRec {
    WNDCLASS wc;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<ClassRec> cls;
    WNDPROC proc = nullptr;
    WString text;
    DWORD style = 0, exStyle = 0;
    int id = 0;
    LONG_PTR userData = 0;
    std::map<int, LONG_PTR> extra;
    Window* parent = nullptr;       // children only
    HWND owner = nullptr;           // top-level only
    std::vector<Window*> children;  // bottom first
    RECT rect;                      // relative to the parent's client area (screen for top-level)
    RECT update;                    // client coordinates; empty: nothing to paint
    bool erase = false;
    bool ncPaint = false;
    bool redraw = true;  // WM_SETREDRAW
    bool destroyed = false;
    int depth = 0;  // messages being handled
    HFONT font = nullptr;
    WindowObject* object = nullptr;  // the C++ object behind the window, if any
    std::unique_ptr<Region> shape;   // window coordinates; null: the whole rectangle
};

struct SentItem {
    MSG msg;
    LRESULT result = 0;
    bool done = false;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    uint64_t due;
    bool fired = false;  // has fired since it was set, and was not stopped: a repeating timer
};

struct Gui {
    std::thread::id guiThread;
    std::atomic<bool> started{false};  // read by other threads in SendMessage
    // handle table
    std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows;
    uintptr_t nextHandle = 0x10000;
    std::vector<Window*> topLevel;  // bottom first
    std::map<WString, std::shared_ptr<ClassRec>> classes;
    HWND focus = nullptr, capture = nullptr, active = nullptr;
    int homeScreenShows = 0;  // Windows-key presses that brought the home screen up
    std::vector<Timer> timers;
    PreTranslateHook preTranslate;
    DWORD messageTime = 0;
    int inSend = 0;
    // queue, shared with other threads
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<MSG> posted;
    std::deque<SentItem*> sent;
    size_t changes = 0;                     // messages posted so far: a waiting loop sees that the queue changed
    plat::Event sentArrived{false, false};  // set after each send from another thread
    bool quit = false;
    int quitCode = 0;
    // screen
    SDL_Surface* screen = nullptr;
    int width = 0, height = 0;
    bool screenDirty = true;
};

Gui& G();
Window* Get(HWND hwnd);  // null when not a live window
bool OnGuiThread();
LRESULT Call(Window* w, UINT msg, WPARAM wParam, LPARAM lParam);
RECT ScreenRect(const Window* w);        // window rectangle on the screen
RECT ClientScreenRect(const Window* w);  // client area on the screen
bool Visible(const Window* w);
// The visible part of the window on the screen (client or whole window), as a region.
// The part of the window (or its client area) that can be seen; its visible children are left out
// when clipChildren says so, by default when the window has WS_CLIPCHILDREN.
Region VisibleRegion(const Window* w, bool client);
Region VisibleRegion(const Window* w, bool client, bool clipChildren);
// Invalidates a screen rectangle in every window under it (after a window moved, hid or went away).
void InvalidateScreen(const RECT& r);
// Serves the sent messages waiting for the GUI thread; returns true when it served any.
bool ServeSent();
// Called when the queue has nothing to do, before it waits (presents the screen).
void OnIdle();
// Takes the real window's pending input into the queue (nothing when headless).
void PollInput();
// Routes a key or mouse message before it is dispatched (soft keys, input panel); true: handled.
bool RouteInput(MSG& msg);
void WakeGui();
// Marks a posted input message whose window is chosen when it is taken from the queue.
inline HWND const kInputTarget = reinterpret_cast<HWND>(uintptr_t(2));
void PostInput(UINT msg, WPARAM wParam, LPARAM lParam, POINT screenPoint);
// Releases every thread waiting in SendMessage (at shutdown).
void FailPendingSends();
// One message of a modal loop; false when WM_QUIT came (it is posted again for the outer loop).
bool ModalStep();
uint64_t NextTimerDue();
// Whether an input message of this kind waits in the queue (mouse: and where, in screen points).
bool HasQueuedInput(UINT msg, POINT* where = nullptr);
// How many messages have been posted so far; read before looking at the queue, then handed to
// WaitForQueueChange, which returns once another is posted, a send waits, or the platform clock
// reaches deadlineMs (it may return early).
size_t QueueChanges();
void WaitForQueueChange(size_t seen, uint64_t deadlineMs);
bool IsHeadlessScreen();

}  // namespace wnd::core
