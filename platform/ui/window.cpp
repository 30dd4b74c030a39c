// The window manager: classes, the window tree, activation, focus, capture and window data.
#include <algorithm>

#include "platform/base/verify.h"
#include "platform/base/clock.h"
#include "platform/ui/controls_internal.h"
#include "platform/ui/core.h"
#include "platform/ui/screen.h"

namespace wnd {
namespace core {

// One window system per process, built on first use. Code throughout this file reaches the window
// table, z-order, focus, capture and timers through this reference.
Gui& G() {
    static Gui gui;
    return gui;
}

// False before the screen has started, even on the thread that will become the GUI thread.
bool OnGuiThread() { return G().started && std::this_thread::get_id() == G().guiThread; }

// A handle resolves until the end of DestroyTree, so a window being torn down is still found here
// with its destroyed flag set. Any message can destroy its target, which is why callers keep the
// HWND and look it up again after a Call instead of relying on the pointer.
Window* Get(HWND hwnd) {
    auto& g = G();
    auto it = g.windows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == g.windows.end() ? nullptr : it->second.get();
}

namespace {

// Windows removed from the table whose procedures are still running.
std::vector<std::shared_ptr<Window>>& Graveyard() {
    static std::vector<std::shared_ptr<Window>> g;
    return g;
}

// Drops the last table-side reference to a destroyed window, but only once none of its procedure
// calls are on the stack. While depth is above zero nothing happens, and the outermost Call tries
// again when it returns.
void Bury(Window* w) {
    if (w->depth > 0) return;
    auto& grave = Graveyard();
    grave.erase(std::remove_if(grave.begin(), grave.end(), [w](const auto& p) { return p.get() == w; }), grave.end());
}

// Folds only A to Z, so class names compare without regard to ASCII case: "MyFrame" and "MYFRAME"
// both give "myframe", while other letters must match exactly.
WString FoldName(WStringView name) {
    WString s(name);
    for (auto& c : s)
        if (c >= u'A' && c <= u'Z') c = WChar(c - u'A' + u'a');
    return s;
}

// Carries the WindowObject from CreateOver into CreateWindowEx, so that the object is attached
// before the first creation message goes out.
WindowObject* g_creating = nullptr;

}  // namespace

// Runs the window procedure with the depth counter raised, so a window destroyed inside its own
// handler stays in memory until the handler returns. If a handler at depth 1 destroys its window,
// WM_DESTROY runs at depth 2 and the record is freed only when the outer call brings the depth
// back to 0.
LRESULT Call(Window* w, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!w || !w->proc) return 0;
    w->depth++;
    LRESULT r = w->proc(w->handle, msg, wParam, lParam);
    w->depth--;
    if (w->destroyed && w->depth == 0) Bury(w);
    return r;
}

// A child's rect is relative to its parent's client area. One step up is enough, because
// ClientScreenRect calls back into this function for the parent and so climbs to the root. A
// top-level rect is already in screen coordinates.
RECT ScreenRect(const Window* w) {
    RECT r = w->rect;
    for (const Window* p = w->parent; p; p = p->parent) {
        RECT c = ClientScreenRect(p);
        OffsetRect(&r, c.left, c.top);
        break;
    }
    return r;
}

// A border takes one pixel from each side, so a bordered window at 0,0 to 100,50 has its client
// area at 1,1 to 99,49.
RECT ClientScreenRect(const Window* w) {
    RECT r = ScreenRect(w);
    if (w->style & WS_BORDER) InflateRect(&r, -1, -1);
    return r;
}

// The window and all its ancestors must have WS_VISIBLE, and none may be in teardown. Hiding a
// parent therefore hides its children without touching their own style bits.
bool Visible(const Window* w) {
    for (; w; w = w->parent)
        if (!(w->style & WS_VISIBLE) || w->destroyed) return false;
    return true;
}

// Takes the window's area (its shape when it has one) out of the region.
static void SubtractWindow(Region& region, const Window* w) {
    RECT sr = ScreenRect(w);
    if (!w->shape) {
        region.Subtract(sr);
        return;
    }
    for (RECT r : w->shape->Rects()) {
        OffsetRect(&r, sr.left, sr.top);
        region.Subtract(r);
    }
}

// The shape is stored relative to the window's top left corner, so the screen point is shifted
// before the test. A window without a shape accepts every point, and callers check the rectangle
// themselves.
static bool ShapeHas(const Window* w, POINT screen) {
    if (!w->shape) return true;
    RECT sr = ScreenRect(w);
    return w->shape->Contains(screen.x - sr.left, screen.y - sr.top);
}

Region VisibleRegion(const Window* w, bool client) {
    return VisibleRegion(w, client, (w->style & WS_CLIPCHILDREN) != 0);
}

// Starts from the window or client rectangle, cuts it to each ancestor's client area and to the
// window's own shape, then takes away whatever lies above it. The result is in screen coordinates
// and is empty for a hidden window.
Region VisibleRegion(const Window* w, bool client, bool clipChildren) {
    if (!Visible(w)) return Region();
    RECT r = client ? ClientScreenRect(w) : ScreenRect(w);
    for (const Window* a = w->parent; a; a = a->parent) {
        RECT c = ClientScreenRect(a);
        IntersectRect(&r, &r, &c);
    }
    Region region(r);
    if (w->shape) {
        RECT sr = ScreenRect(w);
        // The shape may consist of several rectangles, so each is intersected with a fresh copy of
        // the region and the pieces are gathered. Intersecting the one region with them in turn
        // would keep only what they have in common.
        Region shaped;
        for (RECT s : w->shape->Rects()) {
            OffsetRect(&s, sr.left, sr.top);
            Region part = region;
            part.Intersect(s);
            for (const RECT& p : part.Rects()) shaped.Add(p);
        }
        region = shaped;
    }
    const Window* x = w;
    // Child lists run from bottom to top, so siblings after x cover it. The climb repeats this for
    // every ancestor, since a window that overlaps the parent also hides the child, and it ends
    // with x at the top-level window for the next step.
    for (; x->parent; x = x->parent) {
        auto& sib = x->parent->children;
        auto it = std::find(sib.begin(), sib.end(), x);
        for (++it; it != sib.end(); ++it)
            if ((*it)->style & WS_VISIBLE) SubtractWindow(region, *it);
    }
    auto& top = G().topLevel;
    auto it = std::find(top.begin(), top.end(), x);
    if (it != top.end())
        for (++it; it != top.end(); ++it)
            if ((*it)->style & WS_VISIBLE) SubtractWindow(region, *it);
    if (clipChildren)
        for (const Window* c : w->children)
            if (c->style & WS_VISIBLE) SubtractWindow(region, c);
    return region;
}

// Marks the overlapped part of a window and its descendants for painting. A hidden window ends the
// descent, because nothing below it can show.
static void InvalidateUnder(Window* w, const RECT& screen) {
    if (!(w->style & WS_VISIBLE)) return;
    RECT wr = ScreenRect(w), i;
    if (!IntersectRect(&i, &wr, &screen)) return;
    RECT cr = ClientScreenRect(w);
    RECT ci;
    if (IntersectRect(&ci, &cr, &screen)) {
        // The pending update is kept in client coordinates. With the client area at 10,20, a
        // screen rectangle starting at 15,25 is recorded as starting at 5,5. The union is a single
        // bounding rectangle, so two distant changes also repaint the space between them.
        OffsetRect(&ci, -cr.left, -cr.top);
        UnionRect(&w->update, &w->update, &ci);
        w->erase = true;
    }
    w->ncPaint = true;
    for (Window* c : w->children) InvalidateUnder(c, screen);
}

void InvalidateScreen(const RECT& r) {
    for (Window* w : G().topLevel) InvalidateUnder(w, r);
    G().screenDirty = true;
}

void WakeGui() {
    G().cv.notify_all();
    plat::NotifyChange();
}

}  // namespace core

