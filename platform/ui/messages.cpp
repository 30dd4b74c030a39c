// The GUI thread's queue: posted and sent messages, timers, the paint cycle and the default
// window procedure.
#include <algorithm>
#include <chrono>

#include "platform/base/verify.h"
#include "platform/base/clock.h"
#include "platform/ui/core.h"
#include "platform/ui/gdi.h"

namespace wnd {
using namespace core;

namespace {

// A shown window's own input is looked for this often (real time); headless input is posted.
constexpr uint64_t kScreenPollMs = 10;

// Works on numeric ranges, so it depends on the key messages and the mouse messages each having
// consecutive values.
bool IsInput(UINT m) { return (m >= WM_KEYDOWN && m <= WM_CHAR) || (m >= WM_MOUSEMOVE && m <= WM_LBUTTONDBLCLK); }

// Depth first, a parent before its children. An invisible window hides its whole subtree from the
// search, while one with redraw switched off is only passed over itself and its children are still
// looked at.
Window* FindPaint(Window* w) {
    if (!(w->style & WS_VISIBLE)) return nullptr;
    if (!IsRectEmpty(&w->update) && w->redraw) return w;
    for (Window* c : w->children)
        if (Window* p = FindPaint(c)) return p;
    return nullptr;
}

Window* NextPaint() {
    for (Window* w : G().topLevel)
        if (Window* p = FindPaint(w)) return p;
    return nullptr;
}

// On a tie the timer earlier in the list wins. The result points into G().timers itself, so it
// must be used before a timer is added or removed.
Timer* NextTimer() {
    Timer* best = nullptr;
    for (Timer& t : G().timers)
        if (!best || t.due < best->due) best = &t;
    return best;
}

// A timer fired at `now` is due again one period later, moved to the nearest point in step with a
// repeating timer whose period is a multiple or a divisor of its own: the two then fire on one
// wake-up of the thread instead of one each. The move happens once and is at most half the shorter
// period; after it the periods keep the two in step.
uint64_t NextDue(const Timer& t, uint64_t now) {
    // An elapse of 0 counts as 1 ms, as in SetTimer; this also keeps the remainders below from
    // dividing by zero.
    const uint64_t period = std::max<UINT>(1, t.elapse);
    const uint64_t own = now + period;
    for (const Timer& other : G().timers) {
        // Only a timer that has already fired serves as a reference, so a freshly set one does not
        // pull others along before its first tick.
        if (&other == &t || !other.fired || other.elapse == 0) continue;
        const uint64_t step = std::min<uint64_t>(period, other.elapse);
        if (std::max<uint64_t>(period, other.elapse) % step != 0) continue;
        // The other timer fires at other.due + k * step (any whole k); `below` is own's distance
        // past the last of those points at or before it.
        const uint64_t below = (own % step + step - other.due % step) % step;
        // Rounds to the nearer point. With now 1000 and period 500, own is 1500; if the other
        // timer has period 1000 and is due at 1900, below is 100 and the result is 1400. If it is
        // due at 1700, below is 300, more than 250, and the result is 1700.
        uint64_t due = below <= step / 2 ? own - below : own - below + step;
        if (due <= now) due += step;
        // The first timer in the list that fits decides; later ones are not compared.
        return due;
    }
    return own;
}

// The last press that may still become the first half of a double click. ResolveInput writes these
// three together, and a null window means no press is pending.
HWND g_lastDownWindow = nullptr;
uint64_t g_lastDownTime = 0;
POINT g_lastDownPoint;

// Gives an injected input message its target window (focus, capture or the window under the point).
bool ResolveInput(MSG& m) {
    auto& g = G();
    if (m.message >= WM_KEYDOWN && m.message <= WM_CHAR) {
        // Keys follow the focus at the time the message is fetched, not when it was injected, so a
        // focus change made by an earlier message counts.
        m.hwnd = g.focus ? g.focus : g.active;
        // With nothing active the keys still go somewhere, so that the soft keys work.
        if (!m.hwnd)
            for (HWND h : GetTopLevelWindows())
                if (IsWindowVisible(h)) {
                    m.hwnd = h;
                    break;
                }
        return m.hwnd != nullptr;
    }
    // A capturing window gets the mouse wherever the point lies, and the check for disabled
    // windows below is skipped for it.
    HWND target = g.capture ? g.capture : WindowFromPoint(m.pt);
    Window* w = Get(target);
    if (!w) return false;
    if (!g.capture) {
        // One disabled ancestor is enough to block the input. Returning false makes Fetch drop the
        // message.
        for (Window* a = w; a; a = a->parent)
            if (a->style & WS_DISABLED) return false;
    }
    Window* top = w;
    while (top->parent) top = top->parent;
    // A press activates the top-level window it falls in, except for topmost and no-activate
    // windows, which can be tapped without taking activation away from the current one.
    if (m.message == WM_LBUTTONDOWN && g.active != top->handle && !(top->exStyle & (WS_EX_TOPMOST | WS_EX_NOACTIVATE)))
        SetActiveWindow(top->handle);
    if (m.message == WM_LBUTTONDOWN) {
        uint64_t now = plat::NowMs();
        // Both limits are inclusive: presses at (10,10) and (14,7) exactly 500 ms apart make a
        // double click, while 501 ms or a distance of 5 in either direction starts a new pair.
        if ((w->cls->wc.style & CS_DBLCLKS) && g_lastDownWindow == target && now - g_lastDownTime <= 500 &&
            std::abs(m.pt.x - g_lastDownPoint.x) <= 4 && std::abs(m.pt.y - g_lastDownPoint.y) <= 4) {
            m.message = WM_LBUTTONDBLCLK;
            // Forgetting the press makes a quick third one an ordinary button-down instead of a
            // second double click.
            g_lastDownWindow = nullptr;
        } else {
            g_lastDownWindow = target;
            g_lastDownTime = now;
            g_lastDownPoint = m.pt;
        }
    }
    POINT p = m.pt;
    ScreenToClient(target, &p);
    m.hwnd = target;
    // Under capture the point can lie left of or above the client area. The int16_t step keeps the
    // sign in 16 bits: x = -3 is stored as 0xFFFD and reads back as -3 through int16_t.
    m.lParam = MAKELPARAM(WORD(int16_t(p.x)), WORD(int16_t(p.y)));
    return true;
}

// Sleeps on the queue until ready() holds (looked at under the queue's lock), the platform clock
// reaches deadlineMs, or the queue is woken; may return early, callers look again. Lock order: the
// clock's lock before the queue's, so the queue's lock is never held while the clock is read.
template <typename Ready>
void SleepOnQueue(uint64_t deadlineMs, Ready ready) {
    auto& g = G();
    bool due = false;  // under g.mutex
    // The manual clock moves only when a test advances it: the alarm wakes the queue then.
    plat::ClockAlarm alarm(deadlineMs, [&] {
        std::lock_guard lock(g.mutex);
        due = true;
        g.cv.notify_all();
    });
    // Read before the queue's lock is taken, as the lock order demands. The lock is also declared
    // after the alarm, so it is released before the alarm is destroyed.
    uint64_t sleepMs = plat::RealMsUntil(deadlineMs);
    // A shown window's input does not wake the queue, so the sleep is cut to 10 ms and the caller
    // gets round to polling again.
    if (!IsHeadlessScreen()) sleepMs = std::min(sleepMs, kScreenPollMs);
    std::unique_lock lock(g.mutex);
    // The alarm may have fired, or a message arrived, between the caller's last look and this
    // lock. Without this check that wake-up would be lost and the sleep could last far too long.
    if (due || ready()) return;
    if (sleepMs == UINT64_MAX) {
        g.cv.wait(lock);
    } else if (sleepMs > 0) {
        g.cv.wait_for(lock, std::chrono::milliseconds(sleepMs));
    }
}

// One step of the queue. Returns true with a message, false when there is none (and wait is false).
bool Fetch(MSG* out, bool wait, bool remove) {
    // Sources are tried in a fixed order: sent messages, posted ones, quit, paint, then timers.
    // Paint and timers therefore wait until the posted queue is empty, and each round starts again
    // from the top.
    auto& g = G();
    for (;;) {
        PollInput();
        ServeSent();
        {
            std::unique_lock lock(g.mutex);
            while (!g.posted.empty()) {
                MSG m = g.posted.front();
                if (m.hwnd == kInputTarget) {
                    g.posted.pop_front();
                    // ResolveInput can activate a window and so run window procedures that post
                    // messages. Holding the queue's lock across it would deadlock.
                    lock.unlock();
                    bool ok = ResolveInput(m);
                    lock.lock();
                    if (!ok) continue;
                    // A peek puts the message back with its real window filled in, so the next
                    // fetch does not resolve it again and count the same press twice for a double
                    // click.
                    if (!remove) g.posted.push_front(m);
                } else if (remove) {
                    g.posted.pop_front();
                }
                // The clock is read outside the queue's lock: the clock's alarms take that lock.
                lock.unlock();
                // Only posted messages and input set the message time here; quit, paint and timer
                // messages leave the previous value.
                g.messageTime = DWORD(plat::NowMs());
                *out = m;
                return true;
            }
            if (g.quit) {
                *out = MSG{};
                out->message = WM_QUIT;
                out->wParam = WPARAM(g.quitCode);
                // A peek without removal leaves the flag set, so the quit is reported again.
                if (remove) g.quit = false;
                return true;
            }
        }
        // Nothing is removed for a paint, whatever `remove` says. The same window is reported
        // until its update area is emptied by painting or validation.
        if (Window* p = NextPaint()) {
            *out = MSG{};
            out->hwnd = p->handle;
            out->message = WM_PAINT;
            return true;
        }
        uint64_t now = plat::NowMs();
        if (Timer* t = NextTimer(); t && t->due <= now) {
            *out = MSG{};
            out->hwnd = t->hwnd;
            out->message = WM_TIMER;
            out->wParam = t->id;
            if (remove) {
                // Counted from now, not from the old due time, so a timer that is several periods
                // late gives one message and no burst to catch up. A peek leaves the timer due.
                t->due = NextDue(*t, now);
                t->fired = true;
            }
            return true;
        }
        if (!wait) return false;
        OnIdle();
        // Sleeps until a message comes or the next timer is due.
        SleepOnQueue(g.timers.empty() ? UINT64_MAX : NextTimer()->due,
                     [&g] { return !g.posted.empty() || !g.sent.empty() || g.quit; });
    }
}

}  // namespace

namespace core {

// Runs the sends of other threads on the GUI thread and returns whether there were any. The lock
// is held only to take an item and to report its result, so the window procedures called between
// may send and post themselves.
bool ServeSent() {
    auto& g = G();
    bool any = false;
    for (;;) {
        SentItem* item;
        {
            std::lock_guard lock(g.mutex);
            if (g.sent.empty()) return any;
            item = g.sent.front();
            g.sent.pop_front();
        }
        any = true;
        // A counter and not a flag, since a procedure can reach ServeSent again through a nested
        // loop. InSendMessage is true while it is above zero.
        g.inSend++;
        LRESULT r = 0;
        if (item->msg.hwnd == HWND_BROADCAST) {
            for (HWND h : GetTopLevelWindows())
                if (Window* w = Get(h)) Call(w, item->msg.message, item->msg.wParam, item->msg.lParam);
        } else if (Window* w = Get(item->msg.hwnd)) {
            r = Call(w, item->msg.message, item->msg.wParam, item->msg.lParam);
        }
        g.inSend--;
        std::lock_guard lock(g.mutex);
        // The item lives on the sender's stack. Once done is set and the lock released, the sender
        // may return, so the item must not be touched after this block.
        item->result = r;
        item->done = true;
        g.cv.notify_all();
    }
}

// Answers every waiting sender with 0. Clearing the list without setting done would leave those
// threads blocked in SendMessage for good.
void FailPendingSends() {
    auto& g = G();
    std::lock_guard lock(g.mutex);
    for (SentItem* item : g.sent) {
        item->result = 0;
        item->done = true;
    }
    g.sent.clear();
    g.posted.clear();
    g.cv.notify_all();
}

// Finds only input that has no target yet; a message already resolved by a peek no longer matches.
// `where` receives the screen point of the oldest match.
bool HasQueuedInput(UINT msg, POINT* where) {
    auto& g = G();
    std::lock_guard lock(g.mutex);
    for (const MSG& m : g.posted)
        if (m.hwnd == kInputTarget && m.message == msg) {
            if (where) *where = m.pt;
            return true;
        }
    return false;
}

// Take this count before examining the queue and pass it to WaitForQueueChange: a post that slips
// in between then makes the counts differ, and the wait ends at once.
size_t QueueChanges() {
    auto& g = G();
    std::lock_guard lock(g.mutex);
    return g.changes;
}

void WaitForQueueChange(size_t seen, uint64_t deadlineMs) {
    auto& g = G();
    // A send or a quit also ends the wait although neither raises the count, so a return does not
    // prove that a message was posted.
    SleepOnQueue(deadlineMs, [&g, seen] { return g.changes != seen || !g.sent.empty() || g.quit; });
}

void PostInput(UINT msg, WPARAM wParam, LPARAM lParam, POINT pt) {
    auto& g = G();
    std::lock_guard lock(g.mutex);
    MSG m;
    // The marker defers the choice of window to Fetch. For mouse input lParam is then replaced by
    // client coordinates; for keys it is kept.
    m.hwnd = kInputTarget;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.pt = pt;
    g.posted.push_back(m);
    ++g.changes;
    g.cv.notify_all();
    plat::NotifyChange();
}

}  // namespace core

// ---- sending and posting ----

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto& g = G();
    // Looked at once without the lock as a quick exit, and again under it before queuing, because
    // the state may have changed in between.
    if (!g.started) return 0;
    if (OnGuiThread()) {
        if (hwnd == HWND_BROADCAST) {
            // Handles are looked up one by one, since a procedure called earlier in the loop may
            // have destroyed a later window.
            for (HWND h : GetTopLevelWindows())
                if (Window* w = Get(h)) Call(w, msg, wParam, lParam);
            return 0;
        }
        return Call(Get(hwnd), msg, wParam, lParam);
    }
    SentItem item;
    item.msg.hwnd = hwnd;
    item.msg.message = msg;
    item.msg.wParam = wParam;
    item.msg.lParam = lParam;
    std::unique_lock lock(g.mutex);
    if (!g.started) return 0;
    g.sent.push_back(&item);
    // The GUI thread and all waiting senders share this condition variable, so waking just one
    // thread could pick the wrong one.
    g.cv.notify_all();
    plat::NotifyChange();
    // Wakes a GUI thread in WaitWithMessages; set outside the queue's lock (lock order).
    lock.unlock();
    g.sentArrived.Set();
    lock.lock();
    // The item may already be done by the time the lock is taken again; the predicate is tested
    // first, so the wait then returns at once.
    g.cv.wait(lock, [&] { return item.done; });
    return item.result;
}

