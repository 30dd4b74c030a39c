// The server-wait indication: while the module waits for the server's answer to an add-on
// request, the connection icon of the current view animates, for at most 240 s. The page of the
// add-on waited for comes to the front when it arrives.
#include "addons/media_channels_manager.h"
#include "app/main_window.h"
#include "app/module/module_addons.h"
#include "app/module/velmo_module.h"
#include "platform/device/power.h"
#include "ui/base_view.h"
#include "ui/resource_manager.h"
#include "ui/status_icons.h"
#include "ui/tab_control.h"
#include "platform/ui/verify_gui.h"

namespace {
constexpr int kAddOnPageKey = 3;
}

void CVelmoModule::SetServerWaitTimer(bool on, int addOnId) {
    VERIFY_GUI_THREAD();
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

bool CVelmoModule::ShowMediaChannelPage(int addOnId, ui::CBaseView* page) {
    const bool pending = addOnId == pendingAddOnId_;
    const MediaChannelExtraDescription* record = addOns_ ? addOns_->Manager().FindChannel(uint32_t(addOnId)) : nullptr;
    if (!record || !page) return pending;
    if (tabBar_ && !tabBar_->HasTab(page)) {
        page->hasTab = true;
        ui::TabPageInfo info;
        info.view = page;
        info.caption = record->name;
        info.icon = addOns_->PageTabIcon(uint16_t(addOnId));
        if (!info.icon && skin_) info.icon = skin_->GetTabIcon(nullptr, kAddOnPageKey);
        info.sortKey = kAddOnPageKey;
        tabBar_->AddTab(info);
    } else if (tabBar_) {
        tabBar_->FlashTab(page);
    }
    if (!pending) return false;
    // The user asked for this page: it wakes the device and comes to the front.
    plat::device::SetSystemPowerState(u"on");
    if (tabBar_) tabBar_->ActivatePage(page);
    SetActiveView(page);
    pendingAddOnId_ = -1;
    return true;
}