using namespace core;

// ---- classes ----

bool RegisterClass(const WNDCLASS& wc) {
    // The folded name is the key, so a name differing only in case counts as a duplicate. Empty
    // and duplicate names are refused, and the first registration stays as it was.
    auto key = FoldName(wc.lpszClassName);
    auto& classes = G().classes;
    if (key.empty() || classes.count(key)) return false;
    auto rec = std::make_shared<ClassRec>();
    rec->wc = wc;
    classes[key] = rec;
    return true;
}

bool GetClassInfo(WStringView className, WNDCLASS* out) {
    auto it = G().classes.find(FoldName(className));
    if (it == G().classes.end()) return false;
    if (out) *out = it->second->wc;
    return true;
}

// Windows hold a shared reference to their class record, so existing ones keep working after the
// name is gone. Only new creations by that name fail.
bool UnregisterClass(WStringView className) { return G().classes.erase(FoldName(className)) > 0; }

WString GetClassName(HWND hwnd) {
    Window* w = Get(hwnd);
    return w ? w->cls->wc.lpszClassName : WString();
}

int GetClassName(HWND hwnd, WChar* buffer, int size) {
    WString n = GetClassName(hwnd);
    if (size <= 0) return 0;
    // Leaves room for the terminator: with size 5, "MyFrame" is cut to "MyFr" and 4 is returned. A
    // size of zero or less writes nothing.
    int len = std::min<int>(int(n.size()), size - 1);
    std::copy_n(n.data(), len, buffer);
    buffer[len] = 0;
    return len;
}

// ---- creation ----

static void LinkTopLevel(Window* w) {
    auto& top = G().topLevel;
    top.erase(std::remove(top.begin(), top.end(), w), top.end());
    if (w->exStyle & WS_EX_TOPMOST) {
        top.push_back(w);
        return;
    }
    auto it = std::find_if(top.begin(), top.end(), [](Window* x) { return x->exStyle & WS_EX_TOPMOST; });
    top.insert(it, w);
}

static void Unlink(Window* w) {
    if (w->parent) {
        auto& c = w->parent->children;
        c.erase(std::remove(c.begin(), c.end(), w), c.end());
    } else {
        auto& top = G().topLevel;
        top.erase(std::remove(top.begin(), top.end(), w), top.end());
    }
}