// Does not check the window. If it is gone by the time the message is dispatched, DispatchMessage
// drops it.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto& g = G();
    std::lock_guard lock(g.mutex);
    if (!g.started) return false;
    MSG m;
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    g.posted.push_back(m);
    ++g.changes;
    g.cv.notify_all();
    plat::NotifyChange();
    return true;
}

void PostQuitMessage(int exitCode) {
    auto& g = G();
    std::lock_guard lock(g.mutex);
    // Quit is a flag, not a queue entry, so messages already posted are delivered first. A second
    // call before it is fetched replaces the exit code.
    g.quit = true;
    g.quitCode = exitCode;
    g.cv.notify_all();
    plat::NotifyChange();
}

bool InSendMessage() { return G().inSend > 0; }
DWORD GetMessageTime() { return G().messageTime; }
bool IsGuiThread() { return OnGuiThread(); }

// The window and range filters are ignored: whatever comes next is returned.
bool GetMessage(MSG* msg, HWND, UINT, UINT) {
    VERIFY(OnGuiThread());
    Fetch(msg, true, true);
    return msg->message != WM_QUIT;
}

bool PeekMessage(MSG* msg, HWND, UINT, UINT, UINT remove) {
    VERIFY(OnGuiThread());
    // Never sleeps, but still serves sent messages, even when nothing is to be removed.
    return Fetch(msg, false, (remove & PM_REMOVE) != 0);
}

