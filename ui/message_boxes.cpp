#include "ui/message_boxes.h"

#include <atomic>
#include <memory>

#include "foundation/sync.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"
#include "ui/resource_manager.h"
#include "ui/view_core.h"

namespace ui {
namespace {

constexpr uint32_t kErrorTitle = 606, kWarningTitle = 607, kInfoTitle = 608, kQuestionTitle = 609;

CCriticalSection& BoxLock() {
    static CCriticalSection lock;
    return lock;
}

std::atomic<int> g_waitingBoxes{0};

// Set each time a worker lets go of the lock, for the GUI thread waiting to take it.
plat::Event& BoxLockFreed() {
    static plat::Event freed(false, false);
    return freed;
}

WString String(uint32_t id) {
    CViewCore* core = CViewCore::Instance();
    return core ? core->skin.GetString(id, true) : WString();
}

wnd::HWND TopWindow() {
    CViewCore* core = CViewCore::Instance();
    return core ? core->GetCurrentTopWindow() : nullptr;
}

bool Send(WStringView text, WStringView title, wnd::UINT type) {
    // The window stack belongs to the GUI thread: a worker's box takes its owner there, when shown.
    auto* request =
        new MessageBoxRequest{wnd::IsGuiThread() ? TopWindow() : nullptr, WString(title), WString(text), type};
    return SendMessageBoxRequest(request);
}

}  // namespace

WString WithFullStop(WStringView text) {
    WString out(text);
    if (!out.empty()) {
        const char16_t last = out.back();
        if (last != u';' && last != u':' && last != u'.' && last != u'!' && last != u'?') out += u'.';
    }
    return out;
}

wnd::LRESULT ShowMessageBoxNow(MessageBoxRequest* request) {
    std::unique_ptr<MessageBoxRequest> owned(request);
    if (!owned) return 0;
    wnd::SipShowIM(wnd::SIPF_OFF);
    if (!owned->owner) owned->owner = TopWindow();
    const int answer =
        wnd::MessageBox(wnd::IsWindow(owned->owner) ? owned->owner : nullptr, owned->text, owned->title, owned->type);
    return answer == wnd::IDOK || answer == wnd::IDYES ? 1 : 0;
}

namespace {
// The main window's handler marks the request taken and frees it; a send that never reached the
// handler (the screen stopping, the window gone) is answered 0 and leaves the request to be freed
// here.
bool SendToMainWindow(wnd::HWND mainWindow, MessageBoxRequest* request) {
    bool taken = false;
    const bool yes = wnd::SendMessage(mainWindow, kMsgShowMessageBox, reinterpret_cast<wnd::WPARAM>(request),
                                      reinterpret_cast<wnd::LPARAM>(&taken)) != 0;
    if (!taken) delete request;
    return yes;
}
}  // namespace

bool SendMessageBoxRequest(MessageBoxRequest* request) {
    CViewCore* core = CViewCore::Instance();
    if (wnd::IsGuiThread()) {
        // On the GUI thread the box runs here; taking the lock could wait for a worker whose box
        // this thread has to show.
        if (core) return SendToMainWindow(core->MainWindow(), request);
        return ShowMessageBoxNow(request) != 0;
    }
    if (!core || !core->MainWindow()) {
        delete request;
        return false;
    }
    ++g_waitingBoxes;
    CScopedLock lock(BoxLock());
    --g_waitingBoxes;
    const bool yes = SendToMainWindow(core->MainWindow(), request);
    lock.Unlock();
    BoxLockFreed().Set();
    return yes;
}

int WaitingMessageBoxes() { return g_waitingBoxes.load(); }

CMessageBoxLock::CMessageBoxLock() {
    CCriticalSection& lock = BoxLock();
    if (!wnd::IsGuiThread()) {
        lock.Lock();
        return;
    }
    // A worker holding the lock waits for its box on this thread: serve it while waiting.
    while (!lock.TryLock()) (void)wnd::WaitWithMessages({&BoxLockFreed()}, plat::kInfinite);
}

CMessageBoxLock::~CMessageBoxLock() {
    BoxLock().Unlock();
    BoxLockFreed().Set();
}

void ShowErrorMessage(uint32_t id) { ShowErrorMessageText(String(id)); }

void ShowErrorMessageText(WStringView text) {
    const WString full = WithFullStop(text);
    const WString title = String(kErrorTitle);
    // Only the GUI thread may look at the window stack.
    if (wnd::IsGuiThread() && !TopWindow()) {
        wnd::MessageBox(nullptr, full, title, wnd::MB_ICONHAND);  // before any view exists
        return;
    }
    Send(full, title, wnd::MB_ICONHAND);
}

void ShowWarningMessage(uint32_t id) { Send(String(id), String(kWarningTitle), wnd::MB_ICONEXCLAMATION); }

bool ShowInfoMessage(uint32_t id) { return ShowInfoMessageText(String(id)); }

bool ShowInfoMessageText(WStringView text) { return ShowInfoMessageTitled(text, String(kInfoTitle)); }

bool ShowInfoMessageTitled(WStringView text, WStringView title) {
    return Send(WithFullStop(text), title, wnd::MB_ICONASTERISK);
}

bool AskYesNo(uint32_t id) { return AskYesNoText(String(id)); }

bool AskYesNoText(WStringView text) {
    return Send(WithFullStop(text), String(kQuestionTitle), wnd::MB_ICONQUESTION | wnd::MB_YESNO);
}

}  // namespace ui