HWND CreateWindowEx(DWORD exStyle, WStringView className, WStringView title, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menuOrId, HINSTANCE, void* param) {
    VERIFY(OnGuiThread());
    // Taken and cleared before anything else, so a failed creation leaves nothing behind and
    // windows created from this one's WM_CREATE handler do not attach to the same object.
    WindowObject* object = g_creating;
    g_creating = nullptr;
    auto& g = G();
    auto cit = g.classes.find(FoldName(className));
    if (cit == g.classes.end()) return nullptr;
    Window* parentWin = nullptr;
    if (parent) {
        parentWin = Get(parent);
        if (!parentWin) return nullptr;
    }
    if ((style & WS_CHILD) && !parentWin) return nullptr;
    // This local reference keeps the record alive to the end of the function, even if a handler
    // destroys the window. The pointer w stays valid, but each step still checks the handle.
    auto rec = std::make_shared<Window>();
    Window* w = rec.get();
    w->handle = reinterpret_cast<HWND>(g.nextHandle);
    g.nextHandle += 4;
    g.windows[reinterpret_cast<uintptr_t>(w->handle)] = rec;
    w->cls = cit->second;
    w->proc = w->cls->wc.lpfnWndProc ? w->cls->wc.lpfnWndProc : DefWindowProc;
    if (object) {
        object->hwnd_ = w->handle;
        // The object's procedure replaces the class procedure, which is kept as the fallback for
        // DefaultHandle. When the class already uses ObjectProc, falling back to it would recurse
        // forever, so DefWindowProc takes its place.
        object->baseProc_ = w->proc == ObjectProc ? DefWindowProc : w->proc;
        w->proc = ObjectProc;
        w->object = object;
    }
    w->text = WString(title);
    w->style = style;
    w->exStyle = exStyle;
    // The defaults work in pairs: CW_USEDEFAULT for x also replaces y, and for width also replaces
    // height, whatever the caller passed for them.
    if (x == CW_USEDEFAULT || width == CW_USEDEFAULT) {
        RECT d = DefaultFrameRect();
        if (x == CW_USEDEFAULT) x = d.left, y = d.top;
        if (width == CW_USEDEFAULT) width = d.Width(), height = d.Height();
    }
    w->rect = RECT{x, y, x + width, y + height};
    if (style & WS_CHILD) {
        w->parent = parentWin;
        w->id = int(reinterpret_cast<intptr_t>(menuOrId));
        parentWin->children.push_back(w);
    } else {
        if (parentWin) {
            // The owner is the top-level window above the given parent, so a popup opened from a
            // control belongs to the whole frame and is destroyed along with it.
            Window* o = parentWin;
            while (o->parent) o = o->parent;
            w->owner = o->handle;
        }
        LinkTopLevel(w);
    }
    HWND h = w->handle;
    CREATESTRUCT cs;
    cs.lpCreateParams = param;
    cs.hMenu = menuOrId;
    cs.hwndParent = parent;
    cs.x = x, cs.y = y, cs.cx = width, cs.cy = height;
    cs.style = LONG(style);
    cs.dwExStyle = exStyle;
    WString name(title), cls(className);
    cs.lpszName = name.c_str();
    cs.lpszClass = cls.c_str();
    if (!Call(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) && w->proc != DefWindowProc) {
        // Only a procedure that refuses WM_NCCREATE explicitly stops the creation; most return 0 via
        // their own handling, so WM_NCCREATE's result is not checked.
    }
    if (!Get(h)) return nullptr;
    // Returning -1 from WM_CREATE cancels the creation. The window is already in the table and
    // lists by then, so it goes through the normal destruction.
    if (Call(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    if (!Get(h)) return nullptr;
    RECT c;
    GetClientRect(h, &c);
    Call(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(WORD(c.right), WORD(c.bottom)));
    if (!Get(h)) return nullptr;
    if (style & WS_VISIBLE) {
        // The bit is cleared so that ShowWindow sees a change from hidden to shown, sends
        // WM_SHOWWINDOW and invalidates the window. Children, topmost and no-activate windows are
        // shown without taking activation.
        w->style &= ~WS_VISIBLE;
        ShowWindow(h, (style & WS_CHILD) || (exStyle & (WS_EX_TOPMOST | WS_EX_NOACTIVATE)) ? SW_SHOWNA : SW_SHOW);
    }
    return Get(h) ? h : nullptr;
}

static void KillWindowTimers(HWND h) {
    auto& t = G().timers;
    t.erase(std::remove_if(t.begin(), t.end(), [h](const Timer& x) { return x.hwnd == h; }), t.end());
}

// Counts the window itself as well as its descendants, unlike IsChild.
static bool Contains(Window* ancestor, HWND h) {
    for (Window* w = Get(h); w; w = w->parent)
        if (w == ancestor) return true;
    return false;
}

// Tears down from the top: a parent gets WM_DESTROY before its children, and WM_NCDESTROY after
// they are gone. Handlers can thus still reach the children in the first message but not in the
// last.
static void DestroyTree(Window* w, bool& wasActive) {
    HWND h = w->handle;
    w->destroyed = true;  // marks the teardown; the window stays in the table until the end
    w->style &= ~WS_VISIBLE;
    Call(w, WM_DESTROY, 0, 0);
    // Handles are copied because every destroyed child unlinks itself from this list, and a
    // handler may destroy siblings too. Each one is looked up again before use.
    std::vector<HWND> kids;
    for (Window* c : w->children) kids.push_back(c->handle);
    for (HWND k : kids)
        if (Window* c = Get(k); c && !c->destroyed) DestroyTree(c, wasActive);
    auto& g = G();
    if (g.capture == h) {
        g.capture = nullptr;
    }
    if (g.focus == h) g.focus = nullptr;
    if (g.active == h) {
        g.active = nullptr;
        // Only reported to the caller, so that the next window is activated once, after the whole
        // tree has gone.
        wasActive = true;
    }
    KillWindowTimers(h);
    ForgetScrollState(h);
    Call(w, WM_NCDESTROY, 0, 0);
    Unlink(w);
    auto it = g.windows.find(reinterpret_cast<uintptr_t>(h));
    // The graveyard takes a reference before the table gives up its own, since the window's
    // procedure may still be running further up the stack. Bury then frees the record at once if
    // it is not.
    Graveyard().push_back(it->second);
    g.windows.erase(it);
    Bury(w);
}

// Goes from the top of the z-order down to the first visible, enabled window that is neither
// topmost nor no-activate. If there is none, no window becomes active.
static void ActivateNext() {
    auto& top = G().topLevel;
    for (auto it = top.rbegin(); it != top.rend(); ++it) {
        Window* w = *it;
        if ((w->style & WS_VISIBLE) && !(w->style & WS_DISABLED) &&
            !(w->exStyle & (WS_EX_TOPMOST | WS_EX_NOACTIVATE))) {
            SetActiveWindow(w->handle);
            return;
        }
    }
}

bool DestroyWindow(HWND hwnd) {
    VERIFY(OnGuiThread());
    Window* w = Get(hwnd);
    if (!w || w->destroyed) return false;
    // Owned top-level windows go first.
    if (!w->parent) {
        // Collected first because each destruction changes the top-level list. Handlers of the
        // owned windows may destroy this one as well, hence the second lookup below.
        std::vector<HWND> owned;
        for (Window* t : G().topLevel)
            if (t->owner == hwnd) owned.push_back(t->handle);
        for (HWND o : owned) DestroyWindow(o);
        w = Get(hwnd);
        if (!w || w->destroyed) return false;
    }
    // Visibility and area are read before the teardown, which clears WS_VISIBLE and unlinks the
    // window. They are needed afterwards to repaint what was underneath.
    bool visible = Visible(w);
    RECT area = ScreenRect(w);
    bool wasActive = false;
    // Done while the tree is intact, so the capturing window still receives WM_CAPTURECHANGED.
    if (G().capture && Contains(w, G().capture)) ReleaseCapture();
    DestroyTree(w, wasActive);
    if (visible) InvalidateScreen(area);
    if (wasActive) ActivateNext();
    return true;
}

bool IsWindow(HWND hwnd) { return hwnd && Get(hwnd) != nullptr; }

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// ---- window data ----

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    Window* w = Get(hwnd);
    if (!w) return 0;
    switch (index) {
    // The style passes through a signed 32-bit value, so a set top bit gives a negative result:
    // 0x80000000 is returned as -2147483648 even where LONG_PTR has 64 bits.
    case GWL_STYLE: return LONG_PTR(int32_t(w->style));
    case GWL_EXSTYLE: return LONG_PTR(w->exStyle);
    case GWL_ID: return w->id;
    case GWLP_USERDATA: return w->userData;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    default: {
        // Any other index is a free slot for the window's user. One that was never set reads as 0.
        auto it = w->extra.find(index);
        return it == w->extra.end() ? 0 : it->second;
    }
    }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    Window* w = Get(hwnd);
    if (!w) return 0;
    LONG_PTR old = GetWindowLongPtr(hwnd, index);
    switch (index) {
    case GWL_STYLE: {
        DWORD before = w->style;
        w->style = DWORD(value);
        // Writing the style directly sends no WM_SHOWWINDOW and moves no activation; it only
        // repaints. The whole screen area is invalidated so that windows beneath are redrawn when
        // this one disappears.
        if ((before ^ w->style) & (WS_VISIBLE | WS_BORDER)) InvalidateScreen(ScreenRect(w));
        break;
    }
    case GWL_EXSTYLE: w->exStyle = DWORD(value); break;
    case GWL_ID: w->id = int(value); break;
    case GWLP_USERDATA: w->userData = value; break;
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
    default: w->extra[index] = value;
    }
    return old;
}

// Asks through messages, so a procedure that keeps its own text can answer. For "OK" the length is
// 2, the buffer holds 3 characters with the terminator, and the string is then cut to the count
// actually returned.
WString GetWindowText(HWND hwnd) {
    int n = GetWindowTextLength(hwnd);
    WString s(size_t(n) + 1, 0);
    int got = int(SendMessage(hwnd, WM_GETTEXT, WPARAM(n + 1), reinterpret_cast<LPARAM>(s.data())));
    s.resize(size_t(std::max(0, got)));
    return s;
}

int GetWindowText(HWND hwnd, WChar* buffer, int size) {
    return int(SendMessage(hwnd, WM_GETTEXT, WPARAM(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND hwnd) { return int(SendMessage(hwnd, WM_GETTEXTLENGTH)); }

bool SetWindowText(HWND hwnd, WStringView text) {
    // The message carries only a pointer, so the text is copied to make sure it ends in a zero,
    // which a view need not have.
    WString s(text);
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.c_str())) != 0;
}

int GetDlgCtrlID(HWND hwnd) {
    Window* w = Get(hwnd);
    return w ? w->id : 0;
}

HWND GetDlgItem(HWND parent, int id) {
    Window* p = Get(parent);
    if (!p) return nullptr;
    // Looks at direct children only. If several share an id, the lowest in the z-order wins.
    for (Window* c : p->children)
        if (c->id == id) return c->handle;
    return nullptr;
}

bool SetDlgItemText(HWND parent, int id, WStringView text) {
    HWND c = GetDlgItem(parent, id);
    return c && SetWindowText(c, text);
}

WString GetDlgItemText(HWND parent, int id) { return GetWindowText(GetDlgItem(parent, id)); }

LRESULT SendDlgItemMessage(HWND parent, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(parent, id);
    return c ? SendMessage(c, msg, wParam, lParam) : 0;
}

// ---- tree ----

HWND GetParent(HWND hwnd) {
    Window* w = Get(hwnd);
    if (!w) return nullptr;
    // For a top-level window this gives the owner, which may be null.
    return w->parent ? w->parent->handle : w->owner;
}

HWND SetParent(HWND child, HWND newParent) {
    Window* w = Get(child);
    Window* p = newParent ? Get(newParent) : nullptr;
    if (!w || (newParent && !p)) return nullptr;
    // Refuses to put a window inside itself or one of its descendants, which would make a loop
    // that every walk up the parents would follow forever.
    for (Window* a = p; a; a = a->parent)
        if (a == w) return nullptr;
    HWND old = w->parent ? w->parent->handle : nullptr;
    // The old place is invalidated before the move, while ScreenRect still uses the old parent.
    // The rect's numbers do not change, so afterwards they count from the new parent's client
    // area.
    if (Visible(w)) InvalidateScreen(ScreenRect(w));
    Unlink(w);
    if (p) {
        w->parent = p;
        w->style |= WS_CHILD;
        p->children.push_back(w);
    } else {
        w->parent = nullptr;
        w->style &= ~WS_CHILD;
        LinkTopLevel(w);
    }
    InvalidateRect(child, nullptr, true);
    return old;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    Window* w = Get(hwnd);
    if (!w) return nullptr;
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.back()->handle;
    if (cmd == GW_OWNER) return w->owner;
    // Lists run from bottom to top while Win32 counts from the top, so the directions are
    // reversed. In A, B, C the first window is C, and from B the next is A and the previous is C.
    auto& list = w->parent ? w->parent->children : G().topLevel;
    auto it = std::find(list.begin(), list.end(), w);
    if (it == list.end()) return nullptr;
    size_t i = size_t(it - list.begin());
    switch (cmd) {
    case GW_HWNDFIRST: return list.back()->handle;
    case GW_HWNDLAST: return list.front()->handle;
    case GW_HWNDNEXT: return i == 0 ? nullptr : list[i - 1]->handle;
    case GW_HWNDPREV: return i + 1 < list.size() ? list[i + 1]->handle : nullptr;
    default: return nullptr;
    }
}

HWND GetDesktopWindow() { return nullptr; }

// Searches from the top down. An empty class or title matches anything; otherwise the class
// ignores ASCII case and the title must be equal.
HWND FindWindow(WStringView className, WStringView title) {
    WString key = FoldName(className);
    auto& top = G().topLevel;
    for (auto it = top.rbegin(); it != top.rend(); ++it) {
        Window* w = *it;
        if (!key.empty() && FoldName(w->cls->wc.lpszClassName) != key) continue;
        if (!title.empty() && w->text != title) continue;
        return w->handle;
    }
    return nullptr;
}

bool IsChild(HWND parent, HWND hwnd) {
    Window* p = Get(parent);
    Window* w = Get(hwnd);
    if (!p || !w) return false;
    for (w = w->parent; w; w = w->parent)
        if (w == p) return true;
    return false;
}

// Returns a copy, topmost first, so callers can send messages while going through it even if
// windows come and go.
std::vector<HWND> GetTopLevelWindows() {
    std::vector<HWND> out;
    auto& top = G().topLevel;
    for (auto it = top.rbegin(); it != top.rend(); ++it) out.push_back((*it)->handle);
    return out;
}

// ---- geometry ----

bool GetWindowRect(HWND hwnd, RECT* r) {
    Window* w = Get(hwnd);
    if (!w) return false;
    *r = ScreenRect(w);
    return true;
}

bool GetClientRect(HWND hwnd, RECT* r) {
    Window* w = Get(hwnd);
    if (!w) return false;
    RECT c = ClientScreenRect(w);
    *r = RECT{0, 0, std::max(0, c.Width()), std::max(0, c.Height())};
    return true;
}

bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    Window* w = Get(hwnd);
    if (!w) return false;
    RECT old = w->rect;
    RECT oldScreen = ScreenRect(w);
    bool wasVisible = Visible(w);
    RECT r = old;
    if (!(flags & SWP_NOMOVE)) OffsetRect(&r, x - r.left, y - r.top);
    // The right and bottom edges are set from the already moved corner. Moving 10,10,50,30 to
    // 20,20 with SWP_NOSIZE gives 20,20,60,40, and negative sizes become zero.
    if (!(flags & SWP_NOSIZE)) r.right = r.left + std::max(0, cx), r.bottom = r.top + std::max(0, cy);
    bool zChange = false;
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
        if (w->parent) {
            auto& c = w->parent->children;
            c.erase(std::remove(c.begin(), c.end(), w), c.end());
            c.push_back(w);
        } else {
            LinkTopLevel(w);
        }
        zChange = true;
    }
    w->rect = r;
    bool moved = r.left != old.left || r.top != old.top;
    bool sized = r.Width() != old.Width() || r.Height() != old.Height();
    // The old area is repainted as well as the new one, since whatever the window covered there
    // may now show.
    if (wasVisible && (moved || sized)) InvalidateScreen(oldScreen);
    if (moved || sized || zChange || (flags & SWP_FRAMECHANGED)) InvalidateRect(hwnd, nullptr, true);
    if (moved || sized) {
        // Child rects are relative and stay the same, but the children's places on the screen
        // follow the parent, so they must be drawn again.
        for (Window* c : w->children) InvalidateRect(c->handle, nullptr, true);
        WINDOWPOS wp{hwnd, insertAfter, r.left, r.top, r.Width(), r.Height(), flags};
        Call(w, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
        // The handler may have destroyed the window. The move itself did take place, so the result
        // is still true and the remaining messages are dropped.
        if (!Get(hwnd)) return true;
        if (moved) Call(w, WM_MOVE, 0, MAKELPARAM(WORD(r.left), WORD(r.top)));
        if (sized && Get(hwnd)) {
            RECT c;
            GetClientRect(hwnd, &c);
            Call(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(WORD(c.right), WORD(c.bottom)));
        }
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    return true;
}

bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool ClientToScreen(HWND hwnd, POINT* p) {
    Window* w = Get(hwnd);
    if (!w) return false;
    RECT c = ClientScreenRect(w);
    p->x += c.left;
    p->y += c.top;
    return true;
}

bool ScreenToClient(HWND hwnd, POINT* p) {
    Window* w = Get(hwnd);
    if (!w) return false;
    RECT c = ClientScreenRect(w);
    p->x -= c.left;
    p->y -= c.top;
    return true;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, int count) {
    // A null handle stands for the screen, with its origin at 0,0. From a client origin at 10,20
    // to one at 4,5, every point shifts by 6,15, and that shift is also returned packed.
    POINT a{0, 0}, b{0, 0};
    if (from) ClientToScreen(from, &a);
    if (to) ClientToScreen(to, &b);
    for (int i = 0; i < count; ++i) {
        points[i].x += a.x - b.x;
        points[i].y += a.y - b.y;
    }
    return MAKELPARAM(WORD(a.x - b.x), WORD(a.y - b.y));
}

int MapWindowPoints(HWND from, HWND to, RECT* rect) {
    // Treats the rectangle as two points, left-top and right-bottom, which relies on RECT having
    // the layout of two POINTs in a row.
    return MapWindowPoints(from, to, reinterpret_cast<POINT*>(rect), 2);
}

// Tries children from the top down and descends into the first hit, giving the deepest window at
// the point, or w itself if no child is there. Disabled windows are found too.
static Window* HitChild(Window* w, POINT screen) {
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        Window* c = *it;
        if (!(c->style & WS_VISIBLE)) continue;
        RECT r = ScreenRect(c);
        if (PtInRect(&r, screen) && ShapeHas(c, screen)) return HitChild(c, screen);
    }
    return w;
}

HWND WindowFromPoint(POINT p) {
    auto& top = G().topLevel;
    for (auto it = top.rbegin(); it != top.rend(); ++it) {
        Window* w = *it;
        if (!(w->style & WS_VISIBLE)) continue;
        RECT r = ScreenRect(w);
        if (PtInRect(&r, p) && ShapeHas(w, p)) return HitChild(w, p)->handle;
    }
    return nullptr;
}

bool SetWindowRgn(HWND hwnd, GdiObject* region, bool redraw) {
    Window* w = Get(hwnd);
    if (!w || (region && region->kind != GdiObject::Rgn)) return false;
    RECT before = ScreenRect(w);
    if (region) {
        // On success the region is copied and the caller's object deleted, so the caller must not
        // use it again. On failure the caller still owns it. A null region restores the plain
        // rectangle.
        w->shape = std::make_unique<Region>(region->region);
        DeleteObject(region);
    } else {
        w->shape.reset();
    }
    if (redraw && Visible(w)) InvalidateScreen(before);
    return true;
}

// ---- visibility and activation ----

bool ShowWindow(HWND hwnd, int cmd) {
    // The result tells whether the window's own visible bit was set before, not whether the call
    // succeeded.
    Window* w = Get(hwnd);
    if (!w) return false;
    bool was = (w->style & WS_VISIBLE) != 0;
    if (cmd == SW_HIDE) {
        if (!was) return false;
        Call(w, WM_SHOWWINDOW, FALSE, 0);
        if (!Get(hwnd)) return true;
        // Read before the bit is cleared. If an ancestor is hidden, the window was not on the
        // screen and nothing needs repainting.
        bool seen = Visible(w);
        w->style &= ~WS_VISIBLE;
        if (seen) InvalidateScreen(ScreenRect(w));
        auto& g = G();
        if (g.focus && Contains(w, g.focus)) g.focus = nullptr;
        if (g.active == hwnd) {
            // Cleared first, so SetActiveWindow finds no old window to notify. The hidden window
            // has already lost WS_VISIBLE, so ActivateNext cannot choose it again.
            g.active = nullptr;
            ActivateNext();
        }
        return true;
    }
    if (!was) {
        Call(w, WM_SHOWWINDOW, TRUE, 0);
        if (!Get(hwnd)) return false;
        w->style |= WS_VISIBLE;
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
    // Asking to show a visible top-level window again still activates and raises it. Windows that
    // do not take activation are raised only when they go from hidden to shown.
    if (!w->parent && (cmd == SW_SHOW || cmd == SW_SHOWNORMAL) && !(w->exStyle & (WS_EX_TOPMOST | WS_EX_NOACTIVATE))) {
        SetActiveWindow(hwnd);
    } else if (!w->parent && !was) {
        LinkTopLevel(w);
    }
    return was;
}

bool IsWindowVisible(HWND hwnd) {
    Window* w = Get(hwnd);
    return w && Visible(w);
}

bool EnableWindow(HWND hwnd, bool enable) {
    Window* w = Get(hwnd);
    if (!w) return false;
    bool wasDisabled = (w->style & WS_DISABLED) != 0;
    // Nothing changes and no WM_ENABLE is sent when the window is already in the requested state.
    // The result is the earlier disabled state.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable) {
        w->style &= ~WS_DISABLED;
    } else {
        w->style |= WS_DISABLED;
        // A disabled window must not keep the keyboard or the pointer, so both are released before
        // it hears about the change.
        if (G().focus == hwnd) SetFocus(nullptr);
        if (G().capture == hwnd) ReleaseCapture();
    }
    Call(w, WM_ENABLE, enable, 0);
    InvalidateRect(hwnd, nullptr, true);
    return wasDisabled;
}

bool IsWindowEnabled(HWND hwnd) {
    Window* w = Get(hwnd);
    return w && !(w->style & WS_DISABLED);
}

HWND SetActiveWindow(HWND hwnd) {
    Window* w = Get(hwnd);
    auto& g = G();
    HWND old = g.active;
    if (!w) return old;
    while (w->parent) w = w->parent;
    hwnd = w->handle;
    LinkTopLevel(w);
    InvalidateRect(hwnd, nullptr, true);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    if (old == hwnd) return old;
    // Set before the messages, so handlers already see the new active window. The old one is told
    // first, and if its handler activates another window or destroys this one, WA_ACTIVE is not
    // sent.
    g.active = hwnd;
    if (Window* o = Get(old)) Call(o, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
    if (Get(hwnd) && g.active == hwnd) Call(w, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    return old;
}

HWND GetActiveWindow() { return G().active; }

bool SetForegroundWindow(HWND hwnd) {
    // Clears the lowest bit, so a handle passed with that bit set as a flag still resolves to its
    // window.
    hwnd = reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(hwnd) & ~uintptr_t(1));
    if (!IsWindow(hwnd)) return false;
    SetActiveWindow(hwnd);
    return true;
}

HWND GetForegroundWindow() { return G().active; }

void keybd_event(BYTE vk, BYTE, DWORD flags, uintptr_t) {
    const bool up = (flags & KEYEVENTF_KEYUP) != 0;
    if (vk != VK_LWIN) {
        if (up)
            KeyUp(vk);
        else
            KeyDown(vk);
        return;
    }
    // A full press of VK_LWIN acts once, on release: it counts one showing of the home screen and
    // leaves no window active. Other keys go on as ordinary key input.
    if (!up) return;
    auto& g = G();
    ++g.homeScreenShows;
    const HWND old = g.active;
    g.active = nullptr;
    if (Window* o = Get(old)) Call(o, WM_ACTIVATE, WA_INACTIVE, 0);
}

int HomeScreenShows() { return G().homeScreenShows; }

// ---- focus and capture ----

HWND SetFocus(HWND hwnd) {
    auto& g = G();
    HWND old = g.focus;
    // An unknown handle leaves the focus where it is, while null deliberately takes it away from
    // every window.
    if (hwnd && !IsWindow(hwnd)) return nullptr;
    if (hwnd == old) return old;
    // Taken first, so that the activation below does not move the focus elsewhere.
    g.focus = hwnd;
    if (Window* w = Get(hwnd)) {
        Window* top = w;
        while (top->parent) top = top->parent;
        if (g.active != top->handle && !(top->exStyle & (WS_EX_TOPMOST | WS_EX_NOACTIVATE)))
            SetActiveWindow(top->handle);
    }
    // A WM_ACTIVATE handler may have moved the focus itself. That inner call sent its own
    // messages, so this one stops; the same test follows WM_KILLFOCUS.
    if (g.focus != hwnd) return old;
    if (Window* o = Get(old)) Call(o, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (g.focus != hwnd) return old;
    if (Window* w = Get(hwnd)) Call(w, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() { return G().focus; }

HWND SetCapture(HWND hwnd) {
    auto& g = G();
    HWND old = g.capture;
    if (!IsWindow(hwnd)) return old;
    g.capture = hwnd;
    // The previous holder is told after the change, with the new window in lParam. Capturing again
    // for the same window sends nothing.
    if (old && old != hwnd)
        if (Window* o = Get(old)) Call(o, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

bool ReleaseCapture() {
    auto& g = G();
    HWND old = g.capture;
    // Cleared before the message, so a handler that calls ReleaseCapture in turn finds no holder
    // and does not recurse.
    g.capture = nullptr;
    if (Window* o = Get(old)) Call(o, WM_CAPTURECHANGED, 0, 0);
    return true;
}

HWND GetCapture() { return G().capture; }

// ---- reflection and broadcast ----

bool ReflectNotification(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    HWND child = nullptr;
    switch (msg) {
    case WM_COMMAND: child = reinterpret_cast<HWND>(lParam); break;
    case WM_NOTIFY: child = lParam ? reinterpret_cast<NMHDR*>(lParam)->hwndFrom : nullptr; break;
    case WM_DRAWITEM: child = lParam ? reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem : nullptr; break;
    case WM_MEASUREITEM:
        // This structure carries a control id instead of a handle, so the child is looked up among
        // the parent's direct children.
        child = lParam ? GetDlgItem(parent, int(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->CtlID)) : nullptr;
        break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR: child = reinterpret_cast<HWND>(lParam); break;
    default: return false;
    }
    // Also turns away commands that do not come from a control, such as those with a zero lParam.
    if (!child || !IsChild(parent, child)) return false;
    LRESULT r = SendMessage(child, OCM_BASE + msg, wParam, lParam);
    if (result) *result = r;
    return true;
}

void BroadcastSettingChange(WPARAM what) {
    for (HWND h : GetTopLevelWindows())
        if (IsWindow(h)) SendMessage(h, WM_SETTINGCHANGE, what, 0);
}

// ---- window objects ----

LRESULT ObjectProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Get(hwnd);
    WindowObject* obj = w ? w->object : nullptr;
    if (!obj) return DefWindowProc(hwnd, msg, wParam, lParam);
    obj->depth_++;
    LRESULT r = obj->HandleMessage(msg, wParam, lParam);
    obj->depth_--;
    if (msg == WM_NCDESTROY) {
        obj->destroyed_ = true;
        w->object = nullptr;
    }
    if (obj->destroyed_ && obj->depth_ == 0) {
        HWND h = obj->hwnd_;
        // The object is not touched after OnFinalMessage, so an override may delete it there. The
        // handle is cleared first and passed as the argument.
        obj->hwnd_ = nullptr;
        obj->OnFinalMessage(h);
    }
    return r;
}

// An object may go before its window. The window then gets back the procedure it had underneath,
// so later messages do not reach the dead object.
WindowObject::~WindowObject() {
    if (Window* w = Get(hwnd_)) {
        if (w->object == this) {
            w->object = nullptr;
            w->proc = baseProc_ ? baseProc_ : DefWindowProc;
        }
    }
}

WindowObject* WindowObject::FromHandle(HWND hwnd) {
    Window* w = Get(hwnd);
    return w ? w->object : nullptr;
}

HWND WindowObject::Create(WStringView className, HWND parent, const RECT& rect, WStringView title, DWORD style,
                          DWORD exStyle, int id, HBRUSH background) {
    // The class is registered on first use only. If the name already exists, its settings stay and
    // the background argument has no effect.
    if (!GetClassInfo(className, nullptr)) {
        WNDCLASS wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = ObjectProc;
        wc.hbrBackground = background;
        wc.lpszClassName = WString(className);
        RegisterClass(wc);
    }
    return CreateOver(className, parent, rect, title, style, exStyle, id);
}

HWND WindowObject::CreateOver(WStringView className, HWND parent, const RECT& rect, WStringView title, DWORD style,
                              DWORD exStyle, int id) {
    g_creating = this;
    // The parameter serves as a control id for children and as a menu for top-level windows, so
    // the id is passed on only with WS_CHILD.
    HMENU idOrMenu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(intptr_t(id)) : nullptr;
    HWND h = CreateWindowEx(exStyle, className, title, style, rect.left, rect.top, rect.right - rect.left,
                            rect.bottom - rect.top, parent, idOrMenu, nullptr, nullptr);
    g_creating = nullptr;
    return h;
}

LRESULT WindowObject::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefaultHandle(msg, wParam, lParam);
}

// Hands a message to the procedure beneath the object: the original class procedure when it sits
// over an existing control, otherwise DefWindowProc.
LRESULT WindowObject::DefaultHandle(UINT msg, WPARAM wParam, LPARAM lParam) {
    return CallWindowProc(baseProc_ ? baseProc_ : DefWindowProc, hwnd_, msg, wParam, lParam);
}

}  // namespace wnd
