// The buddy list as a host of add-on controls: the selected add-on's own commands join the "Menu"
// popup while its row is selected, and controls that add-ons aim at the buddy list live here.
#include <string>

#include "addon_model/clone.h"
#include "addons/controls/base_control.h"
#include "addons/media_channels_manager.h"
#include "addons/views/media_view_manager.h"
#include "app/module/contacts_view.h"
#include "app/module/module_addons.h"
#include "app/module/contacts_view_host.h"
#include "platform/ui/controls.h"
#include "ui/mc_image.h"

namespace {

constexpr const char16_t* kSelectedAddOnMenu = u"__MC_SELECTED_MEDIACHANNEL_ID";
constexpr int32_t kAddOnEntryKind = 4;
constexpr uint32_t kTargetScreen = 1;

// The channel id of an add-on row: its id text in decimal, at most 65535; 0 when it is none.
uint16_t ChannelOf(const BuddyRecord& buddy) {
    if (buddy.id.empty() || buddy.id.size() > 5) return 0;
    uint32_t value = 0;
    for (char16_t c : buddy.id) {
        if (c < u'0' || c > u'9') return 0;
        value = value * 10 + uint32_t(c - u'0');
    }
    return value <= 0xFFFF ? uint16_t(value) : 0;
}

}  // namespace

bool CContactsListView::DrawAddOnImage(wnd::HDC dc, const BuddyRecord& buddy, const wnd::RECT& square) {
    CModuleAddOns* addOns = host_.AddOns();
    std::shared_ptr<ui::CMCImage> image;
    uint32_t state = 0;
    if (!addOns || !addOns->Manager().CopyChannelIcon(ChannelOf(buddy), image, state) || !image) return false;
    if ((state & 1) && !addOns->BlinkPhase()) return false;
    image->Draw(dc, square);
    return true;
}

void CContactsView::OnBlinkTimer() {
    CCommonStorage* storage = host_.Storage();
    CModuleAddOns* addOns = host_.AddOns();
    if (!list || !storage || !addOns) return;
    const int top = int(wnd::SendMessage(list->Handle(), wnd::LVM_GETTOPINDEX, 0, 0));
    const int perPage = int(wnd::SendMessage(list->Handle(), wnd::LVM_GETCOUNTPERPAGE, 0, 0));
    std::vector<uint16_t> channels;
    {
        CScopedLock lock(storage->buddyLock);
        for (int row = top; row <= top + perPage; ++row) {
            const BuddyRecord* buddy = storage->GetVisibleBuddy(row);
            if (!buddy) break;
            channels.push_back(buddy->kind == kAddOnEntryKind ? ChannelOf(*buddy) : 0);
        }
    }
    for (size_t i = 0; i < channels.size(); ++i) {
        std::shared_ptr<ui::CMCImage> image;
        uint32_t state = 0;
        if (channels[i] && addOns->Manager().CopyChannelIcon(channels[i], image, state) && state == 1)
            wnd::SendMessage(list->Handle(), wnd::LVM_REDRAWITEMS, wnd::WPARAM(top + int(i)), top + int(i));
    }
}

void CContactsView::OnControlsChanged() {
    if (hwnd_) wnd::InvalidateRect(hwnd_, nullptr, true);
}

void CContactsView::UpdateAddOnMenu(const BuddyRecord* buddy) {
    const uint16_t channel = buddy && buddy->kind == kAddOnEntryKind ? ChannelOf(*buddy) : 0;
    if (CMediaBaseControl* shown = FindControl(nullptr, kSelectedAddOnMenu); shown && shown->channel != channel)
        RemoveControl(kSelectedAddOnMenu, nullptr, kRemoveDestroy);
    if (channel == 0 || FindControl(nullptr, kSelectedAddOnMenu)) return;
    CModuleAddOns* addOns = host_.AddOns();
    if (!addOns || !addOns->Manager().FindChannel(channel)) return;
    // Its menu items run through the view manager: the list registers as a host first.
    if (CMediaChannelViewManager* views = addOns->ViewManager())
        (void)views->RegisterView(this);  // a list met before stays registered once
    MediaChannelCommandList commands;
    if (MediaChannelDataInfo* content = addOns->Manager().FindChannelContent(channel))
        CopyCommandList(content->commands, commands);
    std::unique_ptr<TCreationParameters> parameters(
        CreateMenuControlParameters(channel, this, commands, kSelectedAddOnMenu, kMenuAtNine | 1, kTargetScreen));
    if (!parameters) return;
    if (CMediaBaseControl* control = CreateMediaControl(*parameters)) AttachToHost(control);
}

void CContactsView::OpenAddOn(const BuddyRecord& buddy) {
    const uint16_t channel = ChannelOf(buddy);
    CModuleAddOns* addOns = host_.AddOns();
    if (!addOns || channel == 0) return;
    host_.StartServerWait(channel);
    addOns->RequestMediaChannelMessage(channel, 2);
}

void CContactsView::LeaveAddOn(const BuddyRecord& buddy) {
    const uint16_t channel = ChannelOf(buddy);
    if (CModuleAddOns* addOns = host_.AddOns(); addOns && channel != 0)
        addOns->ChangeAddOnSubscription(channel, false, WString(), WString());
}

// The window goes: its controls go with it, and the view manager forgets it.
void CContactsView::RemoveAddOnControls() {
    RemoveAllControls();
    if (CModuleAddOns* addOns = host_.AddOns())
        if (CMediaChannelViewManager* views = addOns->ViewManager()) views->UnregisterView(this);
}