bool TranslateMessage(const MSG* msg) {
    if (msg->message != WM_KEYDOWN) return false;
    WChar c = 0;
    if (msg->wParam == VK_BACK) c = 8;
    if (msg->wParam == VK_RETURN) c = 13;
    if (msg->wParam == VK_ESCAPE) c = 27;
    if (!c) return false;
    auto& g = G();
    std::lock_guard lock(g.mutex);
    MSG m = *msg;
    m.message = WM_CHAR;
    m.wParam = c;
    // Goes to the front so that the character directly follows its key-down, ahead of anything
    // posted meanwhile. It keeps the window already resolved for the key.
    g.posted.push_front(m);
    return true;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg->hwnd || msg->hwnd == HWND_BROADCAST) {
        if (msg->hwnd == HWND_BROADCAST)
            for (HWND h : GetTopLevelWindows())
                if (Window* w = Get(h)) Call(w, msg->message, msg->wParam, msg->lParam);
        return 0;
    }
    Window* w = Get(msg->hwnd);
    if (!w) return 0;
    if (IsInput(msg->message)) {
        // RouteInput gets a copy; when it returns true the input is used up and the window
        // procedure is not called.
        MSG m = *msg;
        if (RouteInput(m)) return 0;
    }
    if (msg->message == WM_TIMER) {
        auto& t = G().timers;
        // The timer may have been killed between fetching and dispatching. Such a late tick must
        // not reach a window that has already stopped its timer.
        bool live =
            std::any_of(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == msg->hwnd && x.id == msg->wParam; });
        if (!live) return 0;
    }
    RECT before = w->update;
    LRESULT r = Call(w, msg->message, msg->wParam, msg->lParam);
    if (msg->message == WM_PAINT && (w = Get(msg->hwnd)) && w->update == before) {
        // A procedure that neither painted nor validated would otherwise be asked forever.
        w->update = RECT{};
        w->erase = false;
    }
    return r;
}

