/*
 * Hands work to the GUI thread by putting request pointers in the lParam of one window message,
 * while a set under a lock records the requests still waiting. A window is attached first; Post
 * and Run then enter a request in the set and post or send the message, and Serve takes it out
 * before running it. Whoever removes an entry from the set decides what becomes of the request, so
 * one entry gives at most one run.
 */
#include "ui/gui_thread.h"

#include <mutex>
#include <unordered_set>
#include <utility>

#include "platform/base/event.h"
#include "platform/ui/verify_gui.h"

namespace ui {
namespace {

constexpr wnd::WPARAM kPosted = 1;
constexpr wnd::WPARAM kWaited = 2;

class CFunctionRequest : public CGenericRequest {
public:
    explicit CFunctionRequest(std::function<void()> fn) : fn_(std::move(fn)) {}
    void Run(uintptr_t, uintptr_t, uintptr_t) override { fn_(); }

private:
    std::function<void()> fn_;
};

class CHandlerRequest : public CGenericRequest {
public:
    CHandlerRequest(IGuiThreadHandler* handler, std::weak_ptr<void> alive)
        : handler_(handler), alive_(std::move(alive)) {}
    void Run(uintptr_t msg, uintptr_t wParam, uintptr_t lParam) override {
        // The token is checked on the GUI thread when the turn comes. It does not keep the owner
        // alive, and an empty token counts as expired, so its handler is skipped.
        if (handler_ && !alive_.expired()) handler_->Run(wnd::UINT(msg), wnd::WPARAM(wParam), wnd::LPARAM(lParam));
    }

private:
    IGuiThreadHandler* handler_;
    std::weak_ptr<void> alive_;
};

// The sender's request: it lives on the sender's stack, which waits for `done`.
class CWaitedRequest : public CGenericRequest {
public:
    explicit CWaitedRequest(std::function<void()>& fn) : fn_(fn) {}
    void Run(uintptr_t, uintptr_t, uintptr_t) override { fn_(); }
    plat::Event done{true, false};

private:
    std::function<void()>& fn_;
};

// The window that carries the requests and the requests it has not run yet. Only requests found
// here are run, so a stray 0x51A (or one left over from a window that went) is never followed.
struct Carrier {
    std::mutex lock;
    wnd::HWND window = nullptr;
    std::unordered_set<CGenericRequest*> pending;
};

Carrier& C() {
    static Carrier carrier;
    return carrier;
}

bool Take(CGenericRequest* request) {
    std::lock_guard guard(C().lock);
    return C().pending.erase(request) != 0;
}

}  // namespace

bool CGuiThread::Attach(wnd::HWND window) {
    VERIFY_GUI_THREAD();
    std::lock_guard guard(C().lock);
    if (C().window || !window) return false;
    C().window = window;
    return true;
}

void CGuiThread::Detach(wnd::HWND window) {
    VERIFY_GUI_THREAD();
    // Waited requests stay in the set: they sit on their sender's stack, and Run takes them out
    // itself once its send fails. The posted ones are deleted after the lock is released, since a
    // captured object's destructor may call Post, which takes the same lock.
    std::unordered_set<CGenericRequest*> left;
    {
        std::lock_guard guard(C().lock);
        if (!window || C().window != window) return;
        C().window = nullptr;
        for (CGenericRequest* request : C().pending)
            if (!dynamic_cast<CWaitedRequest*>(request)) left.insert(request);
        for (CGenericRequest* request : left) C().pending.erase(request);
    }
    for (CGenericRequest* request : left) delete request;
}

bool CGuiThread::Post(CGenericRequest* request) {
    if (!request) return false;
    std::unique_lock guard(C().lock);
    const wnd::HWND window = C().window;
    if (!window) {
        guard.unlock();
        delete request;
        return false;
    }
    C().pending.insert(request);
    // Posted under the lock, so that requests keep the order of their posts across threads.
    if (!wnd::PostMessage(window, kMsgGenericRequest, kPosted, reinterpret_cast<wnd::LPARAM>(request))) {
        // A refused message, such as one to a full queue, leaves the request with no turn. It is
        // taken out of the set before it is deleted, or Detach would delete it again.
        C().pending.erase(request);
        guard.unlock();
        delete request;
        return false;
    }
    return true;
}

bool CGuiThread::Post(std::function<void()> fn) { return Post(new CFunctionRequest(std::move(fn))); }

bool CGuiThread::Post(IGuiThreadHandler* handler, std::weak_ptr<void> alive, wnd::UINT msg, wnd::WPARAM wParam,
                      wnd::LPARAM lParam) {
    auto* request = new CHandlerRequest(handler, std::move(alive));
    request->args[0] = msg;
    request->args[1] = uintptr_t(wParam);
    request->args[2] = uintptr_t(lParam);
    return Post(request);
}

bool CGuiThread::Run(std::function<void()> fn) {
    if (wnd::IsGuiThread()) {
        fn();
        return true;
    }
    CWaitedRequest request(fn);
    wnd::HWND window = nullptr;
    {
        std::lock_guard guard(C().lock);
        window = C().window;
        if (!window) return false;
        C().pending.insert(&request);
    }
    // The lock is free by now: Serve needs it to take the request, and this thread is blocked
    // until the send returns.
    if (wnd::SendMessage(window, kMsgGenericRequest, kWaited, reinterpret_cast<wnd::LPARAM>(&request)) == 1)
        return true;
    // Not served: unless the GUI thread took it after all, it never runs.
    if (Take(&request)) return false;
    // The request was taken, so the GUI thread may still be using this stack frame; returning
    // before `done` is set would pull it away.
    request.done.Wait(plat::kInfinite);
    return true;
}

wnd::LRESULT CGuiThread::Serve(wnd::WPARAM wParam, wnd::LPARAM lParam) {
    auto* request = reinterpret_cast<CGenericRequest*>(lParam);
    if (!request || (wParam != kPosted && wParam != kWaited) || !Take(request)) return 0;
    request->Run(request->args[0], request->args[1], request->args[2]);
    // After Set the sender may return and its request is gone, so nothing touches it from here on.
    if (wParam == kWaited)
        static_cast<CWaitedRequest*>(request)->done.Set();
    else
        delete request;
    return 1;
}

}  // namespace ui
