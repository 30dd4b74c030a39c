// The module's tab bar: which view a tab shows, the tab keys of the edit fields, and the pages
// other screens add.
#include "app/module/chat_view.h"
#include "app/module/velmo_module.h"
#include "app/ui_utils.h"
#include "ui/resource_manager.h"
#include "ui/view_core.h"

namespace {

// The tab bar as the edit fields' Left and Right keys move it.
class CTabNavigation : public ITabNavigation {
public:
    explicit CTabNavigation(CVelmoModule& module) : module_(module) {}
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
    ui::CTabControl* Tabs() const { return module_.TabBar(); }
    CVelmoModule& module_;
};

}  // namespace

ITabNavigation& CVelmoModule::TabNavigation() {
    if (!tabNavigation_) tabNavigation_ = std::make_unique<CTabNavigation>(*this);
    return *tabNavigation_;
}

void CVelmoModule::OnTabSelected(ui::CBaseView* view) {
    if (!view) return;
    if (viewCore_) viewCore_->keypadLocked = false;
    if (tabBar_) tabBar_->ActivatePage(view);
    SetActiveView(view);
    for (CChatView* chat : chatViews_) {
        if (chat == view) SetChatUnread(chat, false);
    }
}

void CVelmoModule::OnTabShowPage(const ui::TabPageInfo& page) {
    if (!tabBar_ || !page.view) return;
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

void CVelmoModule::ShowPageTab(ui::CBaseView* view, uint32_t captionId, int sortKey, const WString& pageText) {
    if (!view) return;
    if (tabBar_ && !tabBar_->HasTab(view)) {
        view->hasTab = true;
        ui::TabPageInfo info;
        info.view = view;
        info.caption = skin_->GetString(captionId, true);
        info.icon = skin_->GetTabIcon(nullptr, sortKey);
        info.sortKey = sortKey;
        info.menuText = pageText;
        tabBar_->AddTab(info);
    }
    if (tabBar_) tabBar_->ActivatePage(view);
    SetActiveView(view);
}