void SetPreTranslateHook(PreTranslateHook hook) { G().preTranslate = std::move(hook); }

static void HandleOne(MSG& msg) {
    auto& g = G();
    // The hook sees a message before translation and consumes it by returning true; a consumed
    // key-down then produces no WM_CHAR. Paint and timer messages bypass it.
    if (msg.message != WM_PAINT && msg.message != WM_TIMER && g.preTranslate && g.preTranslate(msg)) return;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
}

int RunMessageLoop() {
    MSG msg;
    while (GetMessage(&msg)) HandleOne(msg);
    return int(msg.wParam);
}

namespace core {
// Runs one message of a modal loop; false when WM_QUIT came (it is posted again for the outer loop).
bool ModalStep() {
    MSG msg;
    if (!GetMessage(&msg)) {
        PostQuitMessage(int(msg.wParam));
        return false;
    }
    HandleOne(msg);
    return true;
}
}  // namespace core

void PumpMessages() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Fetching the quit cleared its flag, so it is set again; otherwise the outer loop
            // would never learn of it.
            PostQuitMessage(int(msg.wParam));
            return;
        }
        HandleOne(msg);
    }
}

// Returns the index of the event that was signalled, or -1 on timeout. Only sent messages are
// served meanwhile; posted messages, painting and timers stay pending.
int WaitWithMessages(const std::vector<plat::Event*>& events, uint32_t ms) {
    auto& g = G();
    const uint64_t deadline = ms == plat::kInfinite ? UINT64_MAX : plat::NowMs() + ms;
    // The events, then the mark of a send to this thread, which is served while the wait goes on.
    std::vector<plat::Event*> waitOn(events);
    // Being last, it gets the index events.size(), which the loop tells apart from the caller's
    // own events and answers by serving the sends and waiting again.
    waitOn.push_back(&g.sentArrived);
    for (;;) {
        ServeSent();
        uint32_t left = plat::kInfinite;
        if (deadline != UINT64_MAX) {
            const uint64_t now = plat::NowMs();
            // The rest is worked out anew each round, so served sends do not prolong the wait.
            // Past the deadline it is 0; a plain subtraction would wrap to a huge value.
            left = now >= deadline ? 0 : uint32_t(deadline - now);
        }
        const int i = plat::WaitForAny(waitOn, left);
        if (i >= 0 && size_t(i) < events.size()) return i;
        if (i < 0) return -1;
    }
}

