// The server-wait indication: while the module waits for the server's answer to an add-on
// request, the connection icon of the current view animates, for at most 240 s.
#include "app/main_window.h"
#include "app/module/velmo_module.h"
#include "ui/base_view.h"
#include "ui/status_icons.h"

void CVelmoModule::SetServerWaitTimer(bool on, int addOnId) {
    const wnd::HWND window = mainWindow_ ? mainWindow_->Handle() : nullptr;
    if (on) {
        pendingAddOnId_ = addOnId;
        serverWait_ = true;
        if (!serverWaitTimer_ && window) serverWaitTimer_ = wnd::SetTimer(window, kServerWaitTimer, kServerWaitMs);
    } else {
        if (window) wnd::KillTimer(window, kServerWaitTimer);
        serverWait_ = false;
        serverWaitTimer_ = 0;
    }
    (void)RefreshStatusIcons();  // a view without status icons has nothing to show
}

bool CVelmoModule::RefreshStatusIcons() {
    ui::CBaseView* view = CurrentView();
    ui::CStatusIcons* icons = view ? view->GetStatusIcons() : nullptr;
    if (!icons) return false;
    if (!serverWait_) {
        if (icons->online)
            icons->ShowOnline();
        else
            icons->ShowOffline();
    } else if (icons->online) {
        icons->ShowConnecting();
    }
    return true;
}

// Timer 2: no answer came; the indication ends by itself.
void CVelmoModule::OnServerWaitTimeout() { SetServerWaitTimer(false, -1); }
