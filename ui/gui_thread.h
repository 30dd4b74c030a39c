#pragma once
// Brings work from any thread to the GUI thread: the generic request (message 0x51A) that one hidden
// window carries, in three forms: a function posted, a function the caller waits for, and a handler
// record whose owner may go before its turn.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/window.h"

namespace ui {

inline constexpr wnd::UINT kMsgGenericRequest = 0x51A;

// A unit of work for the GUI thread: the window calls Run with the three arguments; a posted
// request is deleted after its turn.
class CGenericRequest {
public:
    virtual ~CGenericRequest() = default;
    virtual void Run(uintptr_t a, uintptr_t b, uintptr_t c) = 0;
    uintptr_t args[3] = {0, 0, 0};
};

// The object of a handler record (taps of add-on controls and the like).
class IGuiThreadHandler {
public:
    virtual ~IGuiThreadHandler() = default;
    virtual void Run(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) = 0;
};

class CGuiThread {
public:
    // GUI thread: requests travel to this window from now on, unless another window carries them
    // already (false then). Its procedure hands message 0x51A to Serve.
    static bool Attach(wnd::HWND window);
    // GUI thread: the window goes (when it is the one attached). Requests it has not run yet are
    // freed and never run.
    static void Detach(wnd::HWND window);

    // Any thread: runs the request on the GUI thread after those posted before it, then deletes it.
    // False (and the request deleted) when there is no window.
    static bool Post(CGenericRequest* request);
    static bool Post(std::function<void()> fn);
    // Any thread: the handler's Run with the three values, skipped when `alive` has expired by then.
    static bool Post(IGuiThreadHandler* handler, std::weak_ptr<void> alive, wnd::UINT msg = 0, wnd::WPARAM wParam = 0,
                     wnd::LPARAM lParam = 0);
    // Any thread: runs fn on the GUI thread and returns once it has run; on the GUI thread it runs at
    // once. False (fn not run) when there is no window.
    static bool Run(std::function<void()> fn);

    // The attached window's procedure, for message 0x51A: runs a request this class sent or
    // posted; 1 when it ran one.
    static wnd::LRESULT Serve(wnd::WPARAM wParam, wnd::LPARAM lParam);
};

}  // namespace ui