void SleepWithMessages(uint32_t ms) { WaitWithMessages({}, ms); }

// ---- timers ----

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, void*) {
    if (!IsWindow(hwnd)) return 0;
    auto& t = G().timers;
    uint64_t due = plat::NowMs() + std::max<UINT>(1, elapseMs);
    // Setting a timer that exists restarts it with the new period instead of adding a second one.
    // It must fire again before NextDue uses it as a reference.
    for (Timer& x : t)
        if (x.hwnd == hwnd && x.id == id) {
            x.elapse = elapseMs;
            x.due = due;
            x.fired = false;
            return id;
        }
    t.push_back(Timer{hwnd, id, elapseMs, due, false});
    return id;
}

bool KillTimer(HWND hwnd, UINT_PTR id) {
    auto& t = G().timers;
    auto it = std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd && x.id == id; });
    // Must be read before the erase, which invalidates the iterator.
    bool found = it != t.end();
    t.erase(it, t.end());
    return found;
}

namespace core {
uint64_t NextTimerDue() {
    Timer* t = NextTimer();
    // The maximum value stands for no timer and works as a deadline that never comes.
    return t ? t->due : UINT64_MAX;
}
}  // namespace core

uint64_t NextTimerDueMs() { return core::NextTimerDue(); }

uint64_t TimerDueMs(HWND hwnd, UINT_PTR id) {
    for (const Timer& t : G().timers)
        if (t.hwnd == hwnd && t.id == id) return t.due;
    return UINT64_MAX;
}

