// The module's tab bar: which view a tab shows, the tab keys of the edit fields, and the pages
// other screens add.
#include <algorithm>

#include "addons/views/addon_management_view.h"
#include "app/device_utils.h"
#include "app/module/account_setup_view.h"
#include "app/module/call_view.h"
#include "app/module/chat_view.h"
#include "app/module/contacts_view.h"
#include "app/module/history_views.h"
#include "app/module/registration_dialog.h"
#include "app/module/transfers_view.h"
#include "app/module/module_addons.h"
#include "app/module/velmo_module.h"
#include "app/status_publisher.h"
#include "app/ui_utils.h"
#include "platform/ui/menu.h"
#include "ui/names_view.h"
#include "ui/new_contact_view.h"
#include "ui/resource_manager.h"
#include "ui/services_detail_view.h"
#include "ui/splash_view.h"
#include "ui/layout_metrics.h"
#include "ui/view_core.h"
#include "resources/string_ids.h"
#include "platform/ui/verify_gui.h"

namespace {

// The tab bar as the edit fields' Left and Right keys move it.
class CTabNavigation : public ITabNavigation {
public:
    explicit CTabNavigation(CVelmoModule& module) : module_(module) {}
    // Without a tab bar the index is -1, meaning no current tab, while the first visible index
    // falls back to 0.
    int CurrentTabIndex() const override { return Tabs() ? Tabs()->current : -1; }
    int FirstVisibleTabIndex() const override { return Tabs() ? Tabs()->firstVisible : 0; }
    void SetFirstVisibleTabIndex(int index) override {
        if (Tabs()) Tabs()->firstVisible = index;
    }
    void SelectTab(int index) override {
        if (Tabs()) Tabs()->SelectTab(index);
    }
    void SelectNextTab() override {
        if (Tabs()) Tabs()->SelectNextTab();
    }

private:
    // Asked of the module on each call and never cached, so a tab bar created or removed later is
    // noticed.
    ui::CTabControl* Tabs() const { return module_.TabBar(); }
    CVelmoModule& module_;
};

// Sort keys identify the pages in TabPageInfo::sortKey; they are not icon numbers, which PageIcon
// derives from them.
constexpr int kKeyBuddies = 0, kKeyCall = 1, kKeyTransfers = 4, kKeyHistory = 5, kKeyAddOns = 6;

// The skin's icon of each fixed page, by the page's sort key.
int PageIcon(int sortKey) {
    // Keys and icons cross over: Transfers has key 4 but icon 5, History key 5 but icon 4. A key
    // without a case is its own icon number, so 6 gives 6, the same icon AddAddOnsPage asks for
    // directly.
    switch (sortKey) {
    case kKeyBuddies: return 2;
    case kKeyCall: return 1;
    case kKeyTransfers: return 5;
    case kKeyHistory: return 4;
    default: return sortKey;
    }
}

}  // namespace

void CVelmoModule::AddMainPages() {
    if (!tabBar_) return;
    // Fills in what every fixed page needs. The skin is used unchecked here, so it must be loaded
    // before the pages are added.
    const auto page = [this](ui::CBaseView* view, uint32_t caption, int sortKey) {
        ui::TabPageInfo info;
        info.view = view;
        info.caption = skin_->GetString(caption, true);
        info.icon = skin_->GetTabIcon(nullptr, PageIcon(sortKey));
        info.sortKey = sortKey;
        return info;
    };
    // Transfers is a page only: its tab comes with the first transfer. History keeps its tab.
    if (transfersView_) tabBar_->AddPage(page(transfersView_, res::kTextTransfers, kKeyTransfers));
    if (historyView_) {
        ui::TabPageInfo history = page(historyView_, res::kTextHistory, kKeyHistory);
        tabBar_->AddPage(history);
        // hasTab is the view's own mark and is not derived from the tab bar; the functions here
        // that add a tab set it just before AddTab, and new code must do the same to keep the two
        // in step.
        historyView_->hasTab = true;
        tabBar_->AddTab(history);
    }
}

