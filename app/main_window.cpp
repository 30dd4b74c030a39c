/*
 * Turns messages and timers of one window into calls on the callback. Create stores the object's
 * pointer in the window's user data, Proc reads it back for each message, and Handle picks the
 * callback method. Generic requests bypass the object and go straight to ui::CGuiThread. Apart
 * from the repeating blink tick, a timer is stopped by the branch that receives it, so it fires
 * once for each time it is set.
 */
#include "app/main_window.h"

#include <utility>

#include "platform/ui/gdi.h"
#include "ui/base_view.h"

CMainWindow::CMainWindow(IGUIThreadCallback* callback) : callback_(callback) {}

CMainWindow::~CMainWindow() { Destroy(); }

bool CMainWindow::Create() {
    wnd::WNDCLASS wc;
    wc.style = 0xB;  // vertical and horizontal redraw, double clicks
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = kProgramName;
    wnd::RegisterClass(wc);
    const wnd::HWND h =
        wnd::CreateWindowEx(0, kProgramName, u"", wnd::WS_CAPTION, -10, -10, 5, 5, nullptr, nullptr, nullptr, nullptr);
    if (!h) return false;
    wnd::SetWindowLongPtr(h, wnd::GWLP_USERDATA, reinterpret_cast<wnd::LONG_PTR>(this));
    hwnd_ = h;
    (void)ui::CGuiThread::Attach(h);
    return true;
}

void CMainWindow::Destroy() {
    if (!hwnd_) return;
    // Handle() gives null from here on, and a second Destroy returns at once.
    const wnd::HWND h = hwnd_.exchange(nullptr);
    // Cleared before DestroyWindow, whose last messages would otherwise reach an object that is
    // going away.
    wnd::SetWindowLongPtr(h, wnd::GWLP_USERDATA, 0);
    ui::CGuiThread::Detach(h);  // requests still queued for the window never run
    wnd::DestroyWindow(h);
}

void CMainWindow::RunAfter(wnd::UINT ms, std::function<void()> fn) {
    delayed_ = std::move(fn);
    // Setting a timer id that is already running restarts it, so the wait counts from the latest
    // call.
    wnd::SetTimer(Handle(), kDelayedWorkTimer, ms);
}

wnd::LRESULT CMainWindow::Proc(wnd::HWND h, wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    if (msg == ui::kMsgGenericRequest) return ui::CGuiThread::Serve(wParam, lParam);
    // Null for the messages CreateWindowEx sends before Create has stored the pointer, and again
    // once Destroy has cleared it.
    auto* self = reinterpret_cast<CMainWindow*>(wnd::GetWindowLongPtr(h, wnd::GWLP_USERDATA));
    if (self) return self->Handle(msg, wParam, lParam);
    return wnd::DefWindowProc(h, msg, wParam, lParam);
}

void CMainWindow::OnTrayNotify(uint32_t icon, uint32_t mouseMessage) {
    constexpr uint32_t kTap = 0x201;  // WM_LBUTTONDOWN
    // Over a message box nothing opens; the client only comes back to the front.
    if (!callback_->IsMessageBoxShown()) {
        // The icon is looked up only for a tap: button down (0x201) on one of ours starts the 500
        // ms timer, the button up after it returns here.
        if (mouseMessage != kTap || !callback_->OnTrayIconTapped(icon)) return;
    }
    wnd::SetTimer(Handle(), kTrayFrontTimer, kTrayFrontMs);
}

wnd::LRESULT CMainWindow::Handle(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case kMsgShowChatMessage: return callback_->ShowChatMessage(reinterpret_cast<ChatSessionRecord*>(wParam));
    case kMsgStopSound: callback_->StopSound(); return 0;
    case kMsgPlaySound:
        // The string is borrowed, so the sender must keep it alive until this message has been
        // handled.
        return wParam ? callback_->PlaySoundFile(*reinterpret_cast<const WString*>(wParam), lParam != 0) : 0;
    case kMsgQuit: wnd::PostQuitMessage(0); return 0;
    case kMsgTrayNotify: OnTrayNotify(uint32_t(wParam), uint32_t(lParam)); return 0;
    case kMsgShowChangeConnection:
        callback_->ShowChangeConnection(reinterpret_cast<IChangeConnectionResult*>(wParam));
        return 0;
    case kMsgSplashPaint:
        // Started here and not in Create, so no tick comes before the splash has painted.
        wnd::SetTimer(Handle(), kBlinkTimer, kBlinkPeriodMs);
        callback_->OnDeferredInit();
        return 0;
    case kMsgStartConnection: callback_->StartConnection(); return 0;
    case kMsgPromptForText:
        callback_->PromptForText(reinterpret_cast<const char*>(wParam),
                                 reinterpret_cast<IEnterNetworkKeyResult*>(lParam));
        return 0;
    case kMsgShowContactsView: callback_->ShowContactsView(); return 0;
    case kMsgRunScript: return wParam ? callback_->RunScript(wParam, lParam) : 0;
    case kMsgCreateControl: callback_->CreateAddOnControl(wParam, lParam); return 0;
    case kMsgOpenChatSession: return callback_->OpenChatSession(wParam, lParam);
    case wnd::WM_TIMER:
        if (wParam == kBlinkTimer) {
            blinkPhase = !blinkPhase;
            callback_->OnBlinkTimer(blinkPhase);
        } else if (wParam == kPresenceTimer) {
            // Stopped before the callback runs, so that a flush timer set again from inside it
            // survives.
            wnd::KillTimer(Handle(), kPresenceTimer);
            callback_->FlushPresence();
        } else if (wParam == kDelayedWorkTimer) {
            wnd::KillTimer(Handle(), kDelayedWorkTimer);
            // Emptied before the work runs, so the work may itself call RunAfter without its new
            // request being lost.
            if (auto work = std::exchange(delayed_, nullptr)) work();
        } else if (wParam == kTrayFrontTimer) {
            wnd::KillTimer(Handle(), kTrayFrontTimer);
            callback_->BringCurrentViewToFront();
        } else {
            // Any other id ends here; kServerWaitTimer has no branch of its own.
            wnd::KillTimer(Handle(), wParam);
            callback_->OnServerWaitTimeout();
        }
        return 0;
    case wnd::WM_CTLCOLOREDIT:
        return reinterpret_cast<wnd::LRESULT>(ui::SetViewControlColors(reinterpret_cast<wnd::HDC>(wParam)));
    case wnd::WM_ERASEBKGND: return ui::EraseViewBackground(Handle(), reinterpret_cast<wnd::HDC>(wParam));
    default: break;
    }
    return wnd::DefWindowProc(Handle(), msg, wParam, lParam);
}