// ---- painting ----

static void InvalidateTree(Window* w, const RECT* screenRect, bool erase) {
    // Handles this one window only; callers walk the children. The rectangle is in screen
    // coordinates, so windows with different origins can share it, and null means the whole client
    // area.
    RECT cr = ClientScreenRect(w);
    RECT r = cr;
    if (screenRect && !IntersectRect(&r, &cr, screenRect)) return;
    OffsetRect(&r, -cr.left, -cr.top);
    // The area is a single bounding rectangle: adding {50,50,60,60} to {0,0,10,10} gives
    // {0,0,60,60}. An erase request, once made, stays until the area is painted or validated.
    UnionRect(&w->update, &w->update, &r);
    w->erase = w->erase || erase;
    w->ncPaint = true;
}

bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase) {
    auto& g = G();
    if (!hwnd) {
        RECT all{0, 0, g.width, g.height};
        InvalidateScreen(rect ? *rect : all);
        return true;
    }
    Window* w = Get(hwnd);
    if (!w) return false;
    RECT cr = ClientScreenRect(w);
    RECT s = cr;
    if (rect) {
        s = *rect;
        OffsetRect(&s, cr.left, cr.top);
    }
    InvalidateTree(w, &s, erase);
    // Without WS_CLIPCHILDREN the parent may paint over its children, so all descendants touching
    // the rectangle are repainted too, with their backgrounds.
    if (!(w->style & WS_CLIPCHILDREN)) {
        std::vector<Window*> stack(w->children.begin(), w->children.end());
        while (!stack.empty()) {
            Window* c = stack.back();
            stack.pop_back();
            InvalidateTree(c, &s, true);
            stack.insert(stack.end(), c->children.begin(), c->children.end());
        }
    }
    g.screenDirty = true;
    WakeGui();
    return true;
}

bool ValidateRect(HWND hwnd, const RECT* rect) {
    Window* w = Get(hwnd);
    if (!w) return false;
    if (!rect) {
        w->update = RECT{};
        w->erase = false;
    } else {
        // Rectangular update areas: validate only when the rectangle covers the whole area.
        RECT u;
        UnionRect(&u, &w->update, rect);
        // The union equals the rectangle only if it contains the whole update area. For an area
        // {0,0,50,50}, {0,0,60,50} clears it, while {0,0,50,40} changes nothing.
        if (u == *rect) w->update = RECT{}, w->erase = false;
    }
    return true;
}

bool GetUpdateRect(HWND hwnd, RECT* rect, bool) {
    Window* w = Get(hwnd);
    if (!w) return false;
    if (rect) *rect = w->update;
    return !IsRectEmpty(&w->update);
}

static void PaintIfNeeded(Window* w) {
    if (!IsRectEmpty(&w->update) && Visible(w) && w->redraw) {
        // The handle is kept because the paint procedure may destroy the window; w must be looked
        // up again before it is used.
        HWND h = w->handle;
        RECT before = w->update;
        Call(w, WM_PAINT, 0, 0);
        if ((w = Get(h)) && w->update == before) w->update = RECT{}, w->erase = false;
    }
}