void CVelmoModule::AddAddOnsPage() {
    // The view belongs to the add-ons part and may be absent, in which case no page is added.
    CAddOnManagementView* addOnsView = addOns_ ? addOns_->AddOnsView() : nullptr;
    if (!tabBar_ || !addOnsView) return;
    ui::TabPageInfo info;
    info.view = addOnsView;
    info.caption = skin_->GetString(res::kTextAddOns, true);
    info.icon = skin_->GetTabIcon(nullptr, kKeyAddOns);
    info.sortKey = kKeyAddOns;
    tabBar_->AddPage(info);
    addOnsView->hasTab = true;
    tabBar_->AddTab(info);
}

void CVelmoModule::ShowAddOnsPage() {
    // Goes through ShowPageTab, so the page gets its tab back if the tab bar no longer has one for
    // it.
    if (CAddOnManagementView* addOnsView = addOns_ ? addOns_->AddOnsView() : nullptr)
        ShowPageTab(addOnsView, res::kTextAddOns, kKeyAddOns, {});
}

void CVelmoModule::SelectNeighbourTab(bool next) {
    if (!tabBar_) return;
    // Moving forward is left to the tab control; moving back is worked out here and stops at the
    // first tab, so index 0 or -1 does nothing.
    if (next) {
        tabBar_->SelectNextTab();
    } else if (tabBar_->current > 0) {
        const int previous = tabBar_->current - 1;
        // Scrolls the bar back before selecting, or the chosen tab would lie left of the visible
        // part. With current 3 and firstVisible 3, previous is 2 and firstVisible becomes 2; with
        // firstVisible 1 it stays.
        if (tabBar_->firstVisible > previous) tabBar_->firstVisible = previous;
        tabBar_->SelectTab(previous);
    }
}

void CVelmoModule::AttachGoToMenu(wnd::HMENU menu, int position) {
    if (!menu || !tabBar_ || !skin_) return;
    // The tab bar's one popup is lent to the given menu, not copied. Destroying a menu also
    // destroys its submenus, so DetachGoToMenu must run before the borrowing menu is destroyed.
    wnd::InsertMenu(menu, wnd::UINT(position), wnd::MF_BYPOSITION | wnd::MF_POPUP,
                    reinterpret_cast<wnd::UINT_PTR>(tabBar_->goToMenu), skin_->GetString(res::kTextGoTo, true));
}

void CVelmoModule::DetachGoToMenu(wnd::HMENU menu) {
    if (!menu || !tabBar_) return;
    // Runs from the last item down, because removing an item shifts those after it. RemoveMenu,
    // unlike DeleteMenu, takes the item out and leaves the popup alive for its next use.
    for (int p = wnd::GetMenuItemCount(menu) - 1; p >= 0; --p)
        if (wnd::GetSubMenu(menu, p) == tabBar_->goToMenu) wnd::RemoveMenu(menu, wnd::UINT(p), wnd::MF_BYPOSITION);
}

void CVelmoModule::RelayoutAllViews() {
    if (tabBar_) tabBar_->Relayout();
    // The module's own screens in their order, then every other registered view (chats, add-on
    // pages, connection screens) in the order they came.
    std::vector<ui::CBaseView*> order{accountSetupView_, contactsView_, splashView_};
    for (CRegistrationDlg* form : registrationForms_) order.push_back(form);
    // Screens not created yet are null here; the loop below skips them.
    for (ui::CBaseView* view : std::initializer_list<ui::CBaseView*>{
             callView_, servicesDetailView_, historyView_, historyDetailView_, namesView_, connectionNamesView_,
             newContactView_, alternativeIdsView_, transfersView_})
        order.push_back(view);
    // A working copy of the core's list, from which each view is struck once laid out, so none is
    // done twice. With registered views A, B and a chat, and the order B, null, A, the sequence is
    // B, A, chat. Without a view core only the tab bar is laid out.
    std::vector<ui::CBaseView*> rest = viewCore_ ? viewCore_->Views() : std::vector<ui::CBaseView*>{};
    for (ui::CBaseView* view : order) {
        if (!view) continue;
        const auto it = std::find(rest.begin(), rest.end(), view);
        // A view the core no longer knows is gone with its window.
        if (it == rest.end()) continue;
        rest.erase(it);
        view->Relayout();
    }
    for (ui::CBaseView* view : rest) view->Relayout();
}

