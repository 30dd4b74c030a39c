/*
 * Runs the view switch and the wait dialog around one hidden main window, whose procedure brings
 * work from other threads onto the GUI thread. A wait request gets a serial under waitLock_, is
 * sent or posted to that window, and becomes a dialog there; ending a wait marks the serial as
 * over and sends a second message that removes the dialog. Because the flag and serials change at
 * request time and the dialog later, the two can briefly disagree, and the handlers compare
 * serials to settle it. Start has to create the window before requests can be served, and Stop
 * frees the posted ones it never handled.
 */
#include "ui/view_core.h"

#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/screen.h"
#include "ui/base_view.h"
#include "ui/layout_metrics.h"
#include "ui/message_boxes.h"
#include "ui/resource_manager.h"
#include "ui/status_icons.h"
#include "ui/wait_dialog.h"
#include "platform/ui/verify_gui.h"

namespace ui {
namespace {

// MainProc is static and finds its core here. The constructor sets it, and the latest instance
// wins.
CViewCore* g_instance = nullptr;
constexpr const char16_t* kMainClass = u"VelmoWM_Main";

}  // namespace

CViewCore::CViewCore(CResourceManager& skinIn, CLayoutMetrics& metricsIn) : skin(skinIn), metrics(metricsIn) {
    g_instance = this;
}

CViewCore::~CViewCore() {
    Stop();
    // Stop returns at once when there is no main window, so requests still listed in that case are
    // freed here.
    FreePosted();
    // Leaves the pointer alone when a newer instance has replaced this one.
    if (g_instance == this) g_instance = nullptr;
}

CViewCore* CViewCore::Instance() { return g_instance; }

bool CViewCore::Start() {
    VERIFY_GUI_THREAD();
    wnd::WNDCLASS wc;
    wc.lpfnWndProc = MainProc;
    wc.lpszClassName = kMainClass;
    wnd::RegisterClass(wc);
    mainWindow_ = wnd::CreateWindowEx(0, kMainClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // The program's dispatcher window carries the GUI-thread requests; without one (a view alone),
    // this window does.
    (void)CGuiThread::Attach(mainWindow_);
    wnd::SetPreTranslateHook([this](wnd::MSG& msg) { return PreTranslate(msg); });
    // The baseline for CheckScreenLayout, which does nothing until the screen or the input panel
    // differs from these values.
    lastScreen_ = metrics.screenRect;
    lastSip_ = metrics.sipHeight;
    return mainWindow_ != nullptr;
}

void CViewCore::Stop() {
    if (!mainWindow_) return;
    // The hook captures this core, so it is removed before anything it uses is torn down.
    wnd::SetPreTranslateHook(nullptr);
    if (waitDialog_) {
        wnd::HWND h = waitDialog_->Handle();
        waitDialog_->Dismiss();
        wnd::DestroyWindow(h);
        waitDialog_ = nullptr;
    }
    CGuiThread::Detach(mainWindow_);
    wnd::DestroyWindow(mainWindow_);
    mainWindow_ = nullptr;
    FreePosted();  // posts the main window never handled
}

wnd::LRESULT CViewCore::MainProc(wnd::HWND h, wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    CViewCore* core = g_instance;
    // Messages that arrive while CreateWindowEx is still running find mainWindow_ null and take
    // the default path below.
    if (core && h == core->mainWindow_) {
        switch (msg) {
        case kMsgCreateWaitDialog: {
            auto* request = reinterpret_cast<WaitDialogRequest*>(wParam);
            if (lParam)
                *reinterpret_cast<bool*>(lParam) = true;  // a sender's mark: taken, so freed here
            else if (!core->TakePosted(request))
                return 0;  // freed with a stopped screen
            return core->OnCreateWaitDialog(request);
        }
        case kMsgDestroyWaitDialog: core->OnDestroyWaitDialog(); return 0;
        case kMsgSplashPainted:
            if (!core->splashDone_) {
                // Set before the callback runs, so a second splash message handled during it
                // cannot start the deferred initialisation again.
                core->splashDone_ = true;
                if (core->splashPainted) core->splashPainted();
            }
            return 0;
        case kMsgGenericRequest: return CGuiThread::Serve(wParam, lParam);
        case kMsgAddOnMessageBox: {
            const auto* request = reinterpret_cast<const AddOnBoxRequest*>(wParam);
            if (!request) return 0;
            if (core->addOnMessageBox) return core->addOnMessageBox(*request);
            // The plain fallback ignores the button labels and maps the answer to an index: OK
            // gives 0, anything else 1.
            return wnd::MessageBox(request->owner, request->text, request->title, wnd::MB_OK) == wnd::IDOK ? 0 : 1;
        }
        case kMsgShowMessageBox: {
            if (lParam) *reinterpret_cast<bool*>(lParam) = true;  // taken: freed here
            core->boxOpen_ = true;
            const wnd::LRESULT answer = ShowMessageBoxNow(reinterpret_cast<MessageBoxRequest*>(wParam));
            core->boxOpen_ = false;
            return answer;
        }
        default: break;
        }
    }
    return wnd::DefWindowProc(h, msg, wParam, lParam);
}

void CViewCore::AddView(CBaseView* view) {
    VERIFY_GUI_THREAD();
    // A view added twice is kept once, so a screen change does not lay it out twice.
    if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void CViewCore::RemoveView(CBaseView* view) {
    VERIFY_GUI_THREAD();
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
    // The view is neither told nor hidden here; the core just stops pointing at it, and no view is
    // current until the next SetActiveView.
    if (current_ == view) current_ = nullptr;
}

void CViewCore::SetActiveView(CBaseView* view) {
    VERIFY_GUI_THREAD();
    CScopedLock lock(viewLock);
    if (!view) return;
    const bool online = IsOnline();
    if (view == current_) {
        view->Activate(online);
        return;
    }
    CBaseView* previous = current_;
    // Changed before the activation, so code that runs from it already sees the new view as
    // current.
    current_ = view;
    // The tests run left to right, and each callback is checked for being set before it is called,
    // since calling an empty std::function throws.
    const bool withheld =
        view->hasTab && keysUnlocked && keysUnlocked() && !isPocketPC && hasActiveCall && hasActiveCall();
    // The new view comes up before the old one is hidden, so an ordinary switch never leaves the
    // screen without a view. A withheld view still becomes current and the old one still goes.
    if (!withheld) view->Activate(online);
    if (previous) {
        previous->OnHide();
        if (previous->menuBar) wnd::ShowWindow(previous->menuBar, wnd::SW_HIDE);
        if (previous->frameWindow) wnd::ShowWindow(previous->frameWindow, wnd::SW_HIDE);
        previous->active = false;
    }
    UpdateStatusIcons();
}

wnd::HWND CViewCore::GetCurrentViewWindow() const {
    return current_ && current_->frameWindow ? current_->frameWindow : mainWindow_;
}

wnd::HWND CViewCore::GetCurrentTopWindow() const {
    // The wait dialog comes first because the view's frame is disabled while a wait is shown.
    if (wnd::HWND wait = WaitDialogWindow()) return wait;
    return current_ ? current_->frameWindow : nullptr;
}

void CViewCore::UpdateStatusIcons() {
    VERIFY_GUI_THREAD();
    if (!current_) return;
    CStatusIcons* icons = current_->GetStatusIcons();
    if (!icons) return;
    if (IsOnline())
        icons->ShowOnline();
    else
        icons->ShowOffline();
}

void CViewCore::CheckScreenLayout() {
    VERIFY_GUI_THREAD();
    wnd::RECT screen{0, 0, wnd::GetSystemMetrics(wnd::SM_CXSCREEN), wnd::GetSystemMetrics(wnd::SM_CYSCREEN)};
    const int sip = metrics.GetSipHeight();
    if (screen == lastScreen_ && sip == lastSip_) return;
    // Has to be worked out before lastScreen_ is overwritten. When only the input panel opens, say
    // from height 0 to 80, this is false but the layout is still redone.
    const bool screenChanged = !(screen == lastScreen_);
    lastScreen_ = screen;
    lastSip_ = sip;
    (void)metrics.InitScreen();  // unread, the default screen's measures stay
    metrics.CalculateLayout();
    // Without a callback the loop runs over a copy of the list, so a view that registers or leaves
    // during its Relayout does not upset the iteration.
    if (relayoutViews)
        relayoutViews(screenChanged);
    else
        for (CBaseView* view : std::vector<CBaseView*>(views_)) view->Relayout();
    // The wait dialog is not a registered view, so it is moved separately, after the new layout is
    // calculated.
    if (waitDialog_) waitDialog_->MoveTo(metrics.lowerArea);
}

uint64_t CViewCore::RequestWaitDialog(uint32_t textId, int kind, bool paintNow, bool synchronous) {
    return Request(textId, kind, paintNow, synchronous, false);
}

uint64_t CViewCore::RequestWaitDialogUnlessUp(uint32_t textId, int kind, bool paintNow, bool synchronous) {
    return Request(textId, kind, paintNow, synchronous, true);
}

uint64_t CViewCore::Request(uint32_t textId, int kind, bool paintNow, bool synchronous, bool unlessUp) {
    auto* request = new WaitDialogRequest;
    request->textId = textId;
    request->callback = this;
    request->kind = kind;
    request->paintNow = paintNow ? 1 : 0;
    {
        CScopedLock lock(waitLock_);
        // The test and the claim below share one hold of the lock, so of two threads asking at the
        // same time only one gets the wait.
        if (unlessUp && waitUp_) {
            delete request;
            return 0;
        }
        // Set before the dialog exists, so an EndWait that follows at once has a wait to end.
        // Serials start at 1, which leaves 0 free to mean no request.
        waitUp_ = true;
        request->serial = ++requestSerial_;
        requestKind_ = kind;
    }
    // Copied now because the handler may free the request before this method returns.
    const uint64_t serial = request->serial;
    // The handler frees every request it takes; one that never reaches it (no window, the screen
    // stopped) is freed here, or with the stopped screen when its post was accepted.
    if (synchronous || wnd::IsGuiThread()) {
        // The handler sets this through lParam when it takes the request. If it stays false, the
        // message never got there and ownership is still here.
        bool taken = false;
        (void)wnd::SendMessage(mainWindow_, kMsgCreateWaitDialog, reinterpret_cast<wnd::WPARAM>(request),
                               reinterpret_cast<wnd::LPARAM>(&taken));
        if (!taken) delete request;
        return serial;
    }
    {
        std::lock_guard<std::mutex> hold(postedLock_);
        // Listed before the post: the GUI thread may handle the message before PostMessage
        // returns, and a request it cannot find in the list is treated as already freed.
        posted_.push_back(request);
    }
    if (!wnd::PostMessage(mainWindow_, kMsgCreateWaitDialog, reinterpret_cast<wnd::WPARAM>(request)) &&
        TakePosted(request))
        delete request;
    return serial;
}

// Whoever removes the pointer from the list owns the request, so the handler, a failed post and
// FreePosted cannot free it twice. The pointer is only compared, never followed, because it may
// already be dead.
bool CViewCore::TakePosted(WaitDialogRequest* request) {
    std::lock_guard<std::mutex> hold(postedLock_);
    auto at = std::find(posted_.begin(), posted_.end(), request);
    if (at == posted_.end()) return false;
    posted_.erase(at);
    return true;
}

void CViewCore::FreePosted() {
    std::vector<WaitDialogRequest*> lost;
    {
        std::lock_guard<std::mutex> hold(postedLock_);
        lost.swap(posted_);
    }
    for (WaitDialogRequest* request : lost) delete request;
}

void CViewCore::EndWait() { End(0); }

void CViewCore::EndWait(uint64_t serial) {
    // A caller that got 0 from RequestWaitDialogUnlessUp can pass it straight on without ending
    // someone else's wait; End itself takes 0 as whichever wait is up.
    if (serial != 0) End(serial);
}

void CViewCore::EndWaitOfKind(int kind) {
    uint64_t serial = 0;
    {
        CScopedLock lock(waitLock_);
        if (!waitUp_ || requestKind_ != kind) return;
        // Ending by serial covers the gap after the lock is released: if a newer request arrives
        // in between, End finds a different latest serial and leaves it alone.
        serial = requestSerial_;
    }
    End(serial);
}

void CViewCore::End(uint64_t serial) {
    {
        CScopedLock lock(waitLock_);
        // With 5 as the latest request, End(4) does nothing, while End(5) and End(0) both end the
        // wait.
        if (!waitUp_ || (serial != 0 && serial != requestSerial_)) return;
        waitUp_ = false;
        // Cancels dialogs still on their way: a create message with a serial up to this one is
        // dropped when it arrives.
        endedSerial_ = requestSerial_;
    }
    // Sent after the lock is released, because the GUI thread may be waiting for waitLock_ itself,
    // in PreTranslate for instance, and could then never answer.
    wnd::SendMessage(mainWindow_, kMsgDestroyWaitDialog);
}

bool CViewCore::IsWaitDialogUp() const {
    CScopedLock lock(waitLock_);
    return waitUp_;
}

wnd::HWND CViewCore::WaitDialogWindow() const { return waitDialog_ ? waitDialog_->Handle() : nullptr; }

WString CViewCore::WaitDialogText() const { return waitDialog_ ? waitDialog_->Text() : WString(); }

// Owns the request from here on, and each way out after the null test deletes it. An earlier
// dialog is removed first, even when the new request turns out to be over.
wnd::LRESULT CViewCore::OnCreateWaitDialog(WaitDialogRequest* request) {
    if (!request) return 0;
    bool ended;
    {
        CScopedLock lock(waitLock_);
        ended = request->serial <= endedSerial_;
    }
    if (waitDialog_) {
        wnd::HWND old = waitDialog_->Handle();
        waitDialog_->Dismiss();
        // Cleared before the window is destroyed, so OnWaitDialogGone does not match the old
        // dialog and mark the new wait as ended.
        waitDialog_ = nullptr;
        wnd::DestroyWindow(old);
    }
    if (ended) {  // the wait ended before its dialog could be shown
        delete request;
        return 1;
    }
    request->owner = current_ ? current_->frameWindow : nullptr;
    // When one dialog replaces another the view is already disabled, and the handle recorded the
    // first time is kept for enabling it again.
    if (request->owner && !disabledView_) {
        wnd::EnableWindow(request->owner, false);
        disabledView_ = request->owner;
    }
    auto* dialog = new CWaitDialog(*request);
    if (!dialog->Create(request->owner)) {
        delete dialog;
        CScopedLock lock(waitLock_);
        // Undoes the request: without this the wait would count as up with no dialog, and
        // PreTranslate would keep the keys from the view.
        waitUp_ = false;
        endedSerial_ = request->serial;
        if (disabledView_) wnd::EnableWindow(disabledView_, true);
        disabledView_ = nullptr;
        delete request;
        return 0;
    }
    waitDialog_ = dialog;
    dialog->MoveTo(metrics.lowerArea);
    wnd::ShowWindow(dialog->Handle(), wnd::SW_SHOW);
    if (request->paintNow & 0xFF)
        wnd::RedrawWindow(dialog->Handle(), nullptr, nullptr, wnd::RDW_INVALIDATE | wnd::RDW_UPDATENOW);
    delete request;
    return 1;
}

void CViewCore::OnDestroyWaitDialog() {
    // Enabled before the dialog is destroyed; otherwise the window system could not hand
    // activation back to the disabled owner and would pick another window.
    if (disabledView_) {
        wnd::EnableWindow(disabledView_, true);
        disabledView_ = nullptr;
    }
    if (!waitDialog_) return;
    CWaitDialog* dialog = waitDialog_;
    waitDialog_ = nullptr;
    wnd::HWND h = dialog->Handle();
    dialog->Dismiss();
    wnd::DestroyWindow(h);
}

void CViewCore::OnWaitDialogGone(CWaitDialog* dialog) {
    if (waitDialog_ == dialog) {  // destroyed with its owner
        waitDialog_ = nullptr;
        // The owner may have gone together with the dialog, and its dead handle must not stop the
        // next wait from disabling its own view.
        if (!wnd::IsWindow(disabledView_)) disabledView_ = nullptr;
        CScopedLock lock(waitLock_);
        waitUp_ = false;
        endedSerial_ = requestSerial_;
    }
}

void CViewCore::OnWaitCancelled(int kind) {
    if (waitCancelled) waitCancelled(kind);
}

bool CViewCore::PreTranslate(wnd::MSG& msg) {
    if (msg.message == wnd::WM_KEYDOWN || msg.message == wnd::WM_KEYUP) {
        // Both tests are needed: IsWaitDialogUp covers a wait whose dialog is not created yet, and
        // waitDialog_ one that has ended but is still on screen. Returning false leaves the key to
        // normal dispatch.
        if (waitDialog_ || !current_ || IsWaitDialogUp()) return false;
        return current_->OnKey(wnd::UINT(msg.wParam), msg.message == wnd::WM_KEYDOWN) != 0;
    }
    return false;
}

void TrimMenuBarButtons(wnd::HWND bar) {
    const int count = int(wnd::SendMessage(bar, wnd::TB_BUTTONCOUNT));
    if (count < 2) return;
    wnd::TBBUTTON last, before;
    wnd::SendMessage(bar, wnd::TB_GETBUTTON, wnd::WPARAM(count - 1), reinterpret_cast<wnd::LPARAM>(&last));
    wnd::SendMessage(bar, wnd::TB_GETBUTTON, wnd::WPARAM(count - 2), reinterpret_cast<wnd::LPARAM>(&before));
    if (last.idCommand != 16 || !(before.fsStyle & wnd::TBSTYLE_SEP)) return;
    // The last button goes first so that the separator's index stays valid: with four buttons, 3
    // is deleted and then 2.
    wnd::SendMessage(bar, wnd::TB_DELETEBUTTON, wnd::WPARAM(count - 1));
    wnd::SendMessage(bar, wnd::TB_DELETEBUTTON, wnd::WPARAM(count - 2));
}

void DisableBlankButtons(wnd::HWND bar) {
    const int count = int(wnd::SendMessage(bar, wnd::TB_BUTTONCOUNT));
    for (int i = 0; i < count; ++i) {
        wnd::TBBUTTONINFO info;
        info.dwMask = wnd::TBIF_TEXT | wnd::TBIF_BYINDEX;
        wnd::SendMessage(bar, wnd::TB_GETBUTTONINFO, wnd::WPARAM(i), reinterpret_cast<wnd::LPARAM>(&info));
        // Addressed by index, since blank keys may share a command id.
        if (info.text.empty() || info.text == u" ") wnd::SHEnableSoftkey(bar, wnd::UINT(i), true, false);
    }
}

int DrawTextWithFont(wnd::HDC dc, const wnd::RECT& rect, WStringView text, wnd::UINT format, wnd::HFONT font,
                     wnd::COLORREF, bool transparent) {
    const int saved = wnd::SaveDC(dc);
    if (font) wnd::SelectObject(dc, font);
    wnd::SetTextColor(dc, 0x000000);
    wnd::SetBkColor(dc, 0xFFFFFF);
    wnd::SetBkMode(dc, transparent ? wnd::TRANSPARENT : wnd::OPAQUE);
    wnd::RECT r = rect;
    // DrawText centres vertically only for single-line text, so wrapped text is measured on a copy
    // of the rectangle and moved down by hand. Text 40 high in a rectangle 100 high starts 30
    // below its top; text taller than the rectangle starts at the top.
    if ((format & wnd::DT_VCENTER) && !(format & wnd::DT_SINGLELINE)) {
        wnd::RECT measure = rect;
        const int h = wnd::DrawText(dc, text, &measure, (format & ~wnd::DT_VCENTER) | wnd::DT_CALCRECT);
        r.top = rect.top + std::max(0, (rect.bottom - rect.top - h) / 2);
        format &= ~wnd::DT_VCENTER;
    }
    const int height = wnd::DrawText(dc, text, &r, format);
    // Gives the caller's DC back its font, colours and background mode.
    wnd::RestoreDC(dc, saved);
    return height;
}

WString SubstituteText(WStringView format, WStringView text) {
    WString out(format);
    // Writing the bound as i + 1 keeps an empty format or a trailing % in range. Stopping at the
    // first match means the inserted text is not scanned: "Call %S" with "50%s" gives "Call 50%s".
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == u'%' && (out[i + 1] == u'S' || out[i + 1] == u's')) {
            out.replace(i, 2, text);
            break;
        }
    }
    return out;
}

}  // namespace ui