bool UpdateWindow(HWND hwnd) {
    Window* w = Get(hwnd);
    if (!w) return false;
    PaintIfNeeded(w);
    return true;
}

static void UpdateTree(HWND h) {
    Window* w = Get(h);
    if (!w) return;
    PaintIfNeeded(w);
    if (!(w = Get(h))) return;
    // Handles are copied since painting can create or destroy children, which would upset a walk
    // over the live list.
    std::vector<HWND> kids;
    for (Window* c : w->children) kids.push_back(c->handle);
    for (HWND c : kids) UpdateTree(c);
}

bool RedrawWindow(HWND hwnd, const RECT* rect, void*, UINT flags) {
    Window* w = Get(hwnd);
    if (!w) return false;
    if (flags & RDW_INVALIDATE) {
        InvalidateRect(hwnd, rect, (flags & RDW_ERASE) != 0);
        // Reaches all descendants even if the window has WS_CLIPCHILDREN, where InvalidateRect
        // alone stops at the window itself.
        if (flags & RDW_ALLCHILDREN) {
            RECT cr = ClientScreenRect(w);
            RECT s = cr;
            if (rect) s = *rect, OffsetRect(&s, cr.left, cr.top);
            std::vector<Window*> stack(w->children.begin(), w->children.end());
            while (!stack.empty()) {
                Window* c = stack.back();
                stack.pop_back();
                InvalidateTree(c, &s, (flags & RDW_ERASE) != 0);
                stack.insert(stack.end(), c->children.begin(), c->children.end());
            }
        }
    }
    if (flags & RDW_VALIDATE) ValidateRect(hwnd, rect);
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
        if (flags & RDW_ALLCHILDREN)
            UpdateTree(hwnd);
        else
            UpdateWindow(hwnd);
    }
    return true;
}