ITabNavigation& CVelmoModule::TabNavigation() {
    // Created on first use and kept for later calls.
    if (!tabNavigation_) tabNavigation_ = std::make_unique<CTabNavigation>(*this);
    return *tabNavigation_;
}

void CVelmoModule::OnTabSelected(ui::CBaseView* view) {
    if (!view) return;
    ForgetDeviceKeysUnlocked();  // the user chose the page
    if (tabBar_) tabBar_->ActivatePage(view);
    SetActiveView(view);
    for (CChatView* chat : chatViews_) {
        // Opening a chat's page clears its unread mark; the other chats keep theirs.
        if (chat == view) SetChatUnread(chat, false);
    }
}

void CVelmoModule::OnTabShowPage(const ui::TabPageInfo& page) {
    if (!tabBar_ || !page.view) return;
    // A page without a tab gets one; a page that already has one has its tab flashed instead.
    // Either way the page then comes to the front.
    if (!tabBar_->HasTab(page.view)) {
        page.view->hasTab = true;
        ui::TabPageInfo info = page;
        tabBar_->AddTab(info);
    } else {
        tabBar_->FlashTab(page.view);
    }
    tabBar_->ActivatePage(page.view);
    SetActiveView(page.view);
}

// Like OnTabShowPage, but it builds the page from a caption id and sort key, does not flash an
// existing tab, and still shows the view when there is no tab bar. The skin is needed only when a
// tab has to be added.
void CVelmoModule::ShowPageTab(ui::CBaseView* view, uint32_t captionId, int sortKey, const WString& pageText) {
    if (!view) return;
    if (tabBar_ && !tabBar_->HasTab(view)) {
        view->hasTab = true;
        ui::TabPageInfo info;
        info.view = view;
        info.caption = skin_->GetString(captionId, true);
        info.icon = skin_->GetTabIcon(nullptr, PageIcon(sortKey));
        info.sortKey = sortKey;
        info.menuText = pageText;
        tabBar_->AddTab(info);
    }
    if (tabBar_) tabBar_->ActivatePage(view);
    SetActiveView(view);
}

void CVelmoModule::OnScreenLayoutChanged(bool screenChanged) {
    RelayoutAllViews();
    // Every layout change lays the views out again, but the engine and the add-ons are told only
    // when the screen itself changed.
    if (!screenChanged) return;
    if (engine_ && metrics_) {
        wnd::SIZE list, chat;
        int lineHeight = 0;
        // The engine gets the sizes of the list and chat areas and the line height from the layout
        // metrics; without metrics it is told nothing.
        metrics_->GetViewSizes(&list, &chat, &lineHeight);
        engine_->SendViewSize({list.cx, list.cy}, {chat.cx, chat.cy}, lineHeight);
    }
    if (addOns_) addOns_->Providers().ScreenEvents()->OnScreenChanged();
}

// ---- tray ----

bool CVelmoModule::IsMessageBoxShown() { return viewCore_ && viewCore_->IsMessageBoxOpen(); }

// The result says whether the icon is one handled here, not whether a view was shown: a chat icon
// tapped with nothing unseen still returns true.
bool CVelmoModule::OnTrayIconTapped(uint32_t icon) {
    VERIFY_GUI_THREAD();
    switch (icon) {
    case CStatusPublisher::kChatIcon: {
        // Takes the first unseen chat in the order of chatViews_, so one tap opens one chat even
        // if several wait.
        const auto waiting = std::find_if(chatViews_.begin(), chatViews_.end(), [](CChatView* v) { return !v->seen; });
        if (waiting == chatViews_.end()) return true;
        ShowChatTab(*waiting, false);
        if (tabBar_) tabBar_->ActivatePage(*waiting);
        SetActiveView(*waiting);
        return true;
    }
    case CStatusPublisher::kMissedCallIcon: ShowHistoryView(); return true;
    case CStatusPublisher::kCallIcon: ShowCallPage(); return true;
    default: return false;
    }
}

void CVelmoModule::BringCurrentViewToFront() {
    VERIFY_GUI_THREAD();
    // A view without a frame window is left alone.
    if (const ui::CBaseView* view = CurrentView(); view && view->frameWindow)
        wnd::SetForegroundWindow(view->frameWindow);
}