static void DrawBorder(Window* w) {
    if (!(w->style & WS_BORDER) || !w->ncPaint) return;
    // Cleared here and set by each invalidation, so the border is drawn at most once per
    // invalidation.
    w->ncPaint = false;
    Region region = VisibleRegion(w, false);
    RECT sr = ScreenRect(w);
    HDC dc = MakeDc(G().screen, POINT{sr.left, sr.top}, region, w->handle);
    RECT r{0, 0, sr.Width(), sr.Height()};
    FrameRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
    FreeDc(dc);
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    Window* w = Get(hwnd);
    if (!w || !G().screen) return nullptr;
    DrawBorder(w);
    RECT cr = ClientScreenRect(w);
    Region region = VisibleRegion(w, true);
    RECT u = w->update;
    // Called without a pending update, as from a direct WM_PAINT, the drawing is clipped to the
    // whole client area instead of to nothing.
    if (IsRectEmpty(&u)) u = RECT{0, 0, cr.Width(), cr.Height()};
    OffsetRect(&u, cr.left, cr.top);
    region.Intersect(u);
    HDC dc = MakeDc(G().screen, POINT{cr.left, cr.top}, region, hwnd);
    ps->hdc = dc;
    ps->rcPaint = w->update;
    bool erase = w->erase;
    // Emptied before the erase message and the caller's drawing, so whatever is invalidated during
    // them remains as a new update and leads to another paint.
    w->update = RECT{};
    w->erase = false;
    ps->fErase = erase;
    // fErase ends up true only if an erase was asked for and the procedure returned 0, which
    // leaves the background to the caller.
    if (erase) ps->fErase = Call(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    G().screenDirty = true;
    return dc;
}

bool EndPaint(HWND, const PAINTSTRUCT* ps) {
    FreeDc(ps->hdc);
    return true;
}

HDC GetDC(HWND hwnd) {
    auto& g = G();
    if (!g.screen) return nullptr;
    g.screenDirty = true;
    // A null window gives the whole screen, not clipped by any window.
    if (!hwnd) return MakeDc(g.screen, POINT{0, 0}, Region(RECT{0, 0, g.width, g.height}), nullptr);
    Window* w = Get(hwnd);
    if (!w) return nullptr;
    RECT cr = ClientScreenRect(w);
    return MakeDc(g.screen, POINT{cr.left, cr.top}, VisibleRegion(w, true), hwnd);
}

HDC GetDCEx(HWND hwnd, void*, DWORD flags) {
    auto& g = G();
    Window* w = Get(hwnd);
    if (!w || !g.screen) return nullptr;
    g.screenDirty = true;
    RECT cr = ClientScreenRect(w);
    // Of the flags only DCX_CLIPCHILDREN has an effect.
    return MakeDc(g.screen, POINT{cr.left, cr.top}, VisibleRegion(w, true, (flags & DCX_CLIPCHILDREN) != 0), hwnd);
}

HDC GetWindowDC(HWND hwnd) {
    Window* w = Get(hwnd);
    if (!w || !G().screen) return nullptr;
    RECT sr = ScreenRect(w);
    return MakeDc(G().screen, POINT{sr.left, sr.top}, VisibleRegion(w, false), hwnd);
}

int ReleaseDC(HWND, HDC hdc) {
    FreeDc(hdc);
    return 1;
}

int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT*, const RECT*, void*, RECT* rcUpdate, UINT flags) {
    Window* w = Get(hwnd);
    if (!w) return 0;
    // The contents are redrawn rather than moved: the window and its children repaint at their new
    // offsets, which gives the same picture.
    if (flags & SW_SCROLLCHILDREN) {
        std::vector<HWND> kids;
        for (Window* c : w->children) kids.push_back(c->handle);
        // Moving a child can run window procedures, so each handle is checked again before its
        // position is read.
        for (HWND k : kids)
            if (Window* c = Get(k))
                SetWindowPos(k, nullptr, c->rect.left + dx, c->rect.top + dy, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(hwnd, nullptr, (flags & SW_ERASE) != 0);
    if (rcUpdate) GetClientRect(hwnd, rcUpdate);
    return SIMPLEREGION;
}

int GetClipBox(HDC hdc, RECT* rect) {
    const Region& clip = hdc->s.clip;
    if (clip.Empty()) {
        *rect = RECT{};
        return NULLREGION;
    }
    *rect = clip.Bounds();
    // The clip is kept in screen coordinates and returned relative to the origin: bounds
    // {10,20,110,70} with origin (10,20) give {0,0,100,50}.
    OffsetRect(rect, -hdc->s.origin.x, -hdc->s.origin.y);
    return clip.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// ---- default procedure ----

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Get(hwnd);
    if (!w) return 0;
    switch (msg) {
    case WM_NCCREATE: return TRUE;
    case WM_ERASEBKGND: {
        HBRUSH b = w->cls->wc.hbrBackground;
        // Returning 0 tells BeginPaint that nothing was erased, so fErase stays set.
        if (!b) return 0;
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(reinterpret_cast<HDC>(wParam), &r, b);
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The empty pair still matters: it erases the background if asked and empties the update
        // area, so the window is not asked to paint again.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SETTEXT:
        w->text = lParam ? WString(reinterpret_cast<const WChar*>(lParam)) : WString();
        InvalidateRect(hwnd, nullptr, true);
        return TRUE;
    case WM_GETTEXT: {
        int size = int(wParam);
        if (size <= 0 || !lParam) return 0;
        // The size includes the terminating zero: with size 5 and a text of 8 characters, 4 are
        // copied, the zero follows, and 4 is returned.
        int n = std::min<int>(int(w->text.size()), size - 1);
        auto* buf = reinterpret_cast<WChar*>(lParam);
        std::copy_n(w->text.data(), n, buf);
        buf[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH: return LRESULT(w->text.size());
    case WM_SETFONT:
        w->font = reinterpret_cast<HFONT>(wParam);
        if (lParam) InvalidateRect(hwnd, nullptr, true);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(w->font);
    // Invalidations still collect while redraw is off; FindPaint and PaintIfNeeded just skip the
    // window. Switching it on again lets the collected area be painted.
    case WM_SETREDRAW: w->redraw = wParam != 0; return 0;
    case WM_ACTIVATE:
        // Focus already on this window or inside it is left alone, so activation does not take it
        // away from a child control.
        if (LOWORD(wParam) != WA_INACTIVE && !(G().focus && (G().focus == hwnd || IsChild(hwnd, G().focus))))
            SetFocus(hwnd);
        return 0;
    case WM_CANCELMODE:
        if (G().capture == hwnd) ReleaseCapture();
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, 0);
        SetBkColor(dc, 0xFFFFFF);
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    }
    default: return 0;
    }
}

}  // namespace wnd
